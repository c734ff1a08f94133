#include "platform/user_folders.h"

#include <cstdlib>

#include "platform/files.h"

namespace kestrin::plat {

std::u16string PicturesFolder() {
  const char* xdg = std::getenv("XDG_PICTURES_DIR");
  std::u16string path;
  if (xdg && xdg[0] == '/') {
    path = FromUtf8(xdg);
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    path = JoinPath(FromUtf8(home), u"Pictures");
  }
  while (path.size() > 1 && path.back() == u'/') path.pop_back();
  return path;
}

}  // namespace kestrin::plat
