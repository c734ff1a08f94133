// RemoteView: the frame's child window that shows the handset screen.
//
// It runs the session (CDeskConn) that the program's entry makes for it and is the session's
// event sink: session events and WM_ADJUST_WINDOW_SIZE are sent synchronously to the frame, an
// accepted screen update invalidates the view without erasing, and clipboard text from the
// handset is put on the desktop clipboard on the UI thread, with the frame as owner. It reads the
// session's picture through a ViewPicture.
//
// Paint goes through Draw: the platform's plain stretch (StretchDIBits in the default stretch
// mode) for 100 % and more, the filtered reduction below 100 % when ScaleFilter is on. Without a
// session the paint fills (0, 0, 240, 320) with light grey. The view never erases: the layout
// sizes it to the zoomed screen, so the image covers it.
//
// Hook points for the Parts that are built on the view:
//   - input: every pointer, key, character and input-method message is offered to the
//     ViewInputForwarder first (SetInputForwarder); what it does not claim gets the default
//     window behaviour. Copy, Cut and Paste go to it as well.
//   - drops: a drop while connected is handed to the DropHandler (SetDropHandler) with the
//     choice of road (ActiveSync forwarding on 127.0.0.1, or FTP to the handset's address).
//   - recording: a FrameRecorder (SetRecorder) receives the screen once when it is set and
//     then after each accepted screen update, on the session thread, whether or not the window
//     is seen; a TapObserver (SetTapObserver) hears of every pointer position sent.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>
#include <string>
#include <string_view>

#include "app/layout.h"
#include "platform/win_handles.h"
#include "app/window_thunk_win.h"
#include "display/draw_surface.h"
#include "display/repaint_requests.h"
#include "input/handset_sender.h"
#include "session/session_events.h"
#include "session/status_sink.h"

namespace kestrin {

class AppSettings;
class CDeskConn;
class DisplayBuffer;
class StreamStats;
class UiWaitPump;

// Where the view reads the picture it shows: the display buffer the session fills, and the
// stream's figures that each paint adds to.
class ViewPicture {
 public:
  virtual ~ViewPicture() = default;
  virtual DisplayBuffer& Display() = 0;
  virtual StreamStats& Figures() = 0;
};

// The picture of a session: its display buffer and its stream's figures.
class SessionPicture final : public ViewPicture {
 public:
  explicit SessionPicture(CDeskConn& session) : session_(session) {}
  DisplayBuffer& Display() override;
  StreamStats& Figures() override;

 private:
  CDeskConn& session_;
};

// Pointer, key, character and input-method forwarding (filled in by the input code). Each
// handler returns true when it claimed the message; the view then answers `result`.
class ViewInputForwarder {
 public:
  virtual ~ViewInputForwarder() = default;
  virtual bool OnMouse(HWND view, UINT msg, WPARAM wParam, LPARAM lParam) { return false; }
  virtual bool OnKey(HWND view, UINT msg, WPARAM wParam, LPARAM lParam) { return false; }
  virtual bool OnChar(HWND view, UINT msg, WPARAM wParam, LPARAM lParam) { return false; }
  virtual bool OnIme(HWND view, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) { return false; }
  // Copy (57634), Cut (57635), Paste (57637).
  virtual void OnClipboardCommand(unsigned commandId) {}
  // Sends at once what waits for a pause (a clipboard step, input queued behind it); the view
  // calls it before its session stops.
  virtual void FinishPending() {}
  // The view's message filter, offered every message after the frame's accelerators.
  virtual bool PreTranslateMessage(MSG* msg) { return false; }
  // A timer of the view's window ran out (the view keeps no timers of its own).
  virtual void OnTimer(UINT_PTR id) {}
};

// How the view gets its forwarder: the program's entry passes the input code's factory
// (MakeViewInput, app/view_input_win.h) down to the view, which asks it for its forwarder at
// creation. Without one the view forwards nothing.
using ViewInputFactory = std::function<std::unique_ptr<ViewInputForwarder>(class RemoteView& view)>;

// Hand-over point of a drop for the copy threads.
class DropHandler {
 public:
  virtual ~DropHandler() = default;
  // The view has already checked that a session is connected. viaActiveSync: the session's peer
  // is 127.0.0.1. The handler owns `drop` from here (DragFinish when done).
  virtual void StartCopy(HWND view, HDROP drop, bool viaActiveSync, std::uint32_t handsetAddress) = 0;
};

// Receives the screen while a recording runs: once on the UI thread when it is set (under the
// display buffer's reader lock), then after each accepted screen update on the session thread
// (the buffer stays as it is until AddFrame returns). Calls never overlap.
class FrameRecorder {
 public:
  virtual ~FrameRecorder() = default;
  virtual void AddFrame(const DisplayBuffer& display) = 0;
};

// Hears, on the UI thread, each pointer position sent to the handset (a press, a drag's motion,
// a release), in handset pixels.
class TapObserver {
 public:
  virtual ~TapObserver() = default;
  virtual void PointerSent(int x, int y) = 0;
};

class RemoteView;

// The view's session as the input code's sender, the one adapter every input path uses. While
// connected (or, with WhileOpen, while the session's socket is open) it sends through the view;
// otherwise it drops. It remembers whether every message went out.
class ViewSender final : public HandsetSender {
 public:
  enum class Gate { WhileConnected, WhileOpen };
  explicit ViewSender(RemoteView& view, Gate gate = Gate::WhileConnected) : view_(view), gate_(gate) {}
  void Send(std::uint16_t type, std::uint16_t param, std::uint32_t value) override;
  void SendWithPayload(std::uint16_t type, std::uint16_t param, const std::uint8_t* payload,
                       std::uint32_t size) override;
  bool AllSent() const { return allSent_; }

 private:
  RemoteView& view_;
  Gate gate_;
  bool allSent_ = true;
};

class RemoteView final : public SessionEventSink {
 public:
  explicit RemoteView(AppSettings& settings, ViewInputFactory inputFactory = nullptr);
  ~RemoteView() override;
  RemoteView(const RemoteView&) = delete;
  RemoteView& operator=(const RemoteView&) = delete;

  // The session the view runs, whose event sink the view is, and where it reads the session's
  // picture; both outlive the view's window. Given once, before Create.
  void UseSession(CDeskConn& session, ViewPicture& picture) {
    session_ = &session;
    picture_ = &picture;
  }

  // Creates the window as a visible child of frame that clips siblings and children; WM_CREATE
  // starts the listening thread on Port_Desktop (the program's entry has started the socket
  // library). wait is the UI thread's pump the session waits through.
  HWND Create(HWND frame, HINSTANCE instance, UiWaitPump* wait);
  HWND Window() const { return hwnd_; }

  CDeskConn& Session() { return *session_; }
  ViewPicture& Picture() { return *picture_; }
  AppSettings& Settings() { return settings_; }
  bool IsConnected() const;
  // A screen to show: a session's, or the lost one's last picture (ShowLost).
  bool HasScreen() const { return IsConnected() || lost_; }
  // The handset screen size (0 x 0 without a session; a lost session's while it shows).
  int ScreenWidth() const;
  int ScreenHeight() const;
  // (0, 0, W', H') at the current zoom while connected, (0, 0, 0, 0) otherwise.
  layout::Rect ZoomedScreenRect() const;
  // A skin's screen hole the view fills (its own size, in view pixels), or 0 x 0 for none. With
  // a hole, the screen is drawn whole inside it (skin::FitScreen) on the back colour, and the
  // pointer is mapped through the same scale.
  void SetScreenHole(int width, int height);
  // Where the screen is drawn in the view while connected; ZoomedScreenRect without a hole.
  layout::Rect ShownScreenRect() const;
  // True while the shown screen is not the plain zoomed one (another scale or a place off the
  // view's top-left).
  bool ScreenFitted() const;

  // A lost session: KeepLostPicture, while its display is still open (the frame hears of the end
  // before the display closes), keeps the picture as shown and its handset size; ShowLost shows
  // it dimmed with text and a Cancel button over it (the button posts cancelCommand to the frame);
  // ClearLost lets it go (a session runs again, or the user cancelled).
  void KeepLostPicture();
  void ShowLost(const std::u16string& text, unsigned cancelCommand);
  void ClearLost();
  bool IsLost() const { return lost_; }

  // The per cent by which handset pixels become pixels of this monitor: the zoom shown (Zoom held
  // to what fits the screen) at the monitor's DPI. The frame keeps it; paint and input use it.
  int PixelZoom() const { return pixelZoom_; }
  void SetPixelZoom(int zoom) { pixelZoom_ = zoom; }

  // The send operations every Part talks to the handset through.
  // Header-only message, only while connected.
  bool SendIfConnected(std::uint16_t type, std::uint16_t param, std::uint32_t value);
  // WM_COMMAND with code and the text (length code units; below 1: up to the first NUL), as one
  // message, only while connected.
  bool SendTextCommand(std::uint16_t code, std::u16string_view text, int length = 0);
  // A header and its payload (value = size) as one message, only while connected.
  bool SendPayloadIfConnected(std::uint16_t type, std::uint16_t param, const std::uint8_t* payload,
                              std::uint32_t size);
  // WM_KEYDOWN then WM_KEYUP with the low 16 bits of code and value 0; nothing for 0.
  void PressKey(std::uint32_t code);
  // The view as the input code's sender: the send operations above, dropping what finds no
  // connected session.
  HandsetSender& Sender() { return sender_; }

  void SetInputForwarder(std::unique_ptr<ViewInputForwarder> forwarder) { input_ = std::move(forwarder); }
  ViewInputForwarder* InputForwarder() const { return input_.get(); }
  void SetDropHandler(DropHandler* handler) { drops_ = handler; }
  // Gives the recorder the screen as it is now (when connected), then each accepted update;
  // null ends that, after a call in progress has returned.
  void SetRecorder(FrameRecorder* recorder);
  void SetTapObserver(TapObserver* taps) { taps_ = taps; }
  // Where the view's own notices go (an agent turned away); none shows nothing.
  void SetStatusSink(StatusSink* status) { status_ = status; }
  FrameRecorder* Recorder() const;
  // Where a failure of the view's handlers is told.
  void SetFailureSink(FailureSink& failures) { boundary_.SetSink(failures); }
  // Drop acceptance (switched off while a copy runs).
  void AcceptDrops(bool accept);
  bool PreTranslateMessage(MSG* msg);
  void OnClipboardCommand(unsigned commandId);

  // SessionEventSink (called on the session's threads).
  void SessionEvent(SessionEventCode code) override;
  void AgentVersionSeen(std::uint32_t version) override;
  void AgentRefused(std::uint32_t ip) override;
  void AdjustWindowSize() override;
  void InvalidateView() override;
  void ScreenAccepted(const DisplayBuffer& display) override;
  void ScreenChanged(const ChangedArea& area) override;
  void PutClipboardText(std::u16string_view text) override;

 private:
  friend struct win::WindowAccess;
  void BindWindow(HWND hwnd) { hwnd_ = hwnd; }
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  win::WindowBoundary& Boundary() { return boundary_; }
  LRESULT OnCreate();
  void OnPaint();
  void PaintInto(HDC dc);
  void FillAroundScreen(HDC dc, const PixelRect& dest);
  void OnDropFiles(HDROP drop);
  void OnDestroy();
  void StoreClipboardText(const std::u16string& text);
  void PaintLost(HDC dc);

  AppSettings& settings_;
  int pixelZoom_ = 100;
  ViewInputFactory inputFactory_;
  win::WindowBoundary boundary_{u"the handset screen"};
  CDeskConn* session_ = nullptr;
  ViewPicture* picture_ = nullptr;
  ViewSender sender_{*this};
  HWND hwnd_ = nullptr;
  HWND frame_ = nullptr;
  UiWaitPump* wait_ = nullptr;
  std::unique_ptr<ViewInputForwarder> input_;
  DropHandler* drops_ = nullptr;
  mutable std::mutex recorderLock_;  // the UI thread sets recorder_, the session thread uses it
  FrameRecorder* recorder_ = nullptr;
  TapObserver* taps_ = nullptr;
  StatusSink* status_ = nullptr;
  HDROP pendingDrop_ = nullptr;

  // Repaints: the changed area gathered from the session thread, one request at a time; the
  // screen and zoomed sizes of the last paint (sw, sh, dw, dh in 16 bits each), for the session
  // thread's request; paints put off for waiting input.
  static constexpr int kMaxDeferredPaints = 4;
  static constexpr std::uint64_t PackGeometry(int sw, int sh, int dw, int dh) {
    return std::uint64_t(sw & 0xFFFF) | std::uint64_t(sh & 0xFFFF) << 16 | std::uint64_t(dw & 0xFFFF) << 32 |
           std::uint64_t(dh & 0xFFFF) << 48;
  }
  RepaintRequests repaints_;
  std::atomic<std::uint64_t> paintGeometry_{0};
  std::atomic<std::uint32_t> paintOffset_{0};  // the shown screen's left, top (16 bits each)
  int holeWidth_ = 0, holeHeight_ = 0;
  int deferredPaints_ = 0;
  std::uint64_t paints_ = 0;  // paints that drew the screen
  // From a pointer message's arrival in the view to the return of the send it caused, in
  // microseconds, for the benchmarks (the latest kMaxInputTimes).
  static constexpr std::size_t kMaxInputTimes = 4096;
  std::vector<std::uint32_t> inputTimes_;

  // The lost session's picture (view pixels as last shown, dimmed), its handset size, the text
  // over it and its Cancel button.
  bool lost_ = false;
  win::Bitmap lostPicture_;
  int lostWidth_ = 0, lostHeight_ = 0, lostPictureW_ = 0, lostPictureH_ = 0;
  std::u16string lostText_;
  HWND lostCancel_ = nullptr;
  unsigned lostCancelCommand_ = 0;
};

}  // namespace kestrin
