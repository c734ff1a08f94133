// Parses any bytes as an ini file: lookups of every kind, then writes whose values must read back
// and must leave the other keys as they were.
#include <algorithm>
#include <cstdint>
#include <string>

#include "config/ini_file.h"
#include "platform/files.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace kestrin;
using fuzz::Check;

const std::u16string& ScratchPath() {
  static const fuzz::ScratchFile scratch("kestrin-ini-fuzz", ".ini");
  return scratch.Path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string& path = ScratchPath();
  if (!plat::WriteWholeFile(path, data, size)) return 0;

  // Now and then the file is over a bound lowered to just below its size: then it reads as
  // missing and is never replaced.
  const bool over = size > 1 && (data[0] & 0x0F) == 0x0F;
  IniFile ini(path, over ? size - 1 : IniFile::kMaxFileBytes);
  if (over || size > IniFile::kMaxFileBytes) {
    Check(ini.GetString(u"Varlo", u"Zoom", u"<none>") == u"<none>");
    Check(!ini.WriteString(u"Varlo", u"Zoom", u"1"));
    Check(!ini.WriteInt(u"New", u"k", -7, 16));
    auto after = plat::ReadWholeFile(path, size);
    Check(after && after->size() == size && std::equal(after->begin(), after->end(), data));
    return 0;
  }
  char16_t buf[64];
  ini.GetString(u"Varlo", u"MobileName", buf, sizeof buf / sizeof buf[0], u"d");
  ini.GetList(u"Varlo", u"DropFileType", buf, sizeof buf / sizeof buf[0], u",", true);
  ini.GetList(u"Varlo", u"Pictures", buf, 3, u"", false);
  ini.GetInt(u"Varlo", u"Zoom", 1, 16);
  ini.GetBool(u"Varlo", u"TopMost", true);

  const std::u16string skin = ini.GetString(u"Varlo", u"SkinFile", u"<none>");
  const std::u16string other = ini.GetString(u"Other", u"k", u"<none>");
  // Blanks and quotes at the ends, and a character no 8-bit code page holds.
  const std::u16string value = u" \"v\u4e2d\" ";
  Check(ini.WriteString(u"Varlo", u"Zoom", value));
  Check(ini.GetString(u"Varlo", u"Zoom") == value);
  Check(ini.WriteInt(u"New", u"k", -7, 16));
  Check(ini.GetInt(u"New", u"k", 0, 16) == -7);
  Check(ini.GetString(u"Varlo", u"SkinFile", u"<none>") == skin);
  Check(ini.GetString(u"Other", u"k", u"<none>") == other);
  return 0;
}
