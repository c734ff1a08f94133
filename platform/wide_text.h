// The one place where the core's texts cross into the Windows API and back. The core holds text
// as UTF-16 in char16_t; the W functions take wchar_t, which on Windows is the same 16-bit UTF-16
// unit. So nothing is converted: these are views of the same memory under the other type, and a
// terminated text stays terminated. For Win32 files only (wchar_t is 32 bits elsewhere).
#pragma once

#include <string>
#include <string_view>

namespace kestrin::plat {

static_assert(sizeof(wchar_t) == sizeof(char16_t) && alignof(wchar_t) == alignof(char16_t),
              "wchar_t must be the UTF-16 unit (Windows) for texts to cross without conversion");

// Terminated texts for a W call.
inline const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline const wchar_t* Wide(const std::u16string& text) { return Wide(text.c_str()); }
// A buffer that a W call fills.
inline wchar_t* Wide(char16_t* buffer) { return reinterpret_cast<wchar_t*>(buffer); }
// Counted texts (not terminated).
inline std::wstring_view WideView(std::u16string_view text) { return {Wide(text.data()), text.size()}; }
// A terminated copy of a counted text, for a W call that takes no length.
inline std::wstring WideString(std::u16string_view text) { return std::wstring(WideView(text)); }

// And back: what a W call gave or filled.
inline const char16_t* Utf16(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }
inline char16_t* Utf16(wchar_t* buffer) { return reinterpret_cast<char16_t*>(buffer); }
inline std::u16string_view Utf16View(std::wstring_view text) { return {Utf16(text.data()), text.size()}; }
inline std::u16string Utf16String(std::wstring_view text) { return std::u16string(Utf16View(text)); }

}  // namespace kestrin::plat
