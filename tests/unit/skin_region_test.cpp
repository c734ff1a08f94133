#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "skin/skin_region.h"

namespace kestrin {
namespace {

constexpr std::uint32_t kMagentaRef = 0xFF00FF;  // COLORREF and 0x00RRGGBB alike
constexpr std::uint32_t kBody = 0x336699;

std::vector<RegionRect> AllRects(const std::vector<RegionData>& pieces) {
  std::vector<RegionRect> all;
  for (const RegionData& p : pieces) all.insert(all.end(), p.rects.begin(), p.rects.end());
  return all;
}

TEST(SkinRegion, TwoByTwoWithClippedCorner) {
  const std::uint32_t px[] = {kMagentaRef, kBody, kBody, kBody};
  auto pieces = RegionFromPixels(2, 2, px, kMagentaRef);
  ASSERT_EQ(1u, pieces.size());
  EXPECT_EQ((std::vector<RegionRect>{{1, 0, 2, 1}, {0, 1, 2, 2}}), pieces[0].rects);
  EXPECT_EQ((RegionRect{0, 0, 2, 2}), pieces[0].bound);
  EXPECT_EQ(32u, pieces[0].size);
  EXPECT_EQ(1u, pieces[0].type);
  EXPECT_EQ(0u, pieces[0].regionSize);
}

TEST(SkinRegion, RowsAreNeverMerged) {
  std::vector<std::uint32_t> px(5 * 3, kBody);
  px[5 * 1 + 2] = kMagentaRef;  // middle of the second row
  auto rects = AllRects(RegionFromPixels(5, 3, px.data(), kMagentaRef));
  EXPECT_EQ((std::vector<RegionRect>{{0, 0, 5, 1}, {0, 1, 2, 2}, {3, 1, 5, 2}, {0, 2, 5, 3}}), rects);
}

TEST(SkinRegion, ClipColourIsAColorrefMatchedOnRedGreenAndBlue) {
  // COLORREF 0x0000FF is red; the pixel 0xFF0000 is red too. The pixels' top byte is ignored.
  const std::uint32_t px[] = {0xFF0000, 0xFF0000FF, 0xAAFF0000, 0xFF0001};
  auto rects = AllRects(RegionFromPixels(4, 1, px, 0x0000FF));
  EXPECT_EQ((std::vector<RegionRect>{{1, 0, 2, 1}, {3, 0, 4, 1}}), rects);
  EXPECT_TRUE(IsClipPixel(0x123456, 0x563412));
  EXPECT_FALSE(IsClipPixel(0x123456, 0x123456));
}

TEST(SkinRegion, AlternatingPixelsAreCutIntoPiecesOf2000) {
  struct Row {
    int width;
    std::vector<std::size_t> pieceSizes;
  };
  // Width w alternates body, clip, body, ...: (w + 1) / 2 one-pixel rectangles.
  const Row rows[] = {
      {3999, {2000, 0}},  // exactly 2000 closes a piece; the end adds an empty one
      {4001, {2000, 1}},
      {9001, {2000, 2000, 501}},
      {1, {1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.width);
    std::vector<std::uint32_t> px(static_cast<std::size_t>(row.width));
    for (int x = 0; x < row.width; ++x) px[x] = (x % 2 == 0) ? kBody : kMagentaRef;
    auto pieces = RegionFromPixels(row.width, 1, px.data(), kMagentaRef);
    std::vector<std::size_t> sizes;
    for (const auto& p : pieces) sizes.push_back(p.rects.size());
    EXPECT_EQ(row.pieceSizes, sizes);
    std::set<int> covered;
    for (const RegionRect& r : AllRects(pieces)) {
      EXPECT_EQ(r.left + 1, r.right);
      EXPECT_EQ(0, r.top);
      EXPECT_EQ(1, r.bottom);
      covered.insert(r.left);
    }
    ASSERT_EQ(static_cast<std::size_t>((row.width + 1) / 2), covered.size());
    for (int x : covered) EXPECT_EQ(0, x % 2);
    // Each piece's bound covers its own rectangles only; an empty piece keeps the reset box.
    for (const auto& p : pieces) {
      if (p.rects.empty()) {
        EXPECT_EQ((RegionRect{2147483647, 2147483647, 0, 0}), p.bound);
      } else {
        EXPECT_EQ(p.rects.front().left, p.bound.left);
        EXPECT_EQ(p.rects.back().right, p.bound.right);
      }
    }
  }
}

TEST(SkinRegion, NoClipPixelsGiveOneRectanglePerRow) {
  std::vector<std::uint32_t> px(7 * 4, kBody);
  auto rects = AllRects(RegionFromPixels(7, 4, px.data(), kMagentaRef));
  ASSERT_EQ(4u, rects.size());
  for (int y = 0; y < 4; ++y) EXPECT_EQ((RegionRect{0, y, 7, y + 1}), rects[y]);
}

TEST(SkinRegion, AllClipGivesOneEmptyPiece) {
  std::vector<std::uint32_t> px(6, kMagentaRef);
  auto pieces = RegionFromPixels(3, 2, px.data(), kMagentaRef);
  ASSERT_EQ(1u, pieces.size());
  EXPECT_TRUE(pieces[0].rects.empty());
}

TEST(SkinRegion, BytesFollowTheRegionDataLayout) {
  const std::uint32_t px[] = {kMagentaRef, kBody, kBody, kBody};
  auto pieces = RegionFromPixels(2, 2, px, kMagentaRef);
  std::vector<std::uint8_t> b = pieces.at(0).Bytes();
  ASSERT_EQ(32u + 2 * 16, b.size());
  auto at = [&](std::size_t i) {
    return static_cast<std::int32_t>(b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) |
                                     (static_cast<std::uint32_t>(b[i + 3]) << 24));
  };
  EXPECT_EQ(32, at(0));   // header size
  EXPECT_EQ(1, at(4));    // rectangles
  EXPECT_EQ(2, at(8));    // count
  EXPECT_EQ(0, at(12));   // region size
  EXPECT_EQ(std::make_tuple(0, 0, 2, 2), std::make_tuple(at(16), at(20), at(24), at(28)));
  EXPECT_EQ(std::make_tuple(1, 0, 2, 1), std::make_tuple(at(32), at(36), at(40), at(44)));
  EXPECT_EQ(std::make_tuple(0, 1, 2, 2), std::make_tuple(at(48), at(52), at(56), at(60)));
}

class NoPixels : public SkinImage {
 public:
  int Width() const override { return 4; }
  int Height() const override { return 4; }
  bool CopyPixels(std::vector<std::uint32_t>*) const override { return false; }
};

TEST(SkinRegion, NoBitmapOrNoPixelsGiveNoRegion) {
  EXPECT_TRUE(RegionFromBitmap(nullptr, kMagentaRef).empty());
  NoPixels none;
  EXPECT_TRUE(RegionFromBitmap(&none, kMagentaRef).empty());
  PixelImage wrongSize(4, 4, std::vector<std::uint32_t>(3, kBody));
  EXPECT_TRUE(RegionFromBitmap(&wrongSize, kMagentaRef).empty());
  PixelImage image(2, 2, {kMagentaRef, kBody, kBody, kBody});
  EXPECT_EQ(2u, AllRects(RegionFromBitmap(&image, kMagentaRef)).size());
}

}  // namespace
}  // namespace kestrin
