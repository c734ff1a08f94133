#include "brelt/brelt_login.h"

#include "config/ini_file.h"
#include "config/settings.h"
#include "platform/files.h"

namespace kestrin {

BreltLogin ReadBreltLogin(const std::u16string& folder, DataProtector& protector) {
  IniFile settings(plat::JoinPath(folder, u"Kestrin.ini"));
  std::u16string fallback = settings.GetString(kSettingsSection, u"DefaultPassword", kFactoryDefaultPassword);
  IniFile sec(plat::JoinPath(folder, kSecFileName));
  std::u16string stored = sec.GetString(kSettingsSection, u"pass", fallback);
  auto password = UnprotectPassword(protector, stored);
  BreltLogin login;
  // The drop copy logs in as "admin" whatever the stored user name says; so does the browser.
  login.user = kDefaultUser;
  login.password = (password ? *password : fallback).substr(0, Credentials::kTextMax);
  return login;
}

}  // namespace kestrin
