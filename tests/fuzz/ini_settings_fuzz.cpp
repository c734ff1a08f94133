// Loads any bytes as Kestrin.ini, saves the settings and loads them again: Save must keep the
// keys it does not own, and the saved settings must load back unchanged.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/ini_file.h"
#include "app/settings.h"
#include "platform/files.h"

namespace {

using namespace kestrin;

// One scratch file per process, removed when the fuzzer exits.
struct Scratch {
  std::u16string path =
      plat::FromUtf8("/tmp/kestrin-settings-fuzz-" + std::to_string(::getpid()) + ".ini");
  ~Scratch() { plat::DeleteFilePath(path); }
};
const std::u16string& ScratchPath() {
  static Scratch scratch;
  return scratch.path;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string& path = ScratchPath();
  if (!plat::WriteWholeFile(path, data, size)) return 0;

  AppSettings first;  // unbound: its destructor writes nothing
  first.Load(path);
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
