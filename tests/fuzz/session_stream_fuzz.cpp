// Plays a hostile agent against a real CDeskConn on loopback. The input is everything the agent
// sends once it is connected: the 304-byte greeting, then messages. Each input gets a new session
// object listening on a free port; the target connects, sends the input (reading whatever the
// desktop sends meanwhile), hangs up, waits until the session has closed and destroys the object.
//
// The target also reads the input the plain way, as the receive loop should, and checks the
// session against it: the events in order, the clipboard texts, the screen as it is at each
// invalidation, and the headers the desktop sent back (RS_READY, then one CTRL_REFRESH for each
// screen update that had a gap or could not be applied). Then it plays the same input to a second
// object without hanging up, with a thread that paints from the display and sends meanwhile, and
// destroys that object while its session still runs.
//
// The agent's side uses POSIX calls directly (fuzz targets are built natively only) so that it can
// send and read without ever blocking on a desktop that stopped reading.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "display/display_buffer.h"
#include "platform/net.h"
#include "session/desk_conn.h"
#include "session/wire.h"

namespace {

using namespace kestrin;

constexpr std::size_t kMaxInput = 64 * 1024;
// Below the run's per-input time-out (scripts/fuzz.sh), so that a hang is reported with the events.
constexpr int kHangMs = 8000;
// Screens are compared only up to this size: the comparison runs in instrumented code, and larger
// screens add nothing to the update rules but time.
constexpr std::int64_t kComparedBytes = 256 * 1024;

// One entry of what the session told the frame. value: the screen's hash for Invalidate, the
// text's hash for Clip.
enum Kind : int { Opened = 1, Running = 2, Closed = 3, Mismatch = 10, Adjust = 20, Invalidate, Clip };
struct Entry {
  int kind;
  std::uint64_t value;
  bool operator==(const Entry&) const = default;
};

std::uint64_t Hash(const void* data, std::size_t n) {
  return std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(data), n)) ^ n;
}

std::uint64_t TextHash(std::u16string_view t) {
  std::vector<std::uint8_t> b = EncodeUtf16Le(t);
  return Hash(b.data(), b.size());
}

class RecordingSink : public SessionEventSink {
 public:
  void SessionEvent(SessionEventCode code) override { Push({int(code), 0}); }
  void AgentVersionSeen(std::uint32_t) override {}
  void AdjustWindowSize() override { Push({Adjust, 0}); }
  void InvalidateView() override {
    // Called on the session thread between updates: the screen is stable here.
    DisplayBuffer& d = conn->display();
    const bool compared = d.IsOpen() && d.imageBytes() <= kComparedBytes;
    Push({Invalidate, compared ? Hash(d.pixels(), std::size_t(d.imageBytes()) / 2 * 2) : 0});
  }
  void PutClipboardText(std::u16string_view text) override { Push({Clip, TextHash(text)}); }

  void Reset(CDeskConn* c) {
    std::lock_guard<std::mutex> lock(m_);
    log_.clear();
    conn = c;
  }
  // Waits until n entries are in; false after kHangMs.
  bool WaitFor(std::size_t n) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::milliseconds(kHangMs), [&] { return log_.size() >= n; });
  }
  std::vector<Entry> Log() {
    std::lock_guard<std::mutex> lock(m_);
    return log_;
  }

  CDeskConn* conn = nullptr;

 private:
  void Push(Entry e) {
    std::lock_guard<std::mutex> lock(m_);
    log_.push_back(e);
    cv_.notify_all();
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Entry> log_;
};

struct InstantSleeper : Sleeper {
  void Sleep(std::uint32_t) override {}
};

// --- the plain reading of the stream ---

std::uint32_t U32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

// What DisplayBuffer::Open accepts, and the image's bytes; -1 when it refuses.
std::int64_t ScreenBytes(std::int64_t w, std::int64_t h, std::int64_t bpp) {
  if (w <= 0 || h <= 0 || bpp <= 0 || w > DisplayBuffer::kMaxSide || h > DisplayBuffer::kMaxSide ||
      bpp > 32 || bpp % 8 != 0)
    return -1;
  std::int64_t bytes = w * h * bpp / 8;
  return bytes > DisplayBuffer::kMaxImageBytes ? -1 : bytes;
}

// The screen as the updates leave it; above kComparedBytes only its size is kept.
struct Screen {
  std::int64_t width = 0, height = 0, bytes = 0;
  std::vector<std::uint16_t> pixels, delta;
  bool Compared() const { return bytes <= kComparedBytes; }
  void Open(std::int64_t w, std::int64_t h, std::int64_t b) {
    width = w;
    height = h;
    bytes = b;
    const std::size_t units = Compared() ? std::size_t(b / 2) : 0;
    pixels.assign(units, 0);
    delta.assign(units, 0);
  }
  std::uint64_t Hash() const { return Compared() ? ::Hash(pixels.data(), 2 * pixels.size()) : 0; }
  // The whole records that fit, in order; false when it stopped at one cut short or too long.
  bool Apply(std::uint16_t seq, const std::uint8_t* p, std::size_t n) {
    std::vector<std::uint16_t>& out = seq == 0 ? pixels : delta;
    const std::size_t units = Compared() ? out.size() : std::size_t(bytes / 2);
    std::size_t pos = 0, at = 0;
    bool whole = true;
    while (pos < n) {
      const std::uint8_t c = p[pos];
      const std::size_t count = (c & 0x80) ? (c & 0x7F) + 2u : c;
      const std::size_t need = (c & 0x80) ? 3 : 1 + 2u * c;
      if (need > n - pos || count > units - at) {
        whole = false;
        break;
      }
      for (std::size_t k = 0; Compared() && k < count; ++k) {
        const std::uint8_t* u = (c & 0x80) ? p + pos + 1 : p + pos + 1 + 2 * k;
        out[at + k] = std::uint16_t(u[0] | u[1] << 8);
      }
      at += count;
      pos += need;
    }
    if (seq != 0 && Compared())
      for (std::size_t i = 0; i < units; ++i) pixels[i] ^= delta[i];
    return whole;
  }
};

struct Expected {
  std::vector<Entry> events;
  std::vector<MessageHeader> replies;  // what the desktop sends back
};

Expected Model(const std::uint8_t* d, std::size_t n, std::uint16_t lastSequence) {
  Expected x;
  auto closed = [&] {
    x.events.push_back({Closed, 0});
    x.events.push_back({Adjust, 0});
  };
  if (n < kGreetingSize || U32(d) != kGreetingSize) {
    closed();
    return x;
  }
  if (U32(d + 4) != KVP_VERSION) {
    closed();
    x.events.push_back({Mismatch, 0});
    return x;
  }
  const std::int64_t bpp = std::int32_t(U32(d + 16));
  Screen screen;
  {
    const std::int64_t w = std::int32_t(U32(d + 8)), h = std::int32_t(U32(d + 12));
    const std::int64_t bytes = ScreenBytes(w, h, bpp);
    if (bytes < 0) {
      closed();
      return x;
    }
    screen.Open(w, h, bytes);
  }
  x.events.push_back({Opened, 0});
  x.events.push_back({Running, 0});
  x.events.push_back({Adjust, 0});
  x.replies.push_back({KV_RESPONSE, RS_READY, 0});

  std::size_t pos = kGreetingSize;
  while (n - pos >= kHeaderSize) {
    const MessageHeader h = DecodeHeader(d + pos);
    pos += kHeaderSize;
    const std::size_t left = n - pos;
    bool stop = false;
    switch (h.type) {
      case KV_SCREEN: {
        if (h.value > screen.bytes || h.value > left) {
          stop = true;
          break;
        }
        const bool whole = screen.Apply(h.param, d + pos, h.value);
        pos += h.value;
        if (!whole || CheckSequence(h.param, &lastSequence) == SequenceResult::Gap) {
          x.replies.push_back({KV_CONTROL, CTRL_REFRESH, 0});
        } else {
          x.events.push_back({Invalidate, screen.Hash()});
        }
        break;
      }
      case KV_CLIPTEXT: {
        if (h.value > CDeskConn::kMaxClipboardBytes || h.value > left) {
          stop = true;
          break;
        }
        std::u16string text;
        for (std::size_t i = 0; i < h.value; i += 2)
          text += char16_t(d[pos + i] | (i + 1 < h.value ? d[pos + i + 1] << 8 : 0));
        pos += h.value;
        x.events.push_back({Clip, TextHash(text)});
        break;
      }
      case KV_KEEPALIVE:
        stop = h.param == 1;
        break;
      case KV_SCREENSIZE: {
        const ScreenSize s = DecodeScreenSize(h.value);
        // The session's own test (any positive size that fits 31 bits), then the display's caps.
        const std::int64_t pixels = std::int64_t(s.width) * s.height;
        if (s.width <= 0 || s.height <= 0 || bpp <= 0 ||
            pixels * bpp / 8 > std::numeric_limits<std::int32_t>::max()) {
          stop = true;
          break;
        }
        if (s.width != screen.width || s.height != screen.height) {
          const std::int64_t bytes = ScreenBytes(s.width, s.height, bpp);
          if (bytes < 0) {
            stop = true;
            break;
          }
          screen.Open(s.width, s.height, bytes);
        }
        x.events.push_back({Adjust, 0});
        break;
      }
      default:
        break;
    }
    if (stop) break;
  }
  closed();
  return x;
}

// --- the agent ---

[[noreturn]] void Fail(const char* what, const std::vector<Entry>& got, const Expected& want) {
  std::fprintf(stderr, "session_stream_fuzz: %s\n  got:", what);
  for (const Entry& e : got) std::fprintf(stderr, " %d", e.kind);
  std::fprintf(stderr, "\n  want:");
  for (const Entry& e : want.events) std::fprintf(stderr, " %d", e.kind);
  std::fprintf(stderr, "\n");
  std::abort();
}

// Sends the input, reading everything the desktop sends meanwhile into *got. With hangUp it then
// shuts its side down and reads until the desktop closes; without, it returns once the whole input
// is sent or the desktop hung up. False when that takes more than kHangMs.
bool PlayAgent(int fd, const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>* got,
               bool hangUp) {
  std::size_t sent = 0;
  bool writing = true;
  std::uint8_t buf[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (writing && sent == size) {
      if (hangUp) ::shutdown(fd, SHUT_WR);
      writing = false;
    }
    if (!hangUp && !writing) return true;
    pollfd p{fd, short(POLLIN | (writing ? POLLOUT : 0)), 0};
    int n = ::poll(&p, 1, kHangMs);
    if (n < 0 && errno == EINTR) continue;  // the fuzzer's own timer signal
    if (n <= 0) return false;
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      long r = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (r > 0) {
        got->insert(got->end(), buf, buf + r);
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return true;  // closed
    }
    if (writing && (p.revents & POLLOUT)) {
      long r = ::send(fd, data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (r > 0)
        sent += std::size_t(r);
      else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        writing = false;  // the desktop hung up first; read what it sent
    }
  }
}

// A session object listening on a free port, and the agent connected to it (non-blocking).
struct Session {
  std::unique_ptr<CDeskConn> conn;
  net::Socket agent;
  int fd = -1;

  Session(SessionEventSink& sink, const DeskConnSettings& settings, const SessionTiming& timing, Sleeper& sleeper)
      : conn(std::make_unique<CDeskConn>(sink, settings, timing, &sleeper)) {}
  void Start() {
    conn->StartListen(0);
    const std::uint16_t port = conn->ListeningPort();
    if (port == 0) std::abort();
    agent.reset(net::CreateTcp());
    if (!agent.IsValid()) std::abort();
    fd = static_cast<int>(agent.get());
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Non-blocking, so that the fuzzer's timer signal cannot cut the connect short.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = net::kLoopback;
    a.sin_port = htons(port);
    int err = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      err = errno;
      if (err == EINPROGRESS || err == EINTR) {
        pollfd p{fd, POLLOUT, 0};
        int n;
        do n = ::poll(&p, 1, kHangMs);
        while (n < 0 && errno == EINTR);
        socklen_t len = sizeof err;
        if (n != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = ETIMEDOUT;
      }
    }
    if (err != 0) {
      std::fprintf(stderr, "session_stream_fuzz: connect to port %u: %s\n", port, std::strerror(err));
      std::abort();
    }
  }
  // The object first (it may end a session that still runs), then the agent with an abortive
  // close, so that the run does not leave a TIME_WAIT behind for every input.
  ~Session() {
    conn.reset();
    if (fd >= 0) {
      linger l{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
  }
};

struct Process {
  Process() {
    if (!net::Startup()) std::abort();
    settings.connectionTimeout = 0;  // no keep-alives: the replies are exactly the model's
    timing.readableWaitMs = 1000;
    timing.idlePauseMs = 0;
    timing.disconnectPauseMs = 0;
  }
  DeskConnSettings settings;
  SessionTiming timing;
  RecordingSink sink;
  InstantSleeper sleeper;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Process* proc = new Process;  // lives for the whole run
  if (size > kMaxInput) size = kMaxInput;

  // Each session object starts from sequence number 0.
  const Expected want = Model(data, size, 0);

  {
    Session session(proc->sink, proc->settings, proc->timing, proc->sleeper);
    proc->sink.Reset(session.conn.get());
    session.Start();
    std::vector<std::uint8_t> replies;
    if (!PlayAgent(session.fd, data, size, &replies, true))
      Fail("the session neither reads nor closes", proc->sink.Log(), want);
    // The session has closed its socket; its last events follow on its own thread.
    if (!proc->sink.WaitFor(want.events.size()))
      Fail("the session's events stopped short", proc->sink.Log(), want);
    const std::vector<Entry> got = proc->sink.Log();
    if (got != want.events) Fail("the session's events differ", got, want);

    std::vector<MessageHeader> headers;
    for (std::size_t i = 0; i + kHeaderSize <= replies.size(); i += kHeaderSize)
      headers.push_back(DecodeHeader(replies.data() + i));
    if (replies.size() % kHeaderSize != 0 || headers != want.replies)
      Fail("the replies differ", got, want);
  }

  // The same stream again, with the object destroyed while its session runs: the agent stays
  // connected, and the destructor ends the session from outside once the session has told the
  // frame a number of things taken from the input, so that the stop lands in different places.
  // Nothing is compared here: the stop must end the threads without a hang, a crash or a leak.
  // A new object starts from sequence number 0 again, so the count is the model's again.
  const Expected again = Model(data, size, 0);
  if (again.events.size() > 2 && again.events[0].kind == Opened) {
    const std::size_t wait = data[size - 1] % (again.events.size() - 1);  // not past Closed
    Session session(proc->sink, proc->settings, proc->timing, proc->sleeper);
    proc->sink.Reset(session.conn.get());
    session.Start();
    // Meanwhile the UI thread's part: paint from the display under its reader lock (while the
    // session reopens and closes it), read the greeting and send on the session socket.
    std::atomic<bool> uiDone{false};
    std::thread ui([&] {
      CDeskConn& c = *session.conn;
      volatile std::uint32_t seen = 0;
      for (unsigned turn = 0; !uiDone.load(); ++turn) {
        {
          DisplayBuffer::ReadLock lock(c.display());
          const DisplayBuffer& d = c.display();
          if (d.IsOpen()) seen = seen + d.pixels()[0] + d.pixels()[d.imageBytes() - 1] + d.header()[4];
        }
        seen = seen + c.GreetingCopy().width;
        if (turn % 8 == 0) c.SendHeader(KV_CONTROL, CTRL_REFRESH, 0);
        std::this_thread::yield();
      }
    });
    std::vector<std::uint8_t> replies;
    const bool played = PlayAgent(session.fd, data, size, &replies, false) && proc->sink.WaitFor(wait);
    uiDone = true;
    ui.join();
    if (!played) Fail("the session stopped short of its events", proc->sink.Log(), again);
  }
  proc->sink.Reset(nullptr);
  return 0;
}
