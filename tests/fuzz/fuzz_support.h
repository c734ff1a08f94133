// What the fuzz targets share: the check of a property, and a scratch file for the parsers that
// read from a path.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/files.h"

namespace kestrin::fuzz {

// A property that does not hold ends the run as a crash, so that the fuzzer keeps the input.
inline void Check(bool ok) {
  if (!ok) std::abort();
}

// One file of the process's own in /tmp (name, the process id, extension), removed when the
// fuzzer exits. Keep it in a function's static.
class ScratchFile {
 public:
  ScratchFile(const std::string& name, const std::string& extension)
      : path_(plat::FromUtf8("/tmp/" + name + "-" + std::to_string(::getpid()) + extension)) {}
  ~ScratchFile() { plat::DeleteFilePath(path_); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::u16string& Path() const { return path_; }

 private:
  std::u16string path_;
};

}  // namespace kestrin::fuzz
