// A local file written in pieces, and the few folder operations a copy into a folder needs.
// Paths are UTF-16 (UTF-8 at the system call on POSIX). Move-only; the destructor closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrin::plat {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { Close(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the file anew (an existing one is emptied); false when it cannot be made.
  bool Create(const std::u16string& path);
  bool IsOpen() const { return handle_ != -1; }
  // Writes all size bytes; false on a failed or short write (a full disk).
  bool Write(const void* data, std::size_t size);
  // False when the last bytes could not be written out.
  bool Close();

 private:
  std::intptr_t handle_ = -1;
};

// Renames from to to, replacing an existing file at to.
bool MoveReplacing(const std::u16string& from, const std::u16string& to);
// Makes a folder; true when it exists afterwards.
bool MakeFolder(const std::u16string& path);

}  // namespace kestrin::plat
