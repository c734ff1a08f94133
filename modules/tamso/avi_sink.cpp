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

bool AviSink::Open(int width, int height, const AviFormat& format, const AviLimits& limits) {
  width_ = width;
  height_ = height;
  return writer_.Open(*file_, format, limits);
}

std::unique_ptr<AviSink> AviSink::Create(std::unique_ptr<ByteFile> file, std::unique_ptr<PictureEncoder> encoder,
                                         int width, int height, const AviLimits& limits) {
  if (!file || !encoder) return nullptr;
  std::unique_ptr<AviSink> sink(new AviSink());
  sink->file_ = std::move(file);
  sink->encoder_ = std::move(encoder);
  if (!sink->Open(width, height, sink->encoder_->Format(width, height), limits)) return nullptr;
  return sink;
}

std::unique_ptr<AviSink> AviSink::CreatePooled(std::unique_ptr<ByteFile> file, EncoderPool::Factory factory,
                                               int threads, int width, int height, const AviLimits& limits) {
  if (!file || !factory) return nullptr;
  std::unique_ptr<PictureEncoder> probe = factory();
  if (!probe) return nullptr;
  std::unique_ptr<AviSink> sink(new AviSink());
  sink->file_ = std::move(file);
  if (!sink->Open(width, height, probe->Format(width, height), limits)) return nullptr;
  sink->pool_ = std::make_unique<EncoderPool>(std::move(factory), threads, width, height);
  return sink;
}

AviSink::~AviSink() { Finish(); }

bool AviSink::WriteEncoded(bool ok, const std::uint8_t* data, std::uint32_t bytes) {
  // A picture that cannot be encoded leaves its slot empty: the one before shows on.
  if (!ok) return writer_.WriteEmpty(1);
  return writer_.WriteFrame(data, bytes);
}

bool AviSink::WritePicture(const std::uint16_t* pixels) {
  if (finished_) return false;
  if (!pool_) {
    const std::uint8_t* data = nullptr;
    std::uint32_t bytes = 0;
    bool ok = encoder_->Encode(pixels, width_, height_, &data, &bytes);
    return WriteEncoded(ok, data, bytes);
  }
  Flush();
  while (pool_->Full() && WriteOldest(true)) {
  }
  if (!pool_->Submit(pixels)) return false;
  ops_.push_back({true, 1});
  return writer_.Good();
}

bool AviSink::WriteEmpty(std::uint64_t slots) {
  if (finished_) return false;
  if (ops_.empty()) return writer_.WriteEmpty(slots);
  if (!ops_.back().picture) {
    ops_.back().slots += slots;
  } else {
    ops_.push_back({false, slots});
  }
  return writer_.Good();
}

bool AviSink::WriteOldest(bool wait) {
  if (ops_.empty()) return false;
  Op op = ops_.front();
  if (op.picture) {
    bool ok = false;
    const std::uint8_t* data = nullptr;
    std::uint32_t bytes = 0;
    if (!pool_->TakeOldest(wait, &ok, &data, &bytes)) return false;
    // After a failed write the file takes nothing more; the pictures still leave the pool.
    if (writer_.Good()) WriteEncoded(ok, data, bytes);
  } else if (writer_.Good()) {
    writer_.WriteEmpty(op.slots);
  }
  ops_.pop_front();
  return true;
}

bool AviSink::Flush() {
  while (WriteOldest(false)) {
  }
  return writer_.Good();
}

bool AviSink::Finish() {
  if (finished_) return writer_.Good();
  while (WriteOldest(true)) {
  }
  finished_ = true;
  bool ok = writer_.Finish();
  return file_->Close() && ok;
}

}  // namespace kestrin::tamso
