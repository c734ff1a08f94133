#include "tools/handsim/password_store.h"

#include <random>

#include "platform/files.h"
#include "session/wire.h"
#include "tools/handsim/sha256.h"
#include "tools/rapisim/handset_registry.h"

namespace kestrin::handsim {
namespace {

constexpr std::string_view kKey = "password=sha256:";

std::string Hex(const std::uint8_t* p, std::size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += kHex[p[i] >> 4];
    s += kHex[p[i] & 15];
  }
  return s;
}

bool Unhex(std::string_view s, std::uint8_t* out, std::size_t n) {
  if (s.size() != 2 * n) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < n; ++i) {
    int hi = nibble(s[2 * i]), lo = nibble(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = std::uint8_t(hi << 4 | lo);
  }
  return true;
}

std::vector<std::string> Lines(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::string> lines;
  std::string cur;
  for (std::uint8_t b : bytes) {
    if (b == '\n') {
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += char(b);
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

// "<salt hex>:<hash hex>" after the "sha256:" mark.
bool ParseHashText(std::string_view rest, std::array<std::uint8_t, 16>& salt, std::array<std::uint8_t, 32>& hash) {
  std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return false;
  std::array<std::uint8_t, 16> s{};
  std::array<std::uint8_t, 32> h{};
  if (!Unhex(rest.substr(0, colon), s.data(), s.size()) || !Unhex(rest.substr(colon + 1), h.data(), h.size()))
    return false;
  salt = s;
  hash = h;
  return true;
}

constexpr std::string_view kHashMark = "sha256:";

void NewSalt(std::array<std::uint8_t, 16>& salt) {
  std::random_device rd;
  for (auto& b : salt) b = std::uint8_t(rd());
}

}  // namespace

PasswordStore::PasswordStore(std::u16string_view password, std::u16string statePath, std::u16string registryPath)
    : registryPath_(std::move(registryPath)), default_(password) {
  if (registryPath_.empty()) {
    *this = PasswordStore(password, std::move(statePath));
    return;
  }
  rapisim::HandsetRegistry(registryPath_).CreateKey(rapisim::kAgentKey);
  RefreshFromRegistry();
}

void PasswordStore::UseDefault() const {
  NewSalt(salt_);
  auto bytes = EncodeUtf16Le(default_);
  hash_ = Hash(bytes.data(), bytes.size());
}

void PasswordStore::RefreshFromRegistry() const {
  rapisim::HandsetRegistry registry(registryPath_);
  registry.Reload();
  auto value = registry.GetValue(rapisim::kAgentKey, rapisim::kAgentPasswordValue);
  if (value && value->compare(0, kHashMark.size(), kHashMark) == 0 &&
      ParseHashText(std::string_view(*value).substr(kHashMark.size()), salt_, hash_))
    return;
  UseDefault();  // no stored password: the factory default
}

PasswordStore::PasswordStore(std::u16string_view password, std::u16string statePath)
    : statePath_(std::move(statePath)), default_(password) {
  if (!statePath_.empty()) {
    if (auto bytes = plat::ReadWholeFile(statePath_, 1 << 20)) {
      for (const std::string& line : Lines(*bytes)) {
        if (line.compare(0, kKey.size(), kKey) != 0) continue;
        if (ParseHashText(std::string_view(line).substr(kKey.size()), salt_, hash_)) loadedFromState_ = true;
      }
    }
  }
  if (!loadedFromState_) {
    NewSalt(salt_);
    auto bytes = EncodeUtf16Le(password);
    hash_ = Hash(bytes.data(), bytes.size());
  }
}

std::array<std::uint8_t, 32> PasswordStore::Hash(const std::uint8_t* data, std::size_t size) const {
  Sha256 h;
  h.Update(salt_.data(), salt_.size());
  h.Update(data, size);
  return h.Finish();
}

bool PasswordStore::Matches(const std::uint8_t* login, std::size_t size) const {
  if (!registryPath_.empty()) RefreshFromRegistry();
  auto got = Hash(login, size);
  std::uint8_t diff = 0;
  for (std::size_t i = 0; i < got.size(); ++i) diff |= std::uint8_t(got[i] ^ hash_[i]);
  return diff == 0;
}

bool PasswordStore::Set(std::u16string_view password) {
  NewSalt(salt_);
  auto bytes = EncodeUtf16Le(password);
  hash_ = Hash(bytes.data(), bytes.size());
  return Save();
}

bool PasswordStore::Save() const {
  if (!registryPath_.empty()) {
    std::string data = std::string(kHashMark) + Hex(salt_.data(), salt_.size()) + ":" + Hex(hash_.data(), hash_.size());
    return rapisim::HandsetRegistry(registryPath_).SetValue(rapisim::kAgentKey, rapisim::kAgentPasswordValue, data);
  }
  if (statePath_.empty()) return true;
  std::string out;
  if (auto bytes = plat::ReadWholeFile(statePath_, 1 << 20)) {
    for (const std::string& line : Lines(*bytes))
      if (line.compare(0, kKey.size(), kKey) != 0) out += line + "\n";
  }
  out += std::string(kKey) + Hex(salt_.data(), salt_.size()) + ":" + Hex(hash_.data(), hash_.size()) + "\n";
  return plat::WriteWholeFile(statePath_, out.data(), out.size());
}

}  // namespace kestrin::handsim
