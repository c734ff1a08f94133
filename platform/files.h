// Files and text conversion. Paths are UTF-16 in the core; on POSIX they are converted to UTF-8
// at the system call, on Windows they go to the wide calls as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::plat {

#ifdef _WIN32
inline constexpr char16_t kPathSeparator = u'\\';
#else
inline constexpr char16_t kPathSeparator = u'/';
#endif

// The folder that holds the running executable, without a trailing separator.
std::u16string ProgramFolder();
// folder + separator + name (no separator doubled).
std::u16string JoinPath(std::u16string_view folder, std::u16string_view name);
bool FileExists(const std::u16string& path);
bool DirectoryExists(const std::u16string& path);
// The whole file, or nothing when it cannot be read. Files larger than maxBytes are refused.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::u16string& path,
                                                       std::uint64_t maxBytes = 256u << 20);
// Writes the file anew (through a temporary beside it, then renamed over it).
bool WriteWholeFile(const std::u16string& path, const void* data, std::size_t size);
bool DeleteFilePath(const std::u16string& path);

// UTF-16 <-> UTF-8. Unpaired surrogates become U+FFFD; invalid UTF-8 bytes become U+FFFD.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

// UTF-16 <-> the system's 8-bit code page (CP_ACP on Windows; Windows-1252 natively).
// Characters the code page lacks become '?'.
std::string ToCodePage(std::u16string_view text);
std::u16string FromCodePage(std::string_view text);

}  // namespace kestrin::plat
