#include "transfer/tcp_socket.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

#include "platform/net_options.h"
#include "platform/thread.h"

namespace kestrin {
namespace {

// A time-out for the platform's waits: kInfinite waits for ever.
int WaitMs(std::uint32_t timeoutMs) {
  if (timeoutMs == kInfinite) return -1;
  return timeoutMs > INT_MAX ? INT_MAX : static_cast<int>(timeoutMs);
}

std::uint16_t ToNetworkOrder(std::uint16_t v) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  std::uint16_t r;
  std::memcpy(&r, bytes, 2);
  return r;
}

std::uint16_t FromNetworkOrder(std::uint16_t v) {
  std::uint8_t bytes[2];
  std::memcpy(bytes, &v, 2);
  return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

}  // namespace

SocketAddress SocketAddress::Make(std::uint32_t address, std::uint16_t hostPort) {
  SocketAddress a;
  a.address = address;
  a.port = ToNetworkOrder(hostPort);
  return a;
}

std::uint16_t SocketAddress::HostPort() const { return FromNetworkOrder(port); }
void SocketAddress::SetHostPort(std::uint16_t hostPort) { port = ToNetworkOrder(hostPort); }

bool TcpSocket::Create(int type) {
  if (type != kSocketStream) {
    net::SetLastError(10044);  // WSAESOCKTNOSUPPORT
    return false;
  }
  socket_.reset(net::CreateTcp());
  return IsValid();
}

void TcpSocket::Close() { socket_.reset(); }

void TcpSocket::ForceClose() { socket_.reset(); }

bool TcpSocket::Bind(const SocketAddress& address) {
  return net::Bind(Handle(), address.ToEndpoint(), false);
}

bool TcpSocket::Listen() { return net::Listen(Handle(), 5); }

bool TcpSocket::Accept(TcpSocket* out, SocketAddress* outAddress) {
  net::Endpoint peer;
  out->socket_.reset(net::Accept(Handle(), &peer));
  if (!out->IsValid()) return false;
  if (outAddress) *outAddress = SocketAddress::FromEndpoint(peer);
  return true;
}

bool TcpSocket::Connect(const SocketAddress& address, std::uint32_t timeoutMs,
                        const std::atomic<bool>* stop) {
  if (timeoutMs == kInfinite) return net::Connect(Handle(), address.ToEndpoint());

  // Closing the socket under a blocking connect makes it fail at once: that is how the wait
  // below gives up. Until then the socket stays this wrapper's; the thread only borrows it.
  const net::SocketHandle s = Handle();
  const net::Endpoint to = address.ToEndpoint();
  std::atomic<int> error{net::kErrTimedOut};  // stays so should the thread end without an answer
  plat::Thread connector;
  if (!connector.Start([s, to, &error] {
        if (net::Connect(s, to)) {
          error = 0;
          return;
        }
        int e = net::LastError();
        error = e != 0 ? e : net::kErrTimedOut;
      })) {
    net::SetLastError(net::kErrTimedOut);
    return false;
  }
  bool ended = false, stopped = false;
  if (!stop) {
    ended = connector.Done().Wait(WaitMs(timeoutMs));
  } else {
    // In short slices, so that a stop is seen at once.
    constexpr long long kSliceMs = 10;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      if (stop->load()) {
        stopped = true;
        break;
      }
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - start).count();
      if (spent >= static_cast<long long>(timeoutMs)) break;
      auto slice = std::min<long long>(kSliceMs, static_cast<long long>(timeoutMs) - spent);
      if (connector.Done().Wait(static_cast<int>(slice))) {
        ended = true;
        break;
      }
    }
  }
  if (!ended) {
    // Cuts a connect under way; a thread that had not begun yet, or that has just finished,
    // fails or is over at once. Either way nothing outlives this call.
    net::Close(s);
    connector.Join();
    socket_.release();  // closed underneath: the number is given up, never closed twice
    net::SetLastError(stopped ? net::kErrInterrupted : net::kErrTimedOut);
    return false;
  }
  connector.Join();
  if (error != 0) {
    net::SetLastError(error);
    return false;
  }
  return true;
}

long TcpSocket::Send(const void* data, std::size_t length, std::uint32_t timeoutMs) {
  if (!IsValid()) {
    net::SetLastError(net::kErrBadSocket);
    return -1;
  }
  net::WaitResult w = net::WaitWritable(Handle(), WaitMs(timeoutMs));
  if (w == net::WaitResult::TimedOut) {
    net::SetLastError(net::kErrTimedOut);
    return -1;
  }
  if (w == net::WaitResult::Failed) return -1;
  return net::Send(Handle(), data, length);
}

long TcpSocket::SendAll(const void* data, std::size_t length, std::uint32_t timeoutMs) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < length) {
    long n = Send(p + done, length - done, timeoutMs);
    if (n < 0) return -1;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long>(length);
}

long TcpSocket::Receive(void* buffer, std::size_t capacity, std::uint32_t timeoutMs) {
  if (!IsValid()) {
    net::SetLastError(net::kErrBadSocket);
    return -1;
  }
  net::WaitResult w = net::WaitReadable(Handle(), WaitMs(timeoutMs));
  if (w == net::WaitResult::Failed) return -1;
  if (w == net::WaitResult::TimedOut) return 0;
  return net::Recv(Handle(), buffer, capacity);
}

bool TcpSocket::GetLocalAddress(SocketAddress* out) const {
  net::Endpoint local;
  if (!net::LocalAddress(Handle(), &local)) return false;
  *out = SocketAddress::FromEndpoint(local);
  return true;
}

bool TcpSocket::SetOption(SocketOption option, std::uint32_t value) {
  switch (option) {
    case SocketOption::Linger:
      return net::SetLinger(Handle(), value != 0, static_cast<std::uint16_t>(value));
    case SocketOption::SendTimeout: return net::SetSendTimeout(Handle(), value);
    case SocketOption::ReceiveTimeout: return net::SetReceiveTimeout(Handle(), value);
  }
  return false;
}

SocketAddress TcpSocket::Resolve(const std::string& hostName, std::uint16_t hostPort) {
  std::vector<std::uint32_t> found = net::ResolveHost(hostName);
  if (found.empty()) {
    SocketAddress none;
    none.family = 0;
    return none;
  }
  return SocketAddress::Make(found.front(), hostPort);
}

}  // namespace kestrin
