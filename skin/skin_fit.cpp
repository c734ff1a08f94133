#include "skin/skin_fit.h"

#include <algorithm>
#include <vector>

#include "skin/skin_hit.h"

namespace kestrin::skin {

namespace {

constexpr ShippedSkin kShipped[] = {
    {false, 240, 320, u"skins\\pocketpc\\pocketpc.xml"},
    {false, 320, 240, u"skins\\pocketpc_320x240\\pocketpc_320x240.xml"},
    {false, 480, 640, u"skins\\pocketpc_480x640\\pocketpc_480x640.xml"},
    {false, 640, 480, u"skins\\pocketpc_640x480\\pocketpc_640x480.xml"},
    {false, 480, 800, u"skins\\pocketpc_480x800\\pocketpc_480x800.xml"},
    {false, 800, 480, u"skins\\pocketpc_800x480\\pocketpc_800x480.xml"},
    {false, 240, 240, u"skins\\pocketpc_240x240\\pocketpc_240x240.xml"},
    {true, 176, 220, u"skins\\smartphone\\smartphone.xml"},
    {true, 240, 320, u"skins\\smartphone_240x320\\smartphone_240x320.xml"},
    {true, 320, 240, u"skins\\smartphone_320x240\\smartphone_320x240.xml"},
};

int Orientation(int w, int h) { return w > h ? 1 : w < h ? -1 : 0; }

}  // namespace

std::span<const ShippedSkin> ShippedSkins() { return kShipped; }

const ShippedSkin& ChooseShippedSkin(bool smartphone, int width, int height) {
  if (width <= 0 || height <= 0) {
    width = smartphone ? 176 : 240;
    height = smartphone ? 220 : 320;
  }
  const ShippedSkin* best = nullptr;
  double bestScale = 0;
  for (const ShippedSkin& s : kShipped) {
    if (s.smartphone != smartphone) continue;
    // How large the hole shows the screen: 1 when it fits.
    const double scale = std::min({1.0, double(s.holeWidth) / width, double(s.holeHeight) / height});
    const auto area = [](const ShippedSkin& k) { return std::int64_t(k.holeWidth) * k.holeHeight; };
    const auto sameWay = [&](const ShippedSkin& k) {
      return Orientation(k.holeWidth, k.holeHeight) == Orientation(width, height);
    };
    bool better = best == nullptr || scale > bestScale + 1e-9;
    if (!better && best != nullptr && scale > bestScale - 1e-9) {
      better = area(s) < area(*best) || (area(s) == area(*best) && sameWay(s) && !sameWay(*best));
    }
    if (better) {
      best = &s;
      bestScale = scale;
    }
  }
  return *best;
}

SkinRect FitScreen(int width, int height, int zoom, int boxWidth, int boxHeight) {
  if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0) return {};
  int w = MulDiv(width, zoom, 100), h = MulDiv(height, zoom, 100);
  if (w > boxWidth || h > boxHeight) {
    // The side that limits takes the hole's length; the other follows, rounded.
    if (std::int64_t(boxWidth) * height <= std::int64_t(boxHeight) * width) {
      w = boxWidth;
      h = std::max(1, MulDiv(height, boxWidth, width));
    } else {
      h = boxHeight;
      w = std::max(1, MulDiv(width, boxHeight, height));
    }
  }
  const int left = (boxWidth - w) / 2, top = (boxHeight - h) / 2;
  return SkinRect{left, top, left + w, top + h};
}

bool TurnedAgainstHole(int width, int height, const SkinRect& hole) {
  const int a = Orientation(width, height);
  const int b = Orientation(hole.right - hole.left, hole.bottom - hole.top);
  return a != 0 && b != 0 && a != b;
}

std::unique_ptr<PixelImage> ScalePicture(const SkinImage& picture, int zoom) {
  const int w = picture.Width(), h = picture.Height();
  const int sw = MulDiv(w, zoom, 100), sh = MulDiv(h, zoom, 100);
  std::vector<std::uint32_t> source;
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0 || !picture.CopyPixels(&source) ||
      source.size() != std::size_t(w) * std::size_t(h))
    return nullptr;
  if (sw == w && sh == h) return std::make_unique<PixelImage>(w, h, std::move(source));
  std::vector<int> column(static_cast<std::size_t>(sw));
  for (int x = 0; x < sw; ++x) column[std::size_t(x)] = int((std::int64_t(2 * x + 1) * w) / (std::int64_t(2) * sw));
  std::vector<std::uint32_t> out(std::size_t(sw) * std::size_t(sh));
  for (int y = 0; y < sh; ++y) {
    const int sy = int((std::int64_t(2 * y + 1) * h) / (std::int64_t(2) * sh));
    const std::uint32_t* from = source.data() + std::size_t(sy) * std::size_t(w);
    std::uint32_t* to = out.data() + std::size_t(y) * std::size_t(sw);
    for (int x = 0; x < sw; ++x) to[x] = from[column[std::size_t(x)]];
  }
  return std::make_unique<PixelImage>(sw, sh, std::move(out));
}

}  // namespace kestrin::skin
