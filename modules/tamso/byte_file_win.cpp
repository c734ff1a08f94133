#include <windows.h>

#include "modules/tamso/byte_file.h"

namespace kestrin::tamso {
namespace {

class WinFile final : public ByteFile {
 public:
  explicit WinFile(HANDLE h) : h_(h) {}
  ~WinFile() override { Close(); }

  bool Append(const void* data, std::size_t bytes) override {
    if (!WriteAt(size_, data, bytes)) {
      cut_ = true;  // part of it may be on disk beyond size_
      return false;
    }
    size_ += bytes;
    return true;
  }
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t bytes) override {
    auto* p = static_cast<const char*>(data);
    while (bytes) {
      DWORD chunk = bytes > (1u << 30) ? (1u << 30) : DWORD(bytes);
      OVERLAPPED at{};
      at.Offset = DWORD(offset);
      at.OffsetHigh = DWORD(offset >> 32);
      DWORD written = 0;
      if (!WriteFile(h_, p, chunk, &written, &at)) {
        error_ = GetLastError();
        return false;
      }
      if (written == 0) {
        error_ = ERROR_DISK_FULL;
        return false;
      }
      p += written;
      offset += written;
      bytes -= written;
    }
    return true;
  }
  std::uint64_t Size() const override { return size_; }
  std::uint32_t LastError() const override { return error_; }
  bool Close() override {
    if (h_ == INVALID_HANDLE_VALUE) return true;
    if (cut_) {
      LARGE_INTEGER end;
      end.QuadPart = LONGLONG(size_);
      if (SetFilePointerEx(h_, end, nullptr, FILE_BEGIN)) SetEndOfFile(h_);
    }
    bool ok = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
  std::uint64_t size_ = 0;
  std::uint32_t error_ = 0;
  bool cut_ = false;
};

}  // namespace

std::unique_ptr<ByteFile> CreateByteFile(const std::string& path) {
  // Others may read the file while it grows (a player opened on a recording that runs).
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<WinFile>(h);
}

std::unique_ptr<ByteFile> CreateByteFile(const std::wstring& path, std::uint32_t* error) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (error) *error = GetLastError();
    return nullptr;
  }
  return std::make_unique<WinFile>(h);
}

bool RemoveFileNamed(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }
bool RemoveFileNamed(const std::wstring& path) { return DeleteFileW(path.c_str()) != 0; }

}  // namespace kestrin::tamso
