// The session headers come before <windows.h>: session/wire.h names its message types after
// the window messages (wire::WM_KEYDOWN ...), which <windows.h> defines as macros.
#include "session/wire.h"
#include "session/desk_conn.h"
#include "session/conn_manager.h"
#include "session/connection_dialogs.h"
#include "session/credentials.h"

#include "app/main_frame_win.h"
#include "app/rebar_chevron_win.h"

#include "app/main_frame_parts_win.h"

#include <imm.h>
#include <psapi.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>
#include <string>

#include "app/command_bar_win.h"
#include "app/conn_commands.h"
#include "commands/command_ids.h"
#include "commands/command_table.h"
#include "app/device_commands_win.h"
#include "app/dialogs_win.h"
#include "app/frame_skin_win.h"
#include "app/frame_drops_win.h"
#include "app/menus_win.h"
#include "app/status_balloon_win.h"
#include "config/settings.h"
#include "session/status_sink.h"
#include "app/toolbar_images_win.h"
#include "app/tray_icon_win.h"
#include "app/ui_wait_win.h"
#include "app/remote_view_win.h"
#include "platform/files.h"
#include "platform/net.h"
#include "skin/skin_commands.h"

namespace kestrin {

using frame::kBandCommandBar;
using frame::kBandToolbar;
using frame::kDecorationStyles;
using frame::SizingFrame;

HWND g_mainFrameWindow = nullptr;
CMainFrame* g_mainFrame = nullptr;

namespace {

constexpr UINT kWmAppHookIgnored = WM_APP + 0x19;

const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// The frame's posts of connection commands (Reconnect repeating itself, Connect after a
// reinstall): they arrive after the current handler returns.
class FramePoster final : public IFrameCommandPoster {
 public:
  explicit FramePoster(HWND& frame) : frame_(frame) {}
  void PostCommand(ConnCommand command) override {
    PostMessageW(frame_, WM_COMMAND, WPARAM(CommandIdOf(command)), 0);
  }

 private:
  HWND& frame_;
};


// Diagnostics: the frame answers this registered message with the process's GDI objects in the low
// word and USER objects in the high word. Where the platform does not count them (Wine reports 0)
// the GDI handles are counted by probing the handle table and the USER side by the thread's
// windows, so the counts still show a leak.
UINT GuiResourcesMessage() {
  static const UINT msg = RegisterWindowMessageW(L"KestrinGuiResources");
  return msg;
}

BOOL CALLBACK CountWindow(HWND hwnd, LPARAM count) {
  ++*reinterpret_cast<DWORD*>(count);
  EnumChildWindows(hwnd, [](HWND, LPARAM c) -> BOOL {
    ++*reinterpret_cast<DWORD*>(c);
    return TRUE;
  }, count);
  return TRUE;
}

LRESULT GuiResources() {
  DWORD gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  DWORD user = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  if (gdi == 0) {
    for (ULONG_PTR i = 0x20; i < 0x10000; ++i)
      if (GetObjectType(reinterpret_cast<HGDIOBJ>(i)) != 0) ++gdi;
  }
  if (user == 0) EnumThreadWindows(GetCurrentThreadId(), CountWindow, LPARAM(&user));
  return LRESULT(MAKELONG(WORD(std::min<DWORD>(gdi, 0xFFFF)), WORD(std::min<DWORD>(user, 0xFFFF))));
}

}  // namespace

CMainFrame::CMainFrame(HINSTANCE instance, AppSettings& settings, Credentials& credentials,
                       StatusSink& status, UiWaitPump& wait)
    : instance_(instance), settings_(settings), credentials_(credentials), status_(status), wait_(wait) {
  screenWidth_ = GetSystemMetrics(SM_CXSCREEN);
  screenHeight_ = GetSystemMetrics(SM_CYSCREEN);
  savedZoom_ = settings_.Zoom;
  view_ = std::make_unique<RemoteView>(settings_);
  tray_ = std::make_unique<TrayIcon>();
  className_ = ProductName();
  CreateSkin();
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
  if (className_.empty()) return nullptr;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = WndProc;
  wc.hInstance = instance_;
  wc.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(IDR_MAINFRAME));
  wc.hIconSm = HICON(LoadImageW(instance_, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = className_.c_str();
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  menu_ = CreateMenuBar(MainMenu());
  accel_ = CreateAcceleratorTableFrom(Accelerators());
  HWND hwnd = CreateWindowExW(0, className_.c_str(), L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, left,
                              top, 0, 0, nullptr, nullptr, instance_, this);
  return hwnd;
}

LRESULT CALLBACK CMainFrame::WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CMainFrame* self;
  if (msg == WM_NCCREATE) {
    self = static_cast<CMainFrame*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, LONG_PTR(self));
  } else {
    self = reinterpret_cast<CMainFrame*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
  return self->HandleMessage(msg, wParam, lParam);
}

LRESULT CMainFrame::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE: return OnCreate();
    case WM_SETFOCUS: OnSetFocus(); return 0;
    case WM_MOUSEMOVE: OnSkinMouseMove(wParam, lParam); return 0;
    case WM_LBUTTONDOWN: OnSkinLButtonDown(lParam); return 0;
    // Also without a skin: a release on the frame (outside the view) leaves full screen.
    case WM_LBUTTONUP: OnSkinLButtonUp(lParam); return 0;
    case WM_PAINT: OnPaint(nullptr); return 0;
    case WM_PRINTCLIENT: OnPaint(HDC(wParam)); return 0;
    case WM_SIZE:
      OnSize(wParam);
      if (wParam != SIZE_MINIMIZED) UpdateLayout(true);
      OnSkinSize();
      return 0;
    case WM_CLOSE: OnClose(); return 0;
    case WM_TIMER: OnTimer(wParam); return 0;
    case WM_ADJUST_WINDOW_SIZE: OnAdjustWindowSize(); return 0;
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
      return 0;  // the cursor hand-off's hook messages: no hand-off module in this build
    case kWmAppHookIgnored: return 0;
    case WM_COMMAND: OnCommand(LOWORD(wParam)); return 0;
    case WM_INITMENUPOPUP: OnInitMenuPopup(HMENU(wParam)); return 0;
    case WM_MENUSELECT:
      if (commandBar_) commandBar_->OnMenuSelect(wParam, lParam);
      return 0;
    case WM_NOTIFY: return OnNotify(reinterpret_cast<NMHDR*>(lParam));
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_KEYMENU && commandBar_ && RebarVisible() &&
          commandBar_->OnKeyMenu(wchar_t(lParam)))
        return 0;
      break;
    case WM_GETMINMAXINFO: {
      // The layout may ask for a frame taller than the screen (300 % of a tall handset).
      auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
      mmi->ptMaxTrackSize.x = std::max<LONG>(mmi->ptMaxTrackSize.x, 16000);
      mmi->ptMaxTrackSize.y = std::max<LONG>(mmi->ptMaxTrackSize.y, 16000);
      mmi->ptMinTrackSize = {0, 0};
      return 0;
    }
    case WM_DESTROY: OnDestroy(); return 0;
    default:
      if (msg == GuiResourcesMessage()) return GuiResources();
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
  g_mainFrameWindow = hwnd_;
  if (!CreateBars()) return -1;
  // The view: a visible child that clips its siblings and children; it starts the session.
  view_->SetStatusSink(&status_);
  if (!view_->Create(hwnd_, instance_, &wait_)) return -1;
  drops_ = std::make_unique<FrameDrops>(*view_, hwnd_, instance_, settings_, credentials_, rapiBridge_, wait_);
  connSession_ = std::make_unique<CDeskConnSession>(view_->Session());
  devices_ = std::make_unique<FrameDeviceSetup>(hwnd_, rapiBridge_, status_, wait_, settings_,
                                                [this] { return conn_ && conn_->Busy(); });
  ipDialog_ = MakeIpConnectionDialog(hwnd_, settings_, credentials_);
  poster_ = std::make_unique<FramePoster>(hwnd_);
  conn_ = std::make_unique<CConnectionManager>(CConnectionManager::Services{
      *connSession_, settings_, credentials_, status_, devices_->Launcher(), *ipDialog_, *poster_, wait_});

  if (settings_.TopMost) SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (settings_.AutoConnect) PostMessageW(hwnd_, WM_COMMAND, ID_CONNECT, 0);

  tray_->LoadIcons(instance_);
  tray_->SetMenuSource([this] { return view_->IsConnected(); },
                       [this](unsigned id) { return uiState_.MenuCheck(id); });
  if (!tray_->CreateIdle(hwnd_)) {
    MessageBoxW(hwnd_, L"Failed to create tray icon", L"Error", MB_OK | MB_ICONSTOP);
    return -1;
  }
  if (auto* balloon = dynamic_cast<StatusBalloon*>(&status_))
    balloon->SetAnchor(FindNotifyAreaAnchor(screenWidth_, screenHeight_));
  SetWindowTextW(hwnd_, W(settings_.MobileName));
  // The frame was created without a size: it takes the one the layout gives it.
  PostMessageW(hwnd_, WM_ADJUST_WINDOW_SIZE, 0, 0);
  LoadSkinAtStart();
  return 0;
}

bool CMainFrame::CreateBars() {
  // 1. The command bar carries the menu; the frame itself shows no menu bar.
  rebar_ = CreateWindowExW(WS_EX_TOOLWINDOW, REBARCLASSNAMEW, nullptr,
                           WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | RBS_VARHEIGHT |
                               RBS_BANDBORDERS | RBS_AUTOSIZE | CCS_NODIVIDER | CCS_TOP,
                           0, 0, 0, 0, hwnd_, nullptr, instance_, nullptr);
  if (!rebar_) return false;
  REBARINFO ri{};
  ri.cbSize = sizeof(ri);
  SendMessageW(rebar_, RB_SETBARINFO, 0, LPARAM(&ri));
  commandBar_ = std::make_unique<CommandBar>();
  if (!menu_ || !commandBar_->Create(rebar_, hwnd_, menu_.get())) return false;
  SetMenu(hwnd_, nullptr);

  // 2. The toolbar, with its buttons from the command table.
  toolbar_ = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr,
                             WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | TBSTYLE_FLAT |
                                 TBSTYLE_TOOLTIPS | CCS_NODIVIDER | CCS_NORESIZE | CCS_NOPARENTALIGN,
                             0, 0, 0, 0, rebar_, nullptr, instance_, nullptr);
  if (!toolbar_) return false;
  SendMessageW(toolbar_, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  SendMessageW(toolbar_, TB_SETPARENT, WPARAM(hwnd_), 0);
  images_ = CreateToolbarImages();  // drawn at run time, one glyph per button
  SendMessageW(toolbar_, TB_SETIMAGELIST, 0, LPARAM(images_.get()));
  int image = 0;
  for (unsigned id : ToolbarLayout()) {
    TBBUTTON b{};
    if (id == 0) {
      b.fsStyle = BTNS_SEP;
      b.iBitmap = 6;
    } else {
      b.iBitmap = image++;
      b.idCommand = int(id);
      b.fsState = TBSTATE_ENABLED;
      // Plain buttons: a pressed look (the video button while recording) comes from the UI
      // state table, never from the click itself.
      b.fsStyle = BTNS_BUTTON;
    }
    SendMessageW(toolbar_, TB_ADDBUTTONSW, 1, LPARAM(&b));
  }
  SendMessageW(toolbar_, TB_AUTOSIZE, 0, 0);

  auto addBand = [&](HWND child, SIZE size, bool ownLine) {
    REBARBANDINFOW band{};
    band.cbSize = REBARBANDINFOW_V6_SIZE;
    band.fMask = RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_STYLE | RBBIM_SIZE | RBBIM_IDEALSIZE;
    band.fStyle = RBBS_CHILDEDGE | RBBS_NOGRIPPER | kChevronBandStyle | (ownLine ? RBBS_BREAK : 0);
    band.hwndChild = child;
    band.cxMinChild = 0;
    band.cyMinChild = size.cy;
    band.cx = size.cx;
    band.cxIdeal = size.cx;
    SendMessageW(rebar_, RB_INSERTBANDW, WPARAM(-1), LPARAM(&band));
  };
  addBand(commandBar_->hwnd(), commandBar_->IdealSize(), false);
  SIZE tb{0, 0};
  SendMessageW(toolbar_, TB_GETMAXSIZE, 0, LPARAM(&tb));
  addBand(toolbar_, tb, true);

  // 3. The toolbar band follows ShowToolbar.
  if (settings_.ShowToolbar) {
    uiState_.SetCheck(ID_VIEW_TOOLBAR, true);
  } else {
    ShowBand(kBandToolbar, false);
  }
  if (!settings_.ShowMenu) {
    ShowBand(kBandCommandBar, false);
    ShowBand(kBandToolbar, false);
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
  s.Zoom = settings_.Zoom;
  s.ShowSkin = settings_.ShowSkin;
  s.Side = settings_.Side;
  s.ShowMenu = settings_.ShowMenu;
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
  if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && accel_ && ours &&
      TranslateAcceleratorW(hwnd_, accel_.get(), msg)) {
    if ((msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) && msg->wParam < 256)
      acceleratedKeys_.set(msg->wParam);
    return true;
  }
  // The cursor hand-off filter comes next; this build has no hand-off module.
  return view_->PreTranslateMessage(msg);
}

void CMainFrame::OnIdle() {
  if (!toolbar_) return;
  for (const UiStateTable::ToolbarUpdate& u : uiState_.TakeToolbarChanges()) {
    SendMessageW(toolbar_, TB_CHECKBUTTON, u.commandId, MAKELONG(u.checked ? TRUE : FALSE, 0));
    SendMessageW(toolbar_, TB_ENABLEBUTTON, u.commandId, MAKELONG(u.enabled ? TRUE : FALSE, 0));
  }
}

// --- messages ---------------------------------------------------------------------------------

void CMainFrame::OnSetFocus() {
  if (settings_.KeyInput == 1) CompleteImeComposition();
  if (view_->hwnd()) SetFocus(view_->hwnd());
}

void CMainFrame::CompleteImeComposition() {
  HWND target = view_->hwnd() ? view_->hwnd() : hwnd_;
  if (HIMC imc = ImmGetContext(target)) {
    ImmNotifyIME(imc, NI_COMPOSITIONSTR, CPS_COMPLETE, 0);
    ImmReleaseContext(target, imc);
  }
}

void CMainFrame::OnPaint(HDC printDc) {
  if (!printDc) {
    win::PaintDc paint(hwnd_);
    if (SkinShown()) {
      PaintSkin(paint.get(), false);
    } else {
      PaintBackground(paint.get());
    }
  } else if (SkinShown()) {
    PaintSkin(printDc, true);  // a print straight into the given DC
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
}

void CMainFrame::OnShowWindow(bool show) {
  if (show != displayActive_) SendDisplayState(show);
  showState_ = show ? FrameShowState::Shown : FrameShowState::Hidden;
}

void CMainFrame::OnDestroy() {
  if (drops_) drops_->Stop();  // before the view and its session go
  tray_->Remove();
  g_mainFrameWindow = nullptr;
  PostQuitMessage(1);
}

LRESULT CMainFrame::OnNotify(NMHDR* hdr) {
  if (commandBar_ && commandBar_->OnNotify(hdr)) return TRUE;
  if (hdr->code == TTN_GETDISPINFOW) {
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(hdr);
    if (info->uFlags & TTF_IDISHWND) return 0;
    std::u16string tip = TooltipFromString(CommandString(unsigned(hdr->idFrom)));
    lstrcpynW(info->szText, W(tip), 80);
    info->lpszText = info->szText;
    info->hinst = nullptr;
    return 0;
  }
  if (hdr->hwndFrom == rebar_ && hdr->code == RBN_CHEVRONPUSHED) {
    const auto* chevron = reinterpret_cast<const NMREBARCHEVRON*>(hdr);
    const bool bar = int(chevron->uBand) == kBandCommandBar;
    ShowChevronMenu(hwnd_, *chevron, bar ? commandBar_->hwnd() : toolbar_, bar, menu_.get());
    return 0;
  }
  if (hdr->hwndFrom == rebar_ && (hdr->code == RBN_AUTOSIZE || hdr->code == RBN_HEIGHTCHANGE)) {
    UpdateLayout(false);
    return 0;
  }
  return 0;
}

void CMainFrame::OnInitMenuPopup(HMENU menu) {
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    UINT id = GetMenuItemID(menu, i);
    if (id == UINT(-1)) continue;  // a sub-menu or separator
    if (auto check = uiState_.MenuCheck(id))
      CheckMenuItem(menu, UINT(i), MF_BYPOSITION | (*check ? MF_CHECKED : MF_UNCHECKED));
  }
}

void CMainFrame::OnContextMenu(POINT clientPoint) {
  win::Menu popup = CreatePopupFromNodes(ContextMenu(), [this](unsigned id) -> std::optional<bool> {
    if (id == ID_SHOW_SKIN && settings_.ShowSkin) return true;
    return std::nullopt;
  });
  if (!popup) return;
  POINT p = clientPoint;
  ClientToScreen(hwnd_, &p);
  TrackPopupMenu(popup.get(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, p.x, p.y, 0, hwnd_, nullptr);
}

// --- session events ---------------------------------------------------------------------------

void CMainFrame::OnSessionEvent(WPARAM code, LPARAM arg) {
  switch (code) {
    case kEventSessionOpened: tray_->ShowConnected(); break;
    case kEventSessionRunning: OnSessionRunning(); break;
    case kEventSessionClosed: OnSessionClosed(); break;
    case kEventCopyStarted:
    case kEventCopyFinished:
    case kEventFileCopied:
      if (drops_) drops_->OnCopyEvent(code, arg);
      if (code == kEventFileCopied) RunPendingExit();  // an Exit chosen during the run wait
      break;
    case kEventVersionMismatch:
      status_.ShowStatus(u"Please install Kestrin on your mobile.(Version Mismatch)\n[Configure Mobile]-[Install]");
      break;
    default: break;
  }
}

void CMainFrame::SendSessionSettings() {
  view_->SendIfConnected(KV_CONTROL, CTRL_KEYSOUND, std::uint32_t(settings_.KeySound));
  view_->SendIfConnected(KV_CONTROL, CTRL_KEYINPUT, std::uint32_t(settings_.KeyInput));
  if (settings_.rotate) view_->SendIfConnected(KV_CONTROL, CTRL_ROTATE, std::uint32_t(settings_.rotateangle));
  view_->SendIfConnected(KV_CONTROL, CTRL_TIMEOUT, std::uint32_t(settings_.ConnectionTimeout));
}

void CMainFrame::OnSessionRunning() {
  if (!view_->IsConnected()) return;
  CDeskConn& conn = view_->Session();
  const DeviceGreeting g = conn.GreetingCopy();
  // The cursor hand-off (zone and side) would be set up here; this build has no hand-off module.
  SendSessionSettings();
  char text[512];
  std::snprintf(text, sizeof(text), "Kestrin is now connected.\nConnected To: %s (%s)\nDisplay: %dx%d (%d)",
                g.label.c_str(), g.platform.c_str(), int(g.width), int(g.height), int(g.bitsPerPixel));
  std::u16string summary = plat::FromCodePage(text);
  if (summary.size() > 512) summary.resize(512);
  status_.ShowStatus(summary);
  tray_->SetTip(summary);
  if (showState_ == FrameShowState::Shown) SendDisplayState(true);
}

void CMainFrame::OnSessionClosed() {
  if (showState_ == FrameShowState::FullScreen) Restore();
  Hide();
  tray_->ShowIdle();
  status_.ShowStatus(u"Not Connected");
  // The cursor hand-off side would go to 0 here and the hand-off be torn down.
  settings_.Save();
}

// --- show state -------------------------------------------------------------------------------

void CMainFrame::SendDisplayState(bool watched) {
  view_->SendIfConnected(KV_CONTROL, CTRL_VIEWSTATE, watched ? 2u : 0u);
  displayActive_ = watched;
}

void CMainFrame::SetShowState(FrameShowState state) {
  showState_ = state;
  SendDisplayState(state == FrameShowState::Shown || state == FrameShowState::FullScreen);
}

void CMainFrame::Hide() {
  ShowWindow(hwnd_, SW_HIDE);
  SetShowState(FrameShowState::Hidden);
}

void CMainFrame::Minimize() {
  ShowWindow(hwnd_, SW_MINIMIZE);
  SetShowState(FrameShowState::Minimized);
}

void CMainFrame::Restore() {
  if (showState_ == FrameShowState::FullScreen) {
    LeaveFullScreen();
    return;
  }
  if (showState_ == FrameShowState::Minimized || showState_ == FrameShowState::Hidden) {
    view_->SendIfConnected(KV_CONTROL, CTRL_REFRESH, 0);
    ShowWindow(hwnd_, IsIconic(hwnd_) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(hwnd_);
    SetShowState(FrameShowState::Shown);
  }
}

}  // namespace kestrin
