// The pictures of a skin, behind a small interface: the product may load them with the platform's
// bitmap calls, the core and the tests read them with the BMP reader of bmp.h. Whatever holds the
// picture, the region scan and the tests see its pixels the same way.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrin {

class SkinImage {
 public:
  virtual ~SkinImage() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // The picture as 32-bit pixels 0x00RRGGBB, top row first, Width() × Height() values without
  // padding. False when the pixels cannot be had.
  virtual bool CopyPixels(std::vector<std::uint32_t>* out) const = 0;
};

// A picture held as its pixels.
class PixelImage final : public SkinImage {
 public:
  PixelImage(int width, int height, std::vector<std::uint32_t> pixels)
      : width_(width), height_(height), pixels_(std::move(pixels)) {}
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  bool CopyPixels(std::vector<std::uint32_t>* out) const override {
    *out = pixels_;
    return true;
  }
  const std::vector<std::uint32_t>& Pixels() const { return pixels_; }

 private:
  int width_;
  int height_;
  std::vector<std::uint32_t> pixels_;
};

// Loads the picture files a skin names.
class SkinImageLoader {
 public:
  virtual ~SkinImageLoader() = default;
  // The picture in the file at path, or nullptr when it cannot be loaded.
  virtual std::unique_ptr<SkinImage> Load(const std::u16string& path) = 0;
};

// Reads .bmp files with the BMP reader into PixelImage.
class BmpImageLoader final : public SkinImageLoader {
 public:
  std::unique_ptr<SkinImage> Load(const std::u16string& path) override;
};

}  // namespace kestrin
