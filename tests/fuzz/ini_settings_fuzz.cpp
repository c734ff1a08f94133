// Loads any bytes as Kestrin.ini, saves the settings and loads them again: Save must keep the
// keys it does not own, and the saved settings must load back unchanged.
#include <algorithm>
#include <cstdint>
#include <string>

#include "config/ini_file.h"
#include "config/settings.h"
#include "platform/files.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace kestrin;
using fuzz::Check;

const std::u16string& ScratchPath() {
  static const fuzz::ScratchFile scratch("kestrin-settings-fuzz", ".ini");
  return scratch.Path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string& path = ScratchPath();
  if (!plat::WriteWholeFile(path, data, size)) return 0;

  AppSettings first;  // unbound: its destructor writes nothing
  first.Load(path);
  if (size > IniFile::kMaxFileBytes) {
    // Too large to be read: the defaults, and the file is not replaced by a save.
    AppSettings defaults;
    Check(first.Zoom == defaults.Zoom && first.MobileName == defaults.MobileName);
    Check(!first.Save(path));
    auto after = plat::ReadWholeFile(path, size);
    Check(after && after->size() == size && std::equal(after->begin(), after->end(), data));
    return 0;
  }
  IniFile ini(path);
  const std::u16string name = ini.GetString(u"Varlo", u"MobileName", u"<none>");
  const std::u16string port = ini.GetString(u"Varlo", u"Port_Mobile", u"<none>");
  const std::u16string drops = ini.GetString(u"Varlo", u"DropFileType", u"<none>");
  Check(first.Save(path));
  Check(ini.GetString(u"Varlo", u"MobileName", u"<none>") == name);
  Check(ini.GetString(u"Varlo", u"Port_Mobile", u"<none>") == port);
  Check(ini.GetString(u"Varlo", u"DropFileType", u"<none>") == drops);

  AppSettings again;
  again.Load(path);
  Check(again.TopMost == first.TopMost && again.AutoConnect == first.AutoConnect &&
        again.KeyInput == first.KeyInput && again.KeySound == first.KeySound &&
        again.Zoom == first.Zoom && again.ZoomOnMaximized == first.ZoomOnMaximized &&
        again.ImageType == first.ImageType && again.VideoType == first.VideoType &&
        again.ImageFolder == first.ImageFolder && again.Side == first.Side &&
        again.Version == first.Version && again.Version_Mobile == first.Version_Mobile &&
        again.ShowSkin == first.ShowSkin && again.ShowMenu == first.ShowMenu &&
        again.ShowToolbar == first.ShowToolbar && again.ScaleFilter == first.ScaleFilter &&
        again.xpos == first.xpos && again.ypos == first.ypos && again.rotate == first.rotate &&
        again.MobileName == first.MobileName && again.dropFolders == first.dropFolders);
  return 0;
}
