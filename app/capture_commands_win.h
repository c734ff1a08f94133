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
// While a recording runs this object is the view's frame recorder: the screen as it is at the
// start, then the screen after each accepted update, taken on the session thread (with its own
// size), so a minimised, hidden or covered window records what the handset shows. The recording
// outlives a session; it ends by the command or when this object goes (program exit), without
// the prompt. While it runs, the frame is told the elapsed time each second ("Recording 0:12")
// for its title and tray; with ShowTapsInVideo each pointer position sent is marked in the
// recording. A start that cannot create its file and a recording cut short (a full disk) are told
// through the failure notice.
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
#include "session/failure_sink.h"

namespace kestrin {

class AppSettings;
class UiWaitPump;

class CaptureCommands final : public FrameRecorder, public TapObserver {
 public:
  struct Services {
    RemoteView& view;
    AppSettings& settings;
    UiWaitPump& wait;
    const HWND& frame;  // read when used: the frame makes the commands before its window
    capture::ImageWriter& images;  // a null writer: every save finds the module missing
    capture::VideoModule& videos;
    std::function<HMENU()> menu;                 // the main menu, whose Edit entry changes text
    std::function<void(bool)> showVideoPressed;  // the toolbar button's pressed state
    FailureSink& failures;
    // While recording, each second: true and "Recording 0:12"; at the stop: false and "".
    std::function<void(bool, const std::u16string&)> showRecordingTime;
  };

  // The timer on the frame that ticks the elapsed time; the frame passes its WM_TIMER on.
  static constexpr UINT_PTR kRecordingTimerId = 0x4B52;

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
  bool RecordingCounts(std::uint64_t* pictures, std::uint64_t* dropped) const {
    return recording_.Counts(pictures, dropped);
  }
  // WM_TIMER of the frame; true when it was the recording's.
  bool OnTimer(UINT_PTR id);

  // FrameRecorder: the view's calls, on the session thread or at the start on the UI thread.
  void AddFrame(const DisplayBuffer& display) override;
  // TapObserver: a pointer position sent, on the UI thread.
  void PointerSent(int x, int y) override;

 private:
  class CommandUi;
  bool StartRecording(int typeCode, const std::u16string& name);
  void ShowRecording(bool recording);
  void DrawPreview(HDC viewDc, DisplayBuffer& display);

  Services s_;
  capture::VideoRecording recording_;
  std::unique_ptr<capture::ImageSaver> saver_;  // Save Screen to File's worker
  void ShowElapsed();

  std::u16string rememberedName_;  // the last recording started, for the play prompt
  std::uint64_t startedAt_ = 0;    // GetTickCount64 at the start of the running recording
  bool busy_ = false;
};

}  // namespace kestrin
