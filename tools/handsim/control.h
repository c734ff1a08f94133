// The control channel: text commands for tests on 127.0.0.1, one per line, each answered with one
// line (see Agent::Command and --help). One client at a time.
#pragma once

#include <cstdint>
#include <thread>

#include "platform/net.h"
#include "platform/socket_wake.h"

namespace kestrin::handsim {

class Agent;

class ControlServer {
 public:
  explicit ControlServer(Agent& agent) : agent_(agent) {}
  ~ControlServer() { Stop(); }
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Listens on 127.0.0.1:port (0: a free port) and serves on a thread of its own.
  bool Start(std::uint16_t port);
  std::uint16_t Port() const { return port_; }
  void Stop();

 private:
  void Serve();
  void ServeClient(net::Socket client);

  Agent& agent_;
  net::Socket listen_;
  std::uint16_t port_ = 0;
  net::SocketWaker waker_;
  std::thread thread_;
};

}  // namespace kestrin::handsim
