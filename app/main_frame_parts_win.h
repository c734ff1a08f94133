// What the frame's source files share: the rebar's band numbers, the style parts of the frame's
// decorations and the sizing border.
#pragma once

#include <windows.h>

namespace kestrin::frame {

inline constexpr int kBandCommandBar = 0;
inline constexpr int kBandToolbar = 1;
// Caption, system menu, sizing border, minimise and maximise boxes.
inline constexpr DWORD kDecorationStyles = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// The system's sizing border as it is drawn: SM_CYFRAME plus the padded border that newer systems
// add around resizable windows (0 where there is none, as under Wine).
inline int SizingFrame() { return GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER); }

}  // namespace kestrin::frame
