#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "skin/bmp.h"

namespace kestrin {
namespace {

void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A file with a 40-byte info header; `extra` (masks or colour table) follows the header, then
// the pixel rows exactly as given.
std::vector<std::uint8_t> MakeBmp(std::int32_t width, std::int32_t height, int bpp,
                                  std::uint32_t compression, const std::vector<std::uint8_t>& extra,
                                  const std::vector<std::uint8_t>& rows, std::uint32_t colorsUsed = 0) {
  const std::uint32_t off = static_cast<std::uint32_t>(54 + extra.size());
  std::vector<std::uint8_t> b(off + rows.size(), 0);
  b[0] = 'B';
  b[1] = 'M';
  std::copy(extra.begin(), extra.end(), b.begin() + 54);
  std::copy(rows.begin(), rows.end(), b.begin() + off);
  Put32(b, 2, static_cast<std::uint32_t>(b.size()));
  Put32(b, 10, off);
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<std::uint32_t>(width));
  Put32(b, 22, static_cast<std::uint32_t>(height));
  Put16(b, 26, 1);
  Put16(b, 28, static_cast<std::uint32_t>(bpp));
  Put32(b, 30, compression);
  Put32(b, 46, colorsUsed);
  return b;
}

std::vector<std::uint32_t> Read(const std::vector<std::uint8_t>& file, int* w = nullptr, int* h = nullptr) {
  BmpImage image;
  EXPECT_EQ(BmpResult::kOk, ReadBmp(file.data(), file.size(), &image));
  if (w) *w = image.width;
  if (h) *h = image.height;
  return image.pixels;
}

TEST(BmpReader, TwentyFourBitRowsBottomUpAndTopDown) {
  // 2 × 2, rows padded to 8 bytes; blue, green, red byte order.
  const std::vector<std::uint8_t> rows = {
      0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0, 0,   // first row in the file
      0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0, 0};  // second row in the file
  int w = 0, h = 0;
  EXPECT_EQ((std::vector<std::uint32_t>{0x302010, 0x605040, 0x030201, 0x060504}),
            Read(MakeBmp(2, 2, 24, 0, {}, rows), &w, &h));
  EXPECT_EQ(2, w);
  EXPECT_EQ(2, h);
  EXPECT_EQ((std::vector<std::uint32_t>{0x030201, 0x060504, 0x302010, 0x605040}),
            Read(MakeBmp(2, -2, 24, 0, {}, rows), &w, &h));
  EXPECT_EQ(2, h);
}

TEST(BmpReader, PalettedDepths) {
  const std::vector<std::uint8_t> palette = {0xFF, 0, 0, 0,  0, 0xFF, 0, 0,  0, 0, 0xFF, 0};
  // 1 bit, entries blue and green: 10 pixels in one row, 1 0 1 1 0 0 0 0 | 1 0
  EXPECT_EQ((std::vector<std::uint32_t>{0xFF00, 0xFF, 0xFF00, 0xFF00, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF00, 0xFF}),
            Read(MakeBmp(10, 1, 1, 0, {palette.begin(), palette.begin() + 8}, {0xB0, 0x80, 0, 0}, 2)));
  // 4 bits: indexes 2 1 0 and an index past the table, which reads as black.
  EXPECT_EQ((std::vector<std::uint32_t>{0xFF0000, 0xFF00, 0xFF, 0}),
            Read(MakeBmp(4, 1, 4, 0, palette, {0x21, 0x0F, 0, 0}, 3)));
  // 8 bits with a full table left implicit (colorsUsed 0 means 256 entries).
  std::vector<std::uint8_t> full(1024, 0);
  full[4 * 200 + 0] = 0x33;
  full[4 * 200 + 1] = 0x22;
  full[4 * 200 + 2] = 0x11;
  EXPECT_EQ((std::vector<std::uint32_t>{0x112233, 0}), Read(MakeBmp(2, 1, 8, 0, full, {200, 7, 0, 0})));
}

TEST(BmpReader, SixteenAndThirtyTwoBits) {
  // 16-bit without masks is 5-5-5: 0x7C00 red, 0x03E0 green, 0x001F blue.
  EXPECT_EQ((std::vector<std::uint32_t>{0xFF0000, 0x00FF00, 0x0000FF, 0x000000}),
            Read(MakeBmp(4, 1, 16, 0, {}, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0x00, 0x00})));
  // 16-bit 5-6-5 bit fields.
  std::vector<std::uint8_t> masks565 = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
  EXPECT_EQ((std::vector<std::uint32_t>{0xFF0000, 0x00FF00}),
            Read(MakeBmp(2, 1, 16, 3, masks565, {0x00, 0xF8, 0xE0, 0x07})));
  // 32-bit plain (blue, green, red, unused).
  EXPECT_EQ((std::vector<std::uint32_t>{0xABCDEF}), Read(MakeBmp(1, 1, 32, 0, {}, {0xEF, 0xCD, 0xAB, 0x99})));
}

TEST(BmpReader, CoreHeader) {
  std::vector<std::uint8_t> b(14 + 12 + 6 + 4, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 10, 32);
  Put32(b, 14, 12);
  Put16(b, 18, 1);
  Put16(b, 20, 1);
  Put16(b, 22, 1);
  Put16(b, 24, 8);
  b.resize(26 + 256 * 3 + 4, 0);  // the table of 256 three-byte entries
  Put32(b, 10, 26 + 256 * 3);
  b[26 + 5 * 3 + 2] = 0x77;  // entry 5 red
  b[26 + 256 * 3] = 5;
  EXPECT_EQ((std::vector<std::uint32_t>{0x770000}), Read(b));
}

// Run-length compressed pictures: the stream's codes against the pixels they must give. Palette
// entries: 0 black-ish 0x010101 (what unset pixels keep), 1 red, 2 green, 3 blue.
struct RleCase {
  const char* name;
  int bits;
  int width, height;
  std::vector<std::uint8_t> stream;
  std::vector<std::uint32_t> pixels;  // top row first
};

class BmpRunLength : public testing::TestWithParam<RleCase> {};

TEST_P(BmpRunLength, Decodes) {
  const RleCase& c = GetParam();
  std::vector<std::uint8_t> palette = {1, 1, 1, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0};
  const std::vector<std::uint8_t> file =
      MakeBmp(c.width, c.height, c.bits, c.bits == 8 ? 1 : 2, palette, c.stream, 4);
  int w = 0, h = 0;
  EXPECT_EQ(c.pixels, Read(file, &w, &h));
  EXPECT_EQ(c.width, w);
  EXPECT_EQ(c.height, h);
}

constexpr std::uint32_t K = 0x010101, R = 0xFF0000, G = 0x00FF00, B = 0x0000FF;

INSTANTIATE_TEST_SUITE_P(
    Bmp, BmpRunLength,
    testing::Values(
        // Bottom row first: "3 × red, end of row", then the top row.
        RleCase{"Rle8RunsBottomUp", 8, 3, 2, {3, 1, 0, 0, 1, 2, 2, 3, 0, 1}, {G, B, B, R, R, R}},
        RleCase{"Rle8Literal", 8, 3, 1, {0, 3, 3, 2, 1, 0, 0, 1}, {B, G, R}},  // padded to 16 bits
        RleCase{"Rle8JumpLeavesFirstEntry", 8, 3, 2, {0, 2, 1, 1, 1, 3, 0, 1}, {K, B, K, K, K, K}},
        RleCase{"Rle8RunCutAtRightEdge", 8, 2, 2, {5, 1, 1, 2, 0, 1}, {K, K, R, R}},
        RleCase{"Rle8StopsWithoutEndMark", 8, 2, 2, {2, 3}, {K, K, B, B}},
        RleCase{"Rle8JumpPastTopEnds", 8, 1, 1, {0, 2, 0, 5, 1, 1}, {K}},
        // 4 bits: a run alternates the two nibbles; a literal of 3 takes two bytes, padded.
        RleCase{"Rle4RunAlternates", 4, 5, 1, {5, 0x12, 0, 1}, {R, G, R, G, R}},
        RleCase{"Rle4Literal", 4, 3, 1, {0, 3, 0x32, 0x10, 0, 1}, {B, G, R}}),
    [](const testing::TestParamInfo<RleCase>& info) { return std::string(info.param.name); });

struct BadBmp {
  const char* name;
  std::vector<std::uint8_t> file;
  BmpResult result;
};

std::vector<std::uint8_t> Patch32(std::vector<std::uint8_t> b, std::size_t at, std::uint32_t v) {
  Put32(b, at, v);
  return b;
}
std::vector<std::uint8_t> Patch16(std::vector<std::uint8_t> b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v);
  return b;
}

const std::vector<std::uint8_t> kGood = MakeBmp(2, 2, 24, 0, {}, std::vector<std::uint8_t>(16, 0x7F));

// A 124-byte run-length file declaring 2567 x 8194 pixels (the shape a fuzzer found that took
// seconds to expand and scan): two palette entries, then runs of 255 pixels and jumps.
std::vector<std::uint8_t> HugeRunLengthFile() {
  std::vector<std::uint8_t> codes;
  while (codes.size() < 124 - 54 - 8 - 2) {
    codes.insert(codes.end(), {255, 1, 0, 2, 255, 255});
  }
  codes.resize(124 - 54 - 8 - 2);
  codes.insert(codes.end(), {0, 1});
  return MakeBmp(2567, 8194, 8, 1, {0, 0, 0, 0, 255, 255, 255, 0}, codes, 2);
}

TEST(BmpLimits, TheLargestPictureASkinMayDeclareStillReads) {
  // Every pixel of the largest accepted picture written by a handful of run-length codes.
  const std::vector<std::uint8_t> file = MakeBmp(2048, 2048, 8, 1, {0, 0, 0, 0, 255, 255, 255, 0}, {255, 1, 0, 1}, 2);
  BmpImage image;
  ASSERT_EQ(BmpResult::kOk, ReadBmp(file.data(), file.size(), &image));
  EXPECT_EQ(std::int64_t(image.width) * image.height, kBmpMaxPixels);
  EXPECT_EQ(124u, HugeRunLengthFile().size());
}

class BmpRejects : public testing::TestWithParam<BadBmp> {};

TEST_P(BmpRejects, WithoutReading) {
  BmpImage image;
  image.width = 9;
  EXPECT_EQ(GetParam().result, ReadBmp(GetParam().file.data(), GetParam().file.size(), &image));
  EXPECT_EQ(0, image.width);
  EXPECT_TRUE(image.pixels.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Bmp, BmpRejects,
    testing::Values(
        BadBmp{"Empty", {}, BmpResult::kTruncated},
        BadBmp{"HeaderCut", {kGood.begin(), kGood.begin() + 30}, BmpResult::kTruncated},
        BadBmp{"NoSignature", Patch16(kGood, 0, 0x4142), BmpResult::kNotBmp},
        BadBmp{"HeaderSizeUnknown", Patch32(kGood, 14, 20), BmpResult::kBadHeader},
        BadBmp{"HeaderLargerThanFile", Patch32(kGood, 14, 4000), BmpResult::kTruncated},
        BadBmp{"ZeroWidth", Patch32(kGood, 18, 0), BmpResult::kBadSize},
        BadBmp{"NegativeWidth", Patch32(kGood, 18, 0xFFFFFFFE), BmpResult::kBadSize},
        BadBmp{"ZeroHeight", Patch32(kGood, 22, 0), BmpResult::kBadSize},
        BadBmp{"MinimumHeight", Patch32(kGood, 22, 0x80000000u), BmpResult::kBadSize},
        BadBmp{"HugeProduct", Patch32(Patch32(kGood, 18, 0x7FFFFFFF), 22, 0x7FFFFFFF), BmpResult::kTooLarge},
        BadBmp{"ManyPixels", Patch32(Patch32(kGood, 18, 30000), 22, 30000), BmpResult::kTooLarge},
        BadBmp{"HugeRunLengthPicture", HugeRunLengthFile(), BmpResult::kTooLarge},
        BadBmp{"OnePixelPastTheLimit", Patch32(Patch32(kGood, 18, 2049), 22, 2048), BmpResult::kTooLarge},
        BadBmp{"TallerThanAnySkin", Patch32(Patch32(kGood, 18, 1), 22, 8193), BmpResult::kTooLarge},
        BadBmp{"PlanesTwo", Patch16(kGood, 26, 2), BmpResult::kBadHeader},
        BadBmp{"Depth2", Patch16(kGood, 28, 2), BmpResult::kUnsupportedDepth},
        BadBmp{"Depth64", Patch16(kGood, 28, 64), BmpResult::kUnsupportedDepth},
        BadBmp{"RunLength8At24Bits", Patch32(kGood, 30, 1), BmpResult::kUnsupportedCompression},
        BadBmp{"RunLength4At8Bits", MakeBmp(1, 1, 8, 2, std::vector<std::uint8_t>(1024), {0, 1}),
               BmpResult::kUnsupportedCompression},
        BadBmp{"RunLengthTopDown", MakeBmp(1, -1, 8, 1, std::vector<std::uint8_t>(1024), {0, 1}),
               BmpResult::kBadSize},
        BadBmp{"RunLengthLiteralPastEnd", MakeBmp(4, 1, 8, 1, std::vector<std::uint8_t>(1024), {0, 4, 1, 1}),
               BmpResult::kPixelsPastEnd},
        BadBmp{"RunLengthJumpPastEnd", MakeBmp(4, 1, 4, 2, std::vector<std::uint8_t>(64), {0, 2, 1}),
               BmpResult::kPixelsPastEnd},
        BadBmp{"BitfieldsAt24", Patch32(kGood, 30, 3), BmpResult::kUnsupportedCompression},
        BadBmp{"Jpeg", Patch32(kGood, 30, 4), BmpResult::kUnsupportedCompression},
        BadBmp{"TableLargerThanFile", MakeBmp(1, 1, 8, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, 0xFFFFFFFF),
               BmpResult::kBadColourTable},
        BadBmp{"ImplicitTableMissing", MakeBmp(1, 1, 8, 0, {}, {0, 0, 0, 0}), BmpResult::kBadColourTable},
        BadBmp{"PixelsCut", {kGood.begin(), kGood.end() - 1}, BmpResult::kPixelsPastEnd},
        BadBmp{"OffsetPastEnd", Patch32(kGood, 10, 0xFFFFFFF0u), BmpResult::kPixelsPastEnd},
        BadBmp{"OffsetInsideHeader", Patch32(kGood, 10, 20), BmpResult::kBadHeader},
        BadBmp{"TallerThanData", Patch32(kGood, 22, 3), BmpResult::kPixelsPastEnd},
        BadBmp{"TopDownTallerThanData", Patch32(kGood, 22, static_cast<std::uint32_t>(-3)),
               BmpResult::kPixelsPastEnd},
        BadBmp{"WiderThanData", Patch32(kGood, 18, 100), BmpResult::kPixelsPastEnd}),
    [](const testing::TestParamInfo<BadBmp>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrin
