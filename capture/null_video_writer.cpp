#include "capture/null_video_writer.h"

namespace kestrin::capture {

std::unique_ptr<VideoWriter> NullVideoModule::Load() { return nullptr; }

}  // namespace kestrin::capture
