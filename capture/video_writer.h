// The video module as a service: tamso.dll in the product, loaded for the length of a recording.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kestrin::capture {

// The module's start results (0 started).
inline constexpr int kVideoStartBadArgument = 1;
inline constexpr int kVideoStartNoEncoder = 2;
inline constexpr int kVideoStartCannotCreate = 3;

// How a recording ended.
struct VideoEnd {
  bool cutShort = false;           // a write failed (a full disk): the file holds only the start
  std::uint32_t keptMs = 0;        // then: how much of the recording the file holds
  std::uint32_t systemError = 0;   // then: the system's code of the failure (0 when not known)
};

// One loaded video module with its entry points; destroying it unloads the module.
class VideoWriter {
 public:
  virtual ~VideoWriter() = default;
  // 0 when the recording started; on kVideoStartCannotCreate *systemError is the system's reason.
  // The path goes to the module as it is (UTF-16), never through the code page.
  virtual int StartVideoCapture(int type, const std::u16string& path, int width, int height, int bitsPerPixel,
                                std::uint32_t* systemError) = 0;
  // width x height pixels of 5-6-5, rows bottom-up; the module copies them before it returns.
  virtual void AppendFrame(int width, int height, const void* pixels) = 0;
  // A tap at (x, y) of the screen (from the top left), marked in the recording only; nothing for
  // a module without marks.
  virtual void MarkPoint(int x, int y) { (void)x, (void)y; }
  virtual VideoEnd EndVideoCapture() = 0;
};

class VideoModule {
 public:
  virtual ~VideoModule() = default;
  // The loaded module, or null when it or one of its exports is missing.
  virtual std::unique_ptr<VideoWriter> Load() = 0;
};

}  // namespace kestrin::capture
