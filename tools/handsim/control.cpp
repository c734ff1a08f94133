#include "tools/handsim/control.h"

#include <string>

#include "tools/handsim/agent.h"

namespace kestrin::handsim {

bool ControlServer::Start(std::uint16_t port) {
  listen_.reset(net::CreateTcp());
  if (!listen_.IsValid() || !net::Bind(listen_.get(), {net::kLoopback, port}) || !net::Listen(listen_.get(), 2)) {
    listen_.reset();
    return false;
  }
  net::Endpoint local;
  net::LocalAddress(listen_.get(), &local);
  port_ = local.port;
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void ControlServer::Stop() {
  waker_.Wake();
  if (thread_.joinable()) thread_.join();
  listen_.reset();
}

void ControlServer::Serve() {
  for (;;) {
    auto r = waker_.WaitReadable(listen_.get(), -1);
    if (r == net::SocketWaker::Result::Woken || r == net::SocketWaker::Result::Failed) return;
    net::SocketHandle c = net::Accept(listen_.get(), nullptr);
    if (c != net::kNoSocket) ServeClient(net::Socket(c));
    if (waker_.WaitReadable(listen_.get(), 0) == net::SocketWaker::Result::Woken) return;
  }
}

void ControlServer::ServeClient(net::Socket client) {
  std::string pending;
  char buf[1024];
  for (;;) {
    auto r = waker_.WaitReadable(client.get(), -1);
    if (r != net::SocketWaker::Result::Ready) return;
    long n = net::Recv(client.get(), buf, sizeof buf);
    if (n <= 0) return;
    pending.append(buf, std::size_t(n));
    if (pending.size() > 1 << 20) return;  // no line that long is a command
    std::size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      std::string reply = agent_.Command(line) + "\n";
      std::size_t done = 0;
      while (done < reply.size()) {
        long m = net::Send(client.get(), reply.data() + done, reply.size() - done);
        if (m <= 0) return;
        done += std::size_t(m);
      }
    }
  }
}

}  // namespace kestrin::handsim
