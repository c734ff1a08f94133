#include "app/clipboard_text_win.h"

#include <cstring>

#include "platform/win_handles.h"

namespace kestrin {

bool PutTextOnClipboard(HWND owner, const std::u16string& text) {
  // The block is exactly the text and its terminator: Wine hands the whole block to X.
  SIZE_T bytes = (text.size() + 1) * sizeof(char16_t);
  win::GlobalMemory block(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes));
  if (!block) return false;
  {
    win::GlobalLockGuard locked(block.get());
    if (!locked.get()) return false;
    std::memcpy(locked.get(), text.data(), text.size() * sizeof(char16_t));
  }
  win::ClipboardScope clipboard(owner);
  if (!clipboard.IsOpen()) return false;
  EmptyClipboard();
  // The clipboard owns the block once it took it.
  if (!SetClipboardData(CF_UNICODETEXT, block.get())) return false;
  block.release();
  return true;
}

}  // namespace kestrin
