// FailureSink: the program's one failure notice. Every operation that fails on outside ground (a
// peer, a server, a disk, a file name, a skin, a module) and is not simply retried tells the user
// through it: what failed, why, and what to do.
//
// The Win32 shell implements it with a notice window near the notification area that stays until
// the user dismisses it or for at least kFailureNoticeMinMs (app/failure_notice_win.h); tests
// implement it with a recorder. ReportFailure may be called from any thread: the shell's
// implementation hands the report to the UI thread, and never blocks on it for longer than the
// UI thread takes to queue it.
//
// For tests from another process: the notice's window class is "KestrinFailureNotice" and its
// window text is the three parts joined by "\r\n" (empty parts left out), so FindWindow +
// GetWindowText read what the user sees. A second report while a notice is up is added below the
// first (the newest last); the window text holds all of them.
#pragma once

#include <cstdint>
#include <string>

namespace kestrin {

inline constexpr std::uint32_t kFailureNoticeMinMs = 10000;

struct Failure {
  std::u16string what;  // what failed, in the program's words: "Copy to mobile device failed: ф.txt"
  std::u16string why;   // the reason: a server reply, "the handset is full", a system message
  std::u16string todo;  // what the user can do about it; may be empty when nothing helps
};

class FailureSink {
 public:
  virtual ~FailureSink() = default;
  virtual void ReportFailure(const Failure& failure) = 0;
};

// Drops every report; for callers that run without a window.
class NullFailureSink final : public FailureSink {
 public:
  void ReportFailure(const Failure&) override {}
};

// The three parts as the notice shows them: joined by "\r\n", empty parts left out.
inline std::u16string FailureText(const Failure& failure) {
  std::u16string text;
  for (const std::u16string* part : {&failure.what, &failure.why, &failure.todo}) {
    if (part->empty()) continue;
    if (!text.empty()) text += u"\r\n";
    text += *part;
  }
  return text;
}

}  // namespace kestrin
