#include "session/credentials.h"

#include "config/ini_file.h"
#include "config/settings.h"
#include "platform/data_protect.h"
#include "platform/files.h"

namespace kestrin {
namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::u16string ToBase64(const std::vector<std::uint8_t>& in) {
  std::u16string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    std::uint32_t v = std::uint32_t(in[i]) << 16;
    if (i + 1 < in.size()) v |= std::uint32_t(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= in[i + 2];
    out += char16_t(kBase64[(v >> 18) & 63]);
    out += char16_t(kBase64[(v >> 12) & 63]);
    out += i + 1 < in.size() ? char16_t(kBase64[(v >> 6) & 63]) : u'=';
    out += i + 2 < in.size() ? char16_t(kBase64[v & 63]) : u'=';
  }
  return out;
}

int Base64Value(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c - u'A';
  if (c >= u'a' && c <= u'z') return c - u'a' + 26;
  if (c >= u'0' && c <= u'9') return c - u'0' + 52;
  if (c == u'+') return 62;
  if (c == u'/') return 63;
  return -1;
}

std::optional<std::vector<std::uint8_t>> FromBase64(std::u16string_view in) {
  if (in.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < in.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char16_t c = in[i + k];
      if (c == u'=' && i + 4 == in.size() && k >= 2) {
        v[k] = 0;
        ++pad;
      } else if (pad > 0 || (v[k] = Base64Value(c)) < 0) {
        return std::nullopt;
      }
    }
    std::uint32_t w = std::uint32_t(v[0]) << 18 | std::uint32_t(v[1]) << 12 |
                      std::uint32_t(v[2]) << 6 | std::uint32_t(v[3]);
    out.push_back(std::uint8_t(w >> 16));
    if (pad < 2) out.push_back(std::uint8_t(w >> 8));
    if (pad < 1) out.push_back(std::uint8_t(w));
  }
  return out;
}

std::u16string Cut(std::u16string_view text) {
  return std::u16string(text.substr(0, Credentials::kTextMax));
}

// Wipes a plain secret before its memory is released.
void Wipe(std::vector<std::uint8_t>& bytes) {
  volatile std::uint8_t* p = bytes.data();
  for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> PlatformDataProtector::Protect(
    const std::vector<std::uint8_t>& plain) {
  return plat::ProtectForUser(plain);
}

std::optional<std::vector<std::uint8_t>> PlatformDataProtector::Unprotect(
    const std::vector<std::uint8_t>& blob) {
  return plat::UnprotectForUser(blob);
}

std::optional<std::u16string> ProtectPassword(DataProtector& protector,
                                              std::u16string_view password) {
  std::vector<std::uint8_t> plain;
  for (char16_t c : password) {
    plain.push_back(std::uint8_t(c));
    plain.push_back(std::uint8_t(c >> 8));
  }
  std::optional<std::vector<std::uint8_t>> blob = protector.Protect(plain);
  Wipe(plain);
  if (!blob) return std::nullopt;
  return std::u16string(kProtectedPrefix) + ToBase64(*blob);
}

std::optional<std::u16string> UnprotectPassword(DataProtector& protector,
                                                std::u16string_view value, bool* wasPlain) {
  std::u16string_view prefix(kProtectedPrefix);
  bool plainValue = value.substr(0, prefix.size()) != prefix;
  if (wasPlain) *wasPlain = plainValue;
  if (plainValue) return std::u16string(value);
  std::optional<std::vector<std::uint8_t>> blob = FromBase64(value.substr(prefix.size()));
  if (!blob) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> plain = protector.Unprotect(*blob);
  if (!plain || plain->size() % 2 != 0) return std::nullopt;
  std::u16string text;
  for (std::size_t i = 0; i < plain->size(); i += 2)
    text += char16_t((*plain)[i] | (*plain)[i + 1] << 8);
  Wipe(*plain);
  return text;
}

Credentials::Credentials(std::u16string defaultPassword)
    : pass(defaultPassword), defaultPassword_(std::move(defaultPassword)) {}

Credentials::Credentials(std::u16string iniPath, DataProtector& protector,
                         std::u16string defaultPassword)
    : pass(defaultPassword),
      path_(std::move(iniPath)),
      protector_(&protector),
      defaultPassword_(std::move(defaultPassword)) {
  Load();
}

Credentials::~Credentials() {
  if (!path_.empty()) Save();
}

std::u16string Credentials::SecFilePath() {
  return plat::JoinPath(plat::ProgramFolder(), kSecFileName);
}

void Credentials::SetPassword(std::u16string_view password) { pass = Cut(password); }

void Credentials::Load() {
  loadedPlain_ = false;
  user = kDefaultUser;
  pass = defaultPassword_;
  if (path_.empty()) return;
  IniFile ini(path_);
  user = Cut(ini.GetString(kSettingsSection, u"user", kDefaultUser));
  // The stored form is longer than the password; cut the password, not the stored form.
  std::u16string stored = ini.GetString(kSettingsSection, u"pass", defaultPassword_);
  bool wasPlain = false;
  std::optional<std::u16string> password =
      protector_ ? UnprotectPassword(*protector_, stored, &wasPlain) : std::optional(stored);
  pass = Cut(password ? *password : defaultPassword_);
  loadedPlain_ = password && wasPlain;
}

bool Credentials::Save() const {
  if (path_.empty() || !protector_) return false;
  IniFile ini(path_);
  bool ok = ini.WriteString(kSettingsSection, u"user", std::u16string_view(user));
  std::optional<std::u16string> stored = ProtectPassword(*protector_, pass);
  if (!stored) return false;
  return ini.WriteString(kSettingsSection, u"pass", std::u16string_view(*stored)) && ok;
}

}  // namespace kestrin
