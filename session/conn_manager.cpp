#include "session/conn_manager.h"

#include "config/settings.h"
#include "session/failure_sink.h"
#include "session/status_sink.h"
#include "platform/files.h"
#include "platform/net.h"
#include "session/credentials.h"
#include "session/desk_conn.h"
#include "session/wire.h"

namespace kestrin {
namespace {

std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::u16string AddressAndPort(std::uint32_t ip, int port) {
  return Ascii(net::FormatIp(ip)) + u":" + Ascii(std::to_string(port));
}

}  // namespace

std::u16string ConnectingToText(std::uint32_t ip, int port) {
  return u"Connecting to your mobile... (" + AddressAndPort(ip, port) + u")";
}

std::u16string UnableToConnectText(std::uint32_t ip, int port) {
  return u"Unable to connect your mobile (" + AddressAndPort(ip, port) + u")";
}

std::u16string ConnectAutoText(int attempt) {
  return u"Connecting" + std::u16string(static_cast<std::size_t>(2 + attempt), u'.');
}

bool CDeskConnSession::IsOpen() const { return conn_.IsOpen(); }
int CDeskConnSession::Connect(std::uint32_t ip, std::uint16_t port, std::u16string_view password) {
  return conn_.Connect(ip, port, password);
}
bool CDeskConnSession::Disconnect() { return conn_.Disconnect(); }
std::uint64_t CDeskConnSession::SessionNumber() const { return conn_.SessionNumber(); }
bool CDeskConnSession::HasActiveSyncAddress() const { return CDeskConn::HasActiveSyncAddress(); }
bool CDeskConnSession::SendCommandText(std::uint16_t command, std::u16string_view text) {
  std::vector<std::uint8_t> payload = EncodeUtf16Le(text);
  return conn_.SendPayloadMessage(wire::kCommand, command, payload.data(),
                                  static_cast<std::uint32_t>(payload.size()));
}

CConnectionManager::CConnectionManager(const Services& services) : s_(services) {}

void CConnectionManager::Notice(const std::u16string& text, std::uint32_t ms) {
  s_.status.ShowStatus(text, ms);
}

void CConnectionManager::Fail(const std::u16string& text, std::u16string why, std::u16string todo) {
  Notice(text);
  s_.failures.ReportFailure({text, std::move(why), std::move(todo)});
}

namespace {
constexpr char16_t kNoAgentWhy[] = u"The handset did not answer at this address and port.";
constexpr char16_t kNoAgentTodo[] =
    u"Check that the handset is on the network and its agent runs, then try Connect IP again.";
constexpr char16_t kLoginWhy[] = u"The agent refused the password.";
constexpr char16_t kLoginTodo[] = u"Use Reset Password on the handset, or type its password in Connect IP.";
}  // namespace

std::uint16_t CConnectionManager::IpPort() const {
  return static_cast<std::uint16_t>(ipPort_ ? ipPort_ : s_.settings.Port_Mobile);
}

bool CConnectionManager::ReinstallNeeded() const {
  return static_cast<std::uint32_t>(s_.settings.Version_Mobile) != KVP_VERSION;
}

int CConnectionManager::StartAgentConnect() {
  if (s_.session.IsOpen()) return 1;
  return s_.launcher.StartRemote(u"-connect", ReinstallNeeded());
}

int CConnectionManager::StartAgentListen() {
  return s_.launcher.StartRemote(u"", ReinstallNeeded());
}

// A command that arrives while another runs (it was dispatched from inside one of that command's
// waits) is kept and run afterwards, once however often it arrived.
template <typename Body>
void CConnectionManager::Guarded(ConnCommand command, Body body) {
  if (running_) {
    for (ConnCommand c : deferred_)
      if (c == command) return;
    deferred_.push_back(command);
    return;
  }
  running_ = true;
  body();
  while (!deferred_.empty()) {
    ConnCommand next = deferred_.front();
    deferred_.pop_front();
    running_ = false;
    Run(next);  // runs at once: nothing else is running
    running_ = true;
  }
  running_ = false;
}

void CConnectionManager::Run(ConnCommand command) {
  switch (command) {
    case ConnCommand::Connect: OnConnect(); break;
    case ConnCommand::ConnectIP: OnConnectIP(); break;
    case ConnCommand::Reconnect: OnReconnect(); break;
    case ConnCommand::ConnectAuto: OnConnectAuto(); break;
    case ConnCommand::Disconnect: OnDisconnect(); break;
    case ConnCommand::AutoConnect: OnAutoConnect(); break;
  }
}

void CConnectionManager::OnConnect() {
  Guarded(ConnCommand::Connect, [this] { DoConnect(); });
}

void CConnectionManager::DoConnect() {
  {
    if (s_.session.IsOpen()) {
      Notice(conn_text::kConnected);
      return;
    }
    if (s_.session.HasActiveSyncAddress()) {
      Notice(conn_text::kConnecting);
      int r = kConnectFailed;
      if (static_cast<std::uint32_t>(s_.settings.Version_Mobile) == KVP_VERSION)
        r = s_.session.Connect(kActiveSyncAgentAddress, kActiveSyncAgentPort,
                               s_.credentials.pass);
      if (r != kConnectOk) {
        if (r == kConnectLoginRefused) {
          Notice(conn_text::kLoginFailed);
        } else {
          Notice(conn_text::kRunningOnMobile);
          r = StartAgentListen();
          if (r == 0) {
            s_.wait.Wait(kAgentStartPauseMs);
            r = s_.session.Connect(kActiveSyncAgentAddress, kActiveSyncAgentPort,
                                   s_.credentials.pass);
          }
        }
      }
      if (r == kConnectLoginRefused)
        Notice(conn_text::kLoginFailed);
      else if (r == kConnectOk)
        Notice(conn_text::kConnected);
      else
        Notice(conn_text::kNotConnected);
      return;
    }
    Notice(conn_text::kConnecting);
    int r = StartAgentConnect();
    if (r == 0)
      s_.settings.ConnectWithIP = false;
    else
      Notice(conn_text::kActiveSyncBusy, conn_text::kActiveSyncBusyMs);
  }
}

void CConnectionManager::OnConnectIP() {
  Guarded(ConnCommand::ConnectIP, [this] {
    if (s_.session.IsOpen()) {
      Notice(conn_text::kConnected);
      return;
    }
    std::optional<IpConnectionChoice> choice =
        s_.ipDialog.ShowIPConnectionDialog(s_.credentials.pass);
    if (!choice) return;
    std::uint32_t a = choice->address;
    int p = choice->port ? choice->port : s_.settings.Port_Mobile;
    Notice(ConnectingToText(a, p));
    s_.credentials.SetPassword(choice->password);
    int r = s_.session.Connect(a, static_cast<std::uint16_t>(p), s_.credentials.pass);
    if (r == kConnectOk) {
      s_.settings.IP_Mobile = a;
      s_.settings.ConnectWithIP = true;
      ipPort_ = choice->port;
    } else if (r == kConnectLoginRefused) {
      Fail(conn_text::kLoginFailed, kLoginWhy, kLoginTodo);
    } else {
      Fail(UnableToConnectText(a, p), kNoAgentWhy, kNoAgentTodo);
    }
  });
}

void CConnectionManager::OnReconnect() {
  Guarded(ConnCommand::Reconnect, [this] {
    if (reconnectPosts_ > 0) {
      // One of ours coming back; a Disconnect since has ended the sequence.
      --reconnectPosts_;
      if (!reconnectPending_) return;
    }
    Notice(conn_text::kReconnecting);
    if (reconnectPending_) {
      if (s_.session.IsOpen()) {
        if (s_.session.SessionNumber() != reconnectFrom_) {
          // Another session is open: the agent came back by itself (the listening road), which
          // is the reconnection.
          reconnectPending_ = false;
          return;
        }
        PostReconnect();  // still closing, on its own thread
        return;
      }
      reconnectPending_ = false;
    } else if (s_.session.IsOpen()) {
      // The session closes on its own thread; the posted Reconnect comes back until it has.
      reconnectFrom_ = s_.session.SessionNumber();
      reconnectPending_ = true;
      DoDisconnect();
      PostReconnect();
      return;
    }
    if (s_.settings.ConnectWithIP) {
      std::uint32_t a = s_.settings.IP_Mobile;
      int p = ipPort_ ? ipPort_ : s_.settings.Port_Mobile;
      Notice(ConnectingToText(a, p));
      int r = s_.session.Connect(a, static_cast<std::uint16_t>(p), s_.credentials.pass);
      if (r != kConnectOk)
        Fail(UnableToConnectText(a, p), r == kConnectLoginRefused ? kLoginWhy : kNoAgentWhy,
             r == kConnectLoginRefused ? kLoginTodo : kNoAgentTodo);
      return;
    }
    DoConnect();
  });
}

void CConnectionManager::OnConnectAuto() {
  Guarded(ConnCommand::ConnectAuto, [this] {
    if (s_.session.IsOpen()) {
      Notice(conn_text::kConnected);
      return;
    }
    for (int attempt = 1; attempt <= kConnectAutoAttempts; ++attempt) {
      if (s_.session.IsOpen()) return;  // the agent connected in meanwhile
      Notice(ConnectAutoText(attempt));
      s_.wait.Wait(kConnectAutoPauseMs);
      if (StartAgentConnect() == AgentLauncher::kActiveSyncError) {
        Notice(conn_text::kActiveSyncBusy, conn_text::kActiveSyncBusyMs);
        return;
      }
    }
  });
}

void CConnectionManager::OnDisconnect() {
  Guarded(ConnCommand::Disconnect, [this] {
    reconnectPending_ = false;  // a Reconnect under way stops here
    DoDisconnect();
  });
}

void CConnectionManager::PostReconnect() {
  ++reconnectPosts_;
  s_.frame.PostCommand(ConnCommand::Reconnect);
}

void CConnectionManager::DoDisconnect() {
  Notice(conn_text::kDisconnecting);
  s_.session.Disconnect();
}

void CConnectionManager::OnAutoConnect() {
  // AppSettings::SetAutoConnect writes or removes the auto-start entry and then sets AutoConnect;
  // a key that cannot be opened leaves it, and so the menu's check mark, as it was.
  const bool on = !s_.settings.AutoConnect;
  std::u16string why;
  if (s_.settings.SetAutoConnect(on, &why) == 1) return;
  s_.failures.ReportFailure({on ? conn_text::kAutoConnectOnFailed : conn_text::kAutoConnectOffFailed,
                             std::move(why), conn_text::kAutoConnectTodo});
}

}  // namespace kestrin
