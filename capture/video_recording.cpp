#include "capture/video_recording.h"

#include "capture/capture_names.h"

#include <cstdio>
#include <cstring>

namespace kestrin::capture {

std::u16string PlayPrompt(std::u16string_view name) {
  std::u16string_view format = kPlayPromptFormat;
  std::size_t at = format.find(u"%s");
  return std::u16string(format.substr(0, at)) + std::u16string(name) + std::u16string(format.substr(at + 2));
}

VideoStartResult VideoRecording::Start(int type, const std::u16string& path, int width, int height) {
  Stop();
  VideoStartResult r;
  writer_ = module_.Load();
  if (!writer_) {
    r.moduleMissing = true;
    return r;
  }
  width_ = width;
  height_ = height;
  r.code = writer_->StartVideoCapture(type, path, width, height, 16, &r.systemError);
  if (r.code != 0) {
    writer_.reset();
    return r;
  }
  r.systemError = 0;
  r.started = true;
  return r;
}

void VideoRecording::Append(int width, int height, const void* pixels) {
  if (writer_ && pixels && width > 0 && height > 0) writer_->AppendFrame(width, height, pixels);
}

void VideoRecording::MarkPoint(int x, int y) {
  if (writer_) writer_->MarkPoint(x, y);
}

VideoEnd VideoRecording::Stop() {
  if (!writer_) return {};
  VideoEnd end = writer_->EndVideoCapture();
  writer_.reset();
  return end;
}

std::u16string RecordingClock(std::uint64_t milliseconds) {
  const std::uint64_t s = milliseconds / 1000;
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof(text), "%llu:%02u:%02u", (unsigned long long)(s / 3600), unsigned(s / 60 % 60),
                  unsigned(s % 60));
  } else {
    std::snprintf(text, sizeof(text), "%u:%02u", unsigned(s / 60), unsigned(s % 60));
  }
  return std::u16string(text, text + std::strlen(text));
}

std::u16string RecordingTitle(std::uint64_t milliseconds) { return u"Recording " + RecordingClock(milliseconds); }

void RunVideoRecordCommand(VideoCommandUi& ui, std::u16string& rememberedName) {
  if (!ui.IsRecording()) {
    std::optional<std::u16string> name = ui.AskVideoName();
    if (!name) return;
    if (!ui.StartRecording(VideoTypeCode(*name), *name)) return;
    rememberedName = *name;
    ui.ShowRecording(true);
    return;
  }
  ui.StopRecording();
  ui.ShowRecording(false);
  if (ui.AskPlay(PlayPrompt(rememberedName))) ui.Play(rememberedName);
}

}  // namespace kestrin::capture
