// Development stand-in for the per-user data protection, which POSIX does not have. It masks the
// bytes and adds a check value so that round trips, damaged blobs and foreign blobs behave as
// they do on Windows; it keeps nothing secret.
#include "platform/data_protect.h"

namespace kestrin::plat {
namespace {

constexpr std::uint8_t kMagic[4] = {'K', 'd', 'v', '1'};

std::uint32_t Check(const std::uint8_t* p, std::size_t n) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

std::uint8_t Mask(std::size_t i) { return std::uint8_t(0xA5 ^ (i * 29)); }

}  // namespace

std::optional<std::vector<std::uint8_t>> ProtectForUser(const std::vector<std::uint8_t>& plain) {
  std::vector<std::uint8_t> blob(kMagic, kMagic + 4);
  for (std::size_t i = 0; i < plain.size(); ++i) blob.push_back(plain[i] ^ Mask(i));
  std::uint32_t c = Check(plain.data(), plain.size());
  for (int k = 0; k < 4; ++k) blob.push_back(std::uint8_t(c >> (8 * k)));
  return blob;
}

std::optional<std::vector<std::uint8_t>> UnprotectForUser(const std::vector<std::uint8_t>& blob) {
  if (blob.size() < 8) return std::nullopt;
  for (int k = 0; k < 4; ++k)
    if (blob[k] != kMagic[k]) return std::nullopt;
  std::vector<std::uint8_t> plain;
  std::size_t n = blob.size() - 8;
  for (std::size_t i = 0; i < n; ++i) plain.push_back(blob[4 + i] ^ Mask(i));
  std::uint32_t c = Check(plain.data(), plain.size());
  for (int k = 0; k < 4; ++k)
    if (blob[4 + n + k] != std::uint8_t(c >> (8 * k))) return std::nullopt;
  return plain;
}

bool HasRealDataProtection() { return false; }

}  // namespace kestrin::plat
