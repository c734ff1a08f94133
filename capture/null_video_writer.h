// A video module for a build without one: it never loads, so every start reports it missing.
#pragma once

#include "capture/video_writer.h"

namespace kestrin::capture {

class NullVideoModule final : public VideoModule {
 public:
  std::unique_ptr<VideoWriter> Load() override;
};

}  // namespace kestrin::capture
