// The recorder the view holds while a recording runs, and the Video Record command around it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "capture/video_writer.h"

namespace kestrin::capture {

// Texts of the command, as the program shows them.
inline constexpr char16_t kVideoMenuStop[] = u"Video Reocord Stop";
inline constexpr char16_t kVideoMenuStart[] = u"Video Reocord Start...";
inline constexpr char16_t kVideoModuleMissingText[] = u"Can't find video module. Please reinstall.";
inline constexpr char16_t kVideoModuleMissingTitle[] = u"Warn";
inline constexpr char16_t kPlayPromptFormat[] = u"Do you want to play the video? \n\n(%s)";
inline constexpr char16_t kPlayPromptTitle[] = u"Video Play";
inline constexpr char16_t kImageModuleMissingText[] = u"Please reinstall Kestrin again. The dll is missing. (gravo.dll)";
inline constexpr char16_t kImageModuleMissingTitle[] = u"Warning";

// The play prompt's text for a file name.
std::u16string PlayPrompt(std::u16string_view name);

// How a start went.
struct VideoStartResult {
  bool started = false;
  bool moduleMissing = false;      // the module or one of its exports is missing
  int code = 0;                    // the module's result when it refused
  std::uint32_t systemError = 0;   // with kVideoStartCannotCreate: the system's reason
  bool CannotCreateFile() const { return !started && !moduleMissing && code == kVideoStartCannotCreate; }
};

// One recording at a time: the module loaded at the start and released at the stop. Calls are
// serialised by the caller (Append may come from another thread than Start and Stop, never at
// the same time).
class VideoRecording {
 public:
  explicit VideoRecording(VideoModule& module) : module_(module) {}
  ~VideoRecording() { Stop(); }
  VideoRecording(const VideoRecording&) = delete;
  VideoRecording& operator=(const VideoRecording&) = delete;

  // Stops a recording that runs, loads the module and starts one of width x height. Not
  // started, with nothing running and the module released, when the module or an export is
  // missing or the module refused the start.
  VideoStartResult Start(int type, const std::u16string& path, int width, int height);
  // One frame of the screen as it is now: its own size, which may differ from the size given at
  // the start after the handset changed its screen (the module fits it into the recorded size).
  void Append(int width, int height, const void* pixels);
  // A tap at (x, y) of the screen, for the recording's tap marks.
  void MarkPoint(int x, int y);
  // Ends the file and releases the module; nothing (a whole end) when no recording runs.
  VideoEnd Stop();

  bool IsRunning() const { return writer_ != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  VideoModule& module_;
  std::unique_ptr<VideoWriter> writer_;
  int width_ = 0;
  int height_ = 0;
};

// "0:12", "1:05:09": elapsed time of a recording, as the program shows it.
std::u16string RecordingClock(std::uint64_t milliseconds);
// "Recording 0:12".
std::u16string RecordingTitle(std::uint64_t milliseconds);

// What the Video Record command needs from the shell.
class VideoCommandUi {
 public:
  virtual ~VideoCommandUi() = default;
  // The video save dialog; nothing when cancelled.
  virtual std::optional<std::u16string> AskVideoName() = 0;
  // Starts a recording in the view (telling the user itself when it fails).
  virtual bool StartRecording(int typeCode, const std::u16string& name) = 0;
  // Stops it (telling the user when it was cut short).
  virtual void StopRecording() = 0;
  virtual bool IsRecording() const = 0;
  // The Edit menu entry's text and the toolbar button's pressed state.
  virtual void ShowRecording(bool recording) = 0;
  // The play prompt; true on Yes.
  virtual bool AskPlay(const std::u16string& prompt) = 0;
  virtual void Play(const std::u16string& name) = 0;
};

// Command 32829: starts a recording after asking for its name, or stops the one that runs and
// offers to play it. rememberedName is the name of the last recording started.
void RunVideoRecordCommand(VideoCommandUi& ui, std::u16string& rememberedName);

}  // namespace kestrin::capture
