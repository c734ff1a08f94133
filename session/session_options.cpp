#include "session/session_options.h"

#include "app/ini_file.h"
#include "app/settings.h"

namespace kestrin {

SessionOptions LoadSessionOptions(const std::u16string& iniPath) {
  SessionOptions o;
  IniFile ini(iniPath);
  char16_t buffer[260];  // a 260-unit field, like the other texts
  std::size_t n = ini.GetString(kSettingsSection, u"DefaultPassword", buffer, sizeof buffer / 2,
                                kFactoryDefaultPassword);
  if (n > 0) o.DefaultPassword.assign(buffer, n);
  o.AgentFromAnyAddress = ini.GetBool(kSettingsSection, u"AgentFromAnyAddress", false);
  return o;
}

}  // namespace kestrin
