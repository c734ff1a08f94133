// The image module as a service: gravo.dll in the product, loaded for one save at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "capture/screen_copy.h"

namespace kestrin::capture {

// The module's answer to one save: its result code (0 the file was written; 1 a bad argument,
// 2 the picture cannot be read, 3 the encoding failed, 4 the file cannot be created, 5 writing
// it failed) and the system's reason for a failure (its error code and message, when it gave one).
struct ImageSaveResult {
  int code = 0;
  std::uint32_t systemError = 0;
  std::u16string systemText;
};

inline constexpr int kImageSaved = 0;
inline constexpr int kImageBadArgument = 1;
inline constexpr int kImageUnreadable = 2;
inline constexpr int kImageEncodeFailed = 3;
inline constexpr int kImageCannotCreate = 4;
inline constexpr int kImageCannotWrite = 5;

// One loaded module; the destructor unloads it. Usable from any one thread at a time.
class ImageModule {
 public:
  virtual ~ImageModule() = default;
  // Writes the screen to `path` (any name the file system takes) with the module's type code.
  // The module leaves no partial file behind a failure.
  virtual ImageSaveResult Save(const ScreenCopy& screen, const std::u16string& path, int typeCode) = 0;
  // The PNG file of `bitmap` (the platform's bitmap handle, selected into no surface) in a
  // movable global memory block of exactly its size, which the caller then owns (the platform's
  // handle); null when it cannot be made.
  virtual void* EncodePng(void* bitmap) = 0;
};

class ImageWriter {
 public:
  virtual ~ImageWriter() = default;
  // Loads the module; null when it or one of its entry points is missing.
  virtual std::unique_ptr<ImageModule> Load() = 0;
};

}  // namespace kestrin::capture
