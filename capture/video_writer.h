// The video module as a service: tamso.dll in the product, loaded for the length of a recording.
#pragma once

#include <memory>
#include <string>

namespace kestrin::capture {

// One loaded video module with its three entry points; destroying it unloads the module.
class VideoWriter {
 public:
  virtual ~VideoWriter() = default;
  // 0 when the recording started.
  virtual int StartVideoCapture(int type, const std::string& path, int width, int height, int bitsPerPixel) = 0;
  // width x height pixels of 5-6-5, rows bottom-up; the module copies them before it returns.
  virtual void AppendFrame(int width, int height, const void* pixels) = 0;
  virtual void EndVideoCapture() = 0;
};

class VideoModule {
 public:
  virtual ~VideoModule() = default;
  // The loaded module, or null when it or one of its exports is missing.
  virtual std::unique_ptr<VideoWriter> Load() = 0;
};

}  // namespace kestrin::capture
