// Shared by the display and scaler benchmarks: a console reporter that remembers every run and,
// at the end, prints each measurement against the baseline measured in the same process, with
// the target ratio; and an allocation counter (the benchmark binary replaces operator new).
#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "alloc_count.h"  // kestrin::bench::g_allocations; one such header per binary

namespace kestrin::bench {

// The baseline of the display benchmarks: a memcpy of `bytes` bytes.
inline void MemcpyBaseline(benchmark::State& state, std::size_t bytes) {
  std::vector<std::uint8_t> a(bytes, 1), b(bytes, 2);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
}

struct Comparison {
  std::string subject;
  std::string baseline;
  double target;          // subject / baseline must be at most this; 0 when there is none
  double pixels = 0;      // destination pixels, for a time per pixel; 0 to leave it out
};

inline std::vector<Comparison>& Comparisons() {
  static std::vector<Comparison> list;
  return list;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      double ns = r.GetAdjustedRealTime();
      switch (r.time_unit) {
        case benchmark::kSecond: ns *= 1e9; break;
        case benchmark::kMillisecond: ns *= 1e6; break;
        case benchmark::kMicrosecond: ns *= 1e3; break;
        default: break;
      }
      // With repetitions the fastest run stands: the others lost time to the machine.
      auto it = ns_.find(r.benchmark_name());
      if (it == ns_.end() || ns < it->second) ns_[r.benchmark_name()] = ns;
    }
  }

  // Prints the table; returns the number of targets missed.
  int PrintRatios() const {
    int missed = 0;
    std::printf("\n%-44s %12s %-32s %12s %8s %8s %10s\n", "measurement", "ns", "baseline", "ns", "ratio", "target",
                "ns/pixel");
    for (const Comparison& c : Comparisons()) {
      auto s = ns_.find(c.subject), b = ns_.find(c.baseline);
      if (s == ns_.end() || b == ns_.end()) continue;
      const double ratio = s->second / b->second;
      const bool ok = c.target <= 0 || ratio <= c.target;
      if (!ok) ++missed;
      char target[32] = "-";
      if (c.target > 0) std::snprintf(target, sizeof target, "%.2f", c.target);
      char perPixel[32] = "";
      if (c.pixels > 0) std::snprintf(perPixel, sizeof perPixel, "%.3f", s->second / c.pixels);
      std::printf("%-44s %12.0f %-32s %12.0f %8.3f %8s %10s%s\n", c.subject.c_str(), s->second, c.baseline.c_str(),
                  b->second, ratio, target, perPixel, ok ? "" : "  MISSED");
    }
    return missed;
  }

 private:
  std::map<std::string, double> ns_;
};

inline int RunWithRatios(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const int missed = reporter.PrintRatios();
  std::printf("%d target%s missed\n", missed, missed == 1 ? "" : "s");
  benchmark::Shutdown();
  return 0;
}

}  // namespace kestrin::bench
