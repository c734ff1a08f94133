#include "session/wire.h"
#include "session/desk_conn.h"
#include "session/conn_manager.h"
#include "session/connection_dialogs.h"
#include "session/credentials.h"

#include "app/main_frame_win.h"

#include "app/main_frame_parts_win.h"

#include <imm.h>
#include <psapi.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>
#include <string>

#include "app/capture_commands_win.h"
#include "app/cursor_handoff_win.h"
#include "app/conn_commands.h"
#include "app/device_commands_win.h"
#include "app/dialogs_win.h"
#include "app/dpi_win.h"
#include "app/frame_skin_win.h"
#include "app/statistics_win.h"
#include "app/frame_drops_win.h"
#include "app/frame_reconnect_win.h"
#include "app/menus_win.h"
#include "app/no_handset_panel_win.h"
#include "app/remote_view_win.h"
#include "app/status_balloon_win.h"
#include "app/tray_icon_win.h"
#include "app/ui_wait_win.h"
#include "commands/command_ids.h"
#include "commands/command_table.h"
#include "config/settings.h"
#include "platform/files.h"
#include "platform/net.h"
#include "platform/wide_text.h"
#include "session/status_sink.h"
#include "skin/skin_commands.h"

namespace kestrin {

using frame::kDecorationStyles;
using frame::SizingFrame;

namespace {

constexpr UINT kWmAppHookIgnored = WM_APP + 0x19;
constexpr UINT kMsgRefreshPanel = WM_APP + 0x40;
constexpr char16_t kTrayHint[] =
    u"Kestrin keeps running in the tray. To show it again, double-click its icon; to end it, "
    u"choose Exit from the icon's menu.";

// The frame's posts of connection commands (Reconnect repeating itself, Connect after a
// reinstall): they arrive after the current handler returns.
class FramePoster final : public FrameCommandPoster {
 public:
  explicit FramePoster(HWND& frame) : frame_(frame) {}
  void PostCommand(ConnCommand command) override {
    PostMessageW(frame_, WM_COMMAND, WPARAM(CommandIdOf(command)), 0);
  }

 private:
  HWND& frame_;
};


}  // namespace

CMainFrame::CMainFrame(FrameServices services)
    : instance_(services.instance),
      settings_(services.settings),
      credentials_(services.credentials),
      status_(services.status),
      statusAnchor_(services.statusAnchor),
      wait_(services.wait),
      activeSyncFound_(services.activeSyncFound),
      view_(&services.view) {
  lastFailure_.SetNext(services.failures);
  screenWidth_ = GetSystemMetrics(SM_CXSCREEN);
  screenHeight_ = GetSystemMetrics(SM_CYSCREEN);
  savedZoom_ = settings_.Zoom;
  // Every failure of the frame's windows and services goes through the keeper to the notice; a
  // report while the panel shows brings it up to date (reports may come from any thread).
  boundary_.SetSink(*failures_);
  view_->SetFailureSink(*failures_);
  lastFailure_.SetOnReport([this] {
    if (HWND w = hwnd_) PostMessageW(w, kMsgRefreshPanel, 0, 0);
  });
  tray_ = std::make_unique<TrayIcon>();
  handoff_ = std::make_unique<FrameCursorHandoff>(
      FrameCursorHandoff::Services{*this, *view_, settings_, wait_, *tray_, *failures_, services.hooks});
  skin_ = std::make_unique<FrameSkinPart>(static_cast<SkinFrameHost&>(*this), *view_, settings_);
  CreateServices(services);
}

// The frame's services that need no window of their own: the connection commands, the agent's
// set-up, the file drops and the statistics (their windows come in OnCreate), the capture commands
// and reconnect in place. They read the frame's window when they use it.
void CMainFrame::CreateServices(const FrameServices& services) {
  connSession_ = std::make_unique<CDeskConnSession>(view_->Session());
  devices_ = std::make_unique<FrameDeviceSetup>(hwnd_, services.rapiBridge, status_, wait_, settings_,
                                                [this] { return conn_->Busy(); });
  ipDialog_ = MakeIpConnectionDialog(hwnd_, settings_, credentials_, *failures_);
  poster_ = std::make_unique<FramePoster>(hwnd_);
  drops_ = std::make_unique<FrameDrops>(*view_, instance_, settings_, credentials_, services.rapiBridge, wait_,
                                        *failures_);
  capture_ = std::make_unique<CaptureCommands>(CaptureCommands::Services{
      *view_, settings_, wait_, hwnd_, services.images, services.videos, [this] { return bars_.Menu(); },
      [this](bool pressed) {
        uiState_.SetCheck(ID_VIDEO_RECORD, pressed);
        OnIdle();  // at once: the play prompt that follows runs a loop of its own
      },
      *failures_, [this](bool recording, const std::u16string& text) { OnRecordingTime(recording, text); }});
  statistics_ = std::make_unique<FrameStatistics>(instance_, view_->Session(), *failures_, services.statsFile);
  statistics_->SetRecordingCounts(
      [this](std::uint64_t* pictures, std::uint64_t* dropped) { return capture_->RecordingCounts(pictures, dropped); });
  reconnect_ = std::make_unique<FrameReconnect>(FrameReconnect::Services{
      *this, *connSession_, settings_, credentials_, devices_->Launcher(), *failures_});
  conn_ = std::make_unique<CConnectionManager>(CConnectionManager::Services{
      *connSession_, settings_, credentials_, status_, devices_->Launcher(), *ipDialog_, *poster_, wait_,
      *failures_});
}

// The window goes first; the menu, the accelerators and the toolbar's images it used are
// released by their owners after it.
CMainFrame::~CMainFrame() {
  if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

std::wstring CMainFrame::ProductName() {
  return std::wstring(std::begin(kProductName), std::end(kProductName) - 1);
}

HWND CMainFrame::Create(int left, int top) {
  const std::wstring className = ProductName();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &win::WindowThunk<CMainFrame>;
  wc.hInstance = instance_;
  wc.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(IDR_MAINFRAME));
  wc.hIconSm = HICON(LoadImageW(instance_, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = className.c_str();
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  accel_ = CreateAcceleratorTableFrom(Accelerators());
  HWND hwnd = CreateWindowExW(0, className.c_str(), L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, left,
                              top, 0, 0, nullptr, nullptr, instance_, this);
  return hwnd;
}

LRESULT CMainFrame::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE: return OnCreate();
    case WM_SETFOCUS: OnSetFocus(); return 0;
    case WM_MOUSEMOVE: skin_->OnMouseMove(wParam, lParam); return 0;
    case WM_LBUTTONDOWN: skin_->OnLButtonDown(lParam); return 0;
    // Also without a skin: a release on the frame (outside the view) leaves full screen.
    case WM_LBUTTONUP: skin_->OnLButtonUp(lParam); return 0;
    case WM_PAINT: OnPaint(nullptr); return 0;
    case WM_PRINTCLIENT: OnPaint(HDC(wParam)); return 0;
    case WM_SIZE:
      OnSize(wParam);
      if (wParam != SIZE_MINIMIZED) UpdateLayout(true);
      skin_->OnSize();
      return 0;
    case WM_CLOSE: OnClose(); return 0;
    case WM_SKIN_CLOSE: OnSkinClose(); return 0;
    case WM_TIMER: OnTimer(wParam); return 0;
    case WM_ADJUST_WINDOW_SIZE: OnAdjustWindowSize(); return 0;
    case WM_DPICHANGED: OnDpiChanged(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam)); return 0;
    case WM_RBUTTONDOWN: OnContextMenu({short(LOWORD(lParam)), short(HIWORD(lParam))}); return 0;
    case WM_SHOWWINDOW:
      OnShowWindow(wParam != 0);
      break;  // the generic handling follows
    case WM_SESSION_EVENT: OnSessionEvent(wParam, lParam); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_TRAY_NOTIFY: tray_->OnNotify(wParam, lParam); return 0;
    case WM_HOOK_KEY:
    case WM_HOOK_BUTTON:
    case WM_HOOK_WHEEL:
    case WM_HOOK_MOVE:
      handoff_->OnHookMessage(msg, wParam, lParam);
      return 0;
    case kWmAppHookIgnored: return 0;
    case WM_COMMAND: OnCommand(LOWORD(wParam)); return 0;
    case WM_INITMENUPOPUP: OnInitMenuPopup(HMENU(wParam)); return 0;
    case WM_MENUSELECT: bars_.OnMenuSelect(wParam, lParam); return 0;
    case WM_NOTIFY: return OnNotify(reinterpret_cast<NMHDR*>(lParam));
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_KEYMENU && bars_.OnKeyMenu(wchar_t(lParam))) return 0;
      break;
    case WM_GETMINMAXINFO: {
      // The layout may ask for a frame taller than the screen (300 % of a tall handset).
      auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
      mmi->ptMaxTrackSize.x = std::max<LONG>(mmi->ptMaxTrackSize.x, 16000);
      mmi->ptMaxTrackSize.y = std::max<LONG>(mmi->ptMaxTrackSize.y, 16000);
      mmi->ptMinTrackSize = {0, 0};
      return 0;
    }
    case kMsgRefreshPanel: RefreshPanel(); return 0;
    case WM_DESTROY: OnDestroy(); return 0;
    default:
      if (msg == frame::GuiResourcesMessage()) return frame::GuiResources();
      if (msg == TrayIcon::TaskbarCreatedMessage()) {
        tray_->OnTaskbarCreated();
        return 0;
      }
      break;
  }
  return DefWindowProcW(hwnd_, msg, wParam, lParam);
}

// --- creation -------------------------------------------------------------------------------

LRESULT CMainFrame::OnCreate() {
  dpi_ = dpi::ForWindow(hwnd_);
  if (!CreateBars()) return -1;
  // The view: a visible child that clips its siblings and children; it starts the session.
  view_->SetStatusSink(&status_);
  if (!view_->Create(hwnd_, instance_, &wait_)) return -1;
  view_->SetPixelZoom(PixelZoom());
  drops_->Attach(hwnd_, view_->Window());
  panel_ = std::make_unique<NoHandsetPanel>(*failures_);
  if (!panel_->Create(hwnd_, instance_)) return -1;
  statistics_->Attach(hwnd_);

  if (settings_.TopMost) SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (settings_.AutoConnect) PostMessageW(hwnd_, WM_COMMAND, ID_CONNECT, 0);
  if (!settings_.AutoStartRefusedAtLoad().empty())
    failures_->ReportFailure({conn_text::kAutoStartNotWritten, settings_.AutoStartRefusedAtLoad(),
                              conn_text::kAutoConnectTodo});

  tray_->LoadIcons(instance_, dpi::ForPoint(POINT{0, 0}));  // the primary monitor holds the taskbar
  tray_->SetMenuSource([this] { return view_->IsConnected(); },
                       [this](unsigned id) { return uiState_.MenuCheck(id); });
  if (!tray_->CreateIdle(hwnd_)) {
    MessageBoxW(hwnd_, L"Failed to create tray icon", L"Error", MB_OK | MB_ICONSTOP);
    return -1;
  }
  statusAnchor_.SetAnchor(FindNotifyAreaAnchor(screenWidth_, screenHeight_));
  SetWindowTextW(hwnd_, plat::Wide(settings_.MobileName));
  // The frame was created without a size: it takes the one the layout gives it.
  PostMessageW(hwnd_, WM_ADJUST_WINDOW_SIZE, 0, 0);
  skin_->LoadAtStart();
  return 0;
}

bool CMainFrame::CreateBars() {
  if (!bars_.Create(hwnd_, instance_, dpi_)) return false;
  // The toolbar band follows ShowToolbar.
  if (settings_.ShowToolbar) {
    uiState_.SetCheck(ID_VIEW_TOOLBAR, true);
  } else {
    bars_.ShowBand(FrameBars::kBandToolbar, false);
  }
  if (!settings_.ShowMenu) {
    bars_.ShowBand(FrameBars::kBandCommandBar, false);
    bars_.ShowBand(FrameBars::kBandToolbar, false);
    SetWindowLongW(hwnd_, GWL_STYLE, GetWindowLongW(hwnd_, GWL_STYLE) & ~LONG(kDecorationStyles));
  }
  return true;
}

UiSettings CMainFrame::CurrentUiSettings() const {
  UiSettings s;
  s.ShowToolbar = settings_.ShowToolbar;
  s.AutoConnect = settings_.AutoConnect;
  s.TopMost = settings_.TopMost;
  s.KeyInput = settings_.KeyInput;
  s.KeySound = settings_.KeySound;
  s.Zoom = ShownZoom();
  s.AtFit = view_->IsConnected() && ShownZoom() == fitZoom_;
  s.ShowSkin = settings_.ShowSkin;
  s.Side = settings_.Side;
  s.ShowMenu = settings_.ShowMenu;
  s.KeepWindow = settings_.KeepWindowOnDisconnect;
  return s;
}

void CMainFrame::UpdateUiFromSettings() { uiState_.UpdateFromSettings(CurrentUiSettings()); }

// --- the message loop's hooks -----------------------------------------------------------------

bool CMainFrame::PreTranslateMessage(MSG* msg) {
  if (!hwnd_) return false;
  bool ours = msg->hwnd == hwnd_ || IsChild(hwnd_, msg->hwnd);
  if (ours && (msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP) && msg->wParam < 256 &&
      acceleratedKeys_.test(msg->wParam)) {
    // The release of a key an accelerator took: it never reaches the view either.
    acceleratedKeys_.reset(msg->wParam);
    return true;
  }
  if (ours && msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE && showState_ == FrameShowState::FullScreen) {
    acceleratedKeys_.set(VK_ESCAPE);  // its release is taken too
    Restore();
    return true;
  }
  if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && accel_ && ours &&
      TranslateAcceleratorW(hwnd_, accel_.get(), msg)) {
    if ((msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) && msg->wParam < 256)
      acceleratedKeys_.set(msg->wParam);
    return true;
  }
  if (handoff_->PreTranslateMessage(msg)) return true;
  return view_->PreTranslateMessage(msg);
}

// --- messages ---------------------------------------------------------------------------------

void CMainFrame::OnSetFocus() {
  if (settings_.KeyInput == 1) CompleteImeComposition();
  if (view_->Window()) SetFocus(view_->Window());
}

void CMainFrame::CompleteImeComposition() {
  HWND target = view_->Window() ? view_->Window() : hwnd_;
  if (HIMC imc = ImmGetContext(target)) {
    ImmNotifyIME(imc, NI_COMPOSITIONSTR, CPS_COMPLETE, 0);
    ImmReleaseContext(target, imc);
  }
}

void CMainFrame::OnPaint(HDC printDc) {
  if (!printDc) {
    win::PaintDc paint(hwnd_);
    if (skin_->Shown()) {
      skin_->Paint(paint.get(), false);
    } else {
      PaintBackground(paint.get());
    }
  } else if (skin_->Shown()) {
    skin_->Paint(printDc, true);  // a print straight into the given DC
  } else {
    PaintBackground(printDc);
  }
}

void CMainFrame::PaintBackground(HDC dc) {
  RECT r;
  GetClientRect(hwnd_, &r);
  win::Brush brush(CreateSolidBrush(COLORREF(settings_.BackColor) & 0xFFFFFF));
  FillRect(dc, &r, brush.get());
}

void CMainFrame::OnSize(WPARAM type) {
  if (type == SIZE_RESTORED) {
    // Back from the taskbar: the handset is watched again (the state is left to Restore).
    if (showState_ == FrameShowState::Minimized) SendDisplayState(true);
  } else if (type == SIZE_MINIMIZED) {
    SetShowState(FrameShowState::Minimized);
  } else if (type == SIZE_MAXIMIZED) {
    EnterFullScreen();
  }
}

void CMainFrame::OnClose() {
  if (!exitRequested_) {
    Hide();
    return;
  }
  RECT r;
  GetWindowRect(hwnd_, &r);
  settings_.xpos = r.left;
  settings_.ypos = r.top;
  DestroyWindow(hwnd_);
  PostQuitMessage(0);
}

void CMainFrame::OnTimer(UINT_PTR id) {
  if (tray_->OnTimer(id)) return;
  if (reconnect_->OnTimer(id)) return;
  if (capture_->OnTimer(id)) return;
}

// A recording shows that it runs: the elapsed time in the title and the tray tip, a red mark on
// the tray icon, and in skin mode a red dot on the skin (the title bar is gone then). The handset
// is kept sending while it runs, whatever the window's state.
void CMainFrame::OnRecordingTime(bool recording, const std::u16string& text) {
  const bool changed = recording != recording_;
  recording_ = recording;
  std::u16string title = settings_.MobileName;
  if (recording) title += u" - " + text;
  SetWindowTextW(hwnd_, plat::Wide(title));
  tray_->ShowRecording(recording ? text : std::u16string());
  if (!changed) return;
  if (skin_->Shown()) InvalidateRect(hwnd_, nullptr, FALSE);
  const bool watched = showState_ == FrameShowState::Shown || showState_ == FrameShowState::FullScreen;
  if (!watched) SendDisplayState(recording);
}

void CMainFrame::SkinShownChanged(bool shown) { uiState_.SetCheck(ID_SHOW_SKIN, shown); }

// Without caption and menu the skin's close button is the way out users know; it only hides the
// window, which the first time in this installation the balloon says.
void CMainFrame::OnSkinClose() {
  OnClose();
  if (settings_.TrayHintShown || IsWindowVisible(hwnd_)) return;
  settings_.TrayHintShown = true;
  status_.ShowStatus(kTrayHint, kStatusLongMs);
}

void CMainFrame::OnShowWindow(bool show) {
  if (show != displayActive_) SendDisplayState(show);
  showState_ = show ? FrameShowState::Shown : FrameShowState::Hidden;
}

void CMainFrame::OnDestroy() {
  capture_->StopRecording();  // at exit, without the prompt
  drops_->Stop();  // before the view and its session go
  tray_->Remove();
  PostQuitMessage(1);
}

}  // namespace kestrin
