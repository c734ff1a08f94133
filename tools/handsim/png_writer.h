// PNG files of the handset screen, written without a compression library: stored (uncompressed)
// deflate blocks inside the zlib stream, with the CRC-32 and Adler-32 checks the format needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrin::handsim {

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);
std::uint32_t Adler32(const std::uint8_t* data, std::size_t size, std::uint32_t adler = 1);

// An 8-bit RGB PNG of an RGB565 image stored bottom row first (the wire layout). Each channel is
// widened by repeating its top bits (0x1F -> 0xFF), so truncating a channel back to 5 or 6 bits
// gives the original pixel.
std::vector<std::uint8_t> EncodePng(const std::uint16_t* bottomUp, int width, int height);

}  // namespace kestrin::handsim
