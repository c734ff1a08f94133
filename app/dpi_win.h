// The monitor's DPI for the shell's windows. The process declares per-monitor DPI awareness (v2)
// in its manifest, so the system neither stretches its windows nor tells them 96: each window
// draws for the DPI of the monitor it is on, and hears WM_DPICHANGED when that changes. The
// per-monitor calls arrived with Windows 10 1607; they are looked up at run time so that an older
// system (or a Wine without them) gets the system DPI, which is then the only one there is.
#pragma once

#include <windows.h>

namespace kestrin::dpi {

// The DPI of the monitor the window is on (96 without a window).
UINT ForWindow(HWND hwnd);
// The DPI of the monitor nearest the screen point.
UINT ForPoint(POINT p);
// A system metric (SM_CYCAPTION, SM_CXSMICON ...) for dpi.
int Metric(int index, UINT dpi);
// The system's non-client metrics (the menu and caption fonts) for dpi; false when not known.
bool NonClientMetrics(NONCLIENTMETRICSW& metrics, UINT dpi);
// length in 96-DPI pixels, for dpi.
inline int Scale(int length, UINT dpi) { return MulDiv(length, int(dpi), 96); }

}  // namespace kestrin::dpi
