#include "capture/video_recording.h"

#include "capture/capture_names.h"

namespace kestrin::capture {

std::u16string PlayPrompt(std::u16string_view name) {
  std::u16string_view format = kPlayPromptFormat;
  std::size_t at = format.find(u"%s");
  return std::u16string(format.substr(0, at)) + std::u16string(name) + std::u16string(format.substr(at + 2));
}

bool VideoRecording::Start(int type, const std::string& path, int width, int height) {
  Stop();
  writer_ = module_.Load();
  if (!writer_) return false;
  width_ = width;
  height_ = height;
  if (writer_->StartVideoCapture(type, path, width, height, 16) != 0) {
    writer_.reset();
    return false;
  }
  return true;
}

void VideoRecording::Append(int width, int height, const void* pixels) {
  if (writer_ && pixels && width > 0 && height > 0) writer_->AppendFrame(width, height, pixels);
}

void VideoRecording::Stop() {
  if (!writer_) return;
  writer_->EndVideoCapture();
  writer_.reset();
}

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
