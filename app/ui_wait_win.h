// The UI thread's waits: a message loop that runs until a time is up, so the window repaints, the
// tray answers and the session's sent messages are handled while a command waits (the connection
// manager's pauses, the session's Disconnect and Stop). A WM_QUIT that arrives meanwhile is kept
// and posted again once the outermost wait has returned, so nothing is destroyed under a waiting
// command.
#pragma once

#include <windows.h>

#include <functional>

#include "session/session_events.h"

namespace kestrin {

class UiWaitPump final : public WaitPump {
 public:
  // filter: the frame's message filter (accelerators first); true when it consumed the message.
  explicit UiWaitPump(std::function<bool(MSG*)> filter = {}) : filter_(std::move(filter)) {}
  void SetFilter(std::function<bool(MSG*)> filter) { filter_ = std::move(filter); }

  void Wait(std::uint32_t ms) override;
  void Pump() override;
  // Nesting depth of the waits running now (0 outside any wait).
  int Depth() const { return depth_; }
  // A quit that arrived inside a wait; the main loop ends on it once the waits are over.
  bool QuitSeen() const { return quitSeen_; }

 private:
  bool DispatchPending();  // false when a WM_QUIT was taken
  void Leave();

  std::function<bool(MSG*)> filter_;
  int depth_ = 0;
  bool quitSeen_ = false;
  int quitCode_ = 0;
};

}  // namespace kestrin
