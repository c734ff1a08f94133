// Save Screen to File's save itself, off the UI thread: the screen copied in one moment is
// written by the image module on a worker, so the live screen goes on painting while the picture
// is encoded; a failed save is told through the failure notice.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "capture/image_writer.h"
#include "capture/screen_copy.h"
#include "platform/thread.h"
#include "session/failure_sink.h"

namespace kestrin::capture {

// What the notice says about a failed save of `path`.
Failure ImageSaveFailure(std::u16string_view path, const ImageSaveResult& result);

class ImageSaver {
 public:
  explicit ImageSaver(FailureSink& failures) : failures_(failures) {}
  ~ImageSaver() { Join(); }
  ImageSaver(const ImageSaver&) = delete;
  ImageSaver& operator=(const ImageSaver&) = delete;

  // Writes the screen to path with the loaded module on the worker, reports a failure, then
  // unloads the module there. A save still running is waited for first (Join, which pumps).
  // When no thread can be started the save runs on the calling thread instead.
  void Start(std::unique_ptr<ImageModule> module, ScreenCopy screen, std::u16string path, int typeCode);
  // True once no save runs (see plat::Thread::Join).
  bool Join(std::uint32_t timeoutMs = 0xFFFFFFFFu) { return thread_.Join(timeoutMs); }
  plat::ManualResetEvent& Done() { return thread_.Done(); }

 private:
  void Run();

  FailureSink& failures_;
  std::unique_ptr<ImageModule> module_;
  ScreenCopy screen_;
  std::u16string path_;
  int typeCode_ = 1;
  plat::Thread thread_;
};

}  // namespace kestrin::capture
