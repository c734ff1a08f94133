// What the frame's source files share: the style parts of the frame's decorations, the sizing
// border and the diagnostics message.
#pragma once

#include <windows.h>

namespace kestrin::frame {

// Caption, system menu, sizing border, minimise and maximise boxes.
inline constexpr DWORD kDecorationStyles = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// The system's sizing border as it is drawn: SM_CYFRAME plus the padded border that newer systems
// add around resizable windows (0 where there is none, as under Wine).
inline int SizingFrame() { return GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER); }

// Diagnostics (frame_diagnostics_win.cpp): the registered message the frame answers with the
// process's GDI objects in the low word and USER objects in the high word, and that answer.
UINT GuiResourcesMessage();
LRESULT GuiResources();

}  // namespace kestrin::frame
