// CReconnectInPlace: a shown session that ended other than by the user comes back by itself,
// in the same window (with KeepWindowOnDisconnect set; the frame decides when to begin).
//
//   - IP road: the address and port of the lost session are connected to again after a growing
//     pause: 1, 2, 4, 8, 15, 30 s, then every 30 s.
//   - Listening road: the agent is waited for; it connects in again by itself.
//   - ActiveSync road: at each pause, the agent is started again (with "-connect") or, where this
//     computer holds the link's address, connected to; each try needs the link to be there.
//
// It ends when a session runs again (SessionRunning), when the user cancels, or when the user
// picks another road (the frame cancels it then). All calls on the UI thread; a try's waits go
// through the session's own UI waits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrin {

class AppSettings;
class Credentials;
class AgentLauncher;
class ConnSession;

enum class LostRoad { Ip, Listening, ActiveSync };

// The pause before try `attempt` (1, 2, ...), in milliseconds.
std::uint32_t ReconnectPauseMs(int attempt);
// "Connection lost — reconnecting… (attempt N)"
std::u16string ReconnectingText(int attempt);

// Where the frame shows the lost session and runs the pauses.
class ReconnectShell {
 public:
  virtual ~ReconnectShell() = default;
  // The last picture, dimmed, with text and a Cancel button over it; called again for each try.
  virtual void ShowLost(const std::u16string& text) = 0;
  // Calls CReconnectInPlace::OnPauseOver after ms (replacing a pause still running).
  virtual void StartPause(std::uint32_t ms) = 0;
  virtual void StopPause() = 0;
  // No try can succeed (the agent refused the password): the window goes the usual way.
  virtual void GiveUp(const std::u16string& why) = 0;
};

class CReconnectInPlace {
 public:
  struct Services {
    ConnSession& session;
    const AppSettings& settings;
    const Credentials& credentials;
    AgentLauncher& launcher;
    ReconnectShell& shell;
  };
  explicit CReconnectInPlace(const Services& services) : s_(services) {}

  // The session on road (the IP road at ip:port) was lost.
  void Begin(LostRoad road, std::uint32_t ip, std::uint16_t port);
  // The pause is over: one try, then the next pause unless a session came up.
  void OnPauseOver();
  // A session runs again: done (the frame shows its screen).
  void OnSessionRunning();
  // The user cancelled, or chose another road: no more tries.
  void Cancel();

  bool Active() const { return active_; }
  int Attempt() const { return attempt_; }
  LostRoad Road() const { return road_; }

 private:
  void Next();

  Services s_;
  bool active_ = false;
  bool trying_ = false;  // inside a try (its waits may deliver a Cancel)
  LostRoad road_ = LostRoad::Ip;
  std::uint32_t ip_ = 0;
  std::uint16_t port_ = 0;
  int attempt_ = 0;
};

}  // namespace kestrin
