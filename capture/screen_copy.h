// A copy of the screen taken in one moment, for work that runs after the display buffer's lock
// is let go (an image save on a worker): the buffer's bitmap header and its pixels, as they were.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "display/display_buffer.h"

namespace kestrin::capture {

struct ScreenCopy {
  std::array<std::uint8_t, DisplayBuffer::kHeaderBytes> header{};
  std::vector<std::uint8_t> pixels;  // bottom-up rows of rowBytes each
  std::int32_t width = 0, height = 0, bitsPerPixel = 0;
  std::size_t rowBytes = 0;
};

// The buffer's screen, one memcpy of its pixels; empty (width 0) when the buffer is not open.
// The caller holds the buffer's reader lock.
ScreenCopy CopyScreen(const DisplayBuffer& buffer);

}  // namespace kestrin::capture
