// An adaptive palette of at most 256 colours for an image, and each pixel's entry in it. An
// image of 256 colours or fewer gets exactly its own colours in ascending order (lossless, found
// in one pass over the pixels); a larger one gets a median cut of its colour histogram (boxes
// split at the weighted median of their longest side, the box with the most pixels times extent
// first; each entry the mean of its box), and every colour maps to its nearest entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrin::gravo {

struct IndexedImage {
  std::vector<std::uint32_t> palette;  // 0x00RRGGBB
  std::vector<std::uint8_t> indices;   // one per pixel, in the order of the input
};

// pixels: 0x??RRGGBB (the top byte is ignored), count of them.
IndexedImage Quantize(const std::uint32_t* pixels, std::size_t count, std::size_t maxColours = 256);

}  // namespace kestrin::gravo
