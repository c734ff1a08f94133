// The frame's side of reconnecting in place (KeepWindowOnDisconnect) as one part: the tries
// (session/reconnect_in_place.h), the road of the running session they would take, whether the
// user ended the session himself, and the pause's timer on the frame's window. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>

#include "session/failure_sink.h"
#include "session/reconnect_in_place.h"

namespace kestrin {

// What the tries ask of the frame.
class ReconnectFrameHost {
 public:
  virtual ~ReconnectFrameHost() = default;
  virtual HWND FrameWindow() const = 0;
  // The last picture, dimmed, with text and a Cancel button over it, and the tray's tip.
  virtual void ShowLostSession(const std::u16string& text) = 0;
  // No try can succeed: the lost window goes the usual way.
  virtual void EndReconnect() = 0;
};

class FrameReconnect final : private ReconnectShell {
 public:
  struct Services {
    ReconnectFrameHost& frame;
    ConnSession& session;
    const AppSettings& settings;
    const Credentials& credentials;
    AgentLauncher& launcher;
    FailureSink& failures;
  };
  explicit FrameReconnect(const Services& services);
  FrameReconnect(const FrameReconnect&) = delete;
  FrameReconnect& operator=(const FrameReconnect&) = delete;

  // A session runs: its road is kept for a reconnect should it be lost, the tries (if any) are
  // over, and a Reconnect that found no session to end is forgotten.
  void OnSessionRunning(LostRoad road, std::uint32_t ip, std::uint16_t port);
  // The user ends the session (Disconnect, Reconnect): it is not tried again.
  void UserEnds() { userEnding_ = true; }
  // Whether the session that ended was ended by the user; asking forgets it.
  bool TakeUserEnding() { return std::exchange(userEnding_, false); }
  // The running session was lost: the tries begin on its road.
  void Begin();
  // No more tries (the user cancelled, or chose another road).
  void Cancel();
  // True when the timer was the pause (its try runs then).
  bool OnTimer(UINT_PTR id);

 private:
  // ReconnectShell
  void ShowLost(const std::u16string& text) override;
  void StartPause(std::uint32_t ms) override;
  void StopPause() override;
  void GiveUp(const std::u16string& why) override;

  ReconnectFrameHost& frame_;
  FailureSink& failures_;
  CReconnectInPlace tries_;
  LostRoad road_ = LostRoad::Ip;
  std::uint32_t ip_ = 0;
  std::uint16_t port_ = 0;
  bool userEnding_ = false;
};

}  // namespace kestrin
