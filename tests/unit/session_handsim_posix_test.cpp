// CDeskConn against handsim, the simulated handset agent, run as its own process on loopback:
// both roads, the login, the agent's screen arriving in the display buffer, a password change
// that the agent keeps, and the agent's faults, after each of which the next session works.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "display/display_buffer.h"
#include "platform/files.h"
#include "platform/net.h"
#include "session/conn_manager.h"
#include "session/connection_dialogs.h"
#include "session/credentials.h"
#include "session/desk_conn.h"
#include "session/wire.h"
#include "tests/support/session_log.h"

extern char** environ;

namespace kestrin {
namespace {

const std::string kHandsim = std::string(KESTRIN_BINARY_DIR) + "/tools/handsim/handsim";

// One handsim process, ended by its id.
class Handsim {
 public:
  ~Handsim() { Stop(); }
  bool Start(std::vector<std::string> args) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv{const_cast<char*>(kHandsim.c_str())};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int r = posix_spawn(&pid_, kHandsim.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
    if (r != 0) pid_ = -1;
    return r == 0;
  }
  // The port of "handsim: listening on 127.0.0.1:PORT".
  std::uint16_t ListeningPort() {
    for (int i = 0; i < 8; ++i) {
      std::string line = Line();
      auto at = line.rfind(':');
      if (line.find("listening on") != std::string::npos && at != std::string::npos)
        return static_cast<std::uint16_t>(std::stoi(line.substr(at + 1)));
    }
    return 0;
  }
  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (out_ >= 0) ::close(out_);
    out_ = -1;
  }

 private:
  std::string Line() {
    std::string line;
    char c;
    while (net::WaitReadable(out_, 10000) == net::WaitResult::Ready && ::read(out_, &c, 1) == 1) {
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }
  pid_t pid_ = -1;
  int out_ = -1;
};

bool HasContent(DisplayBuffer& d) {
  DisplayBuffer::ReadLock lock(d);
  if (!d.IsOpen()) return false;
  for (std::int32_t i = 0; i < d.imageBytes(); ++i)
    if (d.pixels()[i] != 0) return true;
  return false;
}

class SessionHandsim : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test target depends on handsim, so a missing one is a broken build, not a reason to pass.
    ASSERT_TRUE(plat::FileExists(plat::FromUtf8(kHandsim))) << kHandsim << " was not built";
    ASSERT_TRUE(net::Startup());
    settings_.connectionTimeout = 2;
    SessionTiming timing;
    timing.readableWaitMs = 100;
    timing.loginWaitMs = 1500;
    timing.disconnectPauseMs = 0;
    conn_ = std::make_unique<CDeskConn>(events_, settings_, timing);
    conn_->StartListen(0);
  }
  void TearDown() override {
    conn_.reset();
    agent_.Stop();
  }
  // handsim is a process of its own: its sessions get a longer time than the test's own sockets.
  bool Wait(const std::string& line, int n) { return events_.WaitCount(line, n, std::chrono::seconds(15)); }
  std::string DesktopAddress() { return "127.0.0.1:" + std::to_string(conn_->ListeningPort()); }

  DeskConnSettings settings_;
  SessionLog events_;
  std::unique_ptr<CDeskConn> conn_;
  Handsim agent_;
};

TEST_F(SessionHandsim, ConnectingRoadLogsInReceivesTheScreenAndChangesThePassword) {
  ASSERT_TRUE(agent_.Start({"--listen", "127.0.0.1:0", "--password", "first", "--size", "480x640"}));
  std::uint16_t port = agent_.ListeningPort();
  ASSERT_NE(0, port);

  EXPECT_EQ(kConnectLoginRefused, conn_->Connect(net::kLoopback, port, u"wrong"));
  EXPECT_FALSE(conn_->IsOpen());
  ASSERT_EQ(kConnectOk, conn_->Connect(net::kLoopback, port, u"first"));
  ASSERT_TRUE(Wait(kRunning, 1));
  ASSERT_TRUE(Wait(kInvalidated, 1));
  EXPECT_EQ(480u, conn_->deviceGreeting().width);
  EXPECT_EQ("Handsim", conn_->deviceGreeting().label);
  EXPECT_TRUE(HasContent(conn_->display()));

  // The agent takes a new password while the session is open, and asks for it next time.
  Credentials credentials(u"qzmvx");
  CDeskConnSession session(*conn_);
  ASSERT_TRUE(ApplyNewPassword(credentials, session, u"second"));
  ASSERT_TRUE(conn_->Disconnect());
  ASSERT_TRUE(Wait(kClosed, 1));
  EXPECT_EQ(kConnectLoginRefused, conn_->Connect(net::kLoopback, port, u"first"));
  ASSERT_EQ(kConnectOk, conn_->Connect(net::kLoopback, port, credentials.pass));
  ASSERT_TRUE(Wait(kRunning, 2));
}

TEST_F(SessionHandsim, ListeningRoadTakesTheAgentThatConnectsIn) {
  ASSERT_TRUE(agent_.Start({"--connect", DesktopAddress(), "--platform", "Smartphone", "--once"}));
  ASSERT_TRUE(Wait(kRunning, 1));
  ASSERT_TRUE(Wait(kInvalidated, 1));
  EXPECT_TRUE(conn_->isSmartphone());
  EXPECT_TRUE(HasContent(conn_->display()));
  EXPECT_EQ(static_cast<int>(KVP_VERSION), events_.versionMobile);
}

// Each fault once per session, with the agent reconnecting after each end: the session either
// goes on or ends cleanly, and the next session always works.
TEST_F(SessionHandsim, AgentFaultsNeverOutliveTheirSession) {
  struct Case {
    const char* fault;
    bool ends;
  };
  const Case cases[] = {
      {"screen-too-long", true},  {"screen-cut-run", false}, {"screen-cut-literal", false},
      {"screen-overflow", false}, {"size-zero", true},       {"size-negative", true},
      {"size-huge", true},        {"clip-huge", true},       {"unknown-type", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    int running = events_.Count(kRunning), closed = events_.Count(kClosed),
        updates = events_.Count(kInvalidated);
    Handsim agent;
    ASSERT_TRUE(agent.Start({"--connect", DesktopAddress(), "--fault", c.fault, "--retry", "50"}));
    ASSERT_TRUE(Wait(kRunning, running + 1));
    if (c.ends) {
      ASSERT_TRUE(Wait(kClosed, closed + 1));
      // The agent connects again and the new session gets its screen (before its own fault).
      ASSERT_TRUE(Wait(kRunning, running + 2));
      ASSERT_TRUE(Wait(kInvalidated, updates + 2));
    } else {
      // A bad update is dropped (and a full image asked for); the stream stays in step: a
      // refresh asked for after the fault is answered.
      ASSERT_TRUE(Wait(kInvalidated, updates + 1));
      ASSERT_TRUE(conn_->SendHeader(KV_CONTROL, CTRL_REFRESH, 0));
      ASSERT_TRUE(Wait(kInvalidated, updates + 2));
      EXPECT_EQ(closed, events_.Count(kClosed));
      EXPECT_TRUE(conn_->IsConnected());
    }
    agent.Stop();
    ASSERT_TRUE(Wait(kClosed, events_.Count(kRunning)));
  }
}

TEST_F(SessionHandsim, DisconnectEndsAnAgentStalledInsideAPayload) {
  ASSERT_TRUE(agent_.Start({"--connect", DesktopAddress(), "--fault", "stall-mid-payload", "--once"}));
  ASSERT_TRUE(Wait(kRunning, 1));
  ASSERT_TRUE(Wait(kInvalidated, 1));
  ASSERT_TRUE(conn_->Disconnect());
  ASSERT_TRUE(Wait(kClosed, 1));
}

}  // namespace
}  // namespace kestrin
