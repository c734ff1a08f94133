// AgentListener: the listening road. The handset agent connects to Port_Desktop without a login;
// the listening thread lets in agents from allowed addresses only and hands each one to the
// session side, going on accepting meanwhile so that a second agent is closed at once.
//
// Threads: Start, AskStop, Wake, Join and FinishStop belong to the thread that owns the session
// (the UI thread); the listening thread calls the AgentArrivals methods. The address rule and the
// filter may be changed from any thread; they are read at each accept.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net.h"
#include "platform/socket_wake.h"
#include "platform/thread.h"
#include "session/session_events.h"

namespace kestrin {

// Addresses an agent may connect in from: loopback (127.0.0.0/8) and the ActiveSync link-local
// network (169.254.0.0/16). ip is in network byte order.
bool IsLocalAgentAddress(std::uint32_t ip);
// The listening road's rule for an agent at peer that reached this computer at local: loopback
// and the ActiveSync link, this computer's own addresses (the peer is local itself, or one of
// own, the addresses of this computer's name), or any address when the user allowed it.
bool AgentAddressAllowed(std::uint32_t peer, std::uint32_t local,
                         const std::vector<std::uint32_t>& own, bool anyAddress);
// The status text for an agent turned away: its address and how to let it in.
std::u16string AgentRefusedText(std::uint32_t ip);

// What the listening road hands to the session side; called on the listening thread.
class AgentArrivals {
 public:
  virtual ~AgentArrivals() = default;
  // True once the program is ending: the road accepts nothing more and ends.
  virtual bool Ending() const = 0;
  // An allowed agent connected on s. True when a session took the socket (it is the session's
  // now); false when one is open already, and the listener closes s at once.
  virtual bool TakeAgent(net::SocketHandle s) = 0;
  // An agent at ip was turned away by the address rule (its socket is closed already).
  virtual void AgentRefused(std::uint32_t ip) = 0;
  // The listening thread's error boundary caught what; the road has ended.
  virtual void ListenerFailed(std::string_view what) = 0;
};

class AgentListener {
 public:
  // arrivals must outlive the object.
  AgentListener(AgentArrivals& arrivals, int port, bool acceptAnyAddress);
  AgentListener(const AgentListener&) = delete;
  AgentListener& operator=(const AgentListener&) = delete;

  // Lets agents in from any address, not only from IsLocalAgentAddress ones.
  void SetAcceptAnyAddress(bool any) { acceptAnyAddress_ = any; }
  // Replaces the address rule (tests).
  void SetAddressFilter(std::function<bool(std::uint32_t ip)> filter);

  // Takes port (0 picks a free one) as the road's port and, unless the program is ending, binds
  // every local address on it and starts the listening thread. A port in use is tried again every
  // 500 ms until it is free; a port that can never be had leaves the road unavailable. A running
  // listening thread is ended first by the caller (AskStop, FinishStop).
  void Start(int port);
  bool Running() const { return thread_ != nullptr; }
  // Asks the listening thread to end and wakes it; FinishStop joins it and forgets the port it
  // was bound to, so that the road can start again.
  void AskStop();
  void FinishStop(WaitPump* pump);
  // Wakes the listening thread, which ends when AgentArrivals::Ending says so; Join joins it.
  void Wake() { waker_.Wake(); }
  void Join(WaitPump* pump);

  // The port the listening socket is bound to; 0 when not listening.
  std::uint16_t BoundPort() const { return boundPort_.load(); }
  // True once the listening socket is bound (at once, or when a port that was in use came
  // free), within timeoutMs.
  bool WaitBound(int timeoutMs) { return bound_.Wait(timeoutMs); }
  // The port the road was last started on.
  int Port() const { return port_; }

 private:
  void ListenThread(net::SocketHandle listenSocket);
  net::SocketHandle BindListener(bool* retry);
  bool AgentAllowed(const net::Endpoint& peer, net::SocketHandle accepted);
  bool StopAsked() const { return stop_.load() || arrivals_.Ending(); }

  AgentArrivals& arrivals_;
  int port_;
  std::atomic<std::uint16_t> boundPort_{0};
  plat::ManualResetEvent bound_;  // set with boundPort_
  std::atomic<bool> acceptAnyAddress_;
  std::mutex filterMutex_;
  std::function<bool(std::uint32_t)> filter_;
  net::SocketWaker waker_;  // wakes the listening thread (a new Start, the program's end)
  std::atomic<bool> stop_{false};
  std::unique_ptr<plat::Thread> thread_;
};

}  // namespace kestrin
