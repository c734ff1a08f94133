// handsim as a peer that must never be the bottleneck: with --animate and no frame limit it
// streams 480x640 deltas over loopback to a reader that only decodes them into a DisplayBuffer.
// The baseline, in the same run, is the same reader fed by a plain loopback sender that replays
// one of handsim's own delta messages as fast as the socket takes it (transport and decode only,
// no rendering or encoding). A second pair puts the encoder next to memcpy of the same image.
// Target: handsim sustains at least 500 delta frames per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "display/display_buffer.h"
#include "platform/net.h"
#include "session/wire.h"
#include "tools/handsim/agent.h"
#include "tools/handsim/rle_encoder.h"
#include "tools/handsim/screen.h"

namespace kestrin::handsim {
namespace {

constexpr int kWidth = 480, kHeight = 640;
constexpr double kTargetFramesPerSecond = 500;

// Frames per second of the two streaming runs, for the summary at the end.
double g_handsimFps = 0;
double g_replayFps = 0;
constexpr std::size_t kUnits = std::size_t(kWidth) * kHeight;

bool ReadExact(net::SocketHandle s, std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    long got = net::Recv(s, p, n);
    if (got <= 0) return false;
    p += got;
    n -= std::size_t(got);
  }
  return true;
}

bool SendAll(net::SocketHandle s, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    long sent = net::Send(s, p, n);
    if (sent <= 0) return false;
    p += sent;
    n -= std::size_t(sent);
  }
  return true;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The desktop side that only decodes: one message at a time, screens applied to the buffer.
struct Reader {
  net::Socket socket;
  DisplayBuffer display;
  std::uint64_t payloadBytes = 0;

  // Reads up to the next KV_SCREEN and applies it; false when the stream ends.
  bool NextScreen() {
    for (;;) {
      std::uint8_t h[kHeaderSize];
      if (!ReadExact(socket.get(), h, kHeaderSize)) return false;
      MessageHeader m = DecodeHeader(h);
      if (!HasPayload(m.type)) continue;
      if (m.type != KV_SCREEN || m.value > std::uint32_t(display.imageBytes())) return false;
      if (!ReadExact(socket.get(), display.receiveBuffer(), m.value)) return false;
      display.ApplyUpdate(m.param, m.value);
      payloadBytes += m.value;
      return true;
    }
  }
};

// One delta message of the animated screen, as handsim sends it.
std::vector<std::uint8_t> AnimatedDeltaMessage() {
  HandsetScreen screen({kWidth, kHeight, false, "Handsim", true});
  std::vector<std::uint16_t> a(kUnits), b(kUnits), scratch(kUnits);
  screen.Render(a.data());
  screen.Render(b.data());
  std::vector<std::uint8_t> msg(kHeaderSize + MaxEncodedSize(kUnits));
  std::size_t n = EncodeDeltaRuns(b.data(), a.data(), kUnits, scratch.data(), msg.data() + kHeaderSize);
  auto h = EncodeHeader({KV_SCREEN, 1, std::uint32_t(n)});
  std::memcpy(msg.data(), h.data(), kHeaderSize);
  msg.resize(kHeaderSize + n);
  return msg;
}

void BM_Handsim_AnimatedDeltas480x640(benchmark::State& state) {
  net::Startup();
  Options o;
  std::string error;
  ParseOptions({"--listen", "127.0.0.1:0", "--size", "480x640", "--animate", "--fps", "0", "--clock", "12:00",
                "--greeting-delay", "0"},
               &o, &error);
  auto agent = std::make_unique<Agent>(o);
  if (!agent->Start()) {
    state.SkipWithError("handsim did not start");
    return;
  }
  Reader r;
  r.socket.reset(net::CreateTcp());
  auto login = EncodeLogin(u"qzmvx");
  std::uint8_t reply[kLoginReplyMax];
  std::uint8_t greeting[kGreetingSize];
  if (!net::Connect(r.socket.get(), {net::kLoopback, agent->listenPort()}) ||
      !SendAll(r.socket.get(), login.data(), login.size()) ||
      !ReadExact(r.socket.get(), reply, std::strlen(kLoginAccepted)) ||
      !ReadExact(r.socket.get(), greeting, kGreetingSize) || !r.display.Open(kWidth, kHeight, 16) ||
      !r.NextScreen()) {
    state.SkipWithError("no session with handsim");
    return;
  }
  r.payloadBytes = 0;
  std::uint64_t frames = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!r.NextScreen()) {
      state.SkipWithError("stream ended");
      break;
    }
    ++frames;
  }
  state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.counters["payload_bytes"] = frames ? double(r.payloadBytes) / double(frames) : 0;
  g_handsimFps = std::max(g_handsimFps, double(frames) / SecondsSince(start));
  agent->Stop();
  r.socket.reset();
  agent->Join();
}
BENCHMARK(BM_Handsim_AnimatedDeltas480x640)->MinTime(2.0)->UseRealTime();

// Baseline: the same reader, fed one of handsim's own delta messages over and over by a plain
// loopback sender.
void BM_Baseline_LoopbackReplay480x640(benchmark::State& state) {
  net::Startup();
  const std::vector<std::uint8_t> msg = AnimatedDeltaMessage();
  net::Socket listen(net::CreateTcp());
  net::Bind(listen.get(), {net::kLoopback, 0});
  net::Listen(listen.get(), 1);
  net::Endpoint local;
  net::LocalAddress(listen.get(), &local);
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    net::Socket s(net::Accept(listen.get(), nullptr));
    net::SetNoDelay(s.get(), true);
    while (!stop && SendAll(s.get(), msg.data(), msg.size())) {
    }
  });
  Reader r;
  r.socket.reset(net::CreateTcp());
  if (!net::Connect(r.socket.get(), local) || !r.display.Open(kWidth, kHeight, 16)) {
    state.SkipWithError("no loopback connection");
    stop = true;
    r.socket.reset();
    sender.join();
    return;
  }
  std::uint64_t frames = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!r.NextScreen()) break;
    ++frames;
  }
  state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.counters["payload_bytes"] = double(msg.size() - kHeaderSize);
  g_replayFps = std::max(g_replayFps, double(frames) / SecondsSince(start));
  stop = true;
  r.socket.reset();
  sender.join();
}
BENCHMARK(BM_Baseline_LoopbackReplay480x640)->MinTime(2.0)->UseRealTime();

// The encoder alone on an animated 480x640 frame, against memcpy of the same image.
void BM_Handsim_EncodeDelta480x640(benchmark::State& state) {
  HandsetScreen screen({kWidth, kHeight, false, "Handsim", true});
  std::vector<std::uint16_t> a(kUnits), b(kUnits), scratch(kUnits);
  std::vector<std::uint8_t> out(MaxEncodedSize(kUnits));
  screen.Render(a.data());
  screen.Render(b.data());
  for (auto _ : state) {
    benchmark::DoNotOptimize(EncodeDeltaRuns(b.data(), a.data(), kUnits, scratch.data(), out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kUnits * 2));
}
BENCHMARK(BM_Handsim_EncodeDelta480x640);

void BM_Handsim_RenderAnimated480x640(benchmark::State& state) {
  HandsetScreen screen({kWidth, kHeight, false, "Handsim", true});
  std::vector<std::uint16_t> a(kUnits);
  for (auto _ : state) {
    screen.Render(a.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kUnits * 2));
}
BENCHMARK(BM_Handsim_RenderAnimated480x640);

void BM_Baseline_Memcpy480x640(benchmark::State& state) {
  std::vector<std::uint16_t> a(kUnits, 1), b(kUnits);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), kUnits * 2);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kUnits * 2));
}
BENCHMARK(BM_Baseline_Memcpy480x640);

}  // namespace
}  // namespace kestrin::handsim

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  using kestrin::handsim::g_handsimFps;
  using kestrin::handsim::g_replayFps;
  if (g_handsimFps > 0 && g_replayFps > 0) {
    std::printf("\nhandsim --animate, 480x640 deltas to a decoding reader: %.0f frames/s\n", g_handsimFps);
    std::printf("plain loopback replay of the same delta (ceiling):     %.0f frames/s\n", g_replayFps);
    std::printf("ratio %.2f; target at least %.0f frames/s: %s\n", g_handsimFps / g_replayFps,
                kestrin::handsim::kTargetFramesPerSecond,
                g_handsimFps >= kestrin::handsim::kTargetFramesPerSecond ? "met" : "MISSED");
  }
  return 0;
}
