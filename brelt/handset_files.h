// HandsetFiles: the file calls of ActiveSync's remote API that the file browser uses, in portable
// types. The Win32 program implements it over rapi.dll, loaded by name (rapi_files_win.h).
// Handset paths here are the handset's own, with "\" ("\My Documents\a.txt").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrin {

struct HandsetFindData {
  std::u16string name;
  std::uint32_t attributes = 0;  // FILE_ATTRIBUTE_DIRECTORY 0x10 marks a folder
  std::uint64_t size = 0;
  std::uint64_t lastWrite = 0;   // 100 ns units since 1601-01-01 UTC; 0 unknown
};

class HandsetFiles {
 public:
  using Handle = std::uintptr_t;
  static constexpr Handle kNoHandle = ~Handle(0);
  static constexpr std::uint32_t kDirectory = 0x10;

  virtual ~HandsetFiles() = default;
  // A remote-API session with the handset (waits at most a few seconds): true when it is up.
  virtual bool Start() = 0;
  virtual void Stop() = 0;
  // Every entry of folder ("\" for the root), "." and ".." left out.
  virtual bool FindAll(const std::u16string& folder, std::vector<HandsetFindData>* out) = 0;
  virtual Handle OpenRead(const std::u16string& path) = 0;
  virtual Handle Create(const std::u16string& path) = 0;  // replaces an existing file
  virtual long Read(Handle h, void* data, std::uint32_t size) = 0;  // count, 0 at the end, -1
  virtual bool Write(Handle h, const void* data, std::uint32_t size) = 0;
  virtual bool CloseFile(Handle h) = 0;
  virtual bool DeleteFile(const std::u16string& path) = 0;
  virtual bool CreateFolder(const std::u16string& path) = 0;
  virtual bool RemoveFolder(const std::u16string& path) = 0;
  virtual bool Move(const std::u16string& from, const std::u16string& to) = 0;
  virtual bool FreeSpace(const std::u16string& folder, std::uint64_t* bytes) = 0;
  // The handset's error number of the last failed call.
  virtual std::uint32_t LastError() = 0;
};

}  // namespace kestrin
