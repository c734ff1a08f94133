#include "app/dpi_win.h"

#include "platform/win_handles.h"

namespace kestrin::dpi {
namespace {

struct PerMonitorCalls {
  UINT(WINAPI* dpiForWindow)(HWND) = nullptr;
  int(WINAPI* metricForDpi)(int, UINT) = nullptr;
  BOOL(WINAPI* parametersForDpi)(UINT, UINT, PVOID, UINT, UINT) = nullptr;
  HRESULT(WINAPI* dpiForMonitor)(HMONITOR, int, UINT*, UINT*) = nullptr;  // shcore.dll
};

template <typename F>
void Find(HMODULE module, const char* name, F& to) {
  to = win::ProcAddress<F>(module, name);
}

const PerMonitorCalls& Calls() {
  static const PerMonitorCalls calls = [] {
    PerMonitorCalls c;
    if (HMODULE user = GetModuleHandleW(L"user32.dll")) {
      Find(user, "GetDpiForWindow", c.dpiForWindow);
      Find(user, "GetSystemMetricsForDpi", c.metricForDpi);
      Find(user, "SystemParametersInfoForDpi", c.parametersForDpi);
    }
    // Loaded for the program's life: the call is kept.
    if (HMODULE shell = LoadLibraryW(L"shcore.dll")) Find(shell, "GetDpiForMonitor", c.dpiForMonitor);
    return c;
  }();
  return calls;
}

UINT SystemDpi() {
  win::WindowDc screen(nullptr);
  int dpi = screen ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 96;
  return dpi > 0 ? UINT(dpi) : 96;
}

}  // namespace

UINT ForWindow(HWND hwnd) {
  if (hwnd && Calls().dpiForWindow)
    if (UINT d = Calls().dpiForWindow(hwnd)) return d;
  return hwnd ? SystemDpi() : 96;
}

UINT ForPoint(POINT p) {
  if (Calls().dpiForMonitor) {
    UINT x = 0, y = 0;
    HMONITOR monitor = MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST);
    if (monitor && SUCCEEDED(Calls().dpiForMonitor(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)) && y)
      return y;
  }
  return SystemDpi();
}

int Metric(int index, UINT dpi) {
  if (Calls().metricForDpi) return Calls().metricForDpi(index, dpi);
  return MulDiv(GetSystemMetrics(index), int(dpi), int(SystemDpi()));
}

bool NonClientMetrics(NONCLIENTMETRICSW& metrics, UINT dpi) {
  metrics = {};
  metrics.cbSize = sizeof metrics;
  if (Calls().parametersForDpi)
    return Calls().parametersForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi) != FALSE;
  return SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0) != FALSE;
}

}  // namespace kestrin::dpi
