// Reads back handsim's PNG files (stored deflate blocks only), checking every checksum.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tools/handsim/png_writer.h"

namespace kestrin::handsim::test {

inline std::uint32_t Be32(const std::uint8_t* p) { return std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

struct Decoded {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // top row first
};

// Reads back a PNG of stored deflate blocks, checking every CRC, the block lengths and Adler-32.
inline std::optional<Decoded> ReadStoredPng(const std::vector<std::uint8_t>& png) {
  static const std::uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (png.size() < 8 || std::memcmp(png.data(), kSig, 8) != 0) return std::nullopt;
  Decoded d;
  std::vector<std::uint8_t> z;
  bool end = false;
  for (std::size_t pos = 8; pos < png.size();) {
    if (png.size() - pos < 12) return std::nullopt;
    std::uint32_t len = Be32(&png[pos]);
    if (png.size() - pos - 12 < len) return std::nullopt;
    std::string type(reinterpret_cast<const char*>(&png[pos + 4]), 4);
    const std::uint8_t* data = &png[pos + 8];
    if (Crc32(&png[pos + 4], len + 4) != Be32(data + len)) return std::nullopt;
    if (type == "IHDR") {
      d.width = Be32(data);
      d.height = Be32(data + 4);
      if (data[8] != 8 || data[9] != 2 || data[12] != 0) return std::nullopt;
    } else if (type == "IDAT") {
      z.insert(z.end(), data, data + len);
    } else if (type == "IEND") {
      end = true;
    }
    pos += 12 + len;
  }
  if (!end || z.size() < 6 || z[0] != 0x78 || (z[0] * 256 + z[1]) % 31 != 0) return std::nullopt;
  std::vector<std::uint8_t> raw;
  std::size_t p = 2;
  for (;;) {
    if (z.size() - p < 5) return std::nullopt;
    std::uint8_t hdr = z[p];
    std::uint16_t n = std::uint16_t(z[p + 1] | z[p + 2] << 8), nn = std::uint16_t(z[p + 3] | z[p + 4] << 8);
    if ((hdr & 6) != 0 || std::uint16_t(~n) != nn || z.size() - p - 5 < n) return std::nullopt;
    raw.insert(raw.end(), &z[p + 5], &z[p + 5] + n);
    p += 5 + n;
    if (hdr & 1) break;
  }
  if (z.size() - p != 4 || Be32(&z[p]) != Adler32(raw.data(), raw.size())) return std::nullopt;
  const std::size_t stride = 1 + 3 * std::size_t(d.width);
  if (raw.size() != stride * d.height) return std::nullopt;
  for (std::size_t y = 0; y < d.height; ++y) {
    if (raw[y * stride] != 0) return std::nullopt;
    d.rgb.insert(d.rgb.end(), &raw[y * stride + 1], &raw[y * stride + 1] + 3 * d.width);
  }
  return d;
}

}  // namespace kestrin::handsim::test
