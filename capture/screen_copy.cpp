#include "capture/screen_copy.h"

#include <cstring>

namespace kestrin::capture {

ScreenCopy CopyScreen(const DisplayBuffer& buffer) {
  ScreenCopy copy;
  if (!buffer.IsOpen()) return copy;
  std::memcpy(copy.header.data(), buffer.header(), copy.header.size());
  copy.width = buffer.width();
  copy.height = buffer.height();
  copy.bitsPerPixel = buffer.bitsPerPixel();
  copy.rowBytes = buffer.RowBytes();
  copy.pixels.assign(buffer.pixels(), buffer.pixels() + copy.rowBytes * std::size_t(copy.height));
  return copy;
}

}  // namespace kestrin::capture
