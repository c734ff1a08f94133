// The image module's GIF palette.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "modules/gravo/palette.h"

namespace kestrin::gravo {
namespace {

std::uint32_t Expand565(std::uint16_t p) {
  std::uint32_t r = p >> 11, g = (p >> 5) & 0x3F, b = p & 0x1F;
  return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

int ChannelError(std::uint32_t a, std::uint32_t b) {
  int worst = 0;
  for (int s = 0; s <= 16; s += 8) worst = std::max(worst, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
  return worst;
}

TEST(GifPalette, FewColoursAreKeptExactly) {
  // A screen of 200 distinct 5-6-5 colours, as a handset's user interface has.
  std::vector<std::uint32_t> pixels;
  for (int i = 0; i < 240 * 320; ++i) pixels.push_back(Expand565(std::uint16_t((i % 200) * 331)) | 0xAB000000u);
  IndexedImage out = Quantize(pixels.data(), pixels.size());
  EXPECT_EQ(out.palette.size(), 200u);
  ASSERT_EQ(out.indices.size(), pixels.size());
  for (std::size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(out.palette[out.indices[i]], pixels[i] & 0xFFFFFF) << i;
}

TEST(GifPalette, ManyColoursAdaptToThePicture) {
  // A smooth gradient of every green and red level plus a few flat areas: far more than 256
  // colours, which a fixed palette of 6 levels per channel would render with errors up to 25.
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) pixels.push_back(Expand565(std::uint16_t(((x >> 3) << 11) | ((y >> 2) << 5) | 4)));
  for (int i = 0; i < 20000; ++i) pixels.push_back(0xFFFFFF);
  IndexedImage out = Quantize(pixels.data(), pixels.size());
  ASSERT_EQ(out.palette.size(), 256u);
  std::set<std::uint32_t> distinct(out.palette.begin(), out.palette.end());
  EXPECT_EQ(distinct.size(), 256u);
  int worst = 0;
  double sum = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    int e = ChannelError(out.palette[out.indices[i]], pixels[i]);
    worst = std::max(worst, e);
    sum += e;
  }
  EXPECT_LE(worst, 16);
  EXPECT_LT(sum / double(pixels.size()), 6.0);
  EXPECT_EQ(out.palette[out.indices.back()], 0xFFFFFFu);  // a large flat area keeps its exact colour
}

}  // namespace
}  // namespace kestrin::gravo
