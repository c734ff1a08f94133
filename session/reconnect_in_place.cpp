#include "session/reconnect_in_place.h"

#include "session/conn_manager.h"
#include "session/credentials.h"
#include "session/desk_conn.h"

namespace kestrin {

std::uint32_t ReconnectPauseMs(int attempt) {
  static constexpr std::uint32_t kPausesMs[] = {1000, 2000, 4000, 8000, 15000, 30000};
  constexpr int kCount = static_cast<int>(sizeof kPausesMs / sizeof kPausesMs[0]);
  if (attempt < 1) attempt = 1;
  return kPausesMs[attempt <= kCount ? attempt - 1 : kCount - 1];
}

std::u16string ReconnectingText(int attempt) {
  std::string n = std::to_string(attempt);
  return u"Connection lost \u2014 reconnecting\u2026 (attempt " + std::u16string(n.begin(), n.end()) + u")";
}

void CReconnectInPlace::Begin(LostRoad road, std::uint32_t ip, std::uint16_t port) {
  active_ = true;
  road_ = road;
  ip_ = ip;
  port_ = port;
  attempt_ = 1;
  s_.shell.ShowLost(ReconnectingText(attempt_));
  // The listening road has nothing to try: the agent comes back by itself.
  if (road_ != LostRoad::Listening) s_.shell.StartPause(ReconnectPauseMs(attempt_));
}

void CReconnectInPlace::OnPauseOver() {
  if (!active_ || trying_) return;
  trying_ = true;
  int r = kConnectFailed;
  if (s_.session.IsOpen()) {
    r = kConnectOk;  // the agent came back by itself meanwhile
  } else if (road_ == LostRoad::Ip) {
    r = s_.session.Connect(ip_, port_, s_.credentials.pass);
  } else if (road_ == LostRoad::ActiveSync) {
    if (s_.session.HasActiveSyncAddress())
      r = s_.session.Connect(CConnectionManager::kActiveSyncAgentAddress,
                             CConnectionManager::kActiveSyncAgentPort, s_.credentials.pass);
    else
      s_.launcher.StartRemote(u"-connect", false);  // it connects in; the next pause looks again
  }
  trying_ = false;
  if (!active_ || r == kConnectOk) return;  // cancelled during the try, or back
  if (r == kConnectLoginRefused) {
    active_ = false;
    s_.shell.GiveUp(u"The agent refused the password.");
    return;
  }
  Next();
}

void CReconnectInPlace::Next() {
  ++attempt_;
  s_.shell.ShowLost(ReconnectingText(attempt_));
  s_.shell.StartPause(ReconnectPauseMs(attempt_));
}

void CReconnectInPlace::OnSessionRunning() {
  if (!active_) return;
  active_ = false;
  s_.shell.StopPause();
}

void CReconnectInPlace::Cancel() {
  if (!active_) return;
  active_ = false;
  s_.shell.StopPause();
}

}  // namespace kestrin
