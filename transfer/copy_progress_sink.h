// Where a copier reports its progress: the copy-progress window, reached with a synchronous
// WM_COPY_PROGRESS (wParam bytes done, lParam total bytes). The answer is the window's: non-zero
// asks the copier to stop.
#pragma once

#include <cstdint>

namespace kestrin {

class CopyProgressSink {
 public:
  virtual ~CopyProgressSink() = default;
  virtual long SendCopyProgress(std::uint64_t done, std::uint64_t total) = 0;
};

}  // namespace kestrin
