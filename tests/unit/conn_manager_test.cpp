// The connection commands against recording fakes: one log of every notice, session call, agent
// start, wait and posted command, so that each test checks the exact sequence.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "platform/files.h"
#include "platform/net.h"
#include "session/conn_manager.h"
#include "session/status_sink.h"

#include "app/conn_commands.h"
#include "session/connection_dialogs.h"
#include "session/credentials.h"
#include "session/desk_conn.h"
#include "session/wire.h"
#include "tests/support/failure_log.h"
#include "tests/support/fake_wait.h"
#include "tests/support/narrow.h"
#include "tests/support/status_log.h"

namespace kestrin {
namespace {

using Log = std::vector<std::string>;

struct FakeSession : ConnSession {
  Log* log;
  bool open = false;
  bool activeSync = false;
  std::deque<int> connectResults;  // then kConnectFailed
  bool closeOnDisconnect = false;
  std::uint64_t number = 1;
  bool IsOpen() const override { return open; }
  std::uint64_t SessionNumber() const override { return number; }
  int Connect(std::uint32_t ip, std::uint16_t port, std::u16string_view password) override {
    log->push_back("connect " + net::FormatIp(ip) + ":" + std::to_string(port) + " " +
                   Narrow(password));
    int r = kConnectFailed;
    if (!connectResults.empty()) {
      r = connectResults.front();
      connectResults.pop_front();
    }
    if (r == kConnectOk) {
      open = true;
      ++number;
    }
    return r;
  }
  bool Disconnect() override {
    log->push_back("disconnect");
    if (closeOnDisconnect) open = false;
    return open || closeOnDisconnect;
  }
  bool HasActiveSyncAddress() const override { return activeSync; }
  bool SendCommandText(std::uint16_t command, std::u16string_view text) override {
    log->push_back("command " + std::to_string(command) + " " + Narrow(text));
    return open;
  }
};

struct FakeLauncher : AgentLauncher {
  Log* log;
  std::deque<int> results;  // then kStarted
  int StartRemote(std::u16string_view argument, bool reinstall) override {
    log->push_back("start '" + Narrow(argument) + "'" + (reinstall ? " reinstall" : ""));
    int r = kStarted;
    if (!results.empty()) {
      r = results.front();
      results.pop_front();
    }
    return r;
  }
};

// Plays the IP Connection dialog through its real model: the user types address and password.
struct FakeIpDialog : IpConnectionDialog {
  Log* log;
  AppSettings* settings;
  bool cancel = false;
  std::u16string address;
  std::u16string password;
  std::u16string shownPassword;
  std::optional<IpConnectionChoice> ShowIPConnectionDialog(std::u16string_view stored) override {
    shownPassword = std::u16string(stored);
    if (cancel) return std::nullopt;
    IpConnectionModel model(*settings, std::u16string(stored), u"qzmvx", {});
    return model.OnConnectPressed(address, password).choice;
  }
};

struct FakePoster : FrameCommandPoster {
  Log* log;
  void PostCommand(ConnCommand c) override {
    log->push_back(c == ConnCommand::Reconnect ? "post reconnect" : "post other");
  }
};

class ConnManager : public ::testing::Test {
 protected:
  ConnManager() {
    status.log = session.log = launcher.log = dialog.log = poster.log = wait.log = &log;
    dialog.settings = &settings;
    credentials.pass = u"secret";
  }
  CConnectionManager Manager() {
    return CConnectionManager(CConnectionManager::Services{
        session, settings, credentials, status, launcher, dialog, poster, wait, failures});
  }

  Log log;
  StatusLog status;
  FakeSession session;
  FakeLauncher launcher;
  FakeIpDialog dialog;
  FakePoster poster;
  FakeWait wait;
  FailureLog failures;
  AppSettings settings;
  Credentials credentials{u"qzmvx"};
};

const std::string kBusy =
    "Your Mobile may not be connected or ActiveSync connection is busy now. \nIf the problem "
    "persists, please restart 'Kestrin'. @4000";

TEST_F(ConnManager, EveryConnectCommandWithASessionOpenOnlySaysConnected) {
  session.open = true;
  CConnectionManager m = Manager();
  m.OnConnect();
  m.OnConnectIP();
  m.OnConnectAuto();
  EXPECT_EQ((Log{"Connected @2000", "Connected @2000", "Connected @2000"}), log);
}

TEST_F(ConnManager, NetworkRoadWithUnknownAgentVersionStartsTheAgentFirst) {
  session.activeSync = true;
  settings.Version_Mobile = 0;
  session.connectResults = {kConnectOk};
  Manager().OnConnect();
  EXPECT_EQ((Log{"Connecting... @2000", "Running on your mobile. @2000", "start '' reinstall",
                 "wait 500", "connect 169.254.2.1:1004 secret", "Connected @2000"}),
            log);
}

TEST_F(ConnManager, NetworkRoadWithMatchingVersionAndWrongPasswordStartsNothing) {
  session.activeSync = true;
  settings.Version_Mobile = static_cast<int>(KVP_VERSION);
  session.connectResults = {kConnectLoginRefused};
  Manager().OnConnect();
  EXPECT_EQ((Log{"Connecting... @2000", "connect 169.254.2.1:1004 secret",
                 "Login failed. [Reset Password] @2000", "Login failed. [Reset Password] @2000"}),
            log);
}

TEST_F(ConnManager, NetworkRoadRetriesOnceAfterStartingTheAgent) {
  struct Case {
    const char* name;
    std::deque<int> connects;
    std::deque<int> starts;
    Log expected;
  };
  const Case cases[] = {
      {"direct attempt succeeds", {kConnectOk}, {},
       {"Connecting... @2000", "connect 169.254.2.1:1004 secret", "Connected @2000"}},
      {"retry succeeds", {kConnectFailed, kConnectOk}, {},
       {"Connecting... @2000", "connect 169.254.2.1:1004 secret", "Running on your mobile. @2000",
        "start ''", "wait 500", "connect 169.254.2.1:1004 secret", "Connected @2000"}},
      {"retry fails", {kConnectFailed, kConnectFailed}, {},
       {"Connecting... @2000", "connect 169.254.2.1:1004 secret", "Running on your mobile. @2000",
        "start ''", "wait 500", "connect 169.254.2.1:1004 secret", "Not Connected @2000"}},
      {"retry refused", {kConnectFailed, kConnectLoginRefused}, {},
       {"Connecting... @2000", "connect 169.254.2.1:1004 secret", "Running on your mobile. @2000",
        "start ''", "wait 500", "connect 169.254.2.1:1004 secret",
        "Login failed. [Reset Password] @2000"}},
      {"agent start fails", {kConnectFailed}, {AgentLauncher::kActiveSyncError},
       {"Connecting... @2000", "connect 169.254.2.1:1004 secret", "Running on your mobile. @2000",
        "start ''", "Not Connected @2000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    session.open = false;
    session.activeSync = true;
    session.connectResults = c.connects;
    launcher.results = c.starts;
    settings.Version_Mobile = static_cast<int>(KVP_VERSION);
    Manager().OnConnect();
    EXPECT_EQ(c.expected, log);
  }
}

TEST_F(ConnManager, StartRoadLaunchesTheAgentWithConnect) {
  settings.ConnectWithIP = true;
  settings.Version_Mobile = static_cast<int>(KVP_VERSION);
  Manager().OnConnect();
  EXPECT_EQ((Log{"Connecting... @2000", "start '-connect'"}), log);
  EXPECT_FALSE(settings.ConnectWithIP);

  log.clear();
  settings.ConnectWithIP = true;
  settings.Version_Mobile = 0x07000200;
  launcher.results = {AgentLauncher::kFailed};
  Manager().OnConnect();
  EXPECT_EQ((Log{"Connecting... @2000", "start '-connect' reinstall", kBusy}), log);
  EXPECT_TRUE(settings.ConnectWithIP);
}

TEST_F(ConnManager, ConnectIpToAWrongAddressKeepsThePasswordAndTheAddress) {
  settings.Port_Mobile = 5005;
  dialog.address = u"10.1.2.3";
  dialog.password = u"typed";
  Manager().OnConnectIP();
  EXPECT_EQ(u"secret", dialog.shownPassword);
  EXPECT_EQ((Log{"Connecting to your mobile... (10.1.2.3:5005) @2000",
                 "connect 10.1.2.3:5005 typed",
                 "Unable to connect your mobile (10.1.2.3:5005) @2000"}),
            log);
  EXPECT_EQ(u"typed", credentials.pass);
  ASSERT_EQ(1u, failures.Reports().size());
  EXPECT_EQ(u"Unable to connect your mobile (10.1.2.3:5005)", failures.Reports()[0].what);
  EXPECT_FALSE(failures.Reports()[0].todo.empty());
  EXPECT_EQ(net::MakeIp(10, 1, 2, 3), settings.recentAddresses.front());
  EXPECT_FALSE(settings.ConnectWithIP);
}

TEST_F(ConnManager, ConnectIpOutcomes) {
  dialog.address = u"192.168.1.20";
  dialog.password = u"pw";
  session.connectResults = {kConnectOk};
  Manager().OnConnectIP();
  EXPECT_EQ(net::MakeIp(192, 168, 1, 20), settings.IP_Mobile);
  EXPECT_TRUE(settings.ConnectWithIP);
  EXPECT_EQ("connect 192.168.1.20:1004 pw", log.at(1));
  EXPECT_EQ(2u, log.size());

  log.clear();
  session.open = false;
  session.connectResults = {kConnectLoginRefused};
  Manager().OnConnectIP();
  EXPECT_EQ("Login failed. [Reset Password] @2000", log.back());
  ASSERT_EQ(1u, failures.Reports().size());
  EXPECT_EQ(u"Login failed. [Reset Password]", failures.Reports()[0].what);

  log.clear();
  dialog.cancel = true;
  credentials.pass = u"kept";
  Manager().OnConnectIP();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(u"kept", credentials.pass);
}

// A port typed with the address is used for that connection and its Reconnect, and Port_Mobile
// for the next address typed without one; a refused text connects nowhere.
TEST_F(ConnManager, ConnectIpWithAPortConnectsThereAndReconnectKeepsIt) {
  settings.Port_Mobile = 1004;
  dialog.address = u"127.0.0.2:2004";
  dialog.password = u"pw";
  session.connectResults = {kConnectOk, kConnectOk, kConnectOk};
  CConnectionManager m = Manager();
  m.OnConnectIP();
  EXPECT_EQ((Log{"Connecting to your mobile... (127.0.0.2:2004) @2000", "connect 127.0.0.2:2004 pw"}), log);
  log.clear();
  session.open = false;
  m.OnReconnect();
  EXPECT_EQ((Log{"Reconnecting... @2000", "Connecting to your mobile... (127.0.0.2:2004) @2000",
                 "connect 127.0.0.2:2004 pw"}),
            log);
  log.clear();
  session.open = false;
  dialog.address = u"127.0.0.3";
  m.OnConnectIP();
  EXPECT_EQ("connect 127.0.0.3:1004 pw", log.at(1));
}

TEST_F(ConnManager, ReconnectEndsTheOpenSessionFirstAndRepeatsUntilItIsClosed) {
  session.open = true;
  settings.ConnectWithIP = true;
  settings.IP_Mobile = net::MakeIp(10, 0, 0, 7);
  settings.Port_Mobile = 2000;
  CConnectionManager m = Manager();
  m.OnReconnect();
  EXPECT_EQ((Log{"Reconnecting... @2000", "Please wait... Disconnecting now. @2000", "disconnect",
                 "post reconnect"}),
            log);

  // The posted Reconnect arrives once the session thread has closed the session.
  log.clear();
  session.open = false;
  session.connectResults = {kConnectLoginRefused};
  m.OnReconnect();
  EXPECT_EQ((Log{"Reconnecting... @2000", "Connecting to your mobile... (10.0.0.7:2000) @2000",
                 "connect 10.0.0.7:2000 secret",
                 "Unable to connect your mobile (10.0.0.7:2000) @2000"}),
            log);
}

// On the listening road the agent connects again as soon as its session ends: that new session is
// the reconnection, and Reconnect stops there instead of ending it too.
TEST_F(ConnManager, ReconnectIsSatisfiedByTheNextSession) {
  session.open = true;
  CConnectionManager m = Manager();
  m.OnReconnect();
  EXPECT_EQ((Log{"Reconnecting... @2000", "Please wait... Disconnecting now. @2000", "disconnect",
                 "post reconnect"}),
            log);
  // Still the same session (closing): the posted Reconnect waits on.
  log.clear();
  m.OnReconnect();
  EXPECT_EQ((Log{"Reconnecting... @2000", "post reconnect"}), log);
  // The agent is back with a new session before the next one arrives.
  log.clear();
  session.number = 2;
  m.OnReconnect();
  EXPECT_EQ((Log{"Reconnecting... @2000"}), log);
  // A later Reconnect of the user's own starts afresh.
  log.clear();
  m.OnReconnect();
  EXPECT_EQ((Log{"Reconnecting... @2000", "Please wait... Disconnecting now. @2000", "disconnect",
                 "post reconnect"}),
            log);
}

TEST_F(ConnManager, DisconnectEndsAReconnectUnderWay) {
  session.open = true;
  CConnectionManager m = Manager();
  m.OnReconnect();
  m.OnDisconnect();
  log.clear();
  session.open = false;
  m.OnReconnect();  // the posted one: nothing more happens
  EXPECT_TRUE(log.empty()) << log.size();
  session.number = 2;
  session.open = true;
  m.OnReconnect();  // the user's own, on a new session
  EXPECT_EQ((Log{"Reconnecting... @2000", "Please wait... Disconnecting now. @2000", "disconnect",
                 "post reconnect"}),
            log);
}

TEST_F(ConnManager, ReconnectWithoutIpIssuesConnect) {
  settings.ConnectWithIP = false;
  Manager().OnReconnect();
  EXPECT_EQ((Log{"Reconnecting... @2000", "Connecting... @2000", "start '-connect' reinstall"}),
            log);
}

TEST_F(ConnManager, ConnectAutoSkipsTheRestWhenTheAgentConnectsDuringTheFirstWait) {
  wait.during = [this](int n) {
    if (n == 1) session.open = true;
  };
  Manager().OnConnectAuto();
  EXPECT_EQ((Log{"Connecting... @2000", "wait 2000"}), log);
}

TEST_F(ConnManager, ConnectAutoAttempts) {
  settings.Version_Mobile = static_cast<int>(KVP_VERSION);
  launcher.results = {AgentLauncher::kFailed, AgentLauncher::kActiveSyncError};
  Manager().OnConnectAuto();
  EXPECT_EQ((Log{"Connecting... @2000", "wait 2000", "start '-connect'", "Connecting.... @2000",
                 "wait 2000", "start '-connect'", kBusy}),
            log);

  log.clear();
  launcher.results = {AgentLauncher::kFailed, AgentLauncher::kFailed, AgentLauncher::kFailed};
  Manager().OnConnectAuto();
  EXPECT_EQ((Log{"Connecting... @2000", "wait 2000", "start '-connect'", "Connecting.... @2000",
                 "wait 2000", "start '-connect'", "Connecting..... @2000", "wait 2000",
                 "start '-connect'"}),
            log);
}

TEST_F(ConnManager, CommandsArrivingDuringAWaitRunAfterTheCurrentOneOnce) {
  CConnectionManager m = Manager();
  settings.Version_Mobile = static_cast<int>(KVP_VERSION);
  launcher.results = {AgentLauncher::kFailed, AgentLauncher::kFailed, AgentLauncher::kFailed};
  wait.during = [&](int n) {
    if (n == 1) {
      EXPECT_TRUE(m.Busy());
      m.OnConnectAuto();  // the user asks again: not run inside the running one
      m.OnDisconnect();
      m.OnDisconnect();
    }
  };
  m.OnConnectAuto();
  EXPECT_FALSE(m.Busy());
  Log expected = {"Connecting... @2000", "wait 2000", "start '-connect'", "Connecting.... @2000",
                  "wait 2000", "start '-connect'", "Connecting..... @2000", "wait 2000",
                  "start '-connect'",
                  // then the kept commands, in order of arrival, each once
                  "Connecting... @2000", "wait 2000", "start '-connect'", "Connecting.... @2000",
                  "wait 2000", "start '-connect'", "Connecting..... @2000", "wait 2000",
                  "start '-connect'", "Please wait... Disconnecting now. @2000", "disconnect"};
  EXPECT_EQ(expected, log);
}

TEST_F(ConnManager, DisconnectAlwaysShowsItsNotice) {
  Manager().OnDisconnect();
  EXPECT_EQ((Log{"Please wait... Disconnecting now. @2000", "disconnect"}), log);
}

TEST_F(ConnManager, StartAgentConnectStartsNothingWhileASessionIsOpen) {
  session.open = true;
  CConnectionManager m = Manager();
  EXPECT_EQ(1, m.StartAgentConnect());
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(AgentLauncher::kStarted, m.StartAgentListen());
  EXPECT_EQ((Log{"start '' reinstall"}), log);
}

struct StubbornEntry : AutoStartEntry {
  bool ok = true;
  std::vector<bool> writes;
  bool Write(bool on, std::u16string* why) override {
    writes.push_back(on);
    if (!ok) *why = u"The system refused to write the value: Access is denied.";
    return ok;
  }
};

TEST_F(ConnManager, AutoConnectTogglesAndKeepsItsValueWhenTheEntryCannotBeWritten) {
  std::u16string dir = plat::FromUtf8(::testing::TempDir()) + u"conn_manager_autoconnect";
  StubbornEntry entry;
  AppSettings s(plat::JoinPath(dir, u"Kestrin.ini"), &entry);
  entry.writes.clear();  // Load re-writes the entry when AutoConnect is on
  CConnectionManager m(CConnectionManager::Services{session, s, credentials, status, launcher,
                                                    dialog, poster, wait, failures});
  ASSERT_TRUE(s.AutoConnect);
  m.OnAutoConnect();
  EXPECT_FALSE(s.AutoConnect);
  EXPECT_TRUE(failures.Reports().empty());
  // Refused (no administrator rights): the check mark stays clear and the refusal is told.
  entry.ok = false;
  m.OnAutoConnect();
  EXPECT_FALSE(s.AutoConnect);
  EXPECT_EQ((std::vector<bool>{false, true}), entry.writes);
  ASSERT_EQ(1u, failures.Reports().size());
  const Failure told = failures.Reports()[0];
  EXPECT_EQ(u"Auto Connect could not be turned on.", told.what);
  EXPECT_EQ(u"The system refused to write the value: Access is denied.", told.why);
  EXPECT_NE(std::u16string::npos, told.todo.find(u"administrator"));
  EXPECT_TRUE(log.empty()) << "no success is shown";
}

TEST(ConnManagerText, NoticeTextsWithAddresses) {
  EXPECT_EQ(u"Connecting to your mobile... (192.168.1.20:1004)",
            ConnectingToText(net::MakeIp(192, 168, 1, 20), 1004));
  EXPECT_EQ(u"Unable to connect your mobile (169.254.2.1:65535)",
            UnableToConnectText(net::MakeIp(169, 254, 2, 1), 65535));
  EXPECT_EQ(u"Connecting.....", ConnectAutoText(3));
}

}  // namespace
}  // namespace kestrin

namespace kestrin {
namespace {

// The frame's command ids of the manager's commands, both ways.
TEST(ConnCommandIds, EachCommandHasItsFrameIdAndBack) {
  struct Row {
    ConnCommand command;
    unsigned id;
  };
  const Row rows[] = {{ConnCommand::Connect, 32770},   {ConnCommand::ConnectIP, 32788},
                      {ConnCommand::Reconnect, 32840}, {ConnCommand::ConnectAuto, 32785},
                      {ConnCommand::Disconnect, 32772}, {ConnCommand::AutoConnect, 32774}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    EXPECT_EQ(r.id, CommandIdOf(r.command));
    ASSERT_TRUE(ConnCommandOf(r.id).has_value());
    EXPECT_EQ(r.command, *ConnCommandOf(r.id));
  }
  EXPECT_FALSE(ConnCommandOf(32775).has_value());  // Always On Top is the frame's own
}

}  // namespace
}  // namespace kestrin
