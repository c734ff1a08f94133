// TcpSocket: a thin wrapper around one blocking IPv4 stream socket whose sends and receives wait
// with a time-out, and whose connect can be bounded in time by a connect thread.
//
// The wrapper owns its socket (a net::Socket): it can be moved, not copied, and closes what it
// holds when it ends. Every platform failure gives false, -1 or an invalid handle and leaves the
// Winsock error number in net::LastError(). The socket library must be started. One thread uses a
// socket at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/net.h"

namespace kestrin {

inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;  // a time-out that waits for ever

inline constexpr std::uint16_t kAddressFamilyInet = 2;
inline constexpr int kSocketStream = 1;

// The 16-byte IPv4 socket address: family 2, port and address in network byte order, 8 zeros.
struct SocketAddress {
  std::uint16_t family = kAddressFamilyInet;
  std::uint16_t port = 0;     // network byte order
  std::uint32_t address = 0;  // network byte order (the first octet in the lowest byte)
  std::uint8_t zero[8] = {};

  static SocketAddress Make(std::uint32_t address, std::uint16_t hostPort);
  std::uint16_t HostPort() const;
  void SetHostPort(std::uint16_t hostPort);
  net::Endpoint ToEndpoint() const { return {address, HostPort()}; }
  static SocketAddress FromEndpoint(net::Endpoint e) { return Make(e.ip, e.port); }
};
static_assert(sizeof(SocketAddress) == 16);

enum class SocketOption {
  Linger,          // value: seconds, linger on; 0 turns linger off
  SendTimeout,     // value: ms
  ReceiveTimeout,  // value: ms
};

class TcpSocket {
 public:
  TcpSocket() = default;
  // Takes ownership of s.
  explicit TcpSocket(net::Socket s) : socket_(std::move(s)) {}

  bool IsValid() const { return socket_.IsValid(); }
  // The platform handle, for waits and the platform calls; the wrapper keeps owning it.
  net::SocketHandle Handle() const { return socket_.get(); }

  // Type 1 (stream) is the only one supported.
  bool Create(int type = kSocketStream);
  // Closes a valid handle and sets it invalid; nothing on a closed socket.
  void Close();
  // The same as Close: the wrapper holds only a socket of its own, so there is nothing more to
  // force.
  void ForceClose();
  bool Bind(const SocketAddress& address);
  bool Listen();  // backlog 5
  // The accepted connection replaces *out (closing what it held). On failure (an interrupted
  // accept included) *out is left invalid and false returned.
  bool Accept(TcpSocket* out, SocketAddress* outAddress);
  // timeoutMs kInfinite: a plain blocking connect. Otherwise the connect runs on a thread of its
  // own (which only borrows the handle) and is cut short after timeoutMs: false with WSAETIMEDOUT (10060), and the socket has been
  // closed underneath; the wrapper then holds none, so a later Close does nothing more (no second
  // close of a number the system may reuse).
  // A stop flag, when given, is looked at while the connect thread runs: once it is set the
  // connect is cut short as by the time-out, with WSAEINTR (10004).
  bool Connect(const SocketAddress& address, std::uint32_t timeoutMs,
               const std::atomic<bool>* stop = nullptr);
  // Waits until writable (at most timeoutMs), then one send. The count, or -1 on a time-out or
  // an error.
  long Send(const void* data, std::size_t length, std::uint32_t timeoutMs);
  // Send until all length bytes are sent: length, or -1 as soon as one Send gives -1.
  long SendAll(const void* data, std::size_t length, std::uint32_t timeoutMs);
  // Waits until readable (at most timeoutMs): -1 on a failed wait, 0 on a time-out; otherwise one
  // receive: its count (0 when the peer closed), or -1 on error.
  long Receive(void* buffer, std::size_t capacity, std::uint32_t timeoutMs);
  bool GetLocalAddress(SocketAddress* out) const;
  bool SetOption(SocketOption option, std::uint32_t value);
  // The first IPv4 address of an 8-bit host name with port; all zero when not found.
  static SocketAddress Resolve(const std::string& hostName, std::uint16_t hostPort);

 private:
  net::Socket socket_;
};

}  // namespace kestrin
