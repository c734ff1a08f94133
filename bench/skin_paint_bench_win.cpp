// The skinned frame's platform work, measured under the platform's own GDI (Wine here): the
// window region of each shipped skin (scan, one region per piece of 2000 rectangles, union) and
// one paint of the skinned client area at 100 % and 300 % (through the back buffer with the
// stretched picture kept, as a hover change paints; the same after a size change, which
// stretches the picture anew; and straight onto the target, the path without a back buffer),
// each against a memcpy of the same pixels measured in this run. A console program:
//
//   kestrin_skin_bench.exe SKINS_FOLDER      (the build's app/skins)
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/frame_skin_win.h"
#include "platform/wide_text.h"
#include "skin/skin_region.h"

namespace {

using Clock = std::chrono::steady_clock;

// The fastest of a few rounds, each long enough to be timed: nanoseconds per call.
double Time(const std::function<void()>& f) {
  double best = 1e300;
  for (int round = 0; round < 5; ++round) {
    int n = 0;
    const auto start = Clock::now();
    auto now = start;
    do {
      f();
      ++n;
      now = Clock::now();
    } while (now - start < std::chrono::milliseconds(100));
    best = std::min(best, std::chrono::duration<double, std::nano>(now - start).count() / n);
  }
  return best;
}

double Memcpy(std::size_t bytes) {
  std::vector<std::uint8_t> a(bytes, 1), b(bytes, 2);
  return Time([&] {
    std::memcpy(b.data(), a.data(), bytes);
    volatile std::uint8_t sink = b[bytes / 2];
    (void)sink;
  });
}

void Row(const std::string& what, double ns, const std::string& base, double baseNs) {
  std::printf("%-34s %12.0f ns   %-26s %10.0f ns   ratio %7.2f\n", what.c_str(), ns, base.c_str(), baseNs,
              ns / baseNs);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace kestrin;
  if (argc < 2) {
    std::fprintf(stderr, "usage: kestrin_skin_bench SKINS_FOLDER\n");
    return 2;
  }
  const std::wstring folder = argv[1];
  win::WindowDc screenDc(nullptr);
  const HDC screen = screenDc.get();
  int status = 0;
  for (const wchar_t* name : {L"pocketpc", L"smartphone"}) {
    const std::wstring path = folder + L"\\" + name + L"\\" + name + L".xml";
    FrameSkin skin;
    if (!skin.Load(plat::Utf16String(path))) {
      std::fwprintf(stderr, L"cannot load %ls\n", path.c_str());
      status = 1;
      continue;
    }
    const std::string n(name, name + wcslen(name));
    const int w = skin.model.Width(), h = skin.model.Height();
    const double copy = Memcpy(std::size_t(w) * h * 4);
    Row("region/" + n, Time([&] {
          OwnedRegion r = WindowRegionFromBitmap(skin.model.Background(), skin.model.ClipColor());
          if (!r) std::abort();
        }),
        "memcpy of the pixels", copy);

    for (int zoom : {100, 300}) {
      const skin::SkinPaintPlan plan = skin::PlanSkinPaint(skin.model, zoom, {}, &skin.model.Buttons()[4]);
      const int cw = plan.picture.right, ch = plan.picture.bottom;
      // The window's stand-in: a screen-compatible surface of the client area.
      OwnedBitmap target(CreateCompatibleBitmap(screen, cw, ch));
      MemoryDc dc(screen, target.get());
      const RECT client{0, 0, cw, ch};
      const SkinPaintSource source = skin.Source(RGB(0, 160, 0), zoom);
      const double frameCopy = Memcpy(std::size_t(cw) * ch * 4);
      Row("paint/" + n + "/" + std::to_string(zoom), Time([&] { PaintSkin(dc.Dc(), client, source, plan, &skin.backBuffer); }),
          "memcpy of the frame", frameCopy);
      Row("paint_after_resize/" + n + "/" + std::to_string(zoom), Time([&] {
            skin.backBuffer.ForgetPicture();  // as after a hover-free repaint of a new picture
            PaintSkin(dc.Dc(), client, source, plan, &skin.backBuffer);
          }),
          "memcpy of the frame", frameCopy);
      Row("paint_direct/" + n + "/" + std::to_string(zoom),
          Time([&] { PaintSkin(dc.Dc(), client, source, plan, nullptr); }), "memcpy of the frame", frameCopy);
    }
  }
  return status;
}
