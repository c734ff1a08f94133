// handsim: the simulated handset agent. See --help.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/net.h"
#include "platform/files.h"
#include "tools/handsim/agent.h"
#include "tools/handsim/agent_command_line.h"
#include "tools/handsim/control.h"
#include "tools/handsim/options.h"
#include "tools/handsim/signals.h"
#include "tools/rapisim/sim_settings.h"

using namespace kestrin;
using namespace kestrin::handsim;

namespace {
Agent* g_agent = nullptr;
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Started by the simulated ActiveSync link as the installed agent: the agent's command line.
  const char* simSettings = std::getenv(rapisim::kSimSettingsVariable);
  if (std::optional<AgentRole> role = AgentRoleOf(args, simSettings)) {
    rapisim::SimSettings sim;
    sim.Load(plat::FromUtf8(simSettings));
    if (*role == AgentRole::Exit) {
      net::Startup();
      int code = EndRunningAgent(sim);
      net::Cleanup();
      return code;
    }
    args = AgentOptions(*role, sim);
  }
  Options options;
  std::string error;
  switch (ParseOptions(args, &options, &error)) {
    case ParseResult::Help: std::fputs(HelpText().c_str(), stdout); return 0;
    case ParseResult::Error: std::fprintf(stderr, "handsim: %s\n", error.c_str()); return 2;
    case ParseResult::Run: break;
  }
  net::Startup();
  Agent agent(options);
  if (!agent.Prepare()) {
    std::fprintf(stderr, "handsim: %s\n", agent.Error().c_str());
    return 2;
  }
  g_agent = &agent;
  InstallSignalHandlers([] { g_agent->SignalDump(); }, [] { g_agent->SignalStop(); });
  ControlServer control(agent);
  if (options.controlPort >= 0) {
    if (!control.Start(std::uint16_t(options.controlPort))) {
      std::fprintf(stderr, "handsim: cannot listen for control commands on 127.0.0.1:%d\n", options.controlPort);
      return 2;
    }
  }
  // The agent runs on a thread of its own so that control commands have someone to answer them.
  // It runs before the ports are told: whoever reads them may send a command at once.
  if (!agent.Start()) {
    std::fprintf(stderr, "handsim: %s\n", agent.Error().c_str());
    return 2;
  }
  if (!options.quiet) {
    if (options.road == Road::Listen)
      std::printf("handsim: listening on %s:%u\n", net::FormatIp(options.listenIp).c_str(), agent.listenPort());
    else
      std::printf("handsim: connecting to %s:%u\n", options.connectHost.c_str(), options.connectPort);
  }
  // A port the system chose is printed even when quiet: nobody could reach it otherwise.
  if (options.controlPort >= 0 && (!options.quiet || options.controlPort == 0))
    std::printf("handsim: control on 127.0.0.1:%u\n", control.Port());
  std::fflush(stdout);
  int code = agent.Join();
  control.Stop();
  if (code != 0 && !agent.Error().empty()) std::fprintf(stderr, "handsim: %s\n", agent.Error().c_str());
  net::Cleanup();
  return code;
}
