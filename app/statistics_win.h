// FrameStatistics: View > Statistics... and the -stats file. A small window owned by the frame
// (so it stays above it) shows the stream's figures, read twice a second, with a Copy button
// that puts the same text on the clipboard; the file gets one CSV line a second. Decode and paint
// are timed only while the window is shown or the file is written.
//
// For tests from another process: the window's class is "KestrinStatistics", its title
// "Statistics"; the figures are the text of its read-only edit control (id kTextId).
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/window_thunk_win.h"
#include "session/stream_stats.h"

namespace kestrin {

class CDeskConn;
class FailureSink;

class FrameStatistics {
 public:
  static constexpr wchar_t kClassName[] = L"KestrinStatistics";
  static constexpr int kTextId = 100;
  static constexpr int kCopyId = 101;

  // statsFile: the -stats file (empty: none), created by Attach; a file that cannot be created
  // is told through failures.
  FrameStatistics(HINSTANCE instance, CDeskConn& session, FailureSink& failures, std::u16string statsFile);
  ~FrameStatistics();
  FrameStatistics(const FrameStatistics&) = delete;
  FrameStatistics& operator=(const FrameStatistics&) = delete;

  // Once the frame's window exists: the window's owner; the -stats file is created and written
  // from now on.
  void Attach(HWND frame);
  // Shows the window (creating it the first time) and brings it forward.
  void Show();
  // A session began running: its length counts from now.
  void SessionStarted();
  // Where the running recording's pictures and drops are read (false: none runs).
  void SetRecordingCounts(std::function<bool(std::uint64_t*, std::uint64_t*)> counts) {
    recordingCounts_ = std::move(counts);
  }

 private:
  friend struct win::WindowAccess;
  void BindWindow(HWND hwnd) { hwnd_ = hwnd; }
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  win::WindowBoundary& Boundary() { return boundary_; }
  bool EnsureWindow();
  void Tick();
  void UpdateTiming();
  StreamSource Source() const;
  double Seconds() const;

  HINSTANCE instance_;
  HWND frame_ = nullptr;
  CDeskConn& session_;
  FailureSink& failures_;
  std::u16string statsFile_;
  win::WindowBoundary boundary_{u"the Statistics window"};
  HWND hwnd_ = nullptr;
  HWND text_ = nullptr;
  HFONT font_ = nullptr;  // the dialog font, a stock object
  std::FILE* file_ = nullptr;
  std::function<bool(std::uint64_t*, std::uint64_t*)> recordingCounts_;
  unsigned ticks_ = 0;
  std::chrono::steady_clock::time_point sessionStart_ = std::chrono::steady_clock::now();

  // The readings of the last two seconds, for the rates, and the times taken in them.
  struct Reading {
    std::chrono::steady_clock::time_point at;
    StreamTotals totals;
  };
  std::deque<Reading> readings_;
  struct Timed {
    std::chrono::steady_clock::time_point at;
    std::vector<std::uint32_t> decode, paint;
  };
  std::deque<Timed> times_;
  std::u16string shown_;
};

}  // namespace kestrin
