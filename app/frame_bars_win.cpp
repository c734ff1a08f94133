// The frame's bars: the rebar with the command bar and the toolbar, their glyphs for the DPI,
// the bands' visibility, and the notifications of the bars and their tooltips.
#include "app/frame_bars_win.h"

#include <string>

#include "app/command_bar_win.h"
#include "app/dpi_win.h"
#include "app/menus_win.h"
#include "app/rebar_chevron_win.h"
#include "app/toolbar_images_win.h"
#include "commands/command_ids.h"
#include "commands/command_table.h"
#include "platform/wide_text.h"

namespace kestrin {

FrameBars::FrameBars(std::function<void()> heightChanged) : heightChanged_(std::move(heightChanged)) {}

// The bars' windows go with the frame's; the menu and the toolbar's images after them.
FrameBars::~FrameBars() = default;

bool FrameBars::Create(HWND frame, HINSTANCE instance, UINT dpi) {
  frame_ = frame;
  dpi_ = dpi;
  menu_ = CreateMenuBar(MainMenu());
  // 1. The command bar carries the menu; the frame itself shows no menu bar.
  rebar_ = CreateWindowExW(WS_EX_TOOLWINDOW, REBARCLASSNAMEW, nullptr,
                           WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | RBS_VARHEIGHT |
                               RBS_BANDBORDERS | RBS_AUTOSIZE | CCS_NODIVIDER | CCS_TOP,
                           0, 0, 0, 0, frame_, nullptr, instance, nullptr);
  if (!rebar_) return false;
  REBARINFO ri{};
  ri.cbSize = sizeof(ri);
  SendMessageW(rebar_, RB_SETBARINFO, 0, LPARAM(&ri));
  commandBar_ = std::make_unique<CommandBar>();
  if (!menu_ || !commandBar_->Create(rebar_, frame_, menu_.get())) return false;
  SetMenu(frame_, nullptr);

  // 2. The toolbar, with its buttons from the command table.
  toolbar_ = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr,
                             WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | TBSTYLE_FLAT |
                                 TBSTYLE_TOOLTIPS | CCS_NODIVIDER | CCS_NORESIZE | CCS_NOPARENTALIGN,
                             0, 0, 0, 0, rebar_, nullptr, instance, nullptr);
  if (!toolbar_) return false;
  SendMessageW(toolbar_, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  SendMessageW(toolbar_, TB_SETPARENT, WPARAM(frame_), 0);
  int image = 0;
  for (unsigned id : ToolbarLayout()) {
    TBBUTTON b{};
    if (id == 0) {
      b.fsStyle = BTNS_SEP;
      b.iBitmap = dpi::Scale(6, dpi_);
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
  addBand(commandBar_->Window(), commandBar_->IdealSize(), false);
  SIZE tb{0, 0};
  SendMessageW(toolbar_, TB_GETMAXSIZE, 0, LPARAM(&tb));
  addBand(toolbar_, tb, true);
  SetDpi(dpi_);  // the glyphs, drawn at run time for the monitor's DPI, and the bands' sizes

  return true;
}

void FrameBars::SetDpi(UINT dpi) {
  dpi_ = dpi;
  if (!toolbar_ || !rebar_ || !commandBar_) return;
  commandBar_->SetDpi(dpi_);
  const int glyph = dpi::Scale(16, dpi_);
  win::ImageList fresh = CreateToolbarImages(glyph);
  SendMessageW(toolbar_, TB_SETIMAGELIST, 0, LPARAM(fresh.get()));
  images_ = std::move(fresh);  // the old list goes once the toolbar no longer uses it
  SendMessageW(toolbar_, TB_SETBITMAPSIZE, 0, MAKELONG(glyph, glyph));
  // The buttons' room around the glyph as a 16-pixel glyph has it at 96 DPI (7 x 6).
  SendMessageW(toolbar_, TB_SETBUTTONSIZE, 0, MAKELONG(glyph + dpi::Scale(7, dpi_), glyph + dpi::Scale(6, dpi_)));
  int index = 0;
  for (unsigned id : ToolbarLayout()) {
    if (id == 0) {
      TBBUTTONINFOW info{};
      info.cbSize = sizeof info;
      info.dwMask = TBIF_SIZE | TBIF_BYINDEX;
      info.cx = WORD(dpi::Scale(6, dpi_));
      SendMessageW(toolbar_, TB_SETBUTTONINFOW, WPARAM(index), LPARAM(&info));
    }
    ++index;
  }
  SendMessageW(toolbar_, TB_AUTOSIZE, 0, 0);
  auto sizeBand = [&](int band, SIZE size) {
    REBARBANDINFOW info{};
    info.cbSize = REBARBANDINFOW_V6_SIZE;
    info.fMask = RBBIM_CHILDSIZE | RBBIM_SIZE | RBBIM_IDEALSIZE;
    info.cxMinChild = 0;
    info.cyMinChild = UINT(size.cy);
    info.cx = UINT(size.cx);
    info.cxIdeal = UINT(size.cx);
    SendMessageW(rebar_, RB_SETBANDINFOW, WPARAM(band), LPARAM(&info));
  };
  sizeBand(kBandCommandBar, commandBar_->IdealSize());
  SIZE tb{0, 0};
  SendMessageW(toolbar_, TB_GETMAXSIZE, 0, LPARAM(&tb));
  sizeBand(kBandToolbar, tb);
}

bool FrameBars::Visible() const { return rebar_ && (GetWindowLongW(rebar_, GWL_STYLE) & WS_VISIBLE); }

int FrameBars::Height() const {
  if (!rebar_) return 0;
  RECT r;
  GetWindowRect(rebar_, &r);
  return r.bottom - r.top;
}

void FrameBars::ShowBand(int band, bool show) {
  if (!rebar_) return;
  SendMessageW(rebar_, RB_SHOWBAND, WPARAM(band), show ? TRUE : FALSE);
  // With both bands hidden the rebar takes no room at all.
  REBARBANDINFOW info{};
  info.cbSize = REBARBANDINFOW_V6_SIZE;
  info.fMask = RBBIM_STYLE;
  bool any = false;
  int count = int(SendMessageW(rebar_, RB_GETBANDCOUNT, 0, 0));
  for (int i = 0; i < count; ++i)
    if (SendMessageW(rebar_, RB_GETBANDINFOW, WPARAM(i), LPARAM(&info)) && !(info.fStyle & RBBS_HIDDEN))
      any = true;
  ShowWindow(rebar_, any ? SW_SHOWNA : SW_HIDE);
}

void FrameBars::Resize() {
  SendMessageW(rebar_, WM_SIZE, 0, 0);
  RedrawWindow(rebar_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void FrameBars::PushStates(std::span<const UiStateTable::ToolbarUpdate> updates) {
  if (!toolbar_) return;
  for (const UiStateTable::ToolbarUpdate& u : updates) {
    SendMessageW(toolbar_, TB_CHECKBUTTON, u.commandId, MAKELONG(u.checked ? TRUE : FALSE, 0));
    SendMessageW(toolbar_, TB_ENABLEBUTTON, u.commandId, MAKELONG(u.enabled ? TRUE : FALSE, 0));
  }
}

bool FrameBars::OnNotify(NMHDR* hdr) {
  if (commandBar_ && commandBar_->OnNotify(hdr)) return true;
  if (hdr->code == TTN_GETDISPINFOW) {
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(hdr);
    if (info->uFlags & TTF_IDISHWND) return false;
    std::u16string tip = TooltipFromString(CommandString(unsigned(hdr->idFrom)));
    lstrcpynW(info->szText, plat::Wide(tip), 80);
    info->lpszText = info->szText;
    info->hinst = nullptr;
    return false;
  }
  if (hdr->hwndFrom == rebar_ && hdr->code == RBN_CHEVRONPUSHED) {
    const auto* chevron = reinterpret_cast<const NMREBARCHEVRON*>(hdr);
    const bool bar = int(chevron->uBand) == kBandCommandBar;
    ShowChevronMenu(frame_, *chevron, bar ? commandBar_->Window() : toolbar_, bar, menu_.get());
    return false;
  }
  if (hdr->hwndFrom == rebar_ && (hdr->code == RBN_AUTOSIZE || hdr->code == RBN_HEIGHTCHANGE)) {
    heightChanged_();
    return false;
  }
  return false;
}

void FrameBars::OnMenuSelect(WPARAM wParam, LPARAM lParam) {
  if (commandBar_) commandBar_->OnMenuSelect(wParam, lParam);
}

bool FrameBars::OnKeyMenu(wchar_t key) { return commandBar_ && Visible() && commandBar_->OnKeyMenu(key); }

}  // namespace kestrin
