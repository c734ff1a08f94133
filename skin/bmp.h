// A reader of Windows bitmap (.bmp) files, for skin pictures. The file is outside input: every
// size in it is checked against the file before anything is read or allocated.
//
// Read: the core (12-byte) header and the info header with its later versions (40 bytes and up);
// 1, 4 and 8 bits per pixel with a colour table, 4 and 8 bits run-length compressed, 16 and 32
// bits uncompressed or with bit-field masks, 24 bits; bottom-up and top-down (negative height)
// rows. Embedded JPEG/PNG bitmaps are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrin {

struct BmpImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, top row first, width × height values
};

enum class BmpResult {
  kOk,
  kTruncated,               // the headers do not fit in the file
  kNotBmp,                  // no "BM" signature
  kBadHeader,               // unknown header size, planes other than 1, pixel offset inside headers
  kBadSize,                 // width not positive, height 0 or INT_MIN, compressed and top-down
  kTooLarge,                // width, height or width × height beyond the limits below
  kUnsupportedDepth,        // bits per pixel other than 1, 4, 8, 16, 24, 32
  kUnsupportedCompression,  // anything but uncompressed, run lengths at 4 and 8, bit fields at 16 and 32
  kBadColourTable,          // the colour table does not fit in the file
  kPixelsPastEnd,           // the pixel rows do not fit in the file, or a run-length code reads past it
};

// Limits on the pictures accepted: well above any skin (the largest shipped one is about half a
// million pixels), low enough that reading the worst file a skin may hold, every pixel written by
// a run-length code of a few bytes, and scanning its outline stay a matter of milliseconds.
inline constexpr int kBmpMaxDimension = 8192;
inline constexpr std::int64_t kBmpMaxPixels = std::int64_t{1} << 22;

// Decodes the file in data[0 .. size). On failure *out is left empty.
BmpResult ReadBmp(const std::uint8_t* data, std::size_t size, BmpImage* out);

}  // namespace kestrin
