// Reconnecting in place against recording fakes: the pauses, the tries of each road, the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "platform/net.h"
#include "session/conn_manager.h"
#include "session/credentials.h"
#include "session/desk_conn.h"
#include "session/reconnect_in_place.h"
#include "tests/support/narrow.h"

namespace kestrin {
namespace {

using Log = std::vector<std::string>;

struct Fakes : ConnSession, AgentLauncher, ReconnectShell {
  Log log;
  std::vector<int> results;  // Connect's answers, in turn (then kConnectFailed)
  bool open = false;
  bool activeSyncAddress = false;
  CReconnectInPlace* cancelDuringTry = nullptr;

  bool IsOpen() const override { return open; }
  int Connect(std::uint32_t ip, std::uint16_t port, std::u16string_view) override {
    log.push_back("connect " + net::FormatIp(ip) + ":" + std::to_string(port));
    if (cancelDuringTry) cancelDuringTry->Cancel();
    if (results.empty()) return kConnectFailed;
    int r = results.front();
    results.erase(results.begin());
    return r;
  }
  bool Disconnect() override { return true; }
  std::uint64_t SessionNumber() const override { return 0; }
  bool HasActiveSyncAddress() const override { return activeSyncAddress; }
  bool SendCommandText(std::uint16_t, std::u16string_view) override { return true; }
  int StartRemote(std::u16string_view argument, bool) override {
    log.push_back("start " + Narrow(std::u16string(argument)));
    return kStarted;
  }
  void ShowLost(const std::u16string& text) override { log.push_back("show " + Narrow(text)); }
  void StartPause(std::uint32_t ms) override { log.push_back("pause " + std::to_string(ms)); }
  void StopPause() override { log.push_back("stop"); }
  void GiveUp(const std::u16string& why) override { log.push_back("give up " + Narrow(why)); }
};

class ReconnectInPlace : public ::testing::Test {
 protected:
  ReconnectInPlace() : r(CReconnectInPlace::Services{f, settings, credentials, f, f}) {}
  Fakes f;
  AppSettings settings;
  Credentials credentials{u"qzmvx"};
  CReconnectInPlace r;
};

TEST(ReconnectPause, GrowsToThirtySecondsAndStaysThere) {
  const std::uint32_t want[] = {1000, 2000, 4000, 8000, 15000, 30000, 30000, 30000};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(want[i], ReconnectPauseMs(i + 1)) << i + 1;
  EXPECT_EQ(u"Connection lost \u2014 reconnecting\u2026 (attempt 3)", ReconnectingText(3));
}

TEST_F(ReconnectInPlace, IpRoadTriesTheLostAddressUntilItAnswers) {
  f.results = {kConnectFailed, kConnectFailed, kConnectOk};
  r.Begin(LostRoad::Ip, net::MakeIp(10, 0, 0, 7), 2000);
  for (int i = 0; i < 3; ++i) r.OnPauseOver();
  EXPECT_TRUE(r.Active());  // until the session runs
  r.OnSessionRunning();
  EXPECT_FALSE(r.Active());
  const char* dash = "show Connection lost — reconnecting… (attempt ";
  EXPECT_EQ((Log{std::string(dash) + "1)", "pause 1000", "connect 10.0.0.7:2000", std::string(dash) + "2)",
                 "pause 2000", "connect 10.0.0.7:2000", std::string(dash) + "3)", "pause 4000",
                 "connect 10.0.0.7:2000", "stop"}),
            f.log);
}

TEST_F(ReconnectInPlace, ListeningRoadWaitsForTheAgent) {
  r.Begin(LostRoad::Listening, 0, 0);
  EXPECT_EQ(1u, f.log.size());  // shown, nothing tried, no pause
  r.OnSessionRunning();
  EXPECT_FALSE(r.Active());
}

TEST_F(ReconnectInPlace, ActiveSyncRoadStartsTheAgentOrConnectsToTheLink) {
  r.Begin(LostRoad::ActiveSync, 0, 0);
  r.OnPauseOver();
  f.activeSyncAddress = true;
  f.results = {kConnectOk};
  r.OnPauseOver();
  EXPECT_EQ("start -connect", f.log.at(2));
  EXPECT_EQ("connect 169.254.2.1:1004", f.log.back());
}

TEST_F(ReconnectInPlace, CancelAndARefusedPasswordEndTheTries) {
  r.Begin(LostRoad::Ip, net::MakeIp(10, 0, 0, 7), 2000);
  f.cancelDuringTry = &r;  // Cancel pressed while a try waits
  r.OnPauseOver();
  EXPECT_FALSE(r.Active());
  EXPECT_EQ((Log{"connect 10.0.0.7:2000", "stop"}), Log(f.log.end() - 2, f.log.end()));
  const std::size_t before = f.log.size();
  r.OnPauseOver();  // a pause that was already due does nothing
  EXPECT_EQ(before, f.log.size());

  f.cancelDuringTry = nullptr;
  f.results = {kConnectLoginRefused};
  r.Begin(LostRoad::Ip, net::MakeIp(10, 0, 0, 7), 2000);
  r.OnPauseOver();
  EXPECT_FALSE(r.Active());
  EXPECT_EQ("give up The agent refused the password.", f.log.back());
}

}  // namespace
}  // namespace kestrin
