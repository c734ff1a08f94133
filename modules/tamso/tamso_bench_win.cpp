// The video module's benchmark, run under Wine (or Windows): scripts/bench.sh runs it as
// build/mingw/bench/tamso_bench.exe. Every figure comes with its baseline from the same run:
//   - Append on the caller's thread (the UI thread in the program) against two memcpy of the
//     picture: the target is to stay under them;
//   - the writer's sustained pictures per second, per codec, for 480 x 640 and 1080 x 1920
//     (encoding and the container, into a file), against memcpy of the same pictures; MJPEG on
//     one thread and on the pool the module records with.
// With a folder as its argument it also writes the pictures there (frames_WxH.rgb565, 5-6-5
// little-endian, top row first), for scripts/bench.sh to time ffmpeg's MJPEG encoder on the same
// pictures in the same run.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "modules/tamso/avi_sink.h"
#include "modules/tamso/byte_file.h"
#include "modules/tamso/encoder_pool.h"
#include "modules/tamso/video_recorder.h"
#include "modules/tamso/wic_jpeg_encoder_win.h"
#include "platform/win_handles.h"

namespace {

using namespace kestrin::tamso;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// A handset-like screen: a title bar, text-like stripes, a gradient and a square that changes
// with the frame number.
std::vector<std::uint16_t> Screen(int w, int h, int frame) {
  std::vector<std::uint16_t> p(std::size_t(w) * std::size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint16_t v;
      if (y > h - h / 12) {
        v = 0x10B2;
      } else if ((y / 3) % 6 == 0 && (x / 2) % 7 != 0) {
        v = 0x0000;
      } else {
        v = std::uint16_t(((x * 31 / w) << 11) | ((y * 63 / h) << 5) | 0x0F);
      }
      p[std::size_t(y) * std::size_t(w) + std::size_t(x)] = v;
    }
  int side = std::min(w, h) / 5;
  for (int y = h / 10; y < h / 10 + side; ++y)
    for (int x = w - side - 4; x < w - 4; ++x)
      p[std::size_t(y) * std::size_t(w) + std::size_t(x)] = ((x + y + frame) / 4 & 1) ? 0x07E0 : 0x001F;
  return p;
}

class NullSink final : public VideoSink {
 public:
  bool WritePicture(const std::uint16_t*) override { return true; }
  bool WriteEmpty(std::uint64_t) override { return true; }
  bool Finish() override { return true; }
};

volatile std::uint8_t g_sink;

// memcpy of `copies` pictures per round, into targets taken in turn from as many buffers as the
// recorder's pool has, so that both meet the same caches.
double MemcpySeconds(const std::vector<std::vector<std::uint16_t>>& frames, int copies, int rounds) {
  std::vector<std::vector<std::uint8_t>> targets(4, std::vector<std::uint8_t>(frames[0].size() * 2, 1));
  auto t0 = Clock::now();
  for (int r = 0; r < rounds; ++r)
    for (int c = 0; c < copies; ++c) {
      const auto& f = frames[std::size_t(r) % frames.size()];
      auto& target = targets[std::size_t(r * copies + c) % targets.size()];
      std::memcpy(target.data(), f.data(), target.size());
      g_sink = target[std::size_t(r) % target.size()];
    }
  return Seconds(t0, Clock::now()) / rounds;
}

void AppendCost(int w, int h) {
  std::vector<std::vector<std::uint16_t>> frames;
  for (int i = 0; i < 8; ++i) frames.push_back(Screen(w, h, i));
  std::vector<std::vector<std::uint8_t>> targets(4, std::vector<std::uint8_t>(frames[0].size() * 2, 1));
  const int rounds = w * h > 1000000 ? 100 : 250;
  SteadyMicrosClock clock;
  VideoRecorder rec(std::make_unique<NullSink>(), w, h, clock, 30, 4);
  std::vector<double> appends, copies;
  for (int r = 0; r < rounds; ++r) {
    const auto& frame = frames[std::size_t(r) % frames.size()];
    // Paints come apart (the writer returns the buffers meanwhile); the baseline takes turns
    // with the append under the same conditions: the same picture, targets in turn from four
    // buffers like the recorder's pool.
    Sleep(8);  // about 60 paints a second, the baseline's turn included
    auto t0 = Clock::now();
    rec.Append(w, h, frame.data());
    appends.push_back(Seconds(t0, Clock::now()));
    Sleep(8);
    // One copy after the same pause, counted twice: a second copy straight after the first
    // would find the picture in the cache, which the append does not.
    t0 = Clock::now();
    auto& target = targets[std::size_t(r) % targets.size()];
    std::memcpy(target.data(), frame.data(), target.size());
    g_sink = target[std::size_t(r) % target.size()];
    copies.push_back(2 * Seconds(t0, Clock::now()));
  }
  rec.End();
  RecorderStats st = rec.Stats();
  // Medians: the machine may be busy with other work, which the mean would take in.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  double append = median(appends), baseline = median(copies);
  std::printf("Append %4dx%-4d  median %8.1f us per picture (worst %8.1f us), memcpy x2 %8.1f us: %.2f of the"
              " baseline [%llu dropped, %llu superseded of %d]\n",
              w, h, append * 1e6, *std::max_element(appends.begin(), appends.end()) * 1e6, baseline * 1e6,
              append / baseline, (unsigned long long)st.dropped, (unsigned long long)st.superseded, rounds);
}

void WriterRate(const char* name, std::unique_ptr<PictureEncoder> encoder, int w, int h, int poolThreads = 0) {
  std::vector<std::vector<std::uint16_t>> frames;
  for (int i = 0; i < 8; ++i) frames.push_back(Screen(w, h, i));
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  std::string path = std::string(folder) + "tamso_bench.avi";
  std::unique_ptr<AviSink> sink;
  if (poolThreads > 0) {
    sink = AviSink::CreatePooled(
        CreateByteFile(path), [] { return std::unique_ptr<PictureEncoder>(new WicJpegEncoder()); }, poolThreads, w, h);
  } else {
    sink = AviSink::Create(CreateByteFile(path), std::move(encoder), w, h);
  }
  if (!sink) {
    std::printf("Writer %-6s %4dx%-4d  unavailable\n", name, w, h);
    return;
  }
  // Warm-up: the encoders' first calls set themselves up.
  for (int i = 0; i < std::max(1, poolThreads); ++i) sink->WritePicture(frames[0].data());
  sink->Flush();
  // Two seconds, or 1.5 GiB of pictures, whichever comes first.
  const int most = int(std::max<std::size_t>(10, (std::size_t(3) << 29) / (frames[0].size() * 2)));
  int n = 0;
  auto t0 = Clock::now();
  double elapsed = 0;
  while ((elapsed < 2.0 && n < most) || n < 10) {
    sink->WritePicture(frames[std::size_t(n) % frames.size()].data());
    ++n;
    elapsed = Seconds(t0, Clock::now());
  }
  bool good = sink->Finish();  // the pool's last pictures are written before the clock stops
  elapsed = Seconds(t0, Clock::now());
  sink.reset();
  RemoveFileNamed(path);
  double fps = n / elapsed;
  double memcpyFps = 1.0 / MemcpySeconds(frames, 1, 200);
  std::printf("Writer %-10s %4dx%-4d  %8.1f pictures/s, memcpy %9.1f pictures/s: %.4f of the baseline (%s 30 slots/s)%s\n",
              name, w, h, fps, memcpyFps, fps / memcpyFps, fps >= 30 ? "keeps up with" : "below",
              good ? "" : " WRITE FAILED");
}

}  // namespace

// The bench's pictures as ffmpeg reads raw video: top row first.
void DumpFrames(const std::string& folder, int w, int h) {
  std::string path = folder + "\\frames_" + std::to_string(w) + "x" + std::to_string(h) + ".rgb565";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  for (int i = 0; i < 8; ++i) {
    std::vector<std::uint16_t> p = Screen(w, h, i);
    for (int y = h - 1; y >= 0; --y) std::fwrite(p.data() + std::size_t(y) * std::size_t(w), 2, std::size_t(w), f);
  }
  std::fclose(f);
}

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  kestrin::win::ComStartup com(COINIT_MULTITHREADED);
  const int sizes[2][2] = {{480, 640}, {1080, 1920}};
  if (argc > 1)
    for (auto& s : sizes) DumpFrames(argv[1], s[0], s[1]);
  for (auto& s : sizes) AppendCost(s[0], s[1]);
  const int threads = EncoderPool::ThreadsForThisMachine();
  char pooled[32];
  std::snprintf(pooled, sizeof(pooled), "MJPEG x%d", threads);
  for (auto& s : sizes) {
    WriterRate("RGB565", std::make_unique<Rgb565Encoder>(), s[0], s[1]);
    WriterRate("MJPEG", std::make_unique<WicJpegEncoder>(), s[0], s[1]);
    WriterRate(pooled, nullptr, s[0], s[1], threads);
  }
  return 0;
}
