// RGB565 pixels: a little-endian u16 with red in bits 15-11, green in bits 10-5 and blue in bits
// 4-0. Expansion and packing shift only; the low bits are never filled in, so
// PackRgb565(Red8(p), Green8(p), Blue8(p)) == p for every p.
#pragma once

#include <cstdint>

namespace kestrin {

constexpr std::uint8_t Red8(std::uint16_t p) { return static_cast<std::uint8_t>((p & 0xF800u) >> 8); }
constexpr std::uint8_t Green8(std::uint16_t p) { return static_cast<std::uint8_t>((p & 0x07E0u) >> 3); }
constexpr std::uint8_t Blue8(std::uint16_t p) { return static_cast<std::uint8_t>((p & 0x001Fu) << 3); }
constexpr std::uint16_t PackRgb565(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return static_cast<std::uint16_t>(((r & 0xF8u) << 8) | ((g & 0xFCu) << 3) | ((b & 0xFFu) >> 3));
}

}  // namespace kestrin
