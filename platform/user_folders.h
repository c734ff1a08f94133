// Folders of the user's own, as the system names them.
#pragma once

#include <string>

namespace kestrin::plat {

// The user's picture folder without a trailing separator, or empty when it cannot be found.
// Windows: the shell's My Pictures folder. Elsewhere: $XDG_PICTURES_DIR when set to an absolute
// path, otherwise $HOME/Pictures.
std::u16string PicturesFolder();

}  // namespace kestrin::plat
