// A built-in 5x7 bitmap font for the printable characters of ASCII and Latin-1 and the euro sign
// (what a handset's own fonts show for Western European text), drawn in 6x8 cells.
#pragma once

#include <cstdint>

namespace kestrin::handsim {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
inline constexpr int kCellWidth = 6;
inline constexpr int kCellHeight = 8;

// Five column bytes (bit 0 is the top row) of a character; characters outside 0x20..0x7E,
// 0xA0..0xFF and U+20AC are shown as '?'.
const std::uint8_t* Glyph(char32_t c);

}  // namespace kestrin::handsim
