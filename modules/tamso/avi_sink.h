// The AVI file as the recorder's sink: each picture encoded by a PictureEncoder and written as
// one slot, empty slots as zero-length chunks. A pooled sink encodes on an EncoderPool and writes
// each picture, in the order of the slots, once it is encoded: WritePicture hands the picture
// to the pool and writes what has come back; a full pool makes it wait for the oldest picture.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "modules/tamso/avi_writer.h"
#include "modules/tamso/byte_file.h"
#include "modules/tamso/encoder_pool.h"
#include "modules/tamso/video_recorder.h"

namespace kestrin::tamso {

class PictureEncoder {
 public:
  virtual ~PictureEncoder() = default;
  // The stream format for pictures of this size (handler, compression, depth, largest picture).
  virtual AviFormat Format(int width, int height) const = 0;
  // One picture (5-6-5, rows bottom-up, width * 2 bytes apart) into the stream's format; the
  // result stays valid until the next call.
  virtual bool Encode(const std::uint16_t* pixels, int width, int height, const std::uint8_t** data,
                      std::uint32_t* bytes) = 0;
};

// Uncompressed 16-bit 5-6-5 device-independent bitmaps (bit fields), bit-exact. Rows padded to
// 4 bytes as such bitmaps want them.
class Rgb565Encoder final : public PictureEncoder {
 public:
  AviFormat Format(int width, int height) const override;
  bool Encode(const std::uint16_t* pixels, int width, int height, const std::uint8_t** data,
              std::uint32_t* bytes) override;

 private:
  std::vector<std::uint8_t> padded_;
};

class AviSink final : public VideoSink {
 public:
  // Null when the headers cannot be written. The sink owns the file and the encoder.
  static std::unique_ptr<AviSink> Create(std::unique_ptr<ByteFile> file, std::unique_ptr<PictureEncoder> encoder,
                                         int width, int height, const AviLimits& limits = {});
  // Pictures encoded on `threads` threads, each with an encoder of its own from the factory.
  static std::unique_ptr<AviSink> CreatePooled(std::unique_ptr<ByteFile> file, EncoderPool::Factory factory,
                                               int threads, int width, int height, const AviLimits& limits = {});
  ~AviSink() override;

  bool WritePicture(const std::uint16_t* pixels) override;
  bool WriteEmpty(std::uint64_t slots) override;
  bool Finish() override;
  bool Pending() const override { return !ops_.empty(); }
  bool Flush() override;
  std::uint64_t SlotsKept() const override { return writer_.Slots(); }
  std::uint32_t SystemError() const override { return file_ ? file_->LastError() : 0; }
  const AviWriter& Writer() const { return writer_; }

 private:
  // What waits to be written, in slot order: a picture in the pool, or a run of empty slots.
  struct Op {
    bool picture;
    std::uint64_t slots;
  };

  AviSink() = default;
  bool Open(int width, int height, const AviFormat& format, const AviLimits& limits);
  bool WriteEncoded(bool ok, const std::uint8_t* data, std::uint32_t bytes);
  // Writes the oldest waiting op; false when there is none, or (without wait) it is not encoded yet.
  bool WriteOldest(bool wait);

  std::unique_ptr<ByteFile> file_;
  std::unique_ptr<PictureEncoder> encoder_;
  AviWriter writer_;
  std::deque<Op> ops_;
  std::unique_ptr<EncoderPool> pool_;
  int width_ = 0;
  int height_ = 0;
  bool finished_ = false;
};

}  // namespace kestrin::tamso
