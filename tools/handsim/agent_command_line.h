// handsim as the installed agent. The simulated ActiveSync link starts the installed package
// (a copy of handsim) with the agent's own command line and RAPISIM_INI naming the link's
// settings file:
//   "-connect"   connect to the desktop's listening port ([agent] DesktopHost, DesktopPort)
//   none         listen for the desktop ([agent] Listen)
//   "-exit"      a running copy ends (it is asked on its control port, [agent] ControlPort)
// Both running forms keep the login password in the link's registry file ([handset] Registry),
// take their control port, log file and further options from [agent], and end after one
// session on the connect road.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrin::rapisim {
class SimSettings;
}

namespace kestrin::handsim {

enum class AgentRole { Connect, Listen, Exit };

// The role when args is an agent command line and settingsPath (RAPISIM_INI) is set; nothing
// when handsim was started with its own options.
std::optional<AgentRole> AgentRoleOf(const std::vector<std::string>& args, const char* settingsPath);

// The handsim options of a running role (Connect or Listen).
std::vector<std::string> AgentOptions(AgentRole role, const rapisim::SimSettings& settings);

// "-exit": asks the copy on the control port to end. 0 when it answered or none runs.
int EndRunningAgent(const rapisim::SimSettings& settings);

}  // namespace kestrin::handsim
