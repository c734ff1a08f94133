// WMV through the platform's Media Foundation sink writer and its WMV encoder. Where the platform
// has no such encoder, creation fails and leaves no file behind.
#pragma once

#include <memory>
#include <string>

#include "modules/tamso/video_recorder.h"

namespace kestrin::tamso {

std::unique_ptr<VideoSink> CreateWmvSink(const std::wstring& path, int width, int height, int slotsPerSecond);

}  // namespace kestrin::tamso
