// Screen updates end to end through CDeskConn on loopback: an in-process agent streams deltas as
// fast as the socket takes them, and the session receives, decodes and applies them
// (the sink counts the accepted updates). The baseline is the raw loopback TCP ceiling for the
// very same bytes in the same run: a plain receiver that takes the stream off the socket in
// large reads and only walks the headers. The streams: a moving box on 480x640 (small deltas) and
// whole-screen motion (every unit changes) at 480x640, 1080x1920 and 1440x3040. The table at the end gives frames per second, the ratio to the ceiling (target
// at least 0.80) and the allocations per update.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "display/display_buffer.h"
#include "platform/net.h"
#include "session/desk_conn.h"
#include "session/wire.h"

// Counts every allocation of the process, to show that an update allocates nothing.
#include "alloc_count.h"
using kestrin::bench::g_allocations;

namespace kestrin {
namespace {

constexpr int kBatch = 64;  // updates per benchmark iteration

struct StreamKind {
  const char* name;
  int width, height;
  bool fullMotion;
  int cycle;  // distinct frames, streamed round and round
};
constexpr StreamKind kStreams[] = {
    {"480x640 moving box", 480, 640, false, 32},
    {"480x640 full motion", 480, 640, true, 32},
    {"1080x1920 full motion", 1080, 1920, true, 8},
    {"1440x3040 full motion", 1440, 3040, true, 8},
};
constexpr int kStreamCount = sizeof kStreams / sizeof kStreams[0];

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& b, std::uint16_t v) {
  b.push_back(std::uint8_t(v));
  b.push_back(std::uint8_t(v >> 8));
}

// The agent's run code: runs of two or more equal units as run records, the rest as literals.
Bytes Encode(const std::vector<std::uint16_t>& u) {
  Bytes out;
  std::size_t i = 0;
  while (i < u.size()) {
    std::size_t run = 1;
    while (i + run < u.size() && run < 129 && u[i + run] == u[i]) ++run;
    if (run >= 2) {
      out.push_back(std::uint8_t(0x80 | (run - 2)));
      Put16(out, u[i]);
      i += run;
      continue;
    }
    std::size_t start = i, n = 0;
    while (i < u.size() && n < 127 && !(i + 1 < u.size() && u[i + 1] == u[i])) {
      ++i;
      ++n;
    }
    out.push_back(std::uint8_t(n));
    for (std::size_t k = start; k < start + n; ++k) Put16(out, u[k]);
  }
  return out;
}

std::vector<std::uint16_t> Frame(const StreamKind& k, int t) {
  const int w = k.width, h = k.height;
  std::vector<std::uint16_t> img(std::size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint16_t v = std::uint16_t(((y / 40) % 2) ? 0xFFFF : 0x39E7);
      // Every unit changes from frame to frame, in pairs of equal units (a delta of about 1.5
      // bytes per unit, which fits the receive buffer as the agent's deltas must).
      if (k.fullMotion) v = std::uint16_t(((x / 2) * 7 + y * 13 + t * 101) * 2654435761u >> 16);
      img[std::size_t(y) * w + x] = v;
    }
  if (!k.fullMotion) {
    // A 96 x 96 box that moves along the diagonal.
    int bx = (t * 12) % (w - 96), by = (t * 16) % (h - 96);
    for (int y = by; y < by + 96; ++y)
      for (int x = bx; x < bx + 96; ++x) img[std::size_t(y) * w + x] = std::uint16_t(0xF800 | (x ^ y));
  }
  return img;
}

// The stream's messages: a key image, then `cycle` deltas that lead back to the key image.
struct Stream {
  Bytes key;
  std::vector<Bytes> deltas;
  std::uint64_t deltaBytes = 0;
};

Stream MakeStream(const StreamKind& k) {
  Stream s;
  const std::vector<std::uint16_t> first = Frame(k, 0);
  std::vector<std::uint16_t> a = first;
  s.key = Encode(first);
  for (int t = 0; t < k.cycle; ++t) {
    std::vector<std::uint16_t> b = t + 1 == k.cycle ? first : Frame(k, t + 1);
    std::vector<std::uint16_t> x(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) x[i] = std::uint16_t(a[i] ^ b[i]);
    s.deltas.push_back(Encode(x));
    s.deltaBytes += s.deltas.back().size() + kHeaderSize;
    a = std::move(b);
  }
  return s;
}

// Made on first use, kept for the run (the large ones take a moment to build).
const Stream& StreamFor(int kind) {
  static std::unique_ptr<Stream> streams[kStreamCount];
  if (!streams[kind]) streams[kind] = std::make_unique<Stream>(MakeStream(kStreams[kind]));
  return *streams[kind];
}

bool SendAll(net::SocketHandle s, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    long r = net::Send(s, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool RecvAll(net::SocketHandle s, void* data, std::size_t n) {
  auto* p = static_cast<std::uint8_t*>(data);
  while (n > 0) {
    long r = net::Recv(s, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// One whole message (header and payload) in one block, so that the agent writes it with one call.
Bytes Message(std::uint16_t seq, const Bytes& payload) {
  auto h = EncodeHeader(MessageHeader{KV_SCREEN, seq, std::uint32_t(payload.size())});
  Bytes m(h.size() + payload.size());
  std::memcpy(m.data(), h.data(), h.size());
  if (!payload.empty()) std::memcpy(m.data() + h.size(), payload.data(), payload.size());
  return m;
}

// Streams the key image and then deltas numbered 1, 2, 3 ... until the socket fails; every 60000
// updates a key image starts the numbering again. The messages are built beforehand, so the agent
// does nothing but write.
void Agent(net::SocketHandle s, const Stream& st) {
  const Bytes key = Message(0, st.key);
  std::vector<Bytes> numbered;
  // Sequence numbers are part of the header: keep one copy per cycle position and patch the
  // number in place before each write (a store of two bytes, no allocation).
  for (const Bytes& d : st.deltas) numbered.push_back(Message(1, d));
  std::uint16_t seq = 0;
  std::size_t next = 0;
  for (;;) {
    if (seq == 0) {
      if (!SendAll(s, key.data(), key.size())) return;
    } else {
      Bytes& m = numbered[next];
      m[2] = std::uint8_t(seq);
      m[3] = std::uint8_t(seq >> 8);
      if (!SendAll(s, m.data(), m.size())) return;
      next = (next + 1) % numbered.size();
    }
    seq = seq == 60000 ? 0 : std::uint16_t(seq + 1);
  }
}

// With repetitions the fastest run of each stands: the others lost time to the machine.
std::map<std::string, double> g_fps;
void Best(double& slot, double fps) { slot = std::max(slot, fps); }
std::map<std::string, double> g_allocsPerUpdate;

// A connected loopback pair: the agent's end and the receiver's end.
void Pair(net::Socket* agent, net::Socket* receiver) {
  net::Socket l(net::CreateTcp());
  net::Bind(l.get(), net::Endpoint{net::kLoopback, 0});
  net::Listen(l.get(), 1);
  net::Endpoint e;
  net::LocalAddress(l.get(), &e);
  agent->reset(net::CreateTcp());
  net::Connect(agent->get(), e);
  receiver->reset(net::Accept(l.get(), nullptr));
  net::SetNoDelay(agent->get(), true);
  net::SetNoDelay(receiver->get(), true);
}

void BM_RawLoopback(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const Stream& st = StreamFor(kind);
  net::Startup();
  net::Socket agent, receiver;
  Pair(&agent, &receiver);
  std::thread sender(Agent, agent.get(), std::cref(st));
  // The ceiling: the bytes taken off the socket in large reads, the messages only counted by
  // walking their headers (no per-message call, no copy, no decoding).
  std::vector<std::uint8_t> buffer(1u << 20);  // larger reads gain nothing on loopback
  std::uint64_t frames = 0;
  std::uint64_t skip = 0;  // bytes of the current message still to come
  std::uint8_t h[kHeaderSize];
  std::size_t have = 0;    // header bytes collected
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::uint64_t goal = frames + kBatch;
    while (frames < goal) {
      long r = net::Recv(receiver.get(), buffer.data(), buffer.size());
      if (r <= 0) {
        state.SkipWithError("receive failed");
        break;
      }
      std::size_t pos = 0, n = static_cast<std::size_t>(r);
      while (pos < n) {
        if (skip > 0) {
          std::size_t take = std::min<std::uint64_t>(skip, n - pos);
          skip -= take;
          pos += take;
          if (skip == 0) ++frames;
          continue;
        }
        std::size_t take = std::min(kHeaderSize - have, n - pos);
        std::memcpy(h + have, buffer.data() + pos, take);
        have += take;
        pos += take;
        if (have == kHeaderSize) {
          have = 0;
          skip = DecodeHeader(h).value;
          if (skip == 0) ++frames;
        }
      }
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Best(g_fps["raw" + std::to_string(kind)], double(frames) / seconds);
  net::Shutdown(receiver.get());
  net::Shutdown(agent.get());
  sender.join();
  state.SetItemsProcessed(int64_t(frames));
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

// Counts accepted updates and lets the benchmark wait for a number of them.
class CountingSink final : public SessionEventSink {
 public:
  void SessionEvent(SessionEventCode code) override {
    if (code == SessionRunning) Bump(running_);
  }
  void AgentVersionSeen(std::uint32_t) override {}
  void AdjustWindowSize() override {}
  void InvalidateView() override { Bump(updates_); }
  void PutClipboardText(std::u16string_view) override {}

  // False when the count is not reached within 10 s (the session ended).
  bool WaitFor(const std::atomic<std::uint64_t>& counter, std::uint64_t n) {
    target_ = n;
    watching_ = &counter;
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return counter.load() >= n; });
  }
  std::atomic<std::uint64_t> running_{0};
  std::atomic<std::uint64_t> updates_{0};

 private:
  void Bump(std::atomic<std::uint64_t>& c) {
    std::uint64_t v = ++c;
    if (&c == watching_.load() && v >= target_.load()) {
      std::lock_guard<std::mutex> lock(m_);
      cv_.notify_all();
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::atomic<std::uint64_t> target_{0};
  std::atomic<const std::atomic<std::uint64_t>*> watching_{nullptr};
};

void BM_DeskConn(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const Stream& st = StreamFor(kind);
  net::Startup();
  DeskConnSettings settings;
  settings.connectionTimeout = 0;
  CountingSink sink;
  auto conn = std::make_unique<CDeskConn>(sink, settings);
  conn->StartListen(0);
  net::Socket agent(net::CreateTcp());
  net::Connect(agent.get(), net::Endpoint{net::kLoopback, conn->ListeningPort()});
  net::SetNoDelay(agent.get(), true);
  DeviceGreeting g;
  g.size = kGreetingSize;
  g.version = KVP_VERSION;
  g.width = std::uint32_t(kStreams[kind].width);
  g.height = std::uint32_t(kStreams[kind].height);
  g.bitsPerPixel = 16;
  g.platform = "PocketPC";
  auto gb = EncodeGreeting(g);
  SendAll(agent.get(), gb.data(), gb.size());
  std::uint8_t ready[kHeaderSize];
  RecvAll(agent.get(), ready, sizeof ready);
  sink.WaitFor(sink.running_, 1);

  // The session's sends (refresh requests on a gap) are drained so that the agent never blocks.
  std::thread sender(Agent, agent.get(), std::cref(st));
  std::thread drain([&] {
    std::uint8_t b[256];
    while (net::Recv(agent.get(), b, sizeof b) > 0) {
    }
  });
  if (!sink.WaitFor(sink.updates_, 4)) state.SkipWithError("no updates");  // warm up

  std::uint64_t first = sink.updates_.load();
  std::uint64_t allocsBefore = g_allocations.load();
  auto start = std::chrono::steady_clock::now();
  std::uint64_t target = first;
  for (auto _ : state) {
    target += kBatch;
    if (!sink.WaitFor(sink.updates_, target)) {
      state.SkipWithError("the session ended");
      break;
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::uint64_t frames = sink.updates_.load() - first;
  std::uint64_t allocs = g_allocations.load() - allocsBefore;
  Best(g_fps["conn" + std::to_string(kind)], double(frames) / seconds);
  double& a = g_allocsPerUpdate["conn" + std::to_string(kind)];
  a = std::max(a, double(allocs) / double(frames));
  conn.reset();  // ends the session; the agent's sends then fail
  net::Shutdown(agent.get());
  sender.join();
  drain.join();
  state.SetItemsProcessed(int64_t(frames));
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.counters["allocs/update"] = double(allocs) / double(frames);
}

BENCHMARK(BM_RawLoopback)->DenseRange(0, kStreamCount - 1)->ArgName("stream")->UseRealTime()->MinTime(1.0)->Repetitions(3);
BENCHMARK(BM_DeskConn)->DenseRange(0, kStreamCount - 1)->ArgName("stream")->UseRealTime()->MinTime(1.0)->Repetitions(3);

}  // namespace
}  // namespace kestrin

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  using kestrin::g_fps;
  std::printf("\n%-22s %12s %12s %12s %8s %8s %14s\n", "stream", "delta bytes", "raw fps",
              "session fps", "ratio", "target", "allocs/update");
  for (int kind = 0; kind < kestrin::kStreamCount; ++kind) {
    std::string suffix = std::to_string(kind);
    auto raw = g_fps.find("raw" + suffix), conn = g_fps.find("conn" + suffix);
    if (raw == g_fps.end() || conn == g_fps.end()) continue;
    const auto& st = kestrin::StreamFor(kind);
    double ratio = conn->second / raw->second;
    bool met = ratio >= 0.80;
    std::printf("%-22s %12llu %12.0f %12.0f %8.2f %8s %14.3f%s\n", kestrin::kStreams[kind].name,
                static_cast<unsigned long long>(st.deltaBytes / st.deltas.size()), raw->second,
                conn->second, ratio, ">=0.80", kestrin::g_allocsPerUpdate["conn" + suffix],
                met ? "" : "  (below target)");
  }
  return 0;
}
