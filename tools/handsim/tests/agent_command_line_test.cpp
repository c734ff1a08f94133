#include "tools/handsim/agent_command_line.h"

#include <gtest/gtest.h>

#include "tools/handsim/options.h"
#include "tools/rapisim/sim_settings.h"

namespace kestrin::handsim {
namespace {

using Args = std::vector<std::string>;

TEST(HandsimAgentCommandLine, OnlyTheAgentsOwnWordsUnderTheLinkTakeTheAgentRole) {
  const char* ini = "C:\\sim\\rapisim.ini";
  EXPECT_EQ(AgentRoleOf({"-connect"}, ini), AgentRole::Connect);
  EXPECT_EQ(AgentRoleOf({"-CONNECT"}, ini), AgentRole::Connect);
  EXPECT_EQ(AgentRoleOf({}, ini), AgentRole::Listen);
  EXPECT_EQ(AgentRoleOf({"-exit"}, ini), AgentRole::Exit);
  EXPECT_FALSE(AgentRoleOf({"-connect"}, nullptr));  // not started by the link
  EXPECT_FALSE(AgentRoleOf({}, ""));
  EXPECT_FALSE(AgentRoleOf({"--listen", "0"}, ini));
  EXPECT_FALSE(AgentRoleOf({"-connectx"}, ini));
}

TEST(HandsimAgentCommandLine, RolesBecomeOptionsThatParse) {
  rapisim::SimSettings s;
  s.Parse("[handset]\nRegistry=/sim/registry.txt\n[agent]\nDesktopHost=127.0.0.1\nDesktopPort=2050\n"
          "Listen=127.0.0.1:2051\nControlPort=2052\nLog=/sim/agent.jsonl\nOptions=--fps 10  --clock 12:00\n");
  Args connect = AgentOptions(AgentRole::Connect, s);
  EXPECT_EQ(connect, (Args{"--connect", "127.0.0.1:2050", "--once", "--registry", "/sim/registry.txt", "--control",
                           "2052", "--log", "/sim/agent.jsonl", "--fps", "10", "--clock", "12:00"}));
  Options o;
  std::string error;
  ASSERT_EQ(ParseOptions(connect, &o, &error), ParseResult::Run) << error;
  EXPECT_EQ(o.road, Road::Connect);
  EXPECT_EQ(o.connectPort, 2050);
  EXPECT_TRUE(o.once);
  EXPECT_EQ(o.registryPath, "/sim/registry.txt");
  EXPECT_EQ(o.controlPort, 2052);

  Options l;
  ASSERT_EQ(ParseOptions(AgentOptions(AgentRole::Listen, s), &l, &error), ParseResult::Run) << error;
  EXPECT_EQ(l.road, Road::Listen);
  EXPECT_EQ(l.listenPort, 2051);
}

}  // namespace
}  // namespace kestrin::handsim
