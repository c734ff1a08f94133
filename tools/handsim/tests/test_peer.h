// The desktop's side of a handsim session for tests: a real loopback socket with waits that time
// out, message framing, and the core's display buffer to apply screen updates to.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/display_buffer.h"
#include "platform/net.h"
#include "platform/socket_wake.h"
#include "session/wire.h"
#include "tools/handsim/agent.h"

namespace kestrin::handsim::test {

inline constexpr int kWaitMs = 5000;

struct Message {
  MessageHeader header;
  std::vector<std::uint8_t> payload;
};

class Peer {
 public:
  Peer() = default;
  explicit Peer(net::Socket s) : socket_(std::move(s)) {}
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // Connects to 127.0.0.1:port.
  bool Connect(std::uint16_t port) {
    socket_.reset(net::CreateTcp());
    return socket_.IsValid() && net::Connect(socket_.get(), {net::kLoopback, port});
  }
  net::SocketHandle get() const { return socket_.get(); }

  bool SendBytes(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      long n = net::Send(socket_.get(), bytes.data() + done, bytes.size() - done);
      if (n <= 0) return false;
      done += std::size_t(n);
    }
    return true;
  }
  bool Send(const MessageHeader& h, const std::vector<std::uint8_t>& payload = {}) {
    auto b = EncodeHeader(h);
    std::vector<std::uint8_t> bytes(b.begin(), b.end());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return SendBytes(bytes);
  }

  // Exactly n bytes, or nothing when the peer closes or kWaitMs passes.
  std::optional<std::vector<std::uint8_t>> Read(std::size_t n, int timeoutMs = kWaitMs) {
    std::vector<std::uint8_t> b(n);
    std::size_t done = 0;
    while (done < n) {
      if (net::WaitReadable(socket_.get(), timeoutMs) != net::WaitResult::Ready) return std::nullopt;
      long got = net::Recv(socket_.get(), b.data() + done, n - done);
      if (got <= 0) return std::nullopt;
      done += std::size_t(got);
    }
    return b;
  }
  // One receive of at most n bytes (the way the desktop reads the login reply).
  std::vector<std::uint8_t> ReadSome(std::size_t n, int timeoutMs = kWaitMs) {
    std::vector<std::uint8_t> b(n);
    if (net::WaitReadable(socket_.get(), timeoutMs) != net::WaitResult::Ready) return {};
    long got = net::Recv(socket_.get(), b.data(), n);
    b.resize(got > 0 ? std::size_t(got) : 0);
    return b;
  }
  // True when the peer closed the connection within timeoutMs (data before the close is skipped).
  bool ClosedWithin(int timeoutMs = kWaitMs) {
    std::uint8_t buf[4096];
    for (;;) {
      if (net::WaitReadable(socket_.get(), timeoutMs) != net::WaitResult::Ready) return false;
      if (net::Recv(socket_.get(), buf, sizeof buf) <= 0) return true;
    }
  }

  std::optional<Message> ReadMessage(int timeoutMs = kWaitMs) {
    auto h = Read(kHeaderSize, timeoutMs);
    if (!h) return std::nullopt;
    Message m;
    m.header = DecodeHeader(h->data());
    if (HasPayload(m.header.type) && m.header.value > 0) {
      auto p = Read(m.header.value, timeoutMs);
      if (!p) return std::nullopt;
      m.payload = std::move(*p);
    }
    return m;
  }
  // Skips messages until one of `type` arrives.
  std::optional<Message> ReadUntil(std::uint16_t type, int timeoutMs = kWaitMs) {
    for (;;) {
      auto m = ReadMessage(timeoutMs);
      if (!m || m->header.type == type) return m;
      Apply(*m);
    }
  }

  std::optional<DeviceGreeting> ReadGreeting() {
    auto b = Read(kGreetingSize);
    if (!b) return std::nullopt;
    DeviceGreeting g;
    if (ValidateGreeting(b->data(), &g) != GreetingResult::Valid) return std::nullopt;
    if (!display.Open(std::int32_t(g.width), std::int32_t(g.height), std::int32_t(g.bitsPerPixel)))
      return std::nullopt;
    return g;
  }
  // The listening road's login: the password's UTF-16LE units in one send, then the reply, taken
  // as the desktop takes it: looked at where it lies and only its line consumed, since the
  // greeting may already be right behind it.
  bool Login(std::u16string_view password) {
    if (!SendBytes(EncodeLogin(password))) return false;
    if (net::WaitReadable(socket_.get(), kWaitMs) != net::WaitResult::Ready) return false;
    std::uint8_t reply[kLoginReplyMax];
    long n = net::Peek(socket_.get(), reply, sizeof reply);
    return n > 0 && IsLoginAccepted(reply, std::size_t(n)) &&
           net::Recv(socket_.get(), reply, LoginReplyLength(reply, std::size_t(n))) > 0;
  }

  // Applies a KV_SCREEN or KV_SCREENSIZE to the display, as the desktop's receive loop does.
  // Returns false for a screen update the buffer had to drop.
  bool Apply(const Message& m) {
    if (m.header.type == KV_SCREENSIZE) {
      ScreenSize s = DecodeScreenSize(m.header.value);
      if (s.width != display.width() || s.height != display.height()) {
        display.Close();
        return display.Open(s.width, s.height, 16);
      }
      return true;
    }
    if (m.header.type != KV_SCREEN) return true;
    if (m.payload.size() > std::size_t(display.imageBytes())) return false;
    std::copy(m.payload.begin(), m.payload.end(), display.receiveBuffer());
    if (CheckSequence(m.header.param, &lastSequence) == SequenceResult::Gap) ++gaps;
    return display.ApplyUpdate(m.header.param, std::uint32_t(m.payload.size())) == UpdateResult::Applied;
  }
  // Reads and applies messages until a KV_SCREEN has been applied; returns it.
  std::optional<Message> NextScreen(int timeoutMs = kWaitMs) {
    auto m = ReadUntil(KV_SCREEN, timeoutMs);
    if (m) {
      EXPECT_TRUE(Apply(*m));
    }
    return m;
  }

  // Pixel at screen position (x, y), y from the top.
  std::uint16_t Pixel(int x, int y) const {
    const std::uint8_t* p = display.pixels() + (std::size_t(display.height() - 1 - y) * display.width() + x) * 2;
    return std::uint16_t(p[0] | p[1] << 8);
  }

  DisplayBuffer display;
  std::uint16_t lastSequence = 0;
  int gaps = 0;

 private:
  net::Socket socket_;
};

// A handsim agent on a thread of its own, listening on a free loopback port.
inline std::unique_ptr<Agent> StartAgent(Options o) {
  net::Startup();
  auto a = std::make_unique<Agent>(std::move(o));
  EXPECT_TRUE(a->Start()) << a->Error();
  return a;
}

inline Options ListenOptions() {
  Options o;
  std::string error;
  EXPECT_EQ(ParseResult::Run, ParseOptions({"--listen", "127.0.0.1:0", "--clock", "09:41", "--fps", "200",
                                            "--greeting-delay", "20"},
                                           &o, &error));
  return o;
}

// A desktop-side listening socket on a free loopback port, for the connecting road.
struct Listener {
  net::Socket socket;
  std::uint16_t port = 0;
  Listener() {
    net::Startup();
    socket.reset(net::CreateTcp());
    EXPECT_TRUE(net::Bind(socket.get(), {net::kLoopback, 0}));
    EXPECT_TRUE(net::Listen(socket.get(), 4));
    net::Endpoint e;
    net::LocalAddress(socket.get(), &e);
    port = e.port;
  }
  std::unique_ptr<Peer> Accept(net::Endpoint* peer = nullptr, int timeoutMs = kWaitMs) {
    if (net::WaitReadable(socket.get(), timeoutMs) != net::WaitResult::Ready) return nullptr;
    net::SocketHandle s = net::Accept(socket.get(), peer);
    if (s == net::kNoSocket) return nullptr;
    return std::make_unique<Peer>(net::Socket(s));
  }
};

inline std::string TempPath(const std::string& name) {
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string dir = ::testing::TempDir();
  return dir + "handsim_" + t->test_suite_name() + "_" + t->name() + "_" + name;
}

}  // namespace kestrin::handsim::test
