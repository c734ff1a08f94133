// The image and video modules as the program delivers them: gravo.dll and tamso.dll, loaded by
// their full path in the program's own folder (never from the current folder or the search
// path) for one save or for the length of one recording.
#pragma once

#include "capture/image_writer.h"
#include "capture/video_writer.h"

namespace kestrin::capture {

class GravoImageWriter final : public ImageWriter {
 public:
  std::unique_ptr<ImageModule> Load() override;
};

class TamsoVideoModule final : public VideoModule {
 public:
  std::unique_ptr<VideoWriter> Load() override;
};

}  // namespace kestrin::capture
