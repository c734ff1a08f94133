#include "devicesetup/auto_start_win.h"

#include "platform/wide_text.h"

namespace kestrin {
namespace {

std::u16string ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    if (n < buffer.size()) return std::u16string(plat::Utf16(buffer.data()), n);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

long Win32AutoStartRegistry::CreateKey(std::u16string_view key) {
  CloseKey();
  HKEY created = nullptr;
  long r = RegCreateKeyExW(root_, plat::WideString(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                           nullptr, &created, nullptr);
  key_.reset(r == ERROR_SUCCESS ? created : nullptr);
  return r;
}

long Win32AutoStartRegistry::SetString(std::u16string_view name, std::u16string_view data) {
  if (!key_) return ERROR_INVALID_HANDLE;
  std::wstring text = plat::WideString(data);
  return RegSetValueExW(key_.get(), plat::WideString(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        DWORD((text.size() + 1) * sizeof(wchar_t)));
}

long Win32AutoStartRegistry::DeleteValue(std::u16string_view name) {
  if (!key_) return ERROR_INVALID_HANDLE;
  return RegDeleteValueW(key_.get(), plat::WideString(name).c_str());
}

void Win32AutoStartRegistry::CloseKey() { key_.reset(); }

std::u16string Win32AutoStartRegistry::ErrorText(long code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  win::LocalMemory owned(text);
  std::u16string out;
  if (n && text) out.assign(plat::Utf16(text), n);
  while (!out.empty() && (out.back() == u'\r' || out.back() == u'\n' || out.back() == u' ')) out.pop_back();
  if (out.empty()) out = u"error " + [code] {
    std::string s = std::to_string(code);
    return std::u16string(s.begin(), s.end());
  }();
  return out;
}

RegistryAutoStartEntry::RegistryAutoStartEntry() : entry_(registry_, ExecutablePath()) {}

}  // namespace kestrin
