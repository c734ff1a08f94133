// pelto's hook procedures and their state, for the module's exports and for the benchmark that
// calls the procedures directly.
#pragma once

#include <windows.h>

namespace pelto {

LRESULT CALLBACK MouseHook(int code, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK KeyboardHook(int code, WPARAM wParam, LPARAM lParam);

// The thread the messages are posted to (0: none).
void SetTarget(DWORD threadId);
void SetMode(int mode);
int Mode();
// Reported positions are kept inside (x, y, width, height) when clip is set.
void SetZone(int x, int y, int width, int height, bool clip);
void ResetKeys();

// The hook thread: installs both hooks on a thread of its own that only runs their calls and
// the watch that installs them again after the system removed them. Start returns once the hooks
// are in place (false when they could not be installed); Stop removes them and ends the thread.
bool StartHookThread(HMODULE self);
void StopHookThread();
// How many times the watch installed the hooks again since the thread started.
long Reinstalls();

}  // namespace pelto
