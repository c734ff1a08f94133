// When handsim's next screen update is due, at most N a second: frames are due on a fixed
// schedule (start + k / N), so the time a frame takes to render and send, and waits that end a
// little late, do not add up. A frame that comes more than one period after its time (the screen
// was still, or the desktop was slow) starts the schedule again from then, without a burst to
// catch up.
#pragma once

#include <cstdint>

namespace kestrin::handsim {

class FramePacer {
 public:
  // periodUs 0: no limit.
  explicit FramePacer(std::uint64_t periodUs) : periodUs_(periodUs) {}

  bool Due(std::uint64_t nowUs) const { return !started_ || nowUs >= dueUs_; }
  // A frame went at nowUs.
  void Sent(std::uint64_t nowUs) {
    if (started_ && nowUs < dueUs_ + periodUs_)
      dueUs_ += periodUs_;
    else
      dueUs_ = nowUs + periodUs_;
    started_ = true;
  }
  // Microseconds until the next frame is due (0 when it is).
  std::uint64_t WaitUs(std::uint64_t nowUs) const { return Due(nowUs) ? 0 : dueUs_ - nowUs; }

 private:
  std::uint64_t periodUs_;
  std::uint64_t dueUs_ = 0;
  bool started_ = false;
};

}  // namespace kestrin::handsim
