#include "session/agent_listener.h"

#include "session/pumped_join.h"

namespace kestrin {

bool IsLocalAgentAddress(std::uint32_t ip) {
  std::uint32_t first = ip & 0xFF;
  std::uint32_t second = (ip >> 8) & 0xFF;
  return first == 127 || (first == 169 && second == 254);
}

bool AgentAddressAllowed(std::uint32_t peer, std::uint32_t local,
                         const std::vector<std::uint32_t>& own, bool anyAddress) {
  if (anyAddress || IsLocalAgentAddress(peer)) return true;
  if (peer != 0 && peer == local) return true;  // both ends on this computer
  for (std::uint32_t a : own)
    if (a == peer) return true;
  return false;
}

std::u16string AgentRefusedText(std::uint32_t ip) {
  std::string text = "An agent at " + net::FormatIp(ip) +
                     " was turned away: only agents on this computer or across ActiveSync may "
                     "connect. To allow others, set AgentFromAnyAddress=1 in Kestrin.ini.";
  return std::u16string(text.begin(), text.end());
}

AgentListener::AgentListener(AgentArrivals& arrivals, int port, bool acceptAnyAddress)
    : arrivals_(arrivals), port_(port), acceptAnyAddress_(acceptAnyAddress) {}

void AgentListener::SetAddressFilter(std::function<bool(std::uint32_t)> filter) {
  std::lock_guard<std::mutex> lock(filterMutex_);
  filter_ = std::move(filter);
}

void AgentListener::Start(int port) {
  port_ = port;
  if (arrivals_.Ending()) return;
  // A port still held (by a program that is ending, say) is tried again by the listening thread
  // until it is free; a port that can never be had leaves the listening road unavailable.
  bool retry = false;
  net::SocketHandle ls = BindListener(&retry);
  if (ls == net::kNoSocket && !retry) return;
  thread_ = std::make_unique<plat::Thread>();
  if (!thread_->Start([this, ls] { ListenThread(ls); },
                      [this](std::string_view what) { arrivals_.ListenerFailed(what); })) {
    thread_.reset();
    if (ls != net::kNoSocket) net::Close(ls);
  }
}

void AgentListener::AskStop() {
  stop_ = true;
  waker_.Wake();
}

void AgentListener::FinishStop(WaitPump* pump) {
  Join(pump);
  waker_.Reset();
  stop_ = false;
  boundPort_ = 0;
  bound_.Reset();
}

void AgentListener::Join(WaitPump* pump) { JoinPumped(thread_, pump); }

// A listening socket on port_, or kNoSocket; *retry when the port is in use for now.
net::SocketHandle AgentListener::BindListener(bool* retry) {
  *retry = false;
  net::SocketHandle ls = net::CreateTcp();
  if (ls == net::kNoSocket) return ls;
  net::Endpoint local{net::kAnyAddress, static_cast<std::uint16_t>(port_ & 0xFFFF)};
  if (!net::Bind(ls, local)) {
    const int error = net::LastError();
    *retry = error == net::kErrAddressInUse || error == net::kErrAccess;
    net::Close(ls);
    return net::kNoSocket;
  }
  if (!net::Listen(ls, 1)) {
    net::Close(ls);
    return net::kNoSocket;
  }
  net::Endpoint bound;
  if (net::LocalAddress(ls, &bound)) boundPort_ = bound.port;
  bound_.Set();
  return ls;
}

bool AgentListener::AgentAllowed(const net::Endpoint& peer, net::SocketHandle accepted) {
  {
    std::lock_guard<std::mutex> lock(filterMutex_);
    if (filter_) return filter_(peer.ip);
  }
  if (acceptAnyAddress_.load() || IsLocalAgentAddress(peer.ip)) return true;
  net::Endpoint local;
  if (!net::LocalAddress(accepted, &local)) local.ip = 0;
  std::vector<std::uint32_t> own;
  if (peer.ip != local.ip) {
    std::string host = net::HostName();
    if (!host.empty()) own = net::ResolveHost(host);
  }
  return AgentAddressAllowed(peer.ip, local.ip, own, false);
}

void AgentListener::ListenThread(net::SocketHandle listenSocket) {
  while (listenSocket == net::kNoSocket) {
    // The port is in use: try again every half second until it is free (or the road is stopped).
    for (int i = 0; i < 10; ++i) {
      if (StopAsked()) return;
      plat::SleepMs(50);
    }
    bool retry = false;
    listenSocket = BindListener(&retry);
    if (listenSocket == net::kNoSocket && !retry) return;
  }
  net::Socket owner(listenSocket);
  for (;;) {
    if (StopAsked()) return;
    net::SocketWaker::Result w = waker_.WaitReadable(listenSocket, -1);
    if (w == net::SocketWaker::Result::Woken) return;
    if (w != net::SocketWaker::Result::Ready) {
      plat::SleepMs(10);  // a failing wait must not spin
      continue;
    }
    net::Endpoint peer;
    net::SocketHandle s = net::Accept(listenSocket, &peer);
    if (s == net::kNoSocket) {
      plat::SleepMs(10);  // out of handles, say: the connection stays queued, do not spin on it
      continue;
    }
    // The listening road has no login: only agents on this computer or across the ActiveSync
    // link get in, unless the user allowed every address.
    if (!AgentAllowed(peer, s)) {
      net::Close(s);
      arrivals_.AgentRefused(peer.ip);
      continue;
    }
    // A second agent while a session runs is closed at once (the thread goes on accepting, so
    // it never waits in the backlog to become the next session).
    if (!arrivals_.TakeAgent(s)) net::Close(s);
  }
}

}  // namespace kestrin
