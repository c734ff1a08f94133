// Where a copier reports its progress: the copy-progress window, reached with a synchronous
// WM_COPY_PROGRESS (wParam bytes done, lParam total bytes). The answer is the window's: non-zero
// asks the copier to stop.
#pragma once

#include <cstdint>

#include "commands/command_ids.h"
#include "platform/worker.h"

namespace kestrin {

class CopyProgressSink {
 public:
  virtual ~CopyProgressSink() = default;
  virtual long SendCopyProgress(std::uint64_t done, std::uint64_t total) = 0;
};

// Sends WM_COPY_PROGRESS to a window and waits for its answer; with no window the answer is 0.
class WindowCopyProgressSink final : public CopyProgressSink {
 public:
  explicit WindowCopyProgressSink(plat::WindowHandle window) : window_(window) {}
  long SendCopyProgress(std::uint64_t done, std::uint64_t total) override {
    if (!window_) return 0;
    return static_cast<long>(plat::SendWindowMessage(window_, WM_COPY_PROGRESS,
                                                     static_cast<std::uintptr_t>(done),
                                                     static_cast<std::intptr_t>(total)));
  }

 private:
  plat::WindowHandle window_;
};

}  // namespace kestrin
