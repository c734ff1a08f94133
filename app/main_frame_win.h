// CMainFrame: the program's only top-level window.
//
// From top to bottom it holds a rebar with the command bar (the main menu, resource menu 128) as
// band 0 and the toolbar as band 1, then the RemoteView that paints the handset screen. It owns
// the tray icon, dispatches every menu, accelerator, toolbar, tray and skin command through one
// table, keeps the menus' check marks in step with the settings (the UI state table), receives
// the session events that worker threads send it, and decides what closing, minimising and
// maximising do (maximising leads to full screen). It starts hidden; the tray opens it.
//
// Everything here runs on the UI thread. Workers reach the frame only through WM_SESSION_EVENT
// and WM_ADJUST_WINDOW_SIZE, sent synchronously; no handler waits for a worker.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <bitset>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "app/cursor_handoff_win.h"
#include "app/frame_bars_win.h"
#include "app/frame_reconnect_win.h"
#include "app/frame_skin_part_win.h"
#include "app/last_failure.h"
#include "app/layout.h"
#include "app/remote_view_win.h"
#include "app/ui_state.h"
#include "platform/win_handles.h"
#include "app/window_thunk_win.h"
#include "session/failure_sink.h"
#include "skin/skin_hit.h"

namespace kestrin {

class AppSettings;
class Credentials;
class StatusSink;
class StatusAnchor;
class TrayIcon;
class UiWaitPump;
class CConnectionManager;
class FrameStatistics;
class CDeskConnSession;
class FrameDeviceSetup;
class IpConnectionDialog;
class FrameCommandPoster;
class FrameDrops;
class RapiBridge;
class InputHookService;
class CaptureCommands;
class NoHandsetPanel;
namespace capture {
class ImageWriter;
class VideoModule;
}  // namespace capture

enum class FrameShowState { Hidden, Shown, Minimized, FullScreen };

// Shown for kFullScreenHintMs on entering full screen; Esc (which the handset has no use for)
// leaves it, as a click outside the handset screen does.
inline constexpr char16_t kFullScreenHint[] = u"Press Esc or click outside the handset screen to leave full screen";
inline constexpr std::uint32_t kFullScreenHintMs = 3000;

// What the program's entry hands the frame: every service chosen there, a null one where this
// computer or this build has none (no remote API, no input hook, no capture modules). All of them
// outlive the frame.
struct FrameServices {
  HINSTANCE instance;
  AppSettings& settings;
  Credentials& credentials;
  StatusSink& status;
  StatusAnchor& statusAnchor;
  UiWaitPump& wait;
  FailureSink& failures;  // the failure notice
  RapiBridge& rapiBridge;  // the ActiveSync road of dropped files and the agent's set-up
  bool activeSyncFound;  // whether ActiveSync's remote API could be loaded on this computer
  InputHookService& hooks;  // the desktop-wide input hook of the cursor hand-off
  capture::ImageWriter& images;
  capture::VideoModule& videos;
  RemoteView& view;  // the handset screen, running its session; the frame makes its window
  std::u16string statsFile;  // where the stream's figures go, one line a second (empty: none)
};

class CMainFrame : private HandoffFrameHost, private SkinFrameHost, private ReconnectFrameHost {
 public:
  explicit CMainFrame(FrameServices services);
  ~CMainFrame() override;
  CMainFrame(const CMainFrame&) = delete;
  CMainFrame& operator=(const CMainFrame&) = delete;
  FailureSink& Failures() { return *failures_; }

  // Registers the window class (the product name) and creates the window at (left, top) with no
  // size of its own: the layout gives it one. Null when creation failed.
  HWND Create(int left, int top);
  HWND Window() const { return hwnd_; }

  // The message loop's filter: the accelerators, then the cursor hand-off, then the view's own.
  bool PreTranslateMessage(MSG* msg);
  // Once per idle turn of the message loop: push changed toolbar states to the toolbar.
  void OnIdle();
  // Sets every UI state row from the settings (start-up, after the window exists).
  void UpdateUiFromSettings();

  FrameShowState ShowState() const { return showState_; }
  layout::Rect ViewOrigin() const override { return viewOrigin_; }
  RemoteView& View() { return *view_; }
  // The product name: the window class, which a second start looks for.
  static std::wstring ProductName();

  // Restore: leave full screen, or show a hidden or minimised window (asking for a full image).
  void Restore();
  // Without a session: the window, shown, with the "no handset" panel in the view's place.
  void ShowNoHandsetPanel();
  // Minimise / Hide with their display-state messages.
  void Minimize();
  void Hide();

 private:
  friend struct win::WindowAccess;
  void BindWindow(HWND hwnd) { hwnd_ = hwnd; }
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  win::WindowBoundary& Boundary() { return boundary_; }

  void CreateServices(const FrameServices& services);

  // Message handlers.
  LRESULT OnCreate();
  void OnSetFocus();
  void OnPaint(HDC printDc);
  void PaintBackground(HDC dc);
  void OnSize(WPARAM type);
  void OnClose();
  void OnTimer(UINT_PTR id);
  void OnAdjustWindowSize();
  void OnDpiChanged(UINT dpi, const RECT* suggested);
  void OnContextMenu(POINT clientPoint);
  void OnShowWindow(bool show);
  void OnSessionEvent(WPARAM code, LPARAM arg);
  void OnCommand(unsigned id);
  void OnInitMenuPopup(HMENU menu);
  LRESULT OnNotify(NMHDR* hdr);
  void OnDestroy();

  // Commands (frame_commands_win.cpp): OnCommand runs the handler that the id's row names.
  void RunConnectionCommand(unsigned id);
  void OnAutoConnect();
  void OnShowMenu();
  void OnRefresh();
  void OnClipboardCommand(unsigned id);
  void OnHardwareKey(unsigned id);
  void OnAlwaysOnTop();
  void OnZoom(unsigned id);
  void OnRotate();
  void OnKeySound(int value);
  void OnKeyInput(int value);
  void OnCursorSide(int side);
  void OnShowToolbar();
  void OnOpen();
  void OnBrelt();
  void OnOpenSettings();
  void OnChangePassword();
  void OnResetPassword();
  void OnAbout();
  void OnExit();
  void RunPendingExit();

  // The zoom the window shows: Zoom, but never more than the largest zoom that fits the work
  // area of the frame's monitor (the saved Zoom is kept for when it fits again), and the same in
  // pixels of that monitor's DPI, which the view, the skin and the layout draw with.
  int ShownZoom() const;
  int PixelZoom() const override;
  layout::FitInput CurrentFitInput() const;
  layout::FrameMetrics CurrentFrameMetrics() const;
  // Recomputes the fit for the handset, skin, bars and monitor as they are now and gives the view
  // the pixel zoom; re-applies the window cut when that changed.
  void RefreshFit();
  // Layout, decorations and full screen.
  void UpdateLayout(bool resizeBars);
  void SetDecorations(bool show) override;
  void EnterFullScreen();
  void LeaveFullScreen();
  layout::ZoomState CurrentZoomState() const;
  void ApplyZoomState(const layout::ZoomState& z);

  // What the cursor hand-off and the skin ask of the frame.
  HWND FrameWindow() const override { return hwnd_; }
  bool FrameHidden() const override { return showState_ == FrameShowState::Hidden; }
  void ZoomSettingChanged() override { UpdateUiFromSettings(); }
  int SavedZoom() const override { return savedZoom_; }
  void SetSavedZoom(int zoom) override { savedZoom_ = zoom; }
  void RunCommand(unsigned id) override { OnCommand(id); }
  void ShowContextMenu(POINT client) override { OnContextMenu(client); }
  void MinimizeFrame() override { Minimize(); }
  void RestoreFrame() override { Restore(); }
  bool FrameFullScreen() const override { return showState_ == FrameShowState::FullScreen; }
  void SkinShownChanged(bool shown) override;
  void RelayoutView() override { UpdateLayout(false); }
  bool Recording() const override { return recording_; }

  // A recording's elapsed time in the title and the tray, its dot on the skin.
  void OnRecordingTime(bool recording, const std::u16string& text);

  // Show state and the display-state message.
  void SetShowState(FrameShowState state);
  void SendDisplayState(bool watched);
  void CompleteImeComposition();
  void SendSessionSettings();
  void OnSessionRunning();
  void OnSessionClosed();
  // Reconnect in place (KeepWindowOnDisconnect): whether the lost session keeps its window, and
  // the end of the tries by the user (Cancel, another road).
  bool KeepLostSession();
  void CancelReconnect();
  void OnKeepWindow();
  void OnSkinClose();  // hides, telling once that the program runs on in the tray
  // What the tries ask of the frame.
  void ShowLostSession(const std::u16string& text) override;
  void EndReconnect() override { CancelReconnect(); }

  // The bars in the frame's window, their bands as ShowToolbar and ShowMenu have them.
  bool CreateBars();
  UiSettings CurrentUiSettings() const;

  HINSTANCE instance_;
  AppSettings& settings_;
  Credentials& credentials_;
  StatusSink& status_;
  StatusAnchor& statusAnchor_;
  UiWaitPump& wait_;
  LastFailureSink lastFailure_;  // passes reports on to the notice, keeps the last for the panel
  FailureSink* failures_ = &lastFailure_;
  bool activeSyncFound_ = false;
  bool showOnSession_ = false;  // a Connect IP asked for the window once its session runs
  // Reconnect in place: the tries, with the road of the running session (kept while it runs: its
  // end clears what the session knew) and whether the user ended it.
  std::unique_ptr<FrameReconnect> reconnect_;
  std::unique_ptr<NoHandsetPanel> panel_;
  bool PanelShown() const;
  void RefreshPanel();

  win::WindowBoundary boundary_{u"the main window"};
  HWND hwnd_ = nullptr;
  FrameBars bars_{[this] { UpdateLayout(false); }};
  win::AcceleratorTable accel_;
  RemoteView* const view_;
  std::unique_ptr<FrameDrops> drops_;  // after the view, which it uses
  std::unique_ptr<TrayIcon> tray_;
  std::unique_ptr<FrameCursorHandoff> handoff_;  // after the view and the tray, which it uses
  std::unique_ptr<CaptureCommands> capture_;

  // Connection commands.
  std::unique_ptr<CDeskConnSession> connSession_;
  std::unique_ptr<IpConnectionDialog> ipDialog_;
  std::unique_ptr<FrameCommandPoster> poster_;
  std::unique_ptr<CConnectionManager> conn_;
  std::unique_ptr<FrameStatistics> statistics_;  // after the view, whose session it reads
  std::unique_ptr<FrameDeviceSetup> devices_;  // the agent on the handset, through ActiveSync

  UiStateTable uiState_;
  FrameShowState showState_ = FrameShowState::Hidden;
  bool displayActive_ = false;
  bool recording_ = false;  // a video recording runs
  bool exitRequested_ = false;
  bool exitPending_ = false;  // Exit chosen while a connection command waits
  int savedZoom_ = 100;
  UINT dpi_ = 96;                  // of the frame's monitor
  int fitZoom_ = layout::kMaxZoom;  // the largest zoom that fits it
  std::unique_ptr<FrameSkinPart> skin_;
  int screenWidth_ = 0;   // primary screen, read once
  int screenHeight_ = 0;
  layout::Rect viewOrigin_;
  std::bitset<256> acceleratedKeys_;  // keys whose press an accelerator took, until released
};

}  // namespace kestrin
