// Skin loading from a file: the input is written as a skin file beside two real pictures
// (a.bmp and b.bmp, which the seeds name) and loaded; the model's rectangles are then hit-tested.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "skin/skin.h"
#include "skin/skin_hit.h"

namespace {

std::vector<std::uint8_t> TinyBmp(std::uint8_t shade) {
  std::vector<std::uint8_t> b = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0,
                                 2,   0,   0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0};
  b.resize(54, 0);
  for (int i = 0; i < 16; ++i) b.push_back(shade);
  return b;
}

std::string& Dir() {
  static std::string dir = "/tmp/kestrin-skin-fuzz-" + std::to_string(::getpid());
  return dir;
}

void RemoveFolder() {
  for (const char* name : {"/a.bmp", "/b.bmp", "/skin.xml"}) ::unlink((Dir() + name).c_str());
  ::rmdir(Dir().c_str());
}

const std::u16string& Folder() {
  static const std::u16string folder = [] {
    const std::string& dir = Dir();
    std::atexit(RemoveFolder);
    ::mkdir(dir.c_str(), 0700);
    std::u16string f = kestrin::plat::FromUtf8(dir);
    for (const char* name : {"a.bmp", "b.bmp"}) {
      auto bmp = TinyBmp(name[0] == 'a' ? 0x40 : 0xFF);
      kestrin::plat::WriteWholeFile(kestrin::plat::JoinPath(f, kestrin::plat::FromUtf8(name)), bmp.data(),
                                    bmp.size());
    }
    return f;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string path = kestrin::plat::JoinPath(Folder(), u"skin.xml");
  static const std::uint8_t kNone = 0;
  if (!kestrin::plat::WriteWholeFile(path, size ? data : &kNone, size)) return 0;
  kestrin::Skin skin;
  int r = skin.Load(path);
  if (r != 0 && r != 3 && r != 5 && r != 6) __builtin_trap();
  if (r != 0 && (skin.Loaded() || !skin.Buttons().empty() || skin.Background())) __builtin_trap();
  if (r == 0) {
    for (const auto& b : skin.Buttons()) {
      kestrin::skin::FindButton(skin, {b.rectangle.left, b.rectangle.top}, 100, {});
      kestrin::skin::FindButton(skin, {b.rectangle.right, b.rectangle.bottom}, 37, {-5, 7});
    }
  }
  return 0;
}
