// FailureLog: a failure sink for tests that keeps every report, in order.
#pragma once

#include <mutex>
#include <vector>

#include "session/failure_sink.h"

namespace kestrin {

class FailureLog final : public FailureSink {
 public:
  void ReportFailure(const Failure& failure) override {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back(failure);
  }
  std::vector<Failure> Reports() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Failure> reports_;
};

}  // namespace kestrin
