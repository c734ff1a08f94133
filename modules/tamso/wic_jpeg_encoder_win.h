// MJPEG pictures through the platform's imaging component (WIC): each picture one baseline JPEG
// at high quality, top-down, 8-bit channels expanded from 5-6-5 by bit replication.
#pragma once

#include <windows.h>

#include <wincodec.h>

#include <vector>

#include "modules/tamso/avi_sink.h"

namespace kestrin::tamso {

class WicJpegEncoder final : public PictureEncoder {
 public:
  static constexpr float kQuality = 0.92f;

  ~WicJpegEncoder() override;
  // Whether this machine can encode JPEG at all (checked before a recording starts).
  static bool Available();

  AviFormat Format(int width, int height) const override;
  // Runs on the writer thread; the first call joins it to the multithreaded apartment.
  bool Encode(const std::uint16_t* pixels, int width, int height, const std::uint8_t** data,
              std::uint32_t* bytes) override;

 private:
  bool Prepare();

  bool comJoined_ = false;
  IWICImagingFactory* factory_ = nullptr;
  IStream* stream_ = nullptr;
  std::vector<std::uint8_t> bgr_;
  std::vector<std::uint8_t> out_;
};

// 5-6-5 rows bottom-up (width * 2 bytes apart) to 24-bit BGR rows top-down, `stride` bytes apart.
void Rgb565ToBgrTopDown(const std::uint16_t* pixels, int width, int height, std::uint8_t* out, std::size_t stride);

}  // namespace kestrin::tamso
