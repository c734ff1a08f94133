// RGB565 pixels: a little-endian u16 with red in bits 15-11, green in bits 10-5 and blue in bits
// 4-0. Expansion and packing shift only; the low bits are never filled in, so
// PackRgb565(Red8(p), Green8(p), Blue8(p)) == p for every p.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrin {

constexpr std::uint8_t Red8(std::uint16_t p) { return static_cast<std::uint8_t>((p & 0xF800u) >> 8); }
constexpr std::uint8_t Green8(std::uint16_t p) { return static_cast<std::uint8_t>((p & 0x07E0u) >> 3); }
constexpr std::uint8_t Blue8(std::uint16_t p) { return static_cast<std::uint8_t>((p & 0x001Fu) << 3); }
constexpr std::uint16_t PackRgb565(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return static_cast<std::uint16_t>(((r & 0xF8u) << 8) | ((g & 0xFCu) << 3) | ((b & 0xFFu) >> 3));
}

// 16-bit pixels to 8 bits a channel as the platform's bitmap calls widen them: each channel's top
// bits repeated into its low bits, so that 0x1F becomes 0xFF (unlike Red8 and friends), and the
// fourth byte 0. The result, B, G, R, 0 in memory, is what a 32-bit bitmap holds.
inline void ExpandRgb565Row(const std::uint16_t* source, std::uint32_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t p = source[i];
    const std::uint32_t r = p >> 11, g = (p >> 5) & 0x3Fu, b = p & 0x1Fu;
    out[i] = ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
  }
}

// The same for 5 bits a channel (red in bits 14-10, green 9-5, blue 4-0; bit 15 unused).
inline void ExpandRgb555Row(const std::uint16_t* source, std::uint32_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t p = source[i];
    const std::uint32_t r = (p >> 10) & 0x1Fu, g = (p >> 5) & 0x1Fu, b = p & 0x1Fu;
    out[i] = ((r << 3 | r >> 2) << 16) | ((g << 3 | g >> 2) << 8) | (b << 3 | b >> 2);
  }
}

}  // namespace kestrin
