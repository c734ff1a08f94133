#include <windows.h>

#include <string>

#include "platform/input_file.h"
#include "platform/wide_text.h"

namespace kestrin::plat {
namespace {
HANDLE H(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
}  // namespace

bool InputFile::Open(const std::u16string& path) {
  Close();
  HANDLE h = ::CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return true;
}

std::uint64_t InputFile::Size() const {
  LARGE_INTEGER size;
  if (handle_ == -1 || !::GetFileSizeEx(H(handle_), &size)) return 0;
  return static_cast<std::uint64_t>(size.QuadPart);
}

long InputFile::Read(void* data, std::size_t size) {
  if (handle_ == -1) return -1;
  DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!::ReadFile(H(handle_), data, chunk, &got, nullptr)) return -1;
  return static_cast<long>(got);
}

void InputFile::Close() {
  if (handle_ != -1) ::CloseHandle(H(handle_));
  handle_ = -1;
}

}  // namespace kestrin::plat
