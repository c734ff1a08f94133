#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/files.h"
#include "platform/wide_text.h"

namespace kestrin::plat {
namespace {

// An open file, closed once: by Close (whose answer a writer checks) or when it goes out of scope.
class OpenFile {
 public:
  explicit OpenFile(HANDLE h) : h_(h) {}
  ~OpenFile() { Close(); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  bool IsValid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  bool Close() { return !IsValid() || ::CloseHandle(std::exchange(h_, INVALID_HANDLE_VALUE)) != 0; }

 private:
  HANDLE h_;
};

}  // namespace

std::u16string ProgramFolder() {
  std::u16string path(32768, u'\0');
  DWORD n = ::GetModuleFileNameW(nullptr, Wide(path.data()),
                                 static_cast<DWORD>(path.size()));
  if (n == 0 || n >= path.size()) return u".";
  path.resize(n);
  std::size_t slash = path.find_last_of(u"\\/");
  if (slash == std::u16string::npos) return u".";
  return path.substr(0, slash);
}

bool FileExists(const std::u16string& path) {
  DWORD a = ::GetFileAttributesW(Wide(path));
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::u16string& path) {
  DWORD a = ::GetFileAttributesW(Wide(path));
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::u16string& path,
                                                       std::uint64_t maxBytes) {
  OpenFile file(::CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return std::nullopt;
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file.get(), &size) || static_cast<std::uint64_t>(size.QuadPart) > maxBytes)
    return std::nullopt;
  std::vector<std::uint8_t> data(static_cast<std::size_t>(size.QuadPart));
  std::size_t done = 0;
  while (done < data.size()) {
    DWORD got = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 20));
    if (!::ReadFile(file.get(), data.data() + done, want, &got, nullptr) || got == 0) break;
    done += got;
  }
  if (done != data.size()) return std::nullopt;
  return data;
}

bool WriteWholeFile(const std::u16string& path, const void* data, std::size_t size) {
  std::u16string temp = path + u".tmp";
  OpenFile file(::CreateFileW(Wide(temp), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return false;
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  bool ok = true;
  while (done < size) {
    DWORD wrote = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 20));
    if (!::WriteFile(file.get(), p + done, want, &wrote, nullptr) || wrote == 0) {
      ok = false;
      break;
    }
    done += wrote;
  }
  ok = file.Close() && ok;
  if (!ok || !::MoveFileExW(Wide(temp), Wide(path), MOVEFILE_REPLACE_EXISTING)) {
    ::DeleteFileW(Wide(temp));
    return false;
  }
  return true;
}

bool DeleteFilePath(const std::u16string& path) { return ::DeleteFileW(Wide(path)) != 0; }

std::string ToCodePage(std::u16string_view text) {
  if (text.empty()) return {};
  const wchar_t* w = WideView(text).data();
  int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w, static_cast<int>(text.size()), nullptr, 0, nullptr,
                                nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w, static_cast<int>(text.size()), out.data(), n, nullptr,
                        nullptr);
  return out;
}

std::u16string FromCodePage(std::string_view text) {
  if (text.empty()) return {};
  int n = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::u16string out(static_cast<std::size_t>(n), u'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                        Wide(out.data()), n);
  return out;
}

}  // namespace kestrin::plat
