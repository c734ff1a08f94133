// The window outline of each shipped skin: the region scan over the background's pixels, alone
// and with the copy of the pixels out of the picture (what the frame runs at every cut), against
// a memcpy of the same pixels, all measured in this run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/display_bench_support.h"
#include "platform/files.h"
#include "skin/skin.h"
#include "skin/skin_region.h"

namespace kestrin {
namespace {

// The skins as the program ships them, found from this file's place in the tree.
std::u16string SkinPath(const std::string& name) {
  std::string here = __FILE__;
  const std::string root = here.substr(0, here.rfind("/bench/"));
  return plat::FromUtf8(root + "/res/skins/" + name + "/" + name + ".xml");
}

void BM_Scan(benchmark::State& state, const Skin* skin) {
  std::vector<std::uint32_t> pixels;
  skin->Background()->CopyPixels(&pixels);
  std::size_t rects = 0;
  for (auto _ : state) {
    auto pieces = RegionFromPixels(skin->Width(), skin->Height(), pixels.data(), skin->ClipColor());
    rects = 0;
    for (const auto& p : pieces) rects += p.rects.size();
    benchmark::DoNotOptimize(pieces.data());
  }
  state.counters["rects"] = double(rects);
}

void BM_FromBitmap(benchmark::State& state, const Skin* skin) {
  for (auto _ : state) {
    auto pieces = RegionFromBitmap(skin->Background(), skin->ClipColor());
    benchmark::DoNotOptimize(pieces.data());
  }
}

}  // namespace
}  // namespace kestrin

int main(int argc, char** argv) {
  using namespace kestrin;
  static Skin skins[2];
  const char* names[2] = {"pocketpc", "smartphone"};
  for (int i = 0; i < 2; ++i) {
    if (skins[i].Load(SkinPath(names[i])) != Skin::kOk) {
      std::fprintf(stderr, "cannot load the %s skin\n", names[i]);
      return 1;
    }
    const std::string n = names[i];
    const std::size_t bytes = std::size_t(skins[i].Width()) * skins[i].Height() * 4;
    const std::string copy = "memcpy_pixels/" + n, scan = "region_scan/" + n, full = "region_from_bitmap/" + n;
    benchmark::RegisterBenchmark(copy.c_str(), [bytes](benchmark::State& s) { bench::MemcpyBaseline(s, bytes); });
    benchmark::RegisterBenchmark(scan.c_str(), BM_Scan, &skins[i]);
    benchmark::RegisterBenchmark(full.c_str(), BM_FromBitmap, &skins[i]);
    const double pixels = double(skins[i].Width()) * skins[i].Height();
    bench::Comparisons().push_back({scan, copy, 0, pixels});
    bench::Comparisons().push_back({full, copy, 0, pixels});
  }
  return bench::RunWithRatios(argc, argv);
}
