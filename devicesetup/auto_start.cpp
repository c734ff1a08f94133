#include "devicesetup/auto_start.h"

namespace kestrin {

std::u16string AutoStartValueData(std::u16string_view exePath) {
  std::u16string data = u"\"";
  data += exePath;
  data += u"\" -activesync";
  return data;
}

}  // namespace kestrin
