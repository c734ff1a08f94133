// The toolbar's pictures, drawn at run time for Kestrin: square glyphs (16 x 16 at 96 DPI, drawn
// anew at the monitor's DPI) in the order of the
// toolbar's buttons (Disconnect, Cut, Copy, Paste, Save screen to clipboard, Save screen to file,
// Video record, Rotate screen, Show Skin), on a masked image list the toolbar uses.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include "platform/win_handles.h"

namespace kestrin {

// A new image list of size x size glyphs, or an empty owner when it could not be made.
win::ImageList CreateToolbarImages(int size);

}  // namespace kestrin
