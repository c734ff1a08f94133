// CMainFrame's skin: loading and the Show Skin command, the paint of the handset picture, the
// window cut, the mouse on the picture and the skin buttons' commands. The rules are skin/'s
// (skin_pointer.h, skin_paint.h, skin_commands.h); app/frame_skin_win.h draws and cuts.
#include "session/wire.h"
#include "session/desk_conn.h"

#include "app/main_frame_win.h"

#include <shellapi.h>

#include "commands/command_ids.h"
#include "app/frame_skin_win.h"
#include "config/settings.h"
#include "app/remote_view_win.h"
#include "platform/files.h"
#include "platform/wide_text.h"
#include "skin/skin_commands.h"
#include "skin/skin_fit.h"
#include "session/status_sink.h"

namespace kestrin {

namespace {
constexpr char16_t kTrayHint[] =
    u"Kestrin keeps running in the tray. To show it again, double-click its icon; to end it, "
    u"choose Exit from the icon's menu.";

// What skin buttons act on: the frame and its view.
class FrameSkinCommands final : public SkinCommandTarget {
 public:
  FrameSkinCommands(SkinFrameHost& frame, RemoteView& view) : frame_(frame), view_(view) {}
  void PressKey(std::uint32_t key) override { view_.PressKey(key); }
  void RunFrameCommand(int id) override { SendMessageW(frame_.FrameWindow(), WM_COMMAND, WPARAM(id), 0); }
  bool LoadSkin(const std::u16string& name) override { return frame_.LoadSkin(name); }
  void ShowContextMenuAtCursor() override {
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(frame_.FrameWindow(), &p);
    frame_.ShowContextMenu(p);
  }
  void CloseFrame() override { PostMessageW(frame_.FrameWindow(), WM_SKIN_CLOSE, 0, 0); }
  void MaximizeFrame() override { ShowWindow(frame_.FrameWindow(), SW_MAXIMIZE); }
  void MinimizeFrame() override { frame_.MinimizeFrame(); }
  void RestoreFrame() override { frame_.RestoreFrame(); }
  bool IsFullScreen() const override { return frame_.FrameFullScreen(); }
  std::u16string ProgramFolder() const override { return plat::ProgramFolder(); }
  void RunOnDesktop(const std::u16string& path) override {
    ShellExecuteW(frame_.FrameWindow(), L"open", plat::Wide(path), nullptr, plat::Wide(plat::ProgramFolder()), SW_SHOWNORMAL);
  }
  bool IsConnected() const override { return view_.IsConnected(); }
  void SendRunCommand(const std::u16string& text) override {
    view_.SendTextCommand(CMD_RUN, text, int(text.size()));
  }

 private:
  SkinFrameHost& frame_;
  RemoteView& view_;
};

}  // namespace

// Without caption and menu the skin's close button is the way out users know; it only hides the
// window, which the first time in this installation the balloon says.
void CMainFrame::OnSkinClose() {
  OnClose();
  if (settings_.TrayHintShown || IsWindowVisible(hwnd_)) return;
  settings_.TrayHintShown = true;
  status_.ShowStatus(kTrayHint, kStatusLongMs);
}

void CMainFrame::CreateSkin() {
  skin_ = std::make_unique<FrameSkin>();
  skinCommands_ = std::make_unique<FrameSkinCommands>(static_cast<SkinFrameHost&>(*this), *view_);
}

bool CMainFrame::SkinShown() const { return settings_.ShowSkin && skin_->Loaded(); }

void CMainFrame::LoadSkinAtStart() {
  if (settings_.ShowSkin) {
    if (auto file = settings_.SkinFileOrNone()) {
      LoadSkin(*file);
    } else {
      LoadFittingSkin();
    }
  }
  // Without a skin shown nothing else could bring back the caption, menu and toolbar.
  if (!SkinShown() && !settings_.ShowMenu) SetDecorations(true);
}

bool CMainFrame::LoadFittingSkin() {
  const bool connected = view_->HasScreen();
  const skin::ShippedSkin& fit = skin::ChooseShippedSkin(connected && view_->Session().isSmartphone(),
                                                         view_->ScreenWidth(), view_->ScreenHeight());
  if (fittingSkin_ == fit.file && skin_->Loaded()) return true;
  const bool loaded = LoadSkin(fit.file);
  if (loaded) fittingSkin_ = fit.file;
  return loaded;
}

void CMainFrame::FitSkinToScreen() {
  if (fittingSkinNow_ || !SkinShown()) return;
  fittingSkinNow_ = true;
  if (!settings_.SkinFileOrNone() && !fittingSkin_.empty()) LoadFittingSkin();
  const int w = view_->ScreenWidth(), h = view_->ScreenHeight();
  const SkinControl* hole = skin_->model.Screen();
  if (SkinShown() && hole && skin::TurnedAgainstHole(w, h, hole->rectangle)) {
    // Back to the skin as drawn, or a quarter turn the way the handset turns its screen.
    const int turns = skin_->model.QuarterTurns() != 0 ? 0 : (settings_.rotateangle == 90 ? 1 : 3);
    skin_->pointer.Forget();
    skin_->Turn(turns);
    ReapplyWindowCut(PixelZoom());
    UpdateLayout(false);
    InvalidateRect(hwnd_, nullptr, FALSE);
  }
  fittingSkinNow_ = false;
}

bool CMainFrame::LoadSkin(const std::u16string& name) {
  fittingSkin_.clear();  // a skin named by the user or a button stays
  const std::u16string path = plat::JoinPath(plat::ProgramFolder(), name);
  skin_->pointer.Forget();  // the old buttons go with the old skin
  const bool loaded = plat::FileExists(path) && skin_->Load(path);
  if (!loaded) {
    settings_.ShowSkin = false;
    SetDecorations(true);
  } else {
    skin_->tooltip.Create(hwnd_);
    settings_.ShowSkin = true;
    if (!settings_.ShowMenu) SetDecorations(false);
  }
  uiState_.SetCheck(ID_SHOW_SKIN, settings_.ShowSkin);
  ReapplyWindowCut(PixelZoom());
  skin_->pointer.Forget();
  SendMessageW(hwnd_, WM_ADJUST_WINDOW_SIZE, 0, 0);
  UpdateLayout(false);  // another screen hole at the same outer size moves the view too
  InvalidateRect(hwnd_, nullptr, FALSE);
  return loaded;
}

void CMainFrame::OnShowSkin() {
  if (settings_.ShowSkin) {
    settings_.ShowSkin = false;
    SetDecorations(true);
  } else if (!skin_->Loaded() &&
             (settings_.SkinFileOrNone() ? !LoadSkin(settings_.SkinFile) : !LoadFittingSkin())) {
    settings_.ShowSkin = false;
    SetDecorations(true);
    MessageBoxW(hwnd_, L"Failed to load skin file.", L"Error", MB_OK | MB_ICONERROR);
  } else {
    settings_.ShowSkin = true;  // a skin loaded before is not read again
    SetDecorations(false);
  }
  skin_->pointer.Forget();
  uiState_.SetCheck(ID_SHOW_SKIN, settings_.ShowSkin);
  ReapplyWindowCut(PixelZoom());
  SendMessageW(hwnd_, WM_ADJUST_WINDOW_SIZE, 0, 0);
  UpdateLayout(false);
  InvalidateRect(hwnd_, nullptr, FALSE);
}

void CMainFrame::ReapplyWindowCut(int zoom) {
  const bool fullScreen = showState_ == FrameShowState::FullScreen;
  if (SkinShown() && skin::ShouldCutWindow(settings_.ShowSkin, settings_.ShowMenu, fullScreen)) {
    skin_->CutWindow(hwnd_, zoom);
  } else {
    skin_->RemoveCut();
    // A region some other path left on the frame goes too.
    SetWindowRgn(hwnd_, nullptr, TRUE);
  }
  skin_->tooltip.Register();
}

void CMainFrame::OnSkinSize() { skin_->tooltip.Register(); }

layout::Size CMainFrame::SkinBackgroundSize() const { return {skin_->model.Width(), skin_->model.Height()}; }

std::optional<layout::Rect> CMainFrame::SkinScreenRect() const {
  const SkinControl* screen = skin_->model.Screen();
  if (!screen) return std::nullopt;
  const SkinRect& r = screen->rectangle;
  return layout::Rect{r.left, r.top, r.right, r.bottom};
}

skin::Point CMainFrame::SkinShift() const {
  return skin::PictureShift(showState_ == FrameShowState::FullScreen, {viewOrigin_.left, viewOrigin_.top},
                            skin_->model.Screen(), PixelZoom());
}

void CMainFrame::PaintSkin(HDC dc, bool direct) {
  RECT client;
  GetClientRect(hwnd_, &client);
  const skin::SkinPaintPlan plan =
      skin::PlanSkinPaint(skin_->model, PixelZoom(), SkinShift(), skin_->pointer.Hovered());
  ::kestrin::PaintSkin(dc, client, skin_->Source(COLORREF(settings_.BackColor), PixelZoom()), plan,
                       direct ? nullptr : &skin_->backBuffer);
  skin_->pointer.SetDrawnRect(plan.drawn);
  if (recording_) PaintRecordingDot(dc);
}

// The recording's sign in skin mode: a small red dot in the skin's top right corner, as far in
// as the window's outline needs for the whole dot to show.
void CMainFrame::PaintRecordingDot(HDC dc) {
  RECT client;
  GetClientRect(hwnd_, &client);
  const int d = 10, w = client.right - client.left, h = client.bottom - client.top;
  if (w < 2 * d || h < 2 * d) return;
  win::Region outline(CreateRectRgn(0, 0, 0, 0));
  const bool cut = outline && GetWindowRgn(hwnd_, outline.get()) != ERROR;
  RECT dot{client.right - d - 4, client.top + 4, client.right - 4, client.top + 4 + d};
  for (int in = 4; cut && in < std::min(w, h) / 2; in += 2) {
    dot = RECT{client.right - d - in, client.top + in, client.right - in, client.top + in + d};
    if (PtInRegion(outline.get(), dot.left, dot.top) && PtInRegion(outline.get(), dot.right - 1, dot.top) &&
        PtInRegion(outline.get(), dot.left, dot.bottom - 1) && PtInRegion(outline.get(), dot.right - 1, dot.bottom - 1))
      break;
  }
  win::Brush red(CreateSolidBrush(RGB(230, 0, 0)));
  win::Pen rim(CreatePen(PS_SOLID, 1, RGB(255, 255, 255)));
  win::SelectGuard brush(dc, red.get());
  win::SelectGuard pen(dc, rim.get());
  Ellipse(dc, dot.left, dot.top, dot.right, dot.bottom);
}

void CMainFrame::OnSkinMouseMove(WPARAM keys, LPARAM lParam) {
  if (!SkinShown()) return;
  const skin::Point p = skin::PointFromMouseParam(std::uint32_t(lParam));
  const auto r = skin_->pointer.OnMouseMove(skin_->model, p, std::uint32_t(keys), PixelZoom(), SkinShift());
  if (r.repaint) InvalidateRect(hwnd_, nullptr, FALSE);
  if (r.showTip) skin_->tooltip.Show(r.showTip->text);
}

void CMainFrame::OnSkinLButtonDown(LPARAM lParam) {
  const skin::Point p = skin::PointFromMouseParam(std::uint32_t(lParam));
  const auto action = skin_->pointer.OnLeftButtonDown(SkinShown() ? &skin_->model : nullptr,
                                                      showState_ == FrameShowState::FullScreen, p,
                                                      PixelZoom(), SkinShift());
  if (action != skin::SkinPointer::DownAction::kDragWindow) return;
  POINT screen{p.x, p.y};
  ClientToScreen(hwnd_, &screen);
  SendMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
}

void CMainFrame::OnSkinLButtonUp(LPARAM lParam) {
  const skin::Point p = skin::PointFromMouseParam(std::uint32_t(lParam));
  const auto r = skin_->pointer.OnLeftButtonUp(SkinShown() ? &skin_->model : nullptr,
                                               showState_ == FrameShowState::FullScreen, p, PixelZoom(),
                                               SkinShift());
  if (r.action == skin::SkinPointer::UpAction::kRestore) {
    Restore();
  } else if (r.action == skin::SkinPointer::UpAction::kRunButton) {
    RunButton(*r.button, *skinCommands_);
  }
}

}  // namespace kestrin
