// pelto.dll's exports, called by the program with the C calling convention; results are not
// used. The program calls init, uninstall, install once after loading, setZone whenever the zone
// is set, setMode as the pointer crosses, and cleanup right before unloading.
#include <windows.h>

#include "modules/pelto/pelto_hooks_win.h"

namespace {
HMODULE g_self = nullptr;
}

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_self = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

// The thread the hook messages are posted to.
void __cdecl init(unsigned int threadId) {
  pelto::SetTarget(DWORD(threadId));
  pelto::SetMode(0);
  pelto::ResetKeys();
}

void __cdecl uninstall() { pelto::StopHookThread(); }

void __cdecl install() { pelto::StartHookThread(g_self); }

// The area the reported positions are kept in; the fifth argument switches that on.
void __cdecl setZone(int x, int y, int width, int height, int clip) {
  pelto::SetZone(x, y, width, height, clip != 0);
}

void __cdecl setMode(int mode) { pelto::SetMode(mode); }

void __cdecl cleanup() {
  pelto::StopHookThread();
  pelto::SetMode(0);
  pelto::SetTarget(0);
  pelto::ResetKeys();
}

}  // extern "C"
