// A local file opened for reading in pieces (GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING on
// Windows). Move-only; the destructor closes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrin::plat {

class InputFile {
 public:
  InputFile() = default;
  ~InputFile() { Close(); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  InputFile(InputFile&& o) noexcept : handle_(o.handle_) { o.handle_ = -1; }
  InputFile& operator=(InputFile&& o) noexcept {
    if (this != &o) {
      Close();
      handle_ = o.handle_;
      o.handle_ = -1;
    }
    return *this;
  }

  // Opens an existing regular file; false when it cannot be opened (a folder cannot).
  bool Open(const std::u16string& path);
  bool IsOpen() const { return handle_ != -1; }
  // The file's size in bytes; 0 when it cannot be read.
  std::uint64_t Size() const;
  // Reads up to size bytes; the count read, 0 at the end, -1 on error.
  long Read(void* data, std::size_t size);
  void Close();

 private:
  std::intptr_t handle_ = -1;
};

}  // namespace kestrin::plat
