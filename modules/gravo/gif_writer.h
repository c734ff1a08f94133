// GIF files of the image module's own: one GIF89a picture with a global colour table of at most
// 256 entries (the picture's own colours when it has that few, else the adaptive palette of
// palette.h) and its LZW-compressed indices. Written in one pass over the picture, with a
// fixed-size code table that is cleared when its 4096 codes are used up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrin::gravo {

// width and height 1..65535; pixels: width * height values 0x??RRGGBB (the top byte ignored),
// top row first. The whole file's bytes; empty when the size is out of range.
std::vector<std::uint8_t> EncodeGif(int width, int height, const std::uint32_t* pixels);

// The LZW stage alone: the image data of a GIF picture (the minimum code size byte, the data
// sub-blocks and their terminator) for `count` indices, each below 2^minCodeSize (2..8).
void AppendGifImageData(const std::uint8_t* indices, std::size_t count, int minCodeSize,
                        std::vector<std::uint8_t>& out);

}  // namespace kestrin::gravo
