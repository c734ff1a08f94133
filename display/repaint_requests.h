// The repaint requests from the session thread to the view: the changed screen areas are
// gathered here, and only the first change after a paint has begun asks the UI thread for a
// paint. Later ones join the pending area, which the paint takes as it begins. A request to
// another thread costs far more than the bookkeeping (under Wine every one is a trip to the
// server), and there is never more than one paint's worth to ask for.
#pragma once

#include <mutex>

#include "display/changed_area.h"

namespace kestrin {

class RepaintRequests {
 public:
  // Session thread: adds the screen area an update changed, asking for nothing.
  void Note(const ChangedArea& area) {
    std::lock_guard<std::mutex> lock(mutex_);
    area_.Add(area);
  }
  // Session thread, after an update that is to be shown: true when no request is pending, and
  // the caller asks the UI thread for a paint now; false when an asked-for paint has not begun
  // yet, which will show this update too.
  bool Ask() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_) return false;
    pending_ = true;
    return true;
  }
  // Both.
  bool Add(const ChangedArea& area) {
    Note(area);
    return Ask();
  }

  // UI thread, as a paint begins: the area changed since the last paint began. From here a
  // change asks for a paint again.
  ChangedArea Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    ChangedArea out = area_;
    area_.Clear();
    pending_ = false;
    return out;
  }

  // UI thread, after a paint: the area of changes that asked for a paint while it ran (their
  // request may have been used up by that very paint); empty when there were none.
  ChangedArea Pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return area_;
  }

 private:
  mutable std::mutex mutex_;
  ChangedArea area_;
  bool pending_ = false;
};

}  // namespace kestrin
