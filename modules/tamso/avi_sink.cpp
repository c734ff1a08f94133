#include "modules/tamso/avi_sink.h"

#include <cstring>

namespace kestrin::tamso {

AviFormat Rgb565Encoder::Format(int width, int height) const {
  AviFormat f;
  f.width = width;
  f.height = height;
  f.handler = 0;
  f.compression = 3;  // bit fields
  f.bitCount = 16;
  f.imageBytes = std::uint32_t((std::size_t(width) * 2 + 3) / 4 * 4 * std::size_t(height));
  f.masks565 = true;
  return f;
}

bool Rgb565Encoder::Encode(const std::uint16_t* pixels, int width, int height, const std::uint8_t** data,
                           std::uint32_t* bytes) {
  const std::size_t row = std::size_t(width) * 2;
  const std::size_t stride = (row + 3) / 4 * 4;
  if (stride == row) {
    *data = reinterpret_cast<const std::uint8_t*>(pixels);
    *bytes = std::uint32_t(row * std::size_t(height));
    return true;
  }
  padded_.assign(stride * std::size_t(height), 0);
  for (int y = 0; y < height; ++y)
    std::memcpy(padded_.data() + stride * std::size_t(y), reinterpret_cast<const std::uint8_t*>(pixels) + row * std::size_t(y), row);
  *data = padded_.data();
  *bytes = std::uint32_t(padded_.size());
  return true;
}

std::unique_ptr<AviSink> AviSink::Create(std::unique_ptr<ByteFile> file, std::unique_ptr<PictureEncoder> encoder,
                                         int width, int height, const AviLimits& limits) {
  if (!file || !encoder) return nullptr;
  std::unique_ptr<AviSink> sink(new AviSink());
  sink->file_ = std::move(file);
  sink->encoder_ = std::move(encoder);
  sink->width_ = width;
  sink->height_ = height;
  if (!sink->writer_.Open(*sink->file_, sink->encoder_->Format(width, height), limits)) return nullptr;
  return sink;
}

AviSink::~AviSink() { Finish(); }

bool AviSink::WritePicture(const std::uint16_t* pixels) {
  const std::uint8_t* data = nullptr;
  std::uint32_t bytes = 0;
  // A picture that cannot be encoded leaves its slot empty: the one before shows on.
  if (!encoder_->Encode(pixels, width_, height_, &data, &bytes)) return writer_.WriteEmpty(1);
  return writer_.WriteFrame(data, bytes);
}

bool AviSink::WriteEmpty(std::uint64_t slots) { return writer_.WriteEmpty(slots); }

bool AviSink::Finish() {
  if (finished_) return writer_.Good();
  finished_ = true;
  bool ok = writer_.Finish();
  return file_->Close() && ok;
}

}  // namespace kestrin::tamso
