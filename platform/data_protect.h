// Per-user protection of a secret kept in a file (the stored agent password).
// On Windows this is the system's data protection bound to the current user's logon
// (CryptProtectData); a blob protected by one user cannot be read back by another, and a changed
// blob fails to unprotect. The POSIX build has no such facility: it carries a development
// stand-in that only encodes and checks the bytes, so that the native tests and tools run. It
// keeps nothing secret and is never part of the product.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrin::plat {

// The protected blob for the plain bytes; nothing on failure.
std::optional<std::vector<std::uint8_t>> ProtectForUser(const std::vector<std::uint8_t>& plain);
// The plain bytes of a blob made by ProtectForUser; nothing when the blob is damaged, foreign or
// was made by another user.
std::optional<std::vector<std::uint8_t>> UnprotectForUser(const std::vector<std::uint8_t>& blob);
// True when the platform protects for real (Windows); false for the development stand-in.
bool HasRealDataProtection();

}  // namespace kestrin::plat
