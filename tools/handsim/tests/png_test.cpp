#include "tools/handsim/png_writer.h"

#include "png_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace kestrin::handsim {
namespace {

using test::ReadStoredPng;

TEST(HandsimPng, ChecksumsMatchKnownValues) {
  const std::string check = "123456789";
  EXPECT_EQ(Crc32(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0xCBF43926u);
  const std::string wiki = "Wikipedia";
  EXPECT_EQ(Adler32(reinterpret_cast<const std::uint8_t*>(wiki.data()), wiki.size()), 0x11E60398u);
  // Adler-32 over more than one 5552-byte stretch of 0xFF (where a lazy modulo overflows).
  std::vector<std::uint8_t> ff(100000, 0xFF);
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t x : ff) {
    a = (a + x) % 65521;
    b = (b + a) % 65521;
  }
  EXPECT_EQ(Adler32(ff.data(), ff.size()), b << 16 | a);
}

TEST(HandsimPng, ImageReadsBackTopRowFirstWithExactColours) {
  // 300x250 needs several stored blocks (each at most 65535 bytes).
  const int w = 300, h = 250;
  std::vector<std::uint16_t> img(std::size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img[std::size_t(y) * w + x] = std::uint16_t(x * 211 + y * 7919);
  auto png = EncodePng(img.data(), w, h);
  auto d = ReadStoredPng(png);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->width, std::uint32_t(w));
  ASSERT_EQ(d->height, std::uint32_t(h));
  for (int y = 0; y < h; y += 7)
    for (int x = 0; x < w; x += 3) {
      std::uint16_t p = img[std::size_t(h - 1 - y) * w + x];  // the image is stored bottom row first
      const std::uint8_t* rgb = &d->rgb[(std::size_t(y) * w + x) * 3];
      ASSERT_EQ((rgb[0] >> 3) << 11 | (rgb[1] >> 2) << 5 | rgb[2] >> 3, p) << x << "," << y;
    }
  std::uint16_t white = 0xFFFF;
  auto one = ReadStoredPng(EncodePng(&white, 1, 1));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->rgb, (std::vector<std::uint8_t>{255, 255, 255}));
}

}  // namespace
}  // namespace kestrin::handsim
