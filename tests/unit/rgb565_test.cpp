// 16-bit pixels widened to 32 bits as the platform's bitmap calls widen them.
#include "display/rgb565.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kestrin {
namespace {

TEST(WidenRow, EachChannelsTopBitsFillItsLowBits) {
  const struct {
    std::uint16_t p565;
    std::uint32_t want565;
    std::uint16_t p555;
    std::uint32_t want555;
  } cases[] = {
      {0x0000, 0x000000, 0x0000, 0x000000}, {0xFFFF, 0xFFFFFF, 0x7FFF, 0xFFFFFF},
      {0xF800, 0xFF0000, 0x7C00, 0xFF0000}, {0x07E0, 0x00FF00, 0x03E0, 0x00FF00},
      {0x001F, 0x0000FF, 0x001F, 0x0000FF}, {0x0841, 0x080808, 0x0421, 0x080808},
      {0x8410, 0x848284, 0x4210, 0x848484},
  };
  for (const auto& c : cases) {
    std::uint32_t out = 1;
    ExpandRgb565Row(&c.p565, &out, 1);
    EXPECT_EQ(c.want565, out) << std::hex << c.p565;
    ExpandRgb555Row(&c.p555, &out, 1);
    EXPECT_EQ(c.want555, out) << std::hex << c.p555;
  }
  // 555's unused top bit is ignored; 565's green keeps its sixth bit.
  std::uint16_t high = 0x8000;
  std::uint32_t out = 1;
  ExpandRgb555Row(&high, &out, 1);
  EXPECT_EQ(0u, out);
  std::uint16_t green = 0x0020;
  ExpandRgb565Row(&green, &out, 1);
  EXPECT_EQ(0x000400u, out);
}

TEST(WidenRow, EveryPixelKeepsItsOwnBitsOnTop) {
  std::vector<std::uint16_t> all(65536);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = std::uint16_t(i);
  std::vector<std::uint32_t> out(all.size());
  ExpandRgb565Row(all.data(), out.data(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::uint32_t o = out[i];
    ASSERT_EQ(all[i], PackRgb565((o >> 16) & 0xFF, (o >> 8) & 0xFF, o & 0xFF)) << i;
    ASSERT_EQ(0u, o >> 24) << i;
  }
}

}  // namespace
}  // namespace kestrin
