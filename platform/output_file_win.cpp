#include "platform/output_file.h"

#include <windows.h>

#include "platform/wide_text.h"

namespace kestrin::plat {

bool OutputFile::Create(const std::u16string& path) {
  Close();
  HANDLE h = CreateFileW(Wide(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return true;
}

bool OutputFile::Write(const void* data, std::size_t size) {
  if (handle_ == -1) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD n = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle_), p, piece, &n, nullptr) || n == 0) return false;
    p += n;
    size -= n;
  }
  return true;
}

bool OutputFile::Close() {
  if (handle_ == -1) return true;
  bool ok = CloseHandle(reinterpret_cast<HANDLE>(handle_)) != 0;
  handle_ = -1;
  return ok;
}

bool MoveReplacing(const std::u16string& from, const std::u16string& to) {
  return MoveFileExW(Wide(from), Wide(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != 0;
}

bool MakeFolder(const std::u16string& path) {
  if (CreateDirectoryW(Wide(path), nullptr)) return true;
  DWORD a = GetFileAttributesW(Wide(path));
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace kestrin::plat
