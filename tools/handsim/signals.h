// Process signals: on POSIX SIGUSR1 calls onDump, SIGINT and SIGTERM call onStop; on Windows the
// console's Ctrl+C and close events call onStop. The callbacks run in signal context: they may only
// do what is safe there.
#pragma once

namespace kestrin::handsim {

void InstallSignalHandlers(void (*onDump)(), void (*onStop)());

}  // namespace kestrin::handsim
