#include "capture/dib_surface_win.h"

#include <algorithm>
#include <cstring>

#include "display/draw.h"

namespace kestrin::capture {

void DibSurface::StretchImage(const SurfaceImage& image, const PixelRect& d) {
  const void* bits = Aligned(image);
  if (!bits) return;
  StretchDIBits(dc_, d.left, d.top, d.Width(), d.Height(), 0, 0, image.width, image.height, bits, Info(image),
                DIB_RGB_COLORS, SRCCOPY);
}

void DibSurface::BlitImage(const SurfaceImage& image, std::int32_t x, std::int32_t y) {
  const void* bits = Aligned(image);
  if (!bits) return;
  SetDIBitsToDevice(dc_, x, y, DWORD(image.width), DWORD(image.height), 0, 0, 0, UINT(image.height), bits, Info(image),
                    DIB_RGB_COLORS);
}

const BITMAPINFO* DibSurface::Info(const SurfaceImage& image) {
  std::memcpy(info_, image.header, sizeof(info_));
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(info_);
  h->biWidth = image.width;
  h->biHeight = image.height;  // bottom-up
  h->biSizeImage = 0;
  return reinterpret_cast<const BITMAPINFO*>(info_);
}

const void* DibSurface::Aligned(const SurfaceImage& image) {
  if (!image.bits || image.width <= 0 || image.height <= 0) return nullptr;
  std::size_t stride = ((std::size_t(image.width) * std::size_t(image.bitsPerPixel) + 31) / 32) * 4;
  if (stride == image.rowBytes) return image.bits;
  padded_.assign(stride * std::size_t(image.height), 0);
  std::size_t copy = std::min(stride, image.rowBytes);
  for (std::int32_t y = 0; y < image.height; ++y)
    std::memcpy(padded_.data() + stride * std::size_t(y), image.bits + image.rowBytes * std::size_t(y), copy);
  return padded_.data();
}

void BlitScreen(const DisplayBuffer& buffer, HDC dc) {
  if (!buffer.IsOpen()) return;
  DibSurface surface(dc);
  surface.BlitImage(BufferImage(buffer), 0, 0);
}

}  // namespace kestrin::capture
