// CConnectionManager: the frame commands that bring a session up or down, and the choice of road.
//
//   - ActiveSync network road: this computer holds 169.254.2.2; connect to the agent at
//     169.254.2.1:1004 and log in.
//   - ActiveSync start road: have the agent started on the handset with "-connect"; it connects
//     to the listening port.
//   - IP road: the address typed in the IP Connection dialog, on Port_Mobile, with a login.
//
// All handlers run on the UI thread. Their waits (500 ms, 2000 ms per Connect Auto attempt, and
// the session's own 1000 ms and login waits) go through the UI wait, which keeps handling
// messages: the window repaints and the tray answers meanwhile. A connection command that arrives
// while another one is running (from inside such a wait) is not run inside it; it is kept, once
// per command, and runs when the current one has finished, so the steps of two commands never
// mix.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "session/session_events.h"

namespace kestrin {

class AppSettings;
class CDeskConn;
class Credentials;
class FailureSink;
class StatusSink;

// Notice texts of the connection commands.
namespace conn_text {
inline constexpr char16_t kConnected[] = u"Connected";
inline constexpr char16_t kNotConnected[] = u"Not Connected";
inline constexpr char16_t kConnecting[] = u"Connecting...";
inline constexpr char16_t kReconnecting[] = u"Reconnecting...";
inline constexpr char16_t kRunningOnMobile[] = u"Running on your mobile.";
inline constexpr char16_t kLoginFailed[] = u"Login failed. [Reset Password]";
inline constexpr char16_t kDisconnecting[] = u"Please wait... Disconnecting now.";
inline constexpr char16_t kActiveSyncBusy[] =
    u"Your Mobile may not be connected or ActiveSync connection is busy now. \nIf the problem "
    u"persists, please restart 'Kestrin'.";
inline constexpr std::uint32_t kActiveSyncBusyMs = 4000;
// Auto Connect's entry in ActiveSync's list could not be written or removed.
inline constexpr char16_t kAutoConnectOnFailed[] = u"Auto Connect could not be turned on.";
inline constexpr char16_t kAutoConnectOffFailed[] = u"Auto Connect could not be turned off.";
inline constexpr char16_t kAutoStartNotWritten[] =
    u"Auto Connect is on, but ActiveSync will not start Kestrin when a handset is attached.";
inline constexpr char16_t kAutoConnectTodo[] =
    u"ActiveSync's list of programs to start belongs to the whole computer, and changing it needs "
    u"administrator rights: start Kestrin once as administrator and choose Auto Connect again.";
}  // namespace conn_text

// "Connecting to your mobile... (a.b.c.d:port)"
std::u16string ConnectingToText(std::uint32_t ip, int port);
// "Unable to connect your mobile (a.b.c.d:port)"
std::u16string UnableToConnectText(std::uint32_t ip, int port);
// "Connecting" followed by 2 + attempt dots (attempt 1..3).
std::u16string ConnectAutoText(int attempt);

// The session operations the manager uses. CDeskConnSession adapts CDeskConn.
class ConnSession {
 public:
  virtual ~ConnSession() = default;
  virtual bool IsOpen() const = 0;
  virtual int Connect(std::uint32_t ip, std::uint16_t port, std::u16string_view password) = 0;
  virtual bool Disconnect() = 0;
  // Names the session that is open (or was last): it changes whenever a new session starts.
  virtual std::uint64_t SessionNumber() const = 0;
  virtual bool HasActiveSyncAddress() const = 0;
  // WM_COMMAND with a text command (CMD_RUN, CMD_PASSWORD) as one message; false when not sent.
  virtual bool SendCommandText(std::uint16_t command, std::u16string_view text) = 0;
};

class CDeskConnSession final : public ConnSession {
 public:
  explicit CDeskConnSession(CDeskConn& conn) : conn_(conn) {}
  bool IsOpen() const override;
  int Connect(std::uint32_t ip, std::uint16_t port, std::u16string_view password) override;
  bool Disconnect() override;
  std::uint64_t SessionNumber() const override;
  bool HasActiveSyncAddress() const override;
  bool SendCommandText(std::uint16_t command, std::u16string_view text) override;

 private:
  CDeskConn& conn_;
};

// The agent launcher of device setup (StartRemote): makes sure the agent is installed on the
// handset (replacing it first when reinstall is set) and starts it with argument (none when
// empty).
class AgentLauncher {
 public:
  static constexpr int kStarted = 0;
  static constexpr int kFailed = 1;
  static constexpr int kActiveSyncError = 13;
  virtual ~AgentLauncher() = default;
  // kStarted, kActiveSyncError when the link to the handset reported an error, another non-zero
  // code on any other failure.
  virtual int StartRemote(std::u16string_view argument, bool reinstall) = 0;
};

// Used until device setup provides the real launcher: every start fails.
class UnavailableAgentLauncher final : public AgentLauncher {
 public:
  int StartRemote(std::u16string_view, bool) override { return kFailed; }
};

// What the IP Connection dialog returns when closed with Connect.
struct IpConnectionChoice {
  std::uint32_t address = 0;  // network byte order
  std::u16string password;
  std::uint16_t port = 0;     // typed with the address; 0: Port_Mobile
};

// Shows the IP Connection dialog (see ip_connection.h for its model) pre-filled with the stored
// password; nothing when cancelled.
class IpConnectionDialog {
 public:
  virtual ~IpConnectionDialog() = default;
  virtual std::optional<IpConnectionChoice> ShowIPConnectionDialog(
      std::u16string_view storedPassword) = 0;
};

// The manager's commands. The shell maps the frame's command ids onto them.
enum class ConnCommand { Connect, ConnectIP, Reconnect, ConnectAuto, Disconnect, AutoConnect };

// Posts a command to the frame's message queue (it runs after the current handler returns).
class FrameCommandPoster {
 public:
  virtual ~FrameCommandPoster() = default;
  virtual void PostCommand(ConnCommand command) = 0;
};

class CConnectionManager {
 public:
  static constexpr std::uint32_t kActiveSyncAgentAddress = 0x0102FEA9;  // 169.254.2.1
  static constexpr std::uint16_t kActiveSyncAgentPort = 1004;
  static constexpr std::uint32_t kAgentStartPauseMs = 500;
  static constexpr std::uint32_t kConnectAutoPauseMs = 2000;
  static constexpr int kConnectAutoAttempts = 3;

  struct Services {
    ConnSession& session;
    AppSettings& settings;
    Credentials& credentials;
    StatusSink& status;
    AgentLauncher& launcher;
    IpConnectionDialog& ipDialog;
    FrameCommandPoster& frame;
    WaitPump& wait;
    FailureSink& failures;  // connections that could not be made, told with what to do
  };
  explicit CConnectionManager(const Services& services);

  // The On... handler of command.
  void Run(ConnCommand command);
  void OnConnect();
  void OnConnectIP();
  void OnReconnect();
  void OnConnectAuto();
  void OnDisconnect();
  void OnAutoConnect();

  // Starts the agent with "-connect" unless a session is open (then 1); reinstalls it first when
  // Version_Mobile is not the protocol version. The launcher's result.
  int StartAgentConnect();
  // Starts the agent without argument (it then waits for the desktop), same reinstall rule.
  int StartAgentListen();

  // True while a connection command is running (inside one of its waits).
  bool Busy() const { return running_; }
  // The port of the IP road's sessions: the one typed with the address, else Port_Mobile.
  std::uint16_t IpPort() const;

 private:
  template <typename Body>
  void Guarded(ConnCommand command, Body body);
  void DoConnect();
  void DoDisconnect();
  void Notice(const std::u16string& text, std::uint32_t ms = 2000);
  // The status text, and the failure notice with the reason and what to do.
  void Fail(const std::u16string& text, std::u16string why, std::u16string todo);
  bool ReinstallNeeded() const;

  void PostReconnect();

  Services s_;
  bool running_ = false;
  // A Reconnect that ended a session waits for it to close (posting itself again) and is then
  // done: by the next session, when the agent comes back by itself, or by connecting again.
  bool reconnectPending_ = false;
  std::uint64_t reconnectFrom_ = 0;  // the session it ended
  int reconnectPosts_ = 0;           // its posted Reconnects still in the queue
  // The port typed with the address of the last IP session, for its Reconnect; 0: Port_Mobile.
  std::uint16_t ipPort_ = 0;
  std::deque<ConnCommand> deferred_;
};

}  // namespace kestrin
