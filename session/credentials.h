// Credentials: the user name and the agent's login password, kept in sec.ini (section "Varlo")
// beside the executable.
//
// The password is never written in the clear: "pass" holds kProtectedPrefix followed by the
// base64 of the blob that the data protector made (on Windows the per-user data protection). A
// value without the prefix is a plain password from an older file; it is read as it stands and
// stored protected at the next save. A protected value that cannot be unprotected (damaged, or
// written by another user) reads as the default password.
//
// The default password is a setting of the installation: the "DefaultPassword" key of Kestrin.ini
// (section "Varlo"), factory value "qzmvx" (see config/settings.h). It is the default of "pass",
// what Reset Password restores, and the text of the Set Default Password button.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin {

// Protects a secret for the current user. Implementations: PlatformDataProtector (the product),
// fakes in tests.
class DataProtector {
 public:
  virtual ~DataProtector() = default;
  virtual std::optional<std::vector<std::uint8_t>> Protect(const std::vector<std::uint8_t>& plain) = 0;
  virtual std::optional<std::vector<std::uint8_t>> Unprotect(const std::vector<std::uint8_t>& blob) = 0;
};

// platform/data_protect.h: CryptProtectData on Windows, a development stand-in elsewhere.
class PlatformDataProtector final : public DataProtector {
 public:
  std::optional<std::vector<std::uint8_t>> Protect(const std::vector<std::uint8_t>& plain) override;
  std::optional<std::vector<std::uint8_t>> Unprotect(const std::vector<std::uint8_t>& blob) override;
};

inline constexpr char16_t kSecFileName[] = u"sec.ini";
inline constexpr char16_t kProtectedPrefix[] = u"protected:";
inline constexpr char16_t kDefaultUser[] = u"admin";

class Credentials {
 public:
  static constexpr std::size_t kTextMax = 259;  // a 260-unit field with its terminator

  // Defaults only, bound to no file; the destructor writes nothing.
  explicit Credentials(std::u16string defaultPassword);
  // Loads iniPath; the destructor saves to it. protector must outlive the object.
  Credentials(std::u16string iniPath, DataProtector& protector, std::u16string defaultPassword);
  ~Credentials();
  Credentials(const Credentials&) = delete;
  Credentials& operator=(const Credentials&) = delete;

  // sec.ini beside the executable: the program's entry loads it with the platform's protector and
  // the DefaultPassword of the settings.
  static std::u16string SecFilePath();

  // Reads "user" (default "admin") and "pass" (default the default password), each cut to
  // kTextMax characters.
  void Load();
  // Writes both keys, the password protected. False when the file cannot be written or the
  // password cannot be protected (the file's password then stays as it was).
  bool Save() const;

  const std::u16string& DefaultPassword() const { return defaultPassword_; }
  // The last Load found no protected password: a plain one (an older file) or none.
  bool LoadedPlainPassword() const { return loadedPlain_; }

  // Cuts to kTextMax characters.
  void SetPassword(std::u16string_view password);

  std::u16string user = kDefaultUser;
  std::u16string pass;

 private:
  std::u16string path_;
  DataProtector* protector_ = nullptr;
  std::u16string defaultPassword_;
  bool loadedPlain_ = false;
};

// The protected form written to the file, and back. Exposed for tests and tools.
std::optional<std::u16string> ProtectPassword(DataProtector& protector, std::u16string_view password);
// Nothing when value carries the prefix but cannot be unprotected; a value without the prefix is
// returned as it stands (*wasPlain set).
std::optional<std::u16string> UnprotectPassword(DataProtector& protector, std::u16string_view value,
                                                bool* wasPlain = nullptr);

}  // namespace kestrin
