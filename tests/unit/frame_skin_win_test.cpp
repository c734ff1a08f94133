// The skin's platform side: the window region made from its pieces, and the paint's pixels
// (clip colour, back colour, hover part, shift), through the back buffer and straight, read back
// from a memory DC.
#include "app/frame_skin_win.h"

#include <gtest/gtest.h>

#include <vector>

#include "skin/skin_region.h"

namespace kestrin {
namespace {

constexpr std::uint32_t kClipRgb = 0xFF00FF;  // 0x00RRGGBB
constexpr std::uint32_t kClip = 0xFF00FF;     // the same as a COLORREF

// Every pixel of a w × h picture inside the region exactly when it is not clip-coloured.
void ExpectRegionIsPicture(HRGN region, int w, int h, const std::vector<std::uint32_t>& pixels) {
  int wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool inside = PtInRegion(region, x, y) != 0;
      if (inside == (pixels[std::size_t(y) * w + x] == kClipRgb) && ++wrong < 4)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") " << (inside ? "inside" : "outside");
    }
  EXPECT_EQ(0, wrong);
}

TEST(FrameSkinRegion, MadeOfThePicturesNonClipPixelsAcrossPieces) {
  struct Case {
    const char* name;
    int w, h;
    std::vector<std::uint32_t> pixels;
  };
  std::vector<Case> cases;
  cases.push_back({"top-left clip", 2, 2, {kClipRgb, 1, 2, 3}});
  cases.push_back({"no clip", 3, 3, std::vector<std::uint32_t>(9, 0x123456)});
  // 2250 one-pixel runs in the first row: more than one region-creation call.
  Case many{"alternating row", 4501, 2, std::vector<std::uint32_t>(4501 * 2, 0x00AA00)};
  for (int x = 0; x < 4501; x += 2) many.pixels[x] = kClipRgb;
  cases.push_back(many);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PixelImage image(c.w, c.h, c.pixels);
    if (std::string(c.name) == "alternating row") {
      ASSERT_GT(RegionFromBitmap(&image, kClip).size(), 1u);
    }
    OwnedRegion region = WindowRegionFromBitmap(&image, kClip);
    ASSERT_TRUE(region);
    ExpectRegionIsPicture(region.get(), c.w, c.h, c.pixels);
    RECT box;
    GetRgnBox(region.get(), &box);
    EXPECT_LE(box.right, c.w);
    EXPECT_LE(box.bottom, c.h);
  }
  EXPECT_FALSE(WindowRegionFromBitmap(nullptr, kClip));
}

// A 32-bit top-down target of w × h, selected into a memory DC, and its pixels.
class Target {
 public:
  Target(int w, int h) : w_(w), h_(h), bitmap_(MakeSkinBitmap(PixelImage(w, h, std::vector<std::uint32_t>(w * h, 0x777777)))),
                         dc_(nullptr, bitmap_.get()) {
    BITMAP bm{};
    GetObjectW(bitmap_.get(), sizeof(bm), &bm);
    bits_ = static_cast<const std::uint32_t*>(bm.bmBits);
  }
  HDC Dc() const { return dc_.Dc(); }
  std::uint32_t At(int x, int y) const {
    GdiFlush();
    return bits_[std::size_t(y) * w_ + x] & 0xFFFFFF;
  }
  int w_, h_;

 private:
  OwnedBitmap bitmap_;
  MemoryDc dc_;
  const std::uint32_t* bits_ = nullptr;
};

class FrameSkinPaint : public testing::Test {
 protected:
  // A 4 × 2 picture, clip colour top left; its hover picture in other colours; one button over
  // the right half.
  FrameSkinPaint()
      : background_(MakeSkinBitmap(PixelImage(4, 2, {kClipRgb, 0x000001, 0x000002, 0x000003,  //
                                                     0x000004, 0x000005, 0x000006, 0x000007}))),
        hover_(MakeSkinBitmap(PixelImage(4, 2, {0x100000, 0x110000, 0x120000, 0x130000,  //
                                                0x140000, 0x150000, 0x160000, 0x170000}))) {}

  SkinPaintSource Source(COLORREF back) const {
    SkinPaintSource s;
    s.background = background_.get();
    s.width = 4;
    s.height = 2;
    s.hover = hover_.get();
    s.clipColor = kClip;
    s.backColor = back;
    return s;
  }

  // The plan as skin_paint.h makes it: zoom 200, shifted by (3, 1), the right half hovered.
  static skin::SkinPaintPlan Plan(bool hover) {
    skin::SkinPaintPlan p;
    p.picture = {0, 0, 8, 4};
    p.shift = {3, 1};
    p.drawn = {3, 1, 11, 5};
    p.hover = hover;
    p.hoverSource = {2, 0, 4, 2};
    p.hoverTarget = {4, 0, 8, 4};
    return p;
  }

  // What each target pixel must show.
  static std::uint32_t Expected(int x, int y, bool hover, std::uint32_t backRgb) {
    const int px = x - 3, py = y - 1;
    if (px < 0 || py < 0 || px >= 8 || py >= 4) return backRgb;
    const int sx = px / 2, sy = py / 2;
    if (hover && sx >= 2) return 0x100000 + 0x10000 * (sy * 4 + sx);
    if (sx == 0 && sy == 0) return backRgb;  // the clip colour shows the back colour
    return std::uint32_t(sy * 4 + sx);
  }

  void ExpectPaint(const Target& t, bool hover, std::uint32_t backRgb) {
    int wrong = 0;
    for (int y = 0; y < t.h_; ++y)
      for (int x = 0; x < t.w_; ++x)
        if (t.At(x, y) != Expected(x, y, hover, backRgb) && ++wrong < 4)
          ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << t.At(x, y) << " not "
                        << Expected(x, y, hover, backRgb);
    EXPECT_EQ(0, wrong);
  }

  OwnedBitmap background_, hover_;
};

TEST_F(FrameSkinPaint, BackBufferAndDirectPaintGiveTheSamePixels) {
  const RECT client{0, 0, 14, 7};
  for (bool hover : {false, true}) {
    SCOPED_TRACE(hover ? "hovered" : "not hovered");
    Target buffered(14, 7), direct(14, 7);
    SkinBackBuffer buffer;
    PaintSkin(buffered.Dc(), client, Source(RGB(0, 0xA0, 0)), Plan(hover), &buffer);
    ExpectPaint(buffered, hover, 0x00A000);
    PaintSkin(direct.Dc(), client, Source(RGB(0, 0xA0, 0)), Plan(hover), nullptr);
    ExpectPaint(direct, hover, 0x00A000);
  }
}

// The stretched picture is kept between paints, but never past a change of what it shows.
TEST_F(FrameSkinPaint, KeptPictureFollowsHoverAndBackColour) {
  const RECT client{0, 0, 14, 7};
  Target t(14, 7);
  SkinBackBuffer buffer;
  PaintSkin(t.Dc(), client, Source(RGB(0, 0xA0, 0)), Plan(true), &buffer);
  PaintSkin(t.Dc(), client, Source(RGB(0, 0xA0, 0)), Plan(false), &buffer);
  ExpectPaint(t, false, 0x00A000);  // the hover part is gone again
  PaintSkin(t.Dc(), client, Source(RGB(0x30, 0x20, 0x10)), Plan(false), &buffer);
  ExpectPaint(t, false, 0x302010);  // the clip pixels take the new back colour
}

}  // namespace
}  // namespace kestrin
