#include "devicesetup/auto_start_win.h"

namespace kestrin {
namespace {

std::wstring W(std::u16string_view s) { return std::wstring(s.begin(), s.end()); }

std::u16string ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    if (n < buffer.size()) return std::u16string(buffer.begin(), buffer.begin() + n);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

bool RegistryAutoStartEntry::Write(bool on) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root_, W(key_).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  const std::wstring name = W(kAutoStartValueName);
  if (on) {
    std::wstring data = W(AutoStartValueData(ExecutablePath()));
    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   DWORD((data.size() + 1) * sizeof(wchar_t)));
  } else {
    RegDeleteValueW(key, name.c_str());
  }
  RegCloseKey(key);
  return true;
}

}  // namespace kestrin
