// CDeskConn against an agent played by the test on real loopback sockets: the listening road (the
// agent connects to the listening port) and the connecting road (Connect logs in to a listener of
// the test). The session's waits are shortened and its idle pause recorded instead of slept.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "display/display_buffer.h"
#include "platform/net.h"
#include "platform/net_options.h"
#include "platform/thread.h"
#include "session/desk_conn.h"
#include "session/wire.h"
#include "tests/support/fake_wait.h"
#include "tests/support/session_log.h"

namespace kestrin {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct CountingSleeper : Sleeper {
  std::atomic<int> sleeps{0};
  void Sleep(std::uint32_t) override { ++sleeps; }
};

// --- the agent's side ---

bool SendAll(const net::Socket& s, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    long r = net::Send(s.get(), p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool SendHeaderTo(const net::Socket& s, std::uint16_t type, std::uint16_t param, std::uint32_t value) {
  auto b = EncodeHeader(MessageHeader{type, param, value});
  return SendAll(s, b.data(), b.size());
}

bool ReadExact(const net::Socket& s, void* data, std::size_t n, int timeoutMs = 10000) {
  auto* p = static_cast<std::uint8_t*>(data);
  while (n > 0) {
    if (net::WaitReadable(s.get(), timeoutMs) != net::WaitResult::Ready) return false;
    long r = net::Recv(s.get(), p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

std::optional<MessageHeader> ReadHeader(const net::Socket& s, int timeoutMs = 10000) {
  std::uint8_t b[kHeaderSize];
  if (!ReadExact(s, b, sizeof b, timeoutMs)) return std::nullopt;
  return DecodeHeader(b);
}

// True when the desktop closed the connection (end of stream) within the time.
bool SeesEnd(const net::Socket& s, int timeoutMs = 10000) {
  std::uint8_t b[64];
  for (;;) {
    if (net::WaitReadable(s.get(), timeoutMs) != net::WaitResult::Ready) return false;
    long r = net::Recv(s.get(), b, sizeof b);
    if (r <= 0) return true;
  }
}

Bytes Greeting(std::uint32_t width = 240, std::uint32_t height = 320, std::uint32_t bpp = 16,
               std::uint32_t version = KVP_VERSION, std::string platform = "PocketPC",
               std::uint32_t size = kGreetingSize) {
  DeviceGreeting g;
  g.size = size;
  g.version = version;
  g.width = width;
  g.height = height;
  g.bitsPerPixel = bpp;
  g.platform = std::move(platform);
  g.label = "Testphone";
  auto b = EncodeGreeting(g);
  return Bytes(b.begin(), b.end());
}

// bufferBytes other than 0 fixes the agent socket's buffers at that size before it connects.
net::Socket ConnectFrom(std::uint16_t port, std::uint32_t from = 0, std::uint32_t bufferBytes = 0) {
  net::Socket s(net::CreateTcp());
  if (bufferBytes != 0) net::SetFixedBuffers(s.get(), bufferBytes);
  if (from != 0) net::Bind(s.get(), net::Endpoint{from, 0});
  if (!net::Connect(s.get(), net::Endpoint{net::kLoopback, port})) s.reset();
  return s;
}

// Run-length screen code: one literal record of the given units.
Bytes Literal(const std::vector<std::uint16_t>& units) {
  Bytes b{static_cast<std::uint8_t>(units.size())};
  for (std::uint16_t u : units) {
    b.push_back(static_cast<std::uint8_t>(u));
    b.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return b;
}

std::uint16_t Unit(const DisplayBuffer& d, int i) {
  return static_cast<std::uint16_t>(d.pixels()[2 * i] | d.pixels()[2 * i + 1] << 8);
}

class SessionConn : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(net::Startup());
    timing_.readableWaitMs = 20;
    timing_.loginWaitMs = 300;
    timing_.disconnectPauseMs = 0;
    settings_.connectionTimeout = 0;  // no keep-alives between the headers the tests read
    StartSession();
  }
  // (Re)creates the listening session with the fixture's current timing.
  void StartSession() {
    conn_.reset();
    conn_ = std::make_unique<CDeskConn>(sink_, settings_, timing_, &sleeper_);
    conn_->StartListen(0);
    port_ = conn_->ListeningPort();
    ASSERT_NE(0, port_);
  }
  void TearDown() override {
    conn_.reset();
    net::Cleanup();
  }

  // The agent's half of the listening road: connect, greet, read RS_READY.
  net::Socket OpenSession(const Bytes& greeting = Greeting(), std::uint32_t agentBuffers = 0) {
    int opened = sink_.Count(kRunning);
    net::Socket a = ConnectFrom(port_, 0, agentBuffers);
    EXPECT_TRUE(a.IsValid());
    EXPECT_TRUE(SendAll(a, greeting.data(), greeting.size()));
    auto ready = ReadHeader(a);
    EXPECT_TRUE(ready && ready->type == KV_RESPONSE && ready->param == RS_READY);
    EXPECT_TRUE(sink_.WaitCount(kRunning, opened + 1));
    return a;
  }
  void SendScreen(const net::Socket& a, std::uint16_t seq, const Bytes& payload) {
    ASSERT_TRUE(SendHeaderTo(a, KV_SCREEN, seq, static_cast<std::uint32_t>(payload.size())));
    ASSERT_TRUE(SendAll(a, payload.data(), payload.size()));
  }
  // A round trip through the receive loop: everything sent before it has been handled once the
  // clipboard text comes out of the sink.
  void Sync(const net::Socket& a) {
    int clips = sink_.Count("clip");
    ASSERT_TRUE(SendHeaderTo(a, KV_CLIPTEXT, 0, 2));
    ASSERT_TRUE(SendAll(a, "s\0", 2));
    ASSERT_TRUE(sink_.WaitCount("clip", clips + 1));
  }
  bool WaitClosed(int n = 1) { return sink_.WaitCount(kClosed, n); }
  // Waits (up to 10 s) until the session has taken `bytes` bytes from its socket since its
  // greeting began: the receive loop has seen everything sent so far.
  bool WaitBytesIn(std::uint64_t bytes) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (conn_->Stats().Totals().bytesIn < bytes) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::yield();
    }
    return conn_->Stats().Totals().bytesIn == bytes;
  }

  DeskConnSettings settings_;
  SessionLog sink_;
  CountingSleeper sleeper_;
  SessionTiming timing_;
  std::unique_ptr<CDeskConn> conn_;
  std::uint16_t port_ = 0;
};

TEST_F(SessionConn, ListeningRoadOpensRunsAndCloses) {
  sink_.versionMobile = 0;
  net::Socket a = OpenSession(Greeting(240, 320, 16, KVP_VERSION, "SmartPhone"));
  EXPECT_TRUE(conn_->IsConnected());
  EXPECT_TRUE(conn_->isSmartphone());
  EXPECT_EQ("Testphone", conn_->deviceGreeting().label);
  EXPECT_EQ(static_cast<int>(KVP_VERSION), sink_.versionMobile);
  EXPECT_EQ(net::kLoopback, conn_->PeerAddress());
  ASSERT_TRUE(conn_->display().IsOpen());
  EXPECT_EQ(153600, conn_->display().imageBytes());

  SendScreen(a, 0, Bytes{0x83, 0x1F, 0x00});  // five units of blue
  ASSERT_TRUE(sink_.WaitCount("invalidate", 1));
  EXPECT_EQ(0x001F, Unit(conn_->display(), 4));
  EXPECT_EQ(0, Unit(conn_->display(), 5));

  a.reset();
  ASSERT_TRUE(WaitClosed());
  EXPECT_FALSE(conn_->IsOpen());
  EXPECT_FALSE(conn_->IsConnected());
  ASSERT_TRUE(sink_.WaitCount("adjust", 2));  // the close's last step
  EXPECT_FALSE(conn_->display().IsOpen());
  EXPECT_EQ((std::vector<std::string>{kOpened, kRunning, "adjust", "invalidate", kClosed,
                                      "adjust"}),
            sink_.Log());
}

// A large update is applied while the next payload arrives; its repaint must not wait for the
// rest of that payload (on a slow link it can take long).
TEST_F(SessionConn, AnUpdateIsShownWhileTheNextPayloadIsStillArriving) {
  net::Socket a = OpenSession();  // 240x320: large enough for the decode workers
  const auto records = [](std::uint16_t value, int count) {
    Bytes b;
    for (int i = 0; i < count; ++i) {
      const Bytes r = Literal(std::vector<std::uint16_t>(127, value));
      b.insert(b.end(), r.begin(), r.end());
    }
    return b;
  };
  SendScreen(a, 0, records(0x1234, 40));
  const Bytes next = records(0x0101, 80);
  ASSERT_TRUE(SendHeaderTo(a, KV_SCREEN, 1, static_cast<std::uint32_t>(next.size())));
  ASSERT_TRUE(SendAll(a, next.data(), next.size() / 2));
  ASSERT_TRUE(sink_.WaitCount("invalidate", 1));
  EXPECT_EQ(0x1234, Unit(conn_->display(), 5079));
  ASSERT_TRUE(SendAll(a, next.data() + next.size() / 2, next.size() - next.size() / 2));
  ASSERT_TRUE(sink_.WaitCount("invalidate", 2));
  EXPECT_EQ(0x1335, Unit(conn_->display(), 0));
  EXPECT_EQ(0x0101, Unit(conn_->display(), 5080));
}

TEST_F(SessionConn, GreetingFailuresCloseTheSessionAndTheNextOneWorks) {
  struct Case {
    const char* name;
    Bytes greeting;
    std::vector<std::string> events;
    int versionMobile;  // a valid greeting records its version before the display opens
  };
  Bytes shortGreeting = Greeting();
  shortGreeting.resize(100);
  const int kept = 0x1234, recorded = static_cast<int>(KVP_VERSION);
  const Case cases[] = {
      {"short greeting", shortGreeting, {kClosed, "adjust"}, kept},
      {"bad size", Greeting(240, 320, 16, KVP_VERSION, "PocketPC", 300), {kClosed, "adjust"}, kept},
      {"version mismatch", Greeting(240, 320, 16, 0x07000200), {kClosed, "adjust", kMismatch}, kept},
      {"zero width", Greeting(0, 320), {kClosed, "adjust"}, recorded},
      {"negative height", Greeting(240, 0xFFFFFFF0u), {kClosed, "adjust"}, recorded},
      {"image size overflows", Greeting(0x10000, 0x10000, 32), {kClosed, "adjust"}, recorded},
      {"zero depth", Greeting(240, 320, 0), {kClosed, "adjust"}, recorded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_.Clear();
    sink_.versionMobile = 0x1234;
    net::Socket a = ConnectFrom(port_);
    ASSERT_TRUE(SendAll(a, c.greeting.data(), c.greeting.size()));
    if (c.greeting.size() < kGreetingSize) net::Shutdown(a.get());
    EXPECT_TRUE(SeesEnd(a));
    ASSERT_TRUE(sink_.WaitCount(c.events.back(), 1));
    EXPECT_EQ(c.events, sink_.Log());
    EXPECT_EQ(c.versionMobile, sink_.versionMobile);
    EXPECT_FALSE(conn_->IsOpen());
  }
  sink_.Clear();
  net::Socket a = OpenSession();
  EXPECT_TRUE(conn_->IsConnected());
}

// Peer-controlled lengths that cannot be honoured end the session before anything is read or
// allocated for them; the program goes on and the next session works.
TEST_F(SessionConn, OversizedLengthsEndTheSession) {
  struct Case {
    const char* name;
    MessageHeader header;
  };
  const Case cases[] = {
      {"screen longer than the receive buffer", {KV_SCREEN, 0, 153601}},
      {"screen of 4 GiB", {KV_SCREEN, 1, 0xFFFFFFFFu}},
      {"clipboard text over 16 MiB", {KV_CLIPTEXT, 0, (16u << 20) + 1}},
      {"screen size zero", {KV_SCREENSIZE, 0, EncodeScreenSize(0, 320)}},
      {"screen size negative", {KV_SCREENSIZE, 0, EncodeScreenSize(240, -320)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_.Clear();
    net::Socket a = OpenSession();
    ASSERT_TRUE(SendHeaderTo(a, c.header.type, c.header.param, c.header.value));
    EXPECT_TRUE(SeesEnd(a));
    ASSERT_TRUE(WaitClosed());
    EXPECT_EQ(0, sink_.Count("clip"));
    EXPECT_EQ(0, sink_.Count("invalidate"));
    EXPECT_EQ(240u, conn_->deviceGreeting().width);
  }
}

TEST_F(SessionConn, SequenceGapsAskForARefreshWithoutInvalidating) {
  net::Socket a = OpenSession();
  SendScreen(a, 0, Literal({0x1111, 0x2222}));
  SendScreen(a, 1, Literal({0x0001}));
  SendScreen(a, 2, Literal({0x0002}));
  SendScreen(a, 4, Literal({0x0100}));  // a gap: still applied
  auto refresh = ReadHeader(a);
  ASSERT_TRUE(refresh);
  EXPECT_EQ((MessageHeader{KV_CONTROL, CTRL_REFRESH, 0}), *refresh);
  Sync(a);
  EXPECT_EQ(3, sink_.Count("invalidate"));
  EXPECT_EQ(2, conn_->LastScreenSequence());
  // Deltas XOR the whole image with the delta buffer, which keeps units the payload did not reach.
  EXPECT_EQ(0x1111 ^ 0x0001 ^ 0x0002 ^ 0x0100, Unit(conn_->display(), 0));

  SendScreen(a, 3, Literal({0x0000}));  // follows 2: accepted
  Sync(a);
  EXPECT_EQ(4, sink_.Count("invalidate"));
  EXPECT_EQ(3, conn_->LastScreenSequence());

  // A payload that ends inside a record is applied up to that record (here the one whole record
  // before it, on unit 1; the delta still XORs the whole image), and the agent is asked for a
  // full image: the number is not accepted and the view waits for the full image.
  const std::uint16_t unit0 = Unit(conn_->display(), 0), unit1 = Unit(conn_->display(), 1);
  SendScreen(a, 4, Bytes{0x02, 0x00, 0x00, 0x34, 0x12, 0x05, 0x01});
  refresh = ReadHeader(a);
  ASSERT_TRUE(refresh);
  EXPECT_EQ(CTRL_REFRESH, refresh->param);
  Sync(a);
  EXPECT_EQ(unit0, Unit(conn_->display(), 0));
  EXPECT_EQ(unit1 ^ 0x1234, Unit(conn_->display(), 1));
  EXPECT_EQ(4, sink_.Count("invalidate"));
  EXPECT_EQ(3, conn_->LastScreenSequence());

  // The last number lives for the process: a new session that starts at 1 is a gap, one that
  // goes on from 3 is not.
  a.reset();
  ASSERT_TRUE(WaitClosed());
  net::Socket b = OpenSession();
  SendScreen(b, 1, Literal({0x0000}));
  refresh = ReadHeader(b);
  ASSERT_TRUE(refresh);
  EXPECT_EQ(CTRL_REFRESH, refresh->param);
  SendScreen(b, 4, Literal({0x0000}));
  Sync(b);
  EXPECT_EQ(5, sink_.Count("invalidate"));
  EXPECT_EQ(4, conn_->LastScreenSequence());
}

TEST_F(SessionConn, ScreenSizeReopensOnlyOnAChangeAndAlwaysAdjusts) {
  net::Socket a = OpenSession();
  SendScreen(a, 0, Literal({0xABCD}));
  Sync(a);
  int adjusts = sink_.Count("adjust");

  ASSERT_TRUE(SendHeaderTo(a, KV_SCREENSIZE, 0, EncodeScreenSize(240, 320)));
  Sync(a);
  EXPECT_EQ(adjusts + 1, sink_.Count("adjust"));
  EXPECT_EQ(0xABCD, Unit(conn_->display(), 0));  // not reopened

  ASSERT_TRUE(SendHeaderTo(a, KV_SCREENSIZE, 0, EncodeScreenSize(320, 240)));
  Sync(a);
  EXPECT_EQ(320u, conn_->deviceGreeting().width);
  EXPECT_EQ(240u, conn_->deviceGreeting().height);
  EXPECT_EQ(320, conn_->display().width());
  EXPECT_EQ(153600, conn_->display().imageBytes());
  EXPECT_EQ(0, Unit(conn_->display(), 0));  // reopened: black until the next key image
  EXPECT_TRUE(conn_->IsConnected());
}

TEST_F(SessionConn, ClipboardTextOfZeroAndSixBytes) {
  net::Socket a = OpenSession();
  ASSERT_TRUE(SendHeaderTo(a, KV_CLIPTEXT, 0, 0));
  ASSERT_TRUE(SendHeaderTo(a, KV_CLIPTEXT, 0, 6));
  ASSERT_TRUE(SendAll(a, "a\0b\0c\0", 6));
  ASSERT_TRUE(sink_.WaitCount("clip", 2));
  EXPECT_EQ((std::vector<std::u16string>{u"", u"abc"}), sink_.Clips());
}

TEST_F(SessionConn, KeepAliveFromTheAgent) {
  // A readable wait that never runs out within the test: every idle pause counted below would
  // then be one the loop took after a message, never one the clock happened to cause.
  timing_.readableWaitMs = 60000;
  StartSession();
  net::Socket a = OpenSession();
  SendScreen(a, 0, Literal({0x0001}));
  ASSERT_TRUE(SendHeaderTo(a, KV_KEEPALIVE, 0, 0));
  ASSERT_TRUE(SendHeaderTo(a, KV_KEEPALIVE, 2, 0));
  Sync(a);
  EXPECT_TRUE(conn_->IsConnected());

  // Param 1 ends the session at once: no further wait, and what follows is not read.
  ASSERT_TRUE(SendHeaderTo(a, KV_KEEPALIVE, 1, 0));
  ASSERT_TRUE(SendHeaderTo(a, KV_CLIPTEXT, 0, 0));
  ASSERT_TRUE(WaitClosed());
  EXPECT_EQ(0, sleeper_.sleeps);
  EXPECT_EQ(1, sink_.Count("clip"));
}

TEST_F(SessionConn, AnExceptionOnTheSessionThreadEndsThatSessionOnly) {
  net::Socket a = OpenSession();
  sink_.throwOnClip = true;
  ASSERT_TRUE(SendHeaderTo(a, KV_CLIPTEXT, 0, 2));
  ASSERT_TRUE(SendAll(a, "x\0", 2));
  ASSERT_TRUE(WaitClosed());
  EXPECT_EQ("no room for the clipboard text", conn_->LastThreadError());
  EXPECT_FALSE(conn_->IsConnected());
  // The program goes on, and so does the listening road: the next agent gets a session.
  sink_.throwOnClip = false;
  net::Socket b = OpenSession();
  Sync(b);
  EXPECT_TRUE(conn_->IsConnected());
}

TEST_F(SessionConn, UnknownTypesAreSkippedWithoutTheirBytes) {
  net::Socket a = OpenSession();
  // The bytes after an unknown header are read as the next header: here a clipboard text.
  auto inner = EncodeHeader(MessageHeader{KV_CLIPTEXT, 0, 2});
  ASSERT_TRUE(SendHeaderTo(a, 0x1234, 7, 8));
  ASSERT_TRUE(SendAll(a, inner.data(), inner.size()));
  ASSERT_TRUE(SendAll(a, "x\0", 2));
  ASSERT_TRUE(SendHeaderTo(a, KV_RESPONSE, RS_OK, 0));
  ASSERT_TRUE(sink_.WaitCount("clip", 1));
  EXPECT_EQ(u"x", sink_.Clips().front());
}

// A receive takes whatever the socket holds: a run of small updates costs a few receive calls,
// not two each; a key image longer than the staging block arrives whole around them.
TEST_F(SessionConn, OneReceiveTakesSeveralMessages) {
  net::Socket a = OpenSession();
  auto append = [](Bytes& to, std::uint16_t type, std::uint16_t param, const Bytes& payload) {
    auto h = EncodeHeader(MessageHeader{type, param, static_cast<std::uint32_t>(payload.size())});
    to.insert(to.end(), h.begin(), h.end());
    to.insert(to.end(), payload.begin(), payload.end());
  };
  // 40000 units in literal records (80 KB), the rest in runs of 129 of one colour.
  std::vector<std::uint16_t> image(240 * 320, 0x5555);
  Bytes key;
  for (std::size_t i = 0; i < 40000; i += 100) {
    for (std::size_t j = i; j < i + 100; ++j) image[j] = static_cast<std::uint16_t>(j * 7 + 3);
    Bytes r = Literal({image.begin() + i, image.begin() + i + 100});
    key.insert(key.end(), r.begin(), r.end());
  }
  for (std::size_t left = image.size() - 40000; left > 0;) {
    std::size_t n = std::min<std::size_t>(left, 129);
    key.insert(key.end(), {static_cast<std::uint8_t>(0x80 | (n - 2)), 0x55, 0x55});
    left -= n;
  }
  ASSERT_GT(key.size(), 64u << 10);
  Bytes first;
  append(first, KV_SCREEN, 0, key);
  append(first, KV_SCREEN, 1, Literal({0x0001}));
  ASSERT_TRUE(SendAll(a, first.data(), first.size()));
  Sync(a);
  EXPECT_EQ(2, sink_.Count("invalidate"));
  EXPECT_EQ(image[0] ^ 0x0001, Unit(conn_->display(), 0));
  EXPECT_EQ(image[1], Unit(conn_->display(), 1));
  EXPECT_EQ(image[39999], Unit(conn_->display(), 39999));
  EXPECT_EQ(image[76799], Unit(conn_->display(), 76799));

  Bytes run;
  std::uint16_t unit0 = image[0] ^ 0x0001;
  for (std::uint16_t seq = 2; seq <= 41; ++seq) {
    append(run, KV_SCREEN, seq, Literal({seq}));
    unit0 ^= seq;
  }
  append(run, KV_CLIPTEXT, 0, Bytes{'s', 0});
  const std::uint64_t before = conn_->ReceiveCalls();
  ASSERT_TRUE(SendAll(a, run.data(), run.size()));
  ASSERT_TRUE(sink_.WaitCount("clip", 2));
  const std::uint64_t calls = conn_->ReceiveCalls() - before;
  EXPECT_EQ(42, sink_.Count("invalidate"));
  EXPECT_EQ(41, conn_->LastScreenSequence());
  EXPECT_EQ(unit0, Unit(conn_->display(), 0));
  EXPECT_LE(calls, 15u) << "41 messages in one send (two receives each, one by one)";
}

TEST_F(SessionConn, AHeaderSplitAcrossSegmentsIsStillOneHeader) {
  net::Socket a = OpenSession();
  net::SetNoDelay(a.get(), true);
  auto h = EncodeHeader(MessageHeader{KV_CLIPTEXT, 0, 2});
  ASSERT_TRUE(SendAll(a, h.data(), 3));
  ASSERT_TRUE(WaitBytesIn(kGreetingSize + 3));  // the receive loop has the first part alone
  ASSERT_TRUE(SendAll(a, h.data() + 3, 5));
  ASSERT_TRUE(SendAll(a, "y\0", 2));
  ASSERT_TRUE(sink_.WaitCount("clip", 1));
  EXPECT_TRUE(conn_->IsConnected());
}

TEST_F(SessionConn, AgentsFromOtherAddressesAreTurnedAway) {
  EXPECT_TRUE(IsLocalAgentAddress(net::MakeIp(127, 0, 0, 1)));
  EXPECT_TRUE(IsLocalAgentAddress(net::MakeIp(127, 9, 8, 7)));
  EXPECT_TRUE(IsLocalAgentAddress(net::MakeIp(169, 254, 2, 1)));
  EXPECT_FALSE(IsLocalAgentAddress(net::MakeIp(169, 253, 2, 1)));
  EXPECT_FALSE(IsLocalAgentAddress(net::MakeIp(192, 168, 1, 20)));
  EXPECT_FALSE(IsLocalAgentAddress(net::MakeIp(10, 127, 0, 1)));

  // On loopback every sender is local; the filter stands in for a foreign one.
  static constexpr std::uint32_t foreign = net::MakeIp(127, 0, 0, 2);
  conn_->SetAgentAddressFilter([](std::uint32_t ip) { return ip != foreign; });
  net::Socket stranger = ConnectFrom(port_, foreign);
  ASSERT_TRUE(stranger.IsValid());
  Bytes g = Greeting();
  SendAll(stranger, g.data(), g.size());
  EXPECT_TRUE(SeesEnd(stranger));
  EXPECT_TRUE(sink_.Log().empty());
  net::Socket a = OpenSession();
  EXPECT_TRUE(conn_->IsConnected());
}

TEST_F(SessionConn, DisconnectSendsItsMessageAndEndsTheSession) {
  EXPECT_FALSE(conn_->Disconnect());
  net::Socket a = OpenSession();
  ASSERT_TRUE(conn_->Disconnect());
  auto h = ReadHeader(a);
  ASSERT_TRUE(h);
  EXPECT_EQ(KV_DISCONNECT, h->type);
  EXPECT_TRUE(SeesEnd(a));
  ASSERT_TRUE(WaitClosed());
}

// A peer that stops inside a message cannot keep the session once it is asked to end.
TEST_F(SessionConn, DisconnectEndsASessionStalledInsideAPayload) {
  net::Socket a = OpenSession();
  ASSERT_TRUE(SendHeaderTo(a, KV_SCREEN, 0, 1000));
  ASSERT_TRUE(SendAll(a, "\x05\x01\x02", 3));
  ASSERT_TRUE(conn_->Disconnect());
  ASSERT_TRUE(WaitClosed());
}

// A peer that stops reading cannot hold a sender (and with it the send lock) for ever: the send
// gives up, and as part of the message may have gone out the session ends.
TEST_F(SessionConn, ASendToAPeerThatStoppedReadingGivesUpAndEndsTheSession) {
  net::Socket a = OpenSession();
  std::vector<std::uint8_t> big(32u << 20, 0x41);
  EXPECT_FALSE(conn_->SendPayloadMessage(KV_CLIPTEXT, kClipFormatUnicodeText, big.data(),
                                         static_cast<std::uint32_t>(big.size())));
  ASSERT_TRUE(WaitClosed());
  EXPECT_EQ(0, conn_->SendBytes("x", 1));
}

// A peer that reads slowly but steadily gets a message far larger than the socket holds, taking
// longer than one wait for room: only a stall that outlasts the wait would give up.
TEST_F(SessionConn, ASlowReaderGetsALargeMessageWhole) {
  // The program's own wait (3 s): a shorter one is outlasted by the reader's stalls on a loaded
  // machine under Wine. The reader's pace makes the message take longer than the wait.
  timing_.readableWaitMs = SessionTiming{}.readableWaitMs;
  conn_ = std::make_unique<CDeskConn>(sink_, settings_, timing_, &sleeper_);
  conn_->StartListen(0);
  port_ = conn_->ListeningPort();
  net::Socket a = OpenSession();
  std::vector<std::uint8_t> big(24u << 20, 0x41);
  const std::size_t want = kHeaderSize + big.size();
  std::size_t got = 0;
  bool whole = true;
  std::thread reader([&] {
    std::vector<std::uint8_t> buf(128u << 10);
    while (got < want) {
      plat::SleepMs(24);  // the reader's pace: at most about 5 MB/s, so 4.5 s or more for the message
      if (net::WaitReadable(a.get(), 10000) != net::WaitResult::Ready) break;
      long r = net::Recv(a.get(), buf.data(), std::min(buf.size(), want - got));
      if (r <= 0) break;
      for (long i = 0; i < r; ++i)
        if (got + std::size_t(i) >= kHeaderSize && buf[std::size_t(i)] != 0x41) whole = false;
      got += std::size_t(r);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(conn_->SendPayloadMessage(KV_CLIPTEXT, kClipFormatUnicodeText, big.data(),
                                        static_cast<std::uint32_t>(big.size())));
  reader.join();
  EXPECT_EQ(want, got);
  EXPECT_TRUE(whole);
  // It took several waits' worth of time, and the session is still there.
  EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(timing_.readableWaitMs));
  Sync(a);
  EXPECT_TRUE(conn_->IsConnected());
  EXPECT_EQ(0, sink_.Count(kClosed));
}

// A socket with no room left: a header waits for room, gives up and says so, and as nothing of
// it went out the stream is whole and the session goes on.
TEST_F(SessionConn, ASendThatFindsNoRoomTimesOutAndTheSessionGoesOn) {
#ifdef _WIN32
  // Under Wine every send is a round trip to the Wine server, and the session's own send buffer
  // grows with the stream: filling it with headers takes minutes there. The rule is the same
  // code natively, where this runs.
  GTEST_SKIP() << "fills a socket eight bytes at a time: natively only";
#endif
  // Small fixed buffers on the agent's side: the stream fills after a few thousand headers, not
  // after the megabytes a growing buffer would take.
  net::Socket a = OpenSession(Greeting(), 4096);
  int sent = 0;
  while (sent < 10000000 && conn_->SendHeader(KV_CONTROL, CTRL_REFRESH, 0)) ++sent;
  ASSERT_LT(sent, 10000000);
  EXPECT_TRUE(conn_->IsConnected());
  for (int i = 0; i < sent; ++i) {
    auto h = ReadHeader(a);
    ASSERT_TRUE(h) << i;
    ASSERT_EQ((MessageHeader{KV_CONTROL, CTRL_REFRESH, 0}), *h) << i;
  }
  EXPECT_TRUE(conn_->SendHeader(KV_CONTROL, CTRL_KEYSOUND, 1));
  auto h = ReadHeader(a);
  ASSERT_TRUE(h);
  EXPECT_EQ(CTRL_KEYSOUND, h->param);
  Sync(a);
  EXPECT_EQ(0, sink_.Count(kClosed));
}

// While a session runs on the listening road, a second agent is closed at once instead of
// waiting in the backlog to become the next session.
TEST_F(SessionConn, ASecondAgentOnTheListeningRoadIsClosedAtOnce) {
  net::Socket a = OpenSession();
  net::Socket second = ConnectFrom(port_);
  ASSERT_TRUE(second.IsValid());
  Bytes g = Greeting();
  SendAll(second, g.data(), g.size());
  EXPECT_TRUE(SeesEnd(second, 3000));
  SendScreen(a, 0, Literal({0x4242}));
  Sync(a);
  EXPECT_TRUE(conn_->IsConnected());
  EXPECT_EQ(0x4242, Unit(conn_->display(), 0));
  EXPECT_EQ(0, sink_.Count(kClosed));
  // Once the first one has gone, the next agent gets in.
  a.reset();
  ASSERT_TRUE(WaitClosed());
  net::Socket b = OpenSession();
  EXPECT_TRUE(conn_->IsConnected());
}

TEST_F(SessionConn, DisconnectEndsOnlyTheSessionItWasSentTo) {
  net::Socket a = OpenSession();
  net::Socket b;
  FakeWait wait;  // the UI wait of Disconnect's pause, during which the agent hangs up and connects again
  wait.during = [&](int) {
    auto h = ReadHeader(a);
    EXPECT_TRUE(h && h->type == KV_DISCONNECT);
    a.reset();
    EXPECT_TRUE(WaitClosed());
    b = OpenSession();  // the agent is back before the pause is over
  };
  conn_->SetUiWait(&wait);
  ASSERT_TRUE(conn_->Disconnect());
  conn_->SetUiWait(nullptr);
  // The new session keeps running, turn after turn.
  for (int turn = 0; turn < 5; ++turn) Sync(b);
  EXPECT_TRUE(conn_->IsConnected());
  EXPECT_EQ(1, sink_.Count(kClosed));
  // And a Disconnect of its own ends it.
  ASSERT_TRUE(conn_->Disconnect());
  EXPECT_TRUE(SeesEnd(b));
  EXPECT_TRUE(WaitClosed(2));
}

TEST_F(SessionConn, TheSequenceNumberBelongsToTheSessionObject) {
  net::Socket a = OpenSession();
  SendScreen(a, 0, Literal({1}));
  SendScreen(a, 1, Literal({2}));
  Sync(a);
  EXPECT_EQ(1, conn_->LastScreenSequence());
  SessionLog otherSink;
  CDeskConn other(otherSink, settings_, timing_, &sleeper_);
  EXPECT_EQ(0, other.LastScreenSequence());
}

// A sink that hands SessionClosed to the "UI thread" and waits for it there, as the shell's
// synchronous window messages do; it gives up after 5 s and remembers that it had to.
class UiThreadSink : public SessionLog {
 public:
  void SessionEvent(SessionEventCode code) override {
    if (code != SessionClosed) return SessionLog::SessionEvent(code);
    std::unique_lock<std::mutex> lock(m_);
    waiting_ = true;
    cv_.notify_all();
    if (!cv_.wait_for(lock, std::chrono::seconds(5), [&] { return handled_; })) gaveUp = true;
    waiting_ = false;
  }
  bool WaitUntilWaiting() {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return waiting_; });
  }
  // The UI thread's message handling.
  void HandlePending() {
    std::lock_guard<std::mutex> lock(m_);
    if (waiting_) handled_ = true;
    cv_.notify_all();
  }
  std::atomic<bool> gaveUp{false};

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool waiting_ = false, handled_ = false;
};

// Destroying the session on the UI thread while a worker waits inside a session event: the join
// keeps handling messages, so the worker gets its answer and nothing hangs.
TEST(SessionDestroy, OnTheUiThreadTheJoinPumps) {
  ASSERT_TRUE(net::Startup());
  UiThreadSink sink;
  FakeWait pump;  // the UI thread's message handling, in every wait and pump
  pump.during = [&](int) { sink.HandlePending(); };
  pump.pumped = [&] { sink.HandlePending(); };
  SessionTiming timing;
  timing.readableWaitMs = 20;
  DeskConnSettings settings;
  settings.connectionTimeout = 0;
  auto conn = std::make_unique<CDeskConn>(sink, settings, timing);
  conn->SetUiWait(&pump);  // this thread is the UI thread
  conn->StartListen(0);
  net::Socket a = ConnectFrom(conn->ListeningPort());
  Bytes g = Greeting();
  ASSERT_TRUE(SendAll(a, g.data(), g.size()));
  ASSERT_TRUE(ReadHeader(a));
  ASSERT_TRUE(sink.WaitCount(kRunning, 1));
  a.reset();  // the session closes and waits for the UI thread inside SessionClosed
  ASSERT_TRUE(sink.WaitUntilWaiting());
  conn.reset();
  EXPECT_FALSE(sink.gaveUp.load());
  net::Cleanup();
}

// Restarting soon after a session that the desktop ended (its end of the connection then lingers
// in TIME_WAIT on the listening port): the new listener still gets the port and takes agents.
TEST(SessionRestart, ListensAgainRightAfterASessionItEnded) {
  ASSERT_TRUE(net::Startup());
  SessionTiming timing;
  timing.readableWaitMs = 20;
  timing.disconnectPauseMs = 0;
  DeskConnSettings settings;
  settings.connectionTimeout = 0;
  std::uint16_t port = 0;
  {
    SessionLog sink;
    CDeskConn first(sink, settings, timing);
    first.StartListen(0);
    port = first.ListeningPort();
    ASSERT_NE(0, port);
    net::Socket a = ConnectFrom(port);
    Bytes g = Greeting();
    ASSERT_TRUE(SendAll(a, g.data(), g.size()));
    ASSERT_TRUE(ReadHeader(a));
    ASSERT_TRUE(sink.WaitCount(kRunning, 1));
    ASSERT_TRUE(first.Disconnect());  // the desktop closes first
    ASSERT_TRUE(sink.WaitCount(kClosed, 1));
    EXPECT_TRUE(SeesEnd(a));
  }
  SessionLog sink;
  CDeskConn second(sink, settings, timing);
  second.StartListen(port);
  // The agent of the next run finds the port listening at once.
  net::Socket b = ConnectFrom(port);
  ASSERT_TRUE(b.IsValid());
  Bytes g = Greeting();
  ASSERT_TRUE(SendAll(b, g.data(), g.size()));
  EXPECT_TRUE(ReadHeader(b));
  EXPECT_TRUE(sink.WaitCount(kRunning, 1));
  EXPECT_EQ(port, second.ListeningPort());
  second.Stop();
  net::Cleanup();
}

// A port still held when the listening road starts (the program that held it is ending) is taken
// as soon as it is free.
TEST(SessionRestart, APortInUseIsTakenOnceItIsFree) {
  ASSERT_TRUE(net::Startup());
  net::Socket holder(net::CreateTcp());
  ASSERT_TRUE(net::Bind(holder.get(), net::Endpoint{net::kAnyAddress, 0}));
  ASSERT_TRUE(net::Listen(holder.get(), 1));
  net::Endpoint held;
  ASSERT_TRUE(net::LocalAddress(holder.get(), &held));
  SessionLog sink;
  SessionTiming timing;
  timing.readableWaitMs = 20;
  DeskConnSettings settings;
  settings.connectionTimeout = 0;
  CDeskConn conn(sink, settings, timing);
  conn.StartListen(held.port);
  EXPECT_EQ(0, conn.ListeningPort());
  EXPECT_FALSE(conn.WaitListening(0));
  holder.reset();
  ASSERT_TRUE(conn.WaitListening(10000));
  ASSERT_EQ(held.port, conn.ListeningPort());
  net::Socket a = ConnectFrom(held.port);
  Bytes g = Greeting();
  ASSERT_TRUE(SendAll(a, g.data(), g.size()));
  EXPECT_TRUE(ReadHeader(a));
  EXPECT_TRUE(sink.WaitCount(kRunning, 1));
  conn.Stop();
  net::Cleanup();
}

// Hostile streams: random messages (screens of random length and content, size changes, texts,
// unknown types) and raw garbage after a valid greeting. Every session ends cleanly once the agent
// hangs up, and the next one works.
TEST_F(SessionConn, RandomStreamsNeverOutliveTheirSession) {
  std::mt19937 rng(20261218);
  auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  const std::uint32_t imageBytes = 64 * 48 * 2;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    Bytes stream;
    auto header = [&](std::uint16_t type, std::uint16_t param, std::uint32_t value) {
      auto h = EncodeHeader(MessageHeader{type, param, value});
      stream.insert(stream.end(), h.begin(), h.end());
    };
    auto bytes = [&](std::uint32_t n) {
      for (std::uint32_t i = 0; i < n; ++i) stream.push_back(static_cast<std::uint8_t>(rng()));
    };
    for (int m = 0; m < 60; ++m) {
      switch (pick(7)) {
        case 0:
        case 1: {
          std::uint32_t n = pick(4) == 0 ? pick(2 * imageBytes) : pick(600);
          header(KV_SCREEN, static_cast<std::uint16_t>(pick(4) == 0 ? 0 : pick(70)), n);
          bytes(n);
          break;
        }
        case 2:
          header(KV_SCREENSIZE, 0,
                 pick(3) == 0 ? static_cast<std::uint32_t>(rng())
                              : EncodeScreenSize(static_cast<int>(1 + pick(100)),
                                                 static_cast<int>(1 + pick(100))));
          break;
        case 3: {
          std::uint32_t n = pick(64);
          header(KV_CLIPTEXT, 0, n);
          bytes(n);
          break;
        }
        case 4: header(KV_KEEPALIVE, static_cast<std::uint16_t>(pick(8) == 0), 0); break;
        case 5:
          header(static_cast<std::uint16_t>(rng()), static_cast<std::uint16_t>(rng()),
                 static_cast<std::uint32_t>(rng()));
          break;
        default: bytes(pick(32)); break;
      }
    }
    int closed = sink_.Count(kClosed);
    net::Socket a = ConnectFrom(port_);
    Bytes g = Greeting(64, 48);
    ASSERT_TRUE(SendAll(a, g.data(), g.size()));
    SendAll(a, stream.data(), stream.size());  // the desktop may already have hung up
    net::Shutdown(a.get());
    ASSERT_TRUE(sink_.WaitCount(kClosed, closed + 1));
  }
  net::Socket a = OpenSession();
  SendScreen(a, 0, Literal({0x7777}));
  Sync(a);
  EXPECT_EQ(0x7777, Unit(conn_->display(), 0));
}

class ConnectingRoad : public SessionConn {
 protected:
  void SetUp() override {
    SessionConn::SetUp();
    listener_.reset(net::CreateTcp());
    ASSERT_TRUE(net::Bind(listener_.get(), net::Endpoint{net::kLoopback, 0}));
    ASSERT_TRUE(net::Listen(listener_.get(), 4));
    net::Endpoint e;
    ASSERT_TRUE(net::LocalAddress(listener_.get(), &e));
    agentPort_ = e.port;
  }
  // Accepts the desktop, reads the login (as much as arrives in one read) and answers with reply
  // (nothing when empty).
  std::thread Agent(std::string reply, Bytes* login, net::Socket* out) {
    return std::thread([this, reply, login, out] {
      net::Socket s(net::Accept(listener_.get(), nullptr));
      std::uint8_t buf[512];
      if (net::WaitReadable(s.get(), 2000) == net::WaitResult::Ready) {
        long n = net::Recv(s.get(), buf, sizeof buf);
        if (n > 0 && login) login->assign(buf, buf + n);
      }
      if (!reply.empty()) SendAll(s, reply.data(), reply.size());
      if (out) *out = std::move(s);
    });
  }

  net::Socket listener_;
  std::uint16_t agentPort_ = 0;
};

TEST_F(ConnectingRoad, LoginOutcomes) {
  struct Case {
    const char* name;
    std::u16string password;
    std::string reply;
    int result;
  };
  const Case cases[] = {
      {"accepted", u"qzmvx", "2", kConnectOk},
      {"accepted whatever follows the 2", u"pw", "2-refused-or-not", kConnectOk},
      {"refused", u"wrong", "1", kConnectLoginRefused},
      {"no reply within the time limit", u"qzmvx", "", kConnectLoginRefused},
      {"empty password sends nothing", u"", "2", kConnectLoginRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes login;
    net::Socket agent;
    std::thread t = Agent(c.reply, &login, &agent);
    EXPECT_EQ(c.result, conn_->Connect(net::kLoopback, agentPort_, c.password));
    t.join();
    EXPECT_EQ(EncodeLogin(c.password), login);
    if (c.result == kConnectOk) {
      EXPECT_TRUE(conn_->IsOpen());
      Bytes g = Greeting();
      ASSERT_TRUE(SendAll(agent, g.data(), g.size()));
      auto ready = ReadHeader(agent);
      ASSERT_TRUE(ready);
      EXPECT_EQ(KV_RESPONSE, ready->type);
      agent.reset();
      ASSERT_TRUE(sink_.WaitCount(kClosed, 1));
      sink_.Clear();
    } else {
      EXPECT_FALSE(conn_->IsOpen());
      EXPECT_TRUE(SeesEnd(agent));
    }
  }
  net::Socket closedPort(net::CreateTcp());
  ASSERT_TRUE(net::Bind(closedPort.get(), net::Endpoint{net::kLoopback, 0}));
  net::Endpoint e;
  net::LocalAddress(closedPort.get(), &e);
  EXPECT_EQ(kConnectFailed, conn_->Connect(net::kLoopback, e.port, u"qzmvx"));
}

// An agent may send its greeting right behind the reply line: one receive then brings both, and
// the login takes only the reply's line.
TEST_F(ConnectingRoad, AGreetingRightBehindTheReplyLineOpensTheSession) {
  net::Socket agent;
  std::thread t([&] {
    net::Socket s(net::Accept(listener_.get(), nullptr));
    std::uint8_t buf[512];
    if (net::WaitReadable(s.get(), 2000) == net::WaitResult::Ready) net::Recv(s.get(), buf, sizeof buf);
    Bytes both{'2', '0', '0', ' ', 'O', 'K', '\r', '\n'};
    Bytes g = Greeting();
    both.insert(both.end(), g.begin(), g.end());
    SendAll(s, both.data(), both.size());
    agent = std::move(s);
  });
  EXPECT_EQ(kConnectOk, conn_->Connect(net::kLoopback, agentPort_, u"qzmvx"));
  t.join();
  auto ready = ReadHeader(agent);
  ASSERT_TRUE(ready);
  EXPECT_EQ(KV_RESPONSE, ready->type);
}

TEST_F(ConnectingRoad, ASecondConnectionWhileASessionRunsIsTurnedAway) {
  net::Socket agent;
  std::thread t = Agent("2", nullptr, &agent);
  ASSERT_EQ(kConnectOk, conn_->Connect(net::kLoopback, agentPort_, u"qzmvx"));
  t.join();
  Bytes g = Greeting();
  ASSERT_TRUE(SendAll(agent, g.data(), g.size()));
  ASSERT_TRUE(ReadHeader(agent));
  ASSERT_TRUE(sink_.WaitCount(kRunning, 1));

  // Through the listening road: closed at once.
  net::Socket intruder = ConnectFrom(port_);
  ASSERT_TRUE(intruder.IsValid());
  EXPECT_TRUE(SeesEnd(intruder));
  // Through Connect: the login happens, then the new connection is dropped.
  net::Socket second;
  Bytes login;
  t = Agent("2", &login, &second);
  EXPECT_EQ(kConnectFailed, conn_->Connect(net::kLoopback, agentPort_, u"qzmvx"));
  t.join();
  EXPECT_EQ(EncodeLogin(u"qzmvx"), login);
  EXPECT_TRUE(SeesEnd(second));

  // The running session is untouched.
  SendScreen(agent, 0, Literal({0x4242}));
  Sync(agent);
  EXPECT_TRUE(conn_->IsConnected());
  EXPECT_EQ(0x4242, Unit(conn_->display(), 0));
  EXPECT_EQ(0, sink_.Count(kClosed));
}

// Keep-alives after ConnectionTimeout + 1 empty waits. The sleeper holds the session in its idle
// pause until the test has looked at the socket, so each count belongs to a known turn.
class SteppingSleeper : public Sleeper {
 public:
  void Sleep(std::uint32_t) override {
    std::unique_lock<std::mutex> lock(m_);
    ++entered_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_ >= entered_ || open_; });
  }
  bool WaitEntered(int n) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return entered_ >= n; });
  }
  void Release(int n) {
    std::lock_guard<std::mutex> lock(m_);
    released_ = n;
    cv_.notify_all();
  }
  void OpenGate() {
    std::lock_guard<std::mutex> lock(m_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int entered_ = 0;
  int released_ = 0;
  bool open_ = false;
};

TEST(SessionKeepAlive, SentAfterTimeoutPlusOneEmptyWaitsAndNeverWithZero) {
  ASSERT_TRUE(net::Startup());
  for (int timeout : {2, 0}) {
    SCOPED_TRACE(timeout);
    DeskConnSettings settings;
    settings.connectionTimeout = timeout;
    SessionLog sink;
    SteppingSleeper sleeper;
    SessionTiming timing;
    timing.readableWaitMs = 5;
    std::vector<int> seen;  // keep-alives received by the time of each idle pause
    {
      CDeskConn conn(sink, settings, timing, &sleeper);
      struct Gate {
        SteppingSleeper& s;
        ~Gate() { s.OpenGate(); }  // before conn ends its thread, however the test ends
      } gate{sleeper};
      conn.StartListen(0);
      net::Socket a = ConnectFrom(conn.ListeningPort());
      Bytes g = Greeting();
      ASSERT_TRUE(SendAll(a, g.data(), g.size()));
      ASSERT_TRUE(ReadHeader(a));  // RS_READY
      int count = 0;
      for (int turn = 1; turn <= 7; ++turn) {
        ASSERT_TRUE(sleeper.WaitEntered(turn));
        // Whatever the previous turns sent is on the loopback socket by now.
        while (net::WaitReadable(a.get(), 0) == net::WaitResult::Ready) {
          auto h = ReadHeader(a, 1000);
          ASSERT_TRUE(h);
          EXPECT_EQ((MessageHeader{KV_KEEPALIVE, 0, 0}), *h);
          ++count;
        }
        seen.push_back(count);
        sleeper.Release(turn);
      }
    }
    if (timeout == 2)
      EXPECT_EQ((std::vector<int>{0, 0, 0, 1, 1, 1, 2}), seen);
    else
      EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0, 0, 0}), seen);
  }
  net::Cleanup();
}

// Messages from two threads never interleave: the agent parses the stream and checks that every
// payload is whole and belongs to the header in front of it.
TEST_F(SessionConn, ConcurrentSendsKeepMessagesWhole) {
  net::Socket a = OpenSession();
  constexpr int kPerThread = 400;
  std::atomic<bool> go{false};
  auto sender = [&](std::uint16_t id) {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < kPerThread; ++i) {
      // Payloads of varying size, filled with the sender's id and the message number.
      std::vector<std::uint8_t> payload(static_cast<std::size_t>(2 + (i * 37) % 3000),
                                        static_cast<std::uint8_t>(id * 16 + i % 16));
      ASSERT_TRUE(conn_->SendPayloadMessage(wire::kCommand, id, payload.data(),
                                            static_cast<std::uint32_t>(payload.size())));
      ASSERT_TRUE(conn_->SendHeader(wire::kMouseMove, id, static_cast<std::uint32_t>(i)));
    }
  };
  std::thread t1(sender, 1), t2(sender, 2);
  go = true;
  int commands[3] = {}, moves[3] = {};
  bool whole = true;
  for (int n = 0; n < 4 * kPerThread && whole; ++n) {
    auto h = ReadHeader(a);
    ASSERT_TRUE(h);
    ASSERT_TRUE(h->param == 1 || h->param == 2) << "header out of step: type " << h->type;
    if (h->type == wire::kCommand) {
      int i = commands[h->param]++;
      ASSERT_EQ(static_cast<std::uint32_t>(2 + (i * 37) % 3000), h->value);
      std::vector<std::uint8_t> payload(h->value);
      ASSERT_TRUE(ReadExact(a, payload.data(), payload.size()));
      std::uint8_t fill = static_cast<std::uint8_t>(h->param * 16 + i % 16);
      whole = std::all_of(payload.begin(), payload.end(), [&](std::uint8_t b) { return b == fill; });
    } else {
      ASSERT_EQ(wire::kMouseMove, h->type);
      EXPECT_EQ(static_cast<std::uint32_t>(moves[h->param]++), h->value);
    }
  }
  t1.join();
  t2.join();
  EXPECT_TRUE(whole);
  EXPECT_EQ(kPerThread, commands[1]);
  EXPECT_EQ(kPerThread, commands[2]);
  EXPECT_EQ(kPerThread, moves[1]);
}

// Destroying the object ends both roads' threads, even with a peer stalled inside a message, and
// reports nothing more.
TEST(SessionDestroy, WhileSessionsRun) {
  ASSERT_TRUE(net::Startup());
  for (bool stalled : {false, true}) {
    SCOPED_TRACE(stalled ? "stalled inside a payload" : "idle session");
    DeskConnSettings settings;
    SessionLog sink;
    SessionTiming timing;
    timing.readableWaitMs = 60000;  // destruction must wake the threads, not wait this out
    auto conn = std::make_unique<CDeskConn>(sink, settings, timing);
    conn->StartListen(0);
    net::Socket a = ConnectFrom(conn->ListeningPort());
    Bytes g = Greeting();
    ASSERT_TRUE(SendAll(a, g.data(), g.size()));
    ASSERT_TRUE(ReadHeader(a));
    ASSERT_TRUE(sink.WaitCount(kRunning, 1));
    if (stalled) {
      ASSERT_TRUE(SendHeaderTo(a, KV_SCREEN, 0, 1000));
      ASSERT_TRUE(SendAll(a, "\x05", 1));
    }
    auto start = std::chrono::steady_clock::now();
    conn.reset();
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_TRUE(SeesEnd(a));
    EXPECT_EQ(0, sink.Count(kClosed));
  }
  net::Cleanup();
}

TEST(SessionHost, ActiveSyncAddressAmongTheFirstSixteen) {
  std::vector<std::uint32_t> addresses(16, net::MakeIp(10, 0, 0, 1));
  EXPECT_FALSE(ContainsActiveSyncAddress(addresses));
  addresses[15] = net::MakeIp(169, 254, 2, 2);
  EXPECT_TRUE(ContainsActiveSyncAddress(addresses));
  addresses[15] = net::MakeIp(10, 0, 0, 1);
  addresses.push_back(net::MakeIp(169, 254, 2, 2));
  EXPECT_FALSE(ContainsActiveSyncAddress(addresses));
  EXPECT_FALSE(ContainsActiveSyncAddress({net::MakeIp(169, 254, 2, 1)}));
}

}  // namespace
}  // namespace kestrin
