// The filtered reduction (Draw below 100 % with the filter on) at 50 %, 70 % and 33 %, on every
// scaler path, against memcpy of the source image and against libswscale's bilinear scaler on
// the same picture as RGB24, all measured in this run. Also counts what a paint allocates after
// the first, and what a paint that brings one changed square up to date costs against the whole
// reduction.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/display_bench_support.h"
#include "display/display_buffer.h"
#include "display/draw.h"

#ifdef KESTRIN_HAVE_SWSCALE
extern "C" {
#include <libswscale/swscale.h>
}
#endif

namespace kestrin {
namespace {

struct Size {
  int w, h;
};
constexpr Size kSizes[] = {{240, 320}, {480, 640}, {800, 480}, {1080, 1920}, {1440, 3040}};
constexpr int kZooms[] = {50, 70, 33};

std::string Label(Size s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

// A handset-like picture: gradients, flat bars and some noise.
std::vector<std::uint16_t> Picture(Size s) {
  std::mt19937 rng(s.w * 31 + s.h);
  std::vector<std::uint16_t> img(std::size_t(s.w) * s.h);
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      std::uint16_t v = PackRgb565(std::uint32_t(x * 255 / s.w), std::uint32_t(y * 255 / s.h), 128);
      if ((y / 24) % 5 == 0) v = 0xFFFF;
      if (rng() % 4 == 0) v = std::uint16_t(rng());
      img[std::size_t(y) * s.w + x] = v;
    }
  return img;
}

// A surface that takes the finished image and does nothing with it.
class NullSurface final : public DrawSurface {
 public:
  void StretchImage(const SurfaceImage&, const PixelRect&) override {}
  void BlitImage(const SurfaceImage& image, std::int32_t, std::int32_t) override {
    benchmark::DoNotOptimize(image.bits[0]);
  }
};

// Loads a picture into an open buffer through the real update path (key image, then a delta for
// what the first payload cannot carry).
void Load(DisplayBuffer& d, const std::vector<std::uint16_t>& img) {
  const std::size_t units = img.size(), half = units / 2;
  auto literals = [](std::vector<std::uint8_t>& out, const std::uint16_t* u, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 127) {
      const std::size_t k = std::min<std::size_t>(127, n - i);
      out.push_back(std::uint8_t(k));
      for (std::size_t j = 0; j < k; ++j) out.push_back(std::uint8_t(u[i + j])), out.push_back(std::uint8_t(u[i + j] >> 8));
    }
  };
  std::vector<std::uint8_t> key, delta;
  literals(key, img.data(), half);
  std::memcpy(d.receiveBuffer(), key.data(), key.size());
  d.ApplyUpdate(0, std::uint32_t(key.size()));
  for (std::size_t i = 0; i < half; i += 129) {
    const std::size_t n = std::min<std::size_t>(129, half - i);
    if (n >= 2)
      delta.insert(delta.end(), {std::uint8_t(0x80 | (n - 2)), 0, 0});
    else
      delta.insert(delta.end(), {1, 0, 0});
  }
  literals(delta, img.data() + half, units - half);
  std::memcpy(d.receiveBuffer(), delta.data(), delta.size());
  d.ApplyUpdate(1, std::uint32_t(delta.size()));
}

void BM_MemcpySource(benchmark::State& state, Size s) { bench::MemcpyBaseline(state, std::size_t(s.w) * s.h * 2); }

void BM_Reduce(benchmark::State& state, Size s, int zoom, ScalerPath path) {
  DisplayBuffer d;
  if (!d.Open(s.w, s.h, 16)) {
    state.SkipWithError("open failed");
    return;
  }
  Load(d, Picture(s));
  NullSurface surface;
  const PixelRect dest{0, 0, s.w * zoom / 100, s.h * zoom / 100};
  const PixelRect src{0, 0, s.w, s.h};
  DisplayBuffer::ReadLock lock(d);
  if (Draw(d, surface, dest, src, true, path) != DrawResult::Filtered) {
    state.SkipWithError("not the filtered path");
    return;
  }
  // The first paint above built the lists and work areas; later paints are counted on their own,
  // outside the timed loop (the benchmark library allocates for itself as the loop starts).
  const std::uint64_t before = bench::g_allocations.load();
  for (int i = 0; i < 16; ++i) Draw(d, surface, dest, src, true, path);
  const std::uint64_t allocations = bench::g_allocations.load() - before;
  for (auto _ : state) Draw(d, surface, dest, src, true, path);
  state.counters["allocs_per_paint"] = double(allocations) / 16;
}

// A view's paint after an update that changed one square of a fifth of the screen's width (what
// handsim --animate changes every frame): the reduction computes again what the square reaches
// and copies that part, against the whole reduction of the same picture (BM_Reduce, best path).
void BM_ReducePart(benchmark::State& state, Size s, int zoom) {
  DisplayBuffer d;
  if (!d.Open(s.w, s.h, 16)) {
    state.SkipWithError("open failed");
    return;
  }
  Load(d, Picture(s));
  NullSurface surface;
  const PixelRect dest{0, 0, s.w * zoom / 100, s.h * zoom / 100};
  const PixelRect src{0, 0, s.w, s.h};
  const int side = std::min(s.w, s.h) / 5;
  DisplayBuffer::ReadLock lock(d);
  DrawUpdate first;
  first.changed.Add(src);
  first.clip = dest;
  if (Draw(d, surface, dest, src, true, first) != DrawResult::Filtered) {
    state.SkipWithError("not the filtered path");
    return;
  }
  DrawUpdate update;
  update.changed.Add(PixelRect{s.w - side - 4, s.h / 2, s.w - 4, s.h / 2 + side});
  update.clip = MapChangedArea(update.changed, dest, s.w, s.h).Bounds();
  for (auto _ : state) Draw(d, surface, dest, src, true, update);
}

#ifdef KESTRIN_HAVE_SWSCALE
void BM_Swscale(benchmark::State& state, Size s, int zoom) {
  const int dw = s.w * zoom / 100, dh = s.h * zoom / 100;
  const auto img = Picture(s);
  std::vector<std::uint8_t> rgb(std::size_t(s.w) * s.h * 3), out(std::size_t(dw) * dh * 3);
  for (std::size_t i = 0; i < img.size(); ++i) {
    rgb[3 * i] = Red8(img[i]);
    rgb[3 * i + 1] = Green8(img[i]);
    rgb[3 * i + 2] = Blue8(img[i]);
  }
  SwsContext* ctx = sws_getContext(s.w, s.h, AV_PIX_FMT_RGB24, dw, dh, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr,
                                   nullptr, nullptr);
  if (!ctx) {
    state.SkipWithError("no swscale context");
    return;
  }
  const std::uint8_t* srcPlanes[1] = {rgb.data()};
  const int srcStride[1] = {s.w * 3};
  std::uint8_t* dstPlanes[1] = {out.data()};
  const int dstStride[1] = {dw * 3};
  for (auto _ : state) {
    sws_scale(ctx, srcPlanes, srcStride, 0, s.h, dstPlanes, dstStride);
    benchmark::DoNotOptimize(out.data());
  }
  sws_freeContext(ctx);
}
#endif

void Register() {
  const ScalerPath best = BestScalerPath();
  std::vector<ScalerPath> paths{ScalerPath::Portable};
  if (best != ScalerPath::Portable) paths.push_back(ScalerPath::Sse2);
  if (best == ScalerPath::Avx2) paths.push_back(ScalerPath::Avx2);
  for (Size s : kSizes) {
    const std::string size = Label(s);
    const std::string copy = "memcpy_source/" + size;
    benchmark::RegisterBenchmark(copy.c_str(), BM_MemcpySource, s);
    for (int zoom : kZooms) {
      const std::string z = std::to_string(zoom);
      const double pixels = double(s.w * zoom / 100) * (s.h * zoom / 100);
      const std::string peer = "swscale_bilinear/" + z + "/" + size;
#ifdef KESTRIN_HAVE_SWSCALE
      benchmark::RegisterBenchmark(peer.c_str(), BM_Swscale, s, zoom);
      bench::Comparisons().push_back({peer, copy, 0, pixels});
#endif
      const std::string part = "reduce_part_square/" + z + "/" + size;
      benchmark::RegisterBenchmark(part.c_str(), BM_ReducePart, s, zoom);
      bench::Comparisons().push_back(
          {part, std::string("reduce_") + ScalerPathName(paths.back()) + "/" + z + "/" + size, 0, pixels});
      for (ScalerPath path : paths) {
        const std::string name = std::string("reduce_") + ScalerPathName(path) + "/" + z + "/" + size;
        benchmark::RegisterBenchmark(name.c_str(), BM_Reduce, s, zoom, path);
        const double simdTarget = zoom == 50 ? 0.15 : zoom == 70 ? 0.3 : 0.5;
        bench::Comparisons().push_back({name, copy, 0, pixels});
        bench::Comparisons().push_back({name, peer, path == ScalerPath::Portable ? 1.0 : simdTarget, pixels});
      }
    }
  }
}

}  // namespace
}  // namespace kestrin

int main(int argc, char** argv) {
  kestrin::Register();
  return kestrin::bench::RunWithRatios(argc, argv);
}
