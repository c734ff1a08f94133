// What the session tells the main frame, and how it waits.
//
// Session events travel to the frame as WM_SESSION_EVENT (wParam = the code); the Win32 shell's
// event sink sends them synchronously, so the calling worker thread waits while the UI thread
// handles them, and the frame may send messages on the session socket from inside that handling.
#pragma once

#include <cstdint>
#include <string_view>

#include "display/changed_area.h"

namespace kestrin {

class DisplayBuffer;

// Every WM_SESSION_EVENT code (wParam), the one list of them: the session sends 1, 2, 3 and 10;
// 6, 7 and 8 are the drop copy's, which the shell sends to the frame for the copy thread. The
// numbers are fixed (the frame's message carries them).
enum SessionEventCode : unsigned {
  SessionOpened = 1,    // the greeting was valid and the display buffer is open
  SessionRunning = 2,   // the receive loop is starting; the frame sends its settings burst
  SessionClosed = 3,    // the session socket was closed
  CopyStarted = 6,      // lParam the number of files dropped
  CopyFinished = 7,
  FileCopied = 8,       // lParam the handset path (UTF-16, terminated), valid during the call
  VersionMismatch = 10, // the agent speaks another protocol version (follows SessionClosed)
};

// Everything the session passes to windows. Calls come from the session's own threads (the
// listening thread or a session thread), never from the thread that called Connect; each returns
// when the frame has handled it. After CDeskConn::Stop has begun no more calls are made, but one
// may still be in progress: an implementation that forwards to the UI thread must keep handling
// sent messages while Stop waits (Stop's pump does that).
class SessionEventSink {
 public:
  virtual ~SessionEventSink() = default;
  // WM_SESSION_EVENT with the code, lParam 0.
  virtual void SessionEvent(SessionEventCode code) = 0;
  // The agent version of a valid greeting (the program keeps it as Version_Mobile), before
  // SessionOpened of the same session.
  virtual void AgentVersionSeen(std::uint32_t version) = 0;
  // The listening road turned away an agent from ip (network byte order), which is neither on
  // this computer nor across the ActiveSync link; the user may want to know how to let it in
  // (AgentRefusedText). From the listening thread.
  virtual void AgentRefused(std::uint32_t /*ip*/) {}
  // WM_ADJUST_WINDOW_SIZE, wParam 0.
  virtual void AdjustWindowSize() = 0;
  // Invalidates the view without erasing, after an accepted screen update.
  virtual void InvalidateView() = 0;
  // Just before that InvalidateView: the display buffer holds the screen the update made, and
  // nothing changes or reopens it until this returns (a running recording takes it from here,
  // whether or not the window is seen).
  virtual void ScreenAccepted(const DisplayBuffer& display) { (void)display; }
  // The screen pixels each applied update changed (accepted or not, before InvalidateView), so
  // that a paint can redraw only those.
  virtual void ScreenChanged(const ChangedArea& area) { (void)area; }
  // Received clipboard text (UTF-16, without terminator; may be empty) for the desktop clipboard,
  // with the frame as the clipboard's owner. A clipboard that cannot be opened loses the text
  // silently.
  virtual void PutClipboardText(std::u16string_view text) = 0;
};

// Pauses of worker threads (the receive loop's 10 ms after an empty wait).
class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void Sleep(std::uint32_t ms) = 0;
};

// The product's sleeper: the platform's sleep.
class SystemSleeper final : public Sleeper {
 public:
  void Sleep(std::uint32_t ms) override;
};

// Waits on the UI thread that keep the program alive: the window repaints, the tray answers and
// session events sent by worker threads are handled while the wait lasts. The shell implements it
// with a message loop that runs until the time is up; tests implement it with a fake clock.
// A pumped wait can re-enter the program's command handlers; the caller guards against that.
// An implementation never destroys the waiting objects from inside a wait: a request to quit that
// arrives meanwhile is kept until the outermost wait has returned.
class WaitPump {
 public:
  virtual ~WaitPump() = default;
  // Waits ms milliseconds while handling messages.
  virtual void Wait(std::uint32_t ms) = 0;
  // Handles the messages waiting now (sent messages included) and returns at once.
  virtual void Pump() = 0;
};

}  // namespace kestrin
