#include "app/main_frame_parts_win.h"

#include <algorithm>

namespace kestrin::frame {

// Diagnostics: the frame answers this registered message with the process's GDI objects in the low
// word and USER objects in the high word. Where the platform does not count them (Wine reports 0)
// the GDI handles are counted by probing the handle table and the USER side by the thread's
// windows, so the counts still show a leak.
UINT GuiResourcesMessage() {
  static const UINT msg = RegisterWindowMessageW(L"KestrinGuiResources");
  return msg;
}

namespace {

BOOL CALLBACK CountWindow(HWND hwnd, LPARAM count) {
  ++*reinterpret_cast<DWORD*>(count);
  EnumChildWindows(hwnd, [](HWND, LPARAM c) -> BOOL {
    ++*reinterpret_cast<DWORD*>(c);
    return TRUE;
  }, count);
  return TRUE;
}

}  // namespace

LRESULT GuiResources() {
  DWORD gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  DWORD user = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  if (gdi == 0) {
    for (ULONG_PTR i = 0x20; i < 0x10000; ++i)
      if (GetObjectType(reinterpret_cast<HGDIOBJ>(i)) != 0) ++gdi;
  }
  if (user == 0) EnumThreadWindows(GetCurrentThreadId(), CountWindow, LPARAM(&user));
  return LRESULT(MAKELONG(WORD(std::min<DWORD>(gdi, 0xFFFF)), WORD(std::min<DWORD>(user, 0xFFFF))));
}

}  // namespace kestrin::frame
