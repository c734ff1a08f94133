// The frame's skin: loading and the Show Skin command, the paint of the handset picture, the
// window cut, the mouse on the picture and the skin buttons' commands. The rules are skin/'s
// (skin_pointer.h, skin_paint.h, skin_commands.h); app/frame_skin_win.h draws and cuts.
#include "session/wire.h"
#include "session/desk_conn.h"

#include "app/frame_skin_part_win.h"

#include <shellapi.h>

#include <algorithm>

#include "commands/command_ids.h"
#include "app/frame_skin_win.h"
#include "config/settings.h"
#include "app/remote_view_win.h"
#include "platform/files.h"
#include "platform/wide_text.h"
#include "skin/skin_commands.h"
#include "skin/skin_fit.h"

namespace kestrin {

namespace {
// What skin buttons act on: the frame and its view.
class FrameSkinCommands final : public SkinCommandTarget {
 public:
  FrameSkinCommands(FrameSkinPart& skin, SkinFrameHost& frame, RemoteView& view)
      : skin_(skin), frame_(frame), view_(view) {}
  void PressKey(std::uint32_t key) override { view_.PressKey(key); }
  void RunFrameCommand(int id) override { SendMessageW(frame_.FrameWindow(), WM_COMMAND, WPARAM(id), 0); }
  bool LoadSkin(const std::u16string& name) override { return skin_.Load(name); }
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
  FrameSkinPart& skin_;
  SkinFrameHost& frame_;
  RemoteView& view_;
};

}  // namespace

FrameSkinPart::FrameSkinPart(SkinFrameHost& frame, RemoteView& view, AppSettings& settings)
    : frame_(frame), view_(view), settings_(settings),
      commands_(std::make_unique<FrameSkinCommands>(*this, frame, view)) {}

FrameSkinPart::~FrameSkinPart() = default;

bool FrameSkinPart::Shown() const { return settings_.ShowSkin && skin_.Loaded(); }

void FrameSkinPart::LoadAtStart() {
  if (settings_.ShowSkin) {
    if (auto file = settings_.SkinFileOrNone()) {
      Load(*file);
    } else {
      LoadFitting();
    }
  }
  // Without a skin shown nothing else could bring back the caption, menu and toolbar.
  if (!Shown() && !settings_.ShowMenu) frame_.SetDecorations(true);
}

bool FrameSkinPart::LoadFitting() {
  const bool connected = view_.HasScreen();
  const skin::ShippedSkin& fit = skin::ChooseShippedSkin(connected && view_.Session().isSmartphone(),
                                                         view_.ScreenWidth(), view_.ScreenHeight());
  if (fittingSkin_ == fit.file && skin_.Loaded()) return true;
  const bool loaded = Load(fit.file);
  if (loaded) fittingSkin_ = fit.file;
  return loaded;
}

void FrameSkinPart::FitToScreen() {
  if (fittingSkinNow_ || !Shown()) return;
  fittingSkinNow_ = true;
  if (!settings_.SkinFileOrNone() && !fittingSkin_.empty()) LoadFitting();
  const int w = view_.ScreenWidth(), h = view_.ScreenHeight();
  const SkinControl* hole = skin_.model.Screen();
  if (Shown() && hole && skin::TurnedAgainstHole(w, h, hole->rectangle)) {
    // Back to the skin as drawn, or a quarter turn the way the handset turns its screen.
    const int turns = skin_.model.QuarterTurns() != 0 ? 0 : (settings_.rotateangle == 90 ? 1 : 3);
    skin_.pointer.Forget();
    skin_.Turn(turns);
    ReapplyCut(frame_.PixelZoom());
    frame_.RelayoutView();
    InvalidateRect(frame_.FrameWindow(), nullptr, FALSE);
  }
  fittingSkinNow_ = false;
}

bool FrameSkinPart::Load(const std::u16string& name) {
  fittingSkin_.clear();  // a skin named by the user or a button stays
  const std::u16string path = plat::JoinPath(plat::ProgramFolder(), name);
  skin_.pointer.Forget();  // the old buttons go with the old skin
  const bool loaded = plat::FileExists(path) && skin_.Load(path);
  if (!loaded) {
    settings_.ShowSkin = false;
    frame_.SetDecorations(true);
  } else {
    skin_.tooltip.Create(frame_.FrameWindow());
    settings_.ShowSkin = true;
    if (!settings_.ShowMenu) frame_.SetDecorations(false);
  }
  frame_.SkinShownChanged(settings_.ShowSkin);
  ReapplyCut(frame_.PixelZoom());
  skin_.pointer.Forget();
  SendMessageW(frame_.FrameWindow(), WM_ADJUST_WINDOW_SIZE, 0, 0);
  frame_.RelayoutView();  // another screen hole at the same outer size moves the view too
  InvalidateRect(frame_.FrameWindow(), nullptr, FALSE);
  return loaded;
}

void FrameSkinPart::OnShowSkin() {
  if (settings_.ShowSkin) {
    settings_.ShowSkin = false;
    frame_.SetDecorations(true);
  } else if (!skin_.Loaded() &&
             (settings_.SkinFileOrNone() ? !Load(settings_.SkinFile) : !LoadFitting())) {
    settings_.ShowSkin = false;
    frame_.SetDecorations(true);
    MessageBoxW(frame_.FrameWindow(), L"Failed to load skin file.", L"Error", MB_OK | MB_ICONERROR);
  } else {
    settings_.ShowSkin = true;  // a skin loaded before is not read again
    frame_.SetDecorations(false);
  }
  skin_.pointer.Forget();
  frame_.SkinShownChanged(settings_.ShowSkin);
  ReapplyCut(frame_.PixelZoom());
  SendMessageW(frame_.FrameWindow(), WM_ADJUST_WINDOW_SIZE, 0, 0);
  frame_.RelayoutView();
  InvalidateRect(frame_.FrameWindow(), nullptr, FALSE);
}

void FrameSkinPart::ReapplyCut(int zoom) {
  const bool fullScreen = frame_.FrameFullScreen();
  if (Shown() && skin::ShouldCutWindow(settings_.ShowSkin, settings_.ShowMenu, fullScreen)) {
    skin_.CutWindow(frame_.FrameWindow(), zoom);
  } else {
    skin_.RemoveCut();
    // A region some other path left on the frame goes too.
    SetWindowRgn(frame_.FrameWindow(), nullptr, TRUE);
  }
  skin_.tooltip.Register();
}

void FrameSkinPart::OnSize() { skin_.tooltip.Register(); }

layout::Size FrameSkinPart::BackgroundSize() const { return {skin_.model.Width(), skin_.model.Height()}; }

std::optional<layout::Rect> FrameSkinPart::ScreenRect() const {
  const SkinControl* screen = skin_.model.Screen();
  if (!screen) return std::nullopt;
  const SkinRect& r = screen->rectangle;
  return layout::Rect{r.left, r.top, r.right, r.bottom};
}

skin::Point FrameSkinPart::Shift() const {
  const layout::Rect origin = frame_.ViewOrigin();
  return skin::PictureShift(frame_.FrameFullScreen(), {origin.left, origin.top},
                            skin_.model.Screen(), frame_.PixelZoom());
}

void FrameSkinPart::Paint(HDC dc, bool direct) {
  RECT client;
  GetClientRect(frame_.FrameWindow(), &client);
  const skin::SkinPaintPlan plan =
      skin::PlanSkinPaint(skin_.model, frame_.PixelZoom(), Shift(), skin_.pointer.Hovered());
  ::kestrin::PaintSkin(dc, client, skin_.Source(COLORREF(settings_.BackColor), frame_.PixelZoom()), plan,
                       direct ? nullptr : &skin_.backBuffer);
  skin_.pointer.SetDrawnRect(plan.drawn);
  if (frame_.Recording()) PaintRecordingDot(dc);
}

// The recording's sign in skin mode: a small red dot in the skin's top right corner, as far in
// as the window's outline needs for the whole dot to show.
void FrameSkinPart::PaintRecordingDot(HDC dc) {
  RECT client;
  GetClientRect(frame_.FrameWindow(), &client);
  const int d = 10, w = client.right - client.left, h = client.bottom - client.top;
  if (w < 2 * d || h < 2 * d) return;
  win::Region outline(CreateRectRgn(0, 0, 0, 0));
  const bool cut = outline && GetWindowRgn(frame_.FrameWindow(), outline.get()) != ERROR;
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

void FrameSkinPart::OnMouseMove(WPARAM keys, LPARAM lParam) {
  if (!Shown()) return;
  const skin::Point p = skin::PointFromMouseParam(std::uint32_t(lParam));
  const auto r = skin_.pointer.OnMouseMove(skin_.model, p, std::uint32_t(keys), frame_.PixelZoom(), Shift());
  if (r.repaint) InvalidateRect(frame_.FrameWindow(), nullptr, FALSE);
  if (r.showTip) skin_.tooltip.Show(r.showTip->text);
}

void FrameSkinPart::OnLButtonDown(LPARAM lParam) {
  const skin::Point p = skin::PointFromMouseParam(std::uint32_t(lParam));
  const auto action = skin_.pointer.OnLeftButtonDown(Shown() ? &skin_.model : nullptr,
                                                      frame_.FrameFullScreen(), p,
                                                      frame_.PixelZoom(), Shift());
  if (action != skin::SkinPointer::DownAction::kDragWindow) return;
  POINT screen{p.x, p.y};
  ClientToScreen(frame_.FrameWindow(), &screen);
  SendMessageW(frame_.FrameWindow(), WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
}

void FrameSkinPart::OnLButtonUp(LPARAM lParam) {
  const skin::Point p = skin::PointFromMouseParam(std::uint32_t(lParam));
  const auto r = skin_.pointer.OnLeftButtonUp(Shown() ? &skin_.model : nullptr,
                                               frame_.FrameFullScreen(), p, frame_.PixelZoom(),
                                               Shift());
  if (r.action == skin::SkinPointer::UpAction::kRestore) {
    frame_.RestoreFrame();
  } else if (r.action == skin::SkinPointer::UpAction::kRunButton) {
    RunButton(*r.button, *commands_);
  }
}

}  // namespace kestrin
