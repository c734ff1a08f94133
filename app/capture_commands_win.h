// The capture commands of the frame: Save Screen to Clipboard (32779), Save Screen to File
// (32780) and Video Record (32829), run on the UI thread against the view.
//
// Both saves take the screen at its own resolution under the display buffer's reader lock, flash
// the quarter-size preview on the view and repaint it after 300 ms (clipboard) or 200 ms (file);
// the waits run the message loop, so the window stays alive. A capture command that arrives
// during a save's wait or dialog is ignored. The clipboard gets a bitmap compatible with the
// view's surface and, from the image module, the same picture as "PNG". Save Screen to File
// copies the pixels and leaves the bitmap, the encoding and the writing to a worker; a failed
// save is told through the failure sink.
//
// While a recording runs this object is the view's frame recorder: each paint of a connected
// session appends the screen as it is then (with its own size). The recording outlives a
// session; it ends by the command or when this object goes (program exit), without the prompt.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "app/remote_view_win.h"
#include "capture/image_save.h"
#include "capture/image_writer.h"
#include "capture/video_recording.h"
#include "capture/video_writer.h"

namespace kestrin {

class AppSettings;
class UiWaitPump;

class CaptureCommands final : public FrameRecorder {
 public:
  struct Services {
    RemoteView& view;
    AppSettings& settings;
    UiWaitPump& wait;
    HWND frame;
    capture::ImageWriter* images;  // null: none (every save finds the module missing)
    capture::VideoModule* videos;  // null: none
    std::function<HMENU()> menu;                 // the main menu, whose Edit entry changes text
    std::function<void(bool)> showVideoPressed;  // the toolbar button's pressed state
    FailureSink* failures = nullptr;             // null: none (failures are dropped)
  };

  explicit CaptureCommands(Services services);
  ~CaptureCommands() override;
  CaptureCommands(const CaptureCommands&) = delete;
  CaptureCommands& operator=(const CaptureCommands&) = delete;

  // ID_SAVE_SCREEN_CLIPBOARD, ID_SAVE_SCREEN_FILE, ID_VIDEO_RECORD; false for other ids.
  bool OnCommand(unsigned id);
  void OnSaveScreenToClipboard();
  void OnSaveScreenToFile();
  void OnVideoRecord();
  // Ends a running recording without the prompt (program exit).
  void StopRecording();
  bool IsRecording() const { return recording_.IsRunning(); }

  // FrameRecorder: called by the view's paint with the reader lock held.
  void AddFrame(const DisplayBuffer& display) override;

 private:
  class CommandUi;
  bool StartRecording(int typeCode, const std::u16string& name);
  void ShowRecording(bool recording);
  void DrawPreview(HDC viewDc, DisplayBuffer& display);

  Services s_;
  std::unique_ptr<capture::ImageWriter> noImages_;
  std::unique_ptr<capture::VideoModule> noVideos_;
  std::unique_ptr<FailureSink> noFailures_;
  capture::VideoRecording recording_;
  std::unique_ptr<capture::ImageSaver> saver_;  // Save Screen to File's worker
  std::u16string rememberedName_;  // the last recording started, for the play prompt
  bool busy_ = false;
};

}  // namespace kestrin
