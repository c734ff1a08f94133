#include "tools/handsim/agent_command_line.h"

#include <cctype>

#include "platform/files.h"
#include "platform/net.h"
#include "tools/rapisim/sim_settings.h"

namespace kestrin::handsim {
namespace {

bool SameNoCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return i == a.size() && !b[i];
}

}  // namespace

std::optional<AgentRole> AgentRoleOf(const std::vector<std::string>& args, const char* settingsPath) {
  if (!settingsPath || !*settingsPath || args.size() > 1) return std::nullopt;
  if (args.empty()) return AgentRole::Listen;
  if (SameNoCase(args[0], "-connect")) return AgentRole::Connect;
  if (SameNoCase(args[0], "-exit")) return AgentRole::Exit;
  return std::nullopt;
}

std::vector<std::string> AgentOptions(AgentRole role, const rapisim::SimSettings& s) {
  std::vector<std::string> out;
  if (role == AgentRole::Connect) {
    out = {"--connect", s.Get("agent", "DesktopHost", "127.0.0.1") + ":" + s.Get("agent", "DesktopPort", "1004"),
           "--once"};
  } else {
    out = {"--listen", s.Get("agent", "Listen", "127.0.0.1:1004")};
  }
  out.push_back("--registry");
  out.push_back(plat::ToUtf8(s.ResolvePath(s.Get("handset", "Registry", "registry.txt"))));
  if (s.Has("agent", "ControlPort")) {
    out.push_back("--control");
    out.push_back(s.Get("agent", "ControlPort"));
  }
  if (std::string log = s.Get("agent", "Log"); !log.empty()) {
    out.push_back("--log");
    out.push_back(plat::ToUtf8(s.ResolvePath(log)));
  }
  std::string more = s.Get("agent", "Options");
  std::size_t pos = 0;
  while (pos < more.size()) {
    std::size_t end = more.find_first_of(" \t", pos);
    if (end == std::string::npos) end = more.size();
    if (end > pos) out.push_back(more.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

int EndRunningAgent(const rapisim::SimSettings& s) {
  long long port = s.GetInt("agent", "ControlPort", 0);
  if (port <= 0 || port > 65535) return 0;  // no fixed control port: nothing to ask
  net::Socket sock(net::CreateTcp());
  if (!sock.IsValid() || !net::Connect(sock.get(), {net::kLoopback, std::uint16_t(port)})) return 0;  // none runs
  static const char kQuit[] = "quit\n";
  net::Send(sock.get(), kQuit, sizeof kQuit - 1);
  char answer[64];
  if (net::WaitReadable(sock.get(), 5000) == net::WaitResult::Ready) net::Recv(sock.get(), answer, sizeof answer);
  return 0;
}

}  // namespace kestrin::handsim
