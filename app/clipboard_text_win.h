// Puts UTF-16 text on the clipboard as CF_UNICODETEXT, owned by owner. False when the clipboard
// could not be opened or the block not allocated.
#pragma once

#include <windows.h>

#include <string>

namespace kestrin {

bool PutTextOnClipboard(HWND owner, const std::u16string& text);

}  // namespace kestrin
