#include <signal.h>

#include "tools/handsim/signals.h"

namespace kestrin::handsim {
namespace {

void (*g_onDump)() = nullptr;
void (*g_onStop)() = nullptr;

void OnSignal(int sig) {
  void (*f)() = sig == SIGUSR1 ? g_onDump : g_onStop;
  if (f) f();
}

}  // namespace

void InstallSignalHandlers(void (*onDump)(), void (*onStop)()) {
  g_onDump = onDump;
  g_onStop = onStop;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace kestrin::handsim
