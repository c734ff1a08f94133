#include "tools/handsim/font.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace kestrin::handsim {
namespace {

std::vector<std::uint8_t> Bits(char32_t c) {
  const std::uint8_t* g = Glyph(c);
  return std::vector<std::uint8_t>(g, g + kGlyphWidth);
}

// What the desktop types and pastes in Western European text shows as itself, not as '?': every
// printable Latin-1 character and the euro sign has a glyph of its own, within the 5x7 cell.
TEST(HandsimFont, Latin1AndTheEuroSignHaveGlyphsOfTheirOwn) {
  const std::vector<std::uint8_t> unknown = Bits(U'?');
  std::map<std::vector<std::uint8_t>, char32_t> seen;
  std::vector<char32_t> chars;
  for (char32_t c = 0x21; c <= 0x7E; ++c) chars.push_back(c);
  for (char32_t c = 0xA1; c <= 0xFF; ++c) chars.push_back(c);
  chars.push_back(0x20AC);
  for (char32_t c : chars) {
    const std::vector<std::uint8_t> g = Bits(c);
    if (c != U'?') {
      EXPECT_NE(unknown, g) << std::hex << unsigned(c);
    }
    for (std::uint8_t col : g) EXPECT_EQ(0, col & 0x80) << std::hex << unsigned(c);  // 7 rows
    if (c == 0xAD) continue;  // the soft hyphen is drawn as the hyphen
    auto [it, fresh] = seen.emplace(g, c);
    EXPECT_TRUE(fresh) << std::hex << unsigned(c) << " looks like " << unsigned(it->second);
  }
  EXPECT_EQ(Bits(U' '), Bits(0xA0));  // no-break space
  // Outside the set: '?'.
  for (char32_t c : {char32_t(0x7F), char32_t(0x9F), char32_t(0x100), char32_t(0x4E2D), char32_t(0x20AB)})
    EXPECT_EQ(unknown, Bits(c)) << std::hex << unsigned(c);
}

}  // namespace
}  // namespace kestrin::handsim
