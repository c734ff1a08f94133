#include <windows.h>

#include "tools/handsim/signals.h"

namespace kestrin::handsim {
namespace {

void (*g_onStop)() = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD) {
  if (g_onStop) g_onStop();
  return TRUE;
}

}  // namespace

void InstallSignalHandlers(void (*)(), void (*onStop)()) {
  g_onStop = onStop;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace kestrin::handsim
