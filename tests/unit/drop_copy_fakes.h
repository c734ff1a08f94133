// Recording stand-ins for what a copy thread talks to: the drop, the frame's copy events and
// the progress window, all writing one shared log.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/narrow.h"
#include "transfer/drop_copy.h"

namespace kestrin::testing_drops {

struct CopyLog {
  std::mutex m;
  std::vector<std::string> lines;
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(m);
    lines.push_back(std::move(line));
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(m);
    return lines;
  }
  int Count(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(m);
    int n = 0;
    for (auto& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
  }
};

class FakeDrop final : public DropList {
 public:
  FakeDrop(CopyLog& log, std::vector<std::u16string> paths) : log_(log), paths_(std::move(paths)) {}
  ~FakeDrop() override { log_.Add("released"); }
  std::uint32_t Count() override { return std::uint32_t(paths_.size()); }
  bool Path(std::uint32_t i, std::u16string* out) override {
    if (i >= paths_.size() || paths_[i].size() > kDropPathMaxUnits) return false;
    *out = paths_[i];
    return true;
  }

 private:
  CopyLog& log_;
  std::vector<std::u16string> paths_;
};

class FakeEvents final : public CopyEvents {
 public:
  explicit FakeEvents(CopyLog& log) : log_(log) {}
  void CopyStarted(std::uint32_t n) override { log_.Add("started " + std::to_string(n)); }
  void FileCopied(const std::u16string& path) override { log_.Add("copied " + Narrow(path)); }
  void CopyFinished() override { log_.Add("finished"); }

 private:
  CopyLog& log_;
};

// answer(done, total) gives the window's answer; every report is logged as "report D/T".
class FakeProgress final : public CopyProgressWindow {
 public:
  explicit FakeProgress(CopyLog& log) : log_(log) {}
  void SetFileCount(std::uint32_t n) override { log_.Add("count " + std::to_string(n)); }
  void SetCurrentFile(std::uint32_t i, std::u16string_view name, std::u16string_view from,
                      std::u16string_view to) override {
    log_.Add("file " + std::to_string(i) + " " + Narrow(name) + " | " + Narrow(from) + " | " + Narrow(to));
  }
  void Close() override {
    if (onClose) onClose();
    log_.Add("closed");
  }
  long SendCopyProgress(std::uint64_t done, std::uint64_t total) override {
    if (logReports) log_.Add("report " + std::to_string(done) + "/" + std::to_string(total));
    ++reports;
    return answer ? answer(done, total) : 0;
  }

  std::function<long(std::uint64_t, std::uint64_t)> answer;
  std::function<void()> onClose;
  bool logReports = true;
  long reports = 0;

 private:
  CopyLog& log_;
};

// Every notice as "told <what> | <why> | <todo>".
class FakeFailures final : public FailureSink {
 public:
  explicit FakeFailures(CopyLog& log) : log_(log) {}
  void ReportFailure(const Failure& f) override {
    log_.Add("told " + Narrow(f.what) + " | " + Narrow(f.why) + " | " + Narrow(f.todo));
    std::lock_guard<std::mutex> lock(m_);
    reports.push_back(f);
  }
  std::vector<Failure> Reports() {
    std::lock_guard<std::mutex> lock(m_);
    return reports;
  }

 private:
  CopyLog& log_;
  std::mutex m_;
  std::vector<Failure> reports;
};

}  // namespace kestrin::testing_drops
