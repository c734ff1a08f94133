// Files dropped on the view: the view's drop handler and the frame's copy events.
//
// A drop while connected creates the copy-progress window and starts one copy thread for the
// road of the session's peer (ActiveSync for 127.0.0.1, FTP to port 21 of the handset
// otherwise). A drop from the copy thread's start to its CopyFinished is refused and its handle
// released at once; a drop after CopyFinished first waits for that thread to end (it only closes
// the window that the new copy will use, and its connection). Drops
// arrive as WM_DROPFILES and through the view's OLE drop target for CF_HDROP, which hands them
// to the view as WM_DROPFILES too.
//
// The frame forwards WM_SESSION_EVENT's copy codes to OnCopyEvent (CopyRunFlag, drop
// acceptance, the run request for a drop of one file) and calls Stop when it is destroyed, before
// the view goes: a copy still running is abandoned and its thread joined while the UI thread
// keeps handling the messages the thread may be waiting on.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>

#include "app/copy_progress_win.h"
#include "app/drop_target_win.h"
#include "app/remote_view_win.h"
#include "platform/win_handles.h"
#include "session/failure_sink.h"
#include "transfer/copy_run.h"
#include "transfer/drop_copy_runner.h"

namespace kestrin {

class AppSettings;
class Credentials;
class RapiBridge;

class FrameDrops final : public DropHandler, public CopyEvents, private CopyRunHandler::Frame {
 public:
  // bridge: the ActiveSync road's (the null bridge on a desktop without the remote API); wait:
  // the UI thread's wait; failures: where a failed or cancelled drop is told. Drops arrive once
  // Attach has been given the windows.
  FrameDrops(RemoteView& view, HINSTANCE instance, AppSettings& settings, Credentials& credentials,
             RapiBridge& bridge, WaitPump& wait, FailureSink& failures);
  ~FrameDrops() override;
  FrameDrops(const FrameDrops&) = delete;
  FrameDrops& operator=(const FrameDrops&) = delete;

  // Once the view's window exists: the frame, which the copy thread's events go to, and the view,
  // which takes the drops (starting OLE on the UI thread for its drop target).
  void Attach(HWND frame, HWND view);

  // DropHandler (UI thread).
  void StartCopy(HWND view, HDROP drop, bool viaActiveSync, std::uint32_t handsetAddress) override;

  // WM_SESSION_EVENT codes 6, 7 and 8; false for any other code.
  bool OnCopyEvent(WPARAM code, LPARAM arg);
  std::intptr_t CopyRunFlag() const { return run_.CopyRunFlag(); }
  bool CopyRunning() const { return runner_.Busy(); }

  // Abandons a running copy, joins its thread (for at most DropCopyRunner::kStopBoundMs: the
  // program is closing) and withdraws the drop target.
  void Stop();

 private:
  // CopyEvents, from the copy thread: WM_SESSION_EVENT to the frame, sent.
  void CopyStarted(std::uint32_t fileCount) override;
  void FileCopied(const std::u16string& handsetPath) override;
  void CopyFinished() override;
  // CopyRunHandler::Frame, UI thread.
  void AcceptDrops(bool accept) override;
  void RunOnHandset(const std::u16string& handsetPath) override;

  RemoteView& view_;
  HWND frame_ = nullptr;
  HINSTANCE instance_;
  AppSettings& settings_;
  Credentials& credentials_;
  RapiBridge& bridge_;
  WaitPump& wait_;
  FailureSink& failures_;
  CopyProgressDialog progress_;
  CopyRunHandler run_;
  DropCopyRunner runner_;
  std::optional<ViewDropTarget> target_;  // on the view, from Attach
  bool stopped_ = false;
  bool starting_ = false;  // waiting for the last copy thread inside StartCopy
  // Last: OLE starts in Attach, once everything above is made, and ends first, right after Stop.
  std::optional<win::OleStartup> ole_;
};

}  // namespace kestrin
