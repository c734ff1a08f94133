// The AVI file as the recorder's sink: each picture encoded by a PictureEncoder and written as
// one slot, empty slots as zero-length chunks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modules/tamso/avi_writer.h"
#include "modules/tamso/byte_file.h"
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
  ~AviSink() override;

  bool WritePicture(const std::uint16_t* pixels) override;
  bool WriteEmpty(std::uint64_t slots) override;
  bool Finish() override;
  const AviWriter& writer() const { return writer_; }

 private:
  AviSink() = default;
  std::unique_ptr<ByteFile> file_;
  std::unique_ptr<PictureEncoder> encoder_;
  AviWriter writer_;
  int width_ = 0;
  int height_ = 0;
  bool finished_ = false;
};

}  // namespace kestrin::tamso
