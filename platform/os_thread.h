// The platform's side of plat::Thread (thread_win.cpp, thread_posix.cpp); only thread.cpp uses it.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/thread.h"

namespace kestrin::plat::os_thread {

using Proc = std::uint32_t (*)(void* arg);

// Starts proc(arg) on a new thread. False (and the outputs untouched) on failure.
bool Start(Proc proc, void* arg, std::uintptr_t* handle, std::uint32_t* id);
std::uint32_t CurrentId();
// Waits for the thread to end while dispatching the calling thread's window messages; timeoutMs
// bounds each wait between two dispatched messages. done is set by the thread just before it
// returns. True once it has ended.
bool WaitPumping(std::uintptr_t handle, ManualResetEvent& done, std::uint32_t timeoutMs);
// Waits for the thread to end, at most boundMs in all (0xFFFFFFFF: no bound). Whenever messages
// wait for the calling thread, pump handles them (and it runs once before the first wait); with
// no pump, none is handled. True once it has ended.
bool WaitThrough(std::uintptr_t handle, ManualResetEvent& done, std::uint32_t boundMs,
                 const std::function<void()>& pump);
// Releases an ended thread's handle.
void Close(std::uintptr_t handle);

}  // namespace kestrin::plat::os_thread
