// The socket layer the core needs: TCP over IPv4, blocking calls with select-based waits.
// One interface over Winsock 2.2 and POSIX sockets. Errors are reported as Winsock error numbers
// on both platforms (SocketLastError), so texts keyed by those numbers work everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrin::net {

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

// IPv4 address as a u32 in network byte order (the first octet in the lowest byte) and a port in
// host order.
struct Endpoint {
  std::uint32_t ip = 0;
  std::uint16_t port = 0;
};

// Winsock error numbers used by the core. POSIX errno values are mapped onto these.
enum : int {
  kErrInterrupted = 10004,     // WSAEINTR
  kErrAccess = 10013,          // WSAEACCES: also what a bind to a port held for exclusive use gets
  kErrWouldBlock = 10035,      // WSAEWOULDBLOCK (EAGAIN on POSIX): a non-blocking call found no room/data
  kErrBadSocket = 10038,       // WSAENOTSOCK
  kErrAddressInUse = 10048,    // WSAEADDRINUSE
  kErrAddressNotAvail = 10049, // WSAEADDRNOTAVAIL
  kErrNetDown = 10050,         // WSAENETDOWN
  kErrNetUnreachable = 10051,  // WSAENETUNREACH
  kErrConnAborted = 10053,     // WSAECONNABORTED
  kErrConnReset = 10054,       // WSAECONNRESET
  kErrNotConnected = 10057,    // WSAENOTCONN
  kErrShutdown = 10058,        // WSAESHUTDOWN
  kErrTimedOut = 10060,        // WSAETIMEDOUT
  kErrConnRefused = 10061,     // WSAECONNREFUSED
  kErrHostUnreachable = 10065, // WSAEHOSTUNREACH
  kErrNotInitialised = 10093,  // WSANOTINITIALISED
  kErrHostNotFound = 11001,    // WSAHOST_NOT_FOUND
};

inline constexpr std::uint32_t MakeIp(unsigned a, unsigned b, unsigned c, unsigned d) {
  return (a & 0xFF) | (b & 0xFF) << 8 | (c & 0xFF) << 16 | (d & 0xFFu) << 24;
}
inline constexpr std::uint32_t kLoopback = MakeIp(127, 0, 0, 1);
inline constexpr std::uint32_t kAnyAddress = 0;

// "%d.%d.%d.%d" of a network-order address.
std::string FormatIp(std::uint32_t ip);
// Dotted quad to address; false unless the text is exactly four decimal octets.
bool ParseIp(const std::string& text, std::uint32_t* ip);

// Starts the socket library (WSAStartup 2.2 on Windows); counted, so every Startup needs a Cleanup.
// Code outside this layer holds a SocketLibrary instead of pairing the two by hand.
bool Startup();
void Cleanup();

// The socket library held for the owner's lifetime: Start starts it (once; again after a start
// that failed), and the owner's end undoes the start that worked.
class SocketLibrary {
 public:
  SocketLibrary() = default;
  ~SocketLibrary() {
    if (started_) Cleanup();
  }
  SocketLibrary(const SocketLibrary&) = delete;
  SocketLibrary& operator=(const SocketLibrary&) = delete;

  bool Start() {
    if (!started_) started_ = Startup();
    return started_;
  }
  bool Started() const { return started_; }

 private:
  bool started_ = false;
};

SocketHandle CreateTcp();
// Closing a socket another thread blocks on wakes that thread with an error (the close is
// preceded by a shutdown so that POSIX wakes blocked calls too).
void Close(SocketHandle s);
void Shutdown(SocketHandle s);

// Bind to address:port. `reuse` allows quick rebinding of a listening port after a restart
// (SO_REUSEADDR on POSIX; on Windows exclusive use is kept, which is the platform's safe default).
bool Bind(SocketHandle s, Endpoint local, bool reuse = true);
bool Listen(SocketHandle s, int backlog = 5);
// Blocks until a connection arrives; kNoSocket on failure.
SocketHandle Accept(SocketHandle s, Endpoint* peer);
// Blocking connect.
bool Connect(SocketHandle s, Endpoint remote);

enum class WaitResult { Ready, TimedOut, Failed };
// Waits until the socket is readable (or writable) for at most timeoutMs; a negative time-out
// waits for ever.
WaitResult WaitReadable(SocketHandle s, int timeoutMs);
WaitResult WaitWritable(SocketHandle s, int timeoutMs);

// One send/recv call. Returns the bytes moved, 0 on an orderly close (recv), -1 on error. On a
// non-blocking socket a call that would have to wait returns -1 with LastError() kErrWouldBlock.
long Send(SocketHandle s, const void* data, std::size_t size);
long Recv(SocketHandle s, void* data, std::size_t size);
// As Recv, but the bytes stay in the socket for the next Recv.
long Peek(SocketHandle s, void* data, std::size_t size);

bool PeerAddress(SocketHandle s, Endpoint* peer);
bool LocalAddress(SocketHandle s, Endpoint* local);
bool SetNoDelay(SocketHandle s, bool on);

// The last socket error of this thread as a Winsock error number.
int LastError();
void SetLastError(int error);

// This computer's host name; empty on failure.
std::string HostName();
// IPv4 addresses of a host name or dotted quad, in the resolver's order. Empty on failure.
std::vector<std::uint32_t> ResolveHost(const std::string& name);

// RAII owner of one socket. Move-only.
class Socket {
 public:
  Socket() = default;
  explicit Socket(SocketHandle s) : s_(s) {}
  ~Socket() { reset(); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket(Socket&& o) noexcept : s_(o.release()) {}
  Socket& operator=(Socket&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  SocketHandle get() const { return s_; }
  bool IsValid() const { return s_ != kNoSocket; }
  SocketHandle release() {
    SocketHandle s = s_;
    s_ = kNoSocket;
    return s;
  }
  void reset(SocketHandle s = kNoSocket) {
    if (s_ != kNoSocket) Close(s_);
    s_ = s;
  }

 private:
  SocketHandle s_ = kNoSocket;
};

}  // namespace kestrin::net
