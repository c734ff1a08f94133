#include "devicesetup/auto_start.h"

namespace kestrin {

std::u16string AutoStartValueData(std::u16string_view exePath) {
  std::u16string data = u"\"";
  data += exePath;
  data += u"\" -activesync";
  return data;
}

bool CAutoStartEntry::Write(bool on, std::u16string* why) {
  const std::u16string place = u"HKEY_LOCAL_MACHINE\\" + std::u16string(kAutoStartKey);
  auto refused = [&](std::u16string step, long code) {
    if (why) *why = step + u": " + registry_.ErrorText(code);
    return false;
  };
  if (long e = registry_.CreateKey(kAutoStartKey)) return refused(u"The system refused to open " + place, e);
  long e = on ? registry_.SetString(kAutoStartValueName, AutoStartValueData(exePath_))
              : registry_.DeleteValue(kAutoStartValueName);
  registry_.CloseKey();
  if (e == 0 || (!on && e == AutoStartRegistry::kValueNotFound)) return true;
  return refused(std::u16string(on ? u"The system refused to write the value \"" : u"The system refused to remove the value \"") +
                     kAutoStartValueName + u"\" under " + place,
                 e);
}

}  // namespace kestrin
