// LastFailureSink: passes every report on to the program's notice and keeps the last one, for
// the frame's "no handset" panel. ReportFailure may be called from any thread, like the notice's;
// onReport (if set) runs on the reporting thread after the report was kept and passed on.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "session/failure_sink.h"

namespace kestrin {

class LastFailureSink final : public FailureSink {
 public:
  void SetNext(FailureSink& next) { next_ = &next; }
  void SetOnReport(std::function<void()> onReport) { onReport_ = std::move(onReport); }

  void ReportFailure(const Failure& failure) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last_ = failure;
    }
    next_->ReportFailure(failure);
    if (onReport_) onReport_();
  }
  std::optional<Failure> Last() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }

 private:
  NullFailureSink nowhere_;
  FailureSink* next_ = &nowhere_;
  std::function<void()> onReport_;
  mutable std::mutex mutex_;
  std::optional<Failure> last_;
};

}  // namespace kestrin
