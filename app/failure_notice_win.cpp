#include "app/failure_notice_win.h"

#include <algorithm>

#include "platform/wide_text.h"

namespace kestrin {

namespace {

constexpr UINT kQueuedMessage = WM_APP + 1;
constexpr UINT_PTR kHideTimer = 1;
constexpr UINT kHoverRetryMs = 2000;
constexpr int kWidth96 = 340;    // the window's width at 96 DPI
constexpr int kMargin96 = 12;    // from the work area's edges
constexpr int kPadding96 = 10;   // inside the window
constexpr int kAccent96 = 4;     // the red bar on the left
constexpr int kCloseMark96 = 9;  // the close mark's size
constexpr UINT kTextFormat = DT_LEFT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL;
constexpr COLORREF kAccent = RGB(196, 43, 28);

std::u16string Detail(const Failure& f) {
  std::u16string text = f.why;
  if (!f.todo.empty()) {
    if (!text.empty()) text += u"\r\n";
    text += f.todo;
  }
  return text;
}

RECT WorkArea() {
  RECT r{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
  return r;
}

}  // namespace

FailureNotice::FailureNotice(HINSTANCE instance) : instance_(instance), uiThread_(GetCurrentThreadId()) {
  boundary_.SetSink(*this);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &win::WindowThunk<FailureNotice>;
  wc.hInstance = instance_;
  wc.hCursor = LoadCursorW(nullptr, IDC_HAND);
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);  // fails harmlessly when registered already

  WNDCLASSEXW qc{};
  qc.cbSize = sizeof(qc);
  qc.lpfnWndProc = &win::WindowThunk<QueueWindow>;
  qc.hInstance = instance_;
  qc.lpszClassName = L"KestrinFailureQueue";
  RegisterClassExW(&qc);
  queueWindow_ = CreateWindowExW(0, qc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 instance_, &queue_);
}

FailureNotice::~FailureNotice() {
  Dismiss();
  if (queueWindow_) {
    win::UnbindWindow(queueWindow_);
    DestroyWindow(queueWindow_);
  }
}

void FailureNotice::ReportFailure(const Failure& failure) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    last_ = failure;
    if (GetCurrentThreadId() != uiThread_) {
      queued_.push_back(failure);
      if (queued_.size() == 1 && queueWindow_) PostMessageW(queueWindow_, kQueuedMessage, 0, 0);
      return;
    }
  }
  Show(failure);
}

std::optional<Failure> FailureNotice::LastFailure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_;
}

void FailureNotice::TakeQueued() {
  std::vector<Failure> taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    taken.swap(queued_);
  }
  for (const Failure& f : taken) Show(f);
}

void FailureNotice::EnsureFonts() {
  if (bold_ && normal_) return;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  LOGFONTW lf{};
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
    lf = metrics.lfMessageFont;
  } else {
    lf.lfHeight = -MulDiv(9, Dpi(), 72);
    lf.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(lf.lfFaceName, L"Tahoma", LF_FACESIZE);
  }
  lf.lfWeight = FW_NORMAL;
  normal_.reset(CreateFontIndirectW(&lf));
  lf.lfWeight = FW_BOLD;
  bold_.reset(CreateFontIndirectW(&lf));
}

int FailureNotice::Dpi() const {
  int dpi = 96;
  if (win::WindowDc screen(nullptr); screen) dpi = GetDeviceCaps(screen.get(), LOGPIXELSY);
  return dpi > 0 ? dpi : 96;
}

void FailureNotice::Show(const Failure& failure) {
  shown_.push_back(failure);
  while (shown_.size() > kMaxShown) shown_.pop_front();
  EnsureFonts();
  if (!hwnd_) {
    hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, kClassName, L"",
                            WS_POPUP | WS_BORDER, 0, 0, 0, 0, nullptr, nullptr, instance_, this);
    if (!hwnd_) return;
  }
  // Size and place first, then the text: a reader that sees the new text sees the window laid
  // out for it.
  Layout();
  std::u16string text;
  for (const Failure& f : shown_) {
    if (!text.empty()) text += u"\r\n";
    text += FailureText(f);
  }
  SetWindowTextW(hwnd_, plat::Wide(text));
  SetTimer(hwnd_, kHideTimer, kFailureNoticeMinMs, nullptr);
  ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
  InvalidateRect(hwnd_, nullptr, TRUE);
}

void FailureNotice::Layout() {
  const int dpi = Dpi();
  auto px = [dpi](int v) { return MulDiv(v, dpi, 96); };
  const RECT work = WorkArea();
  const int width = std::min<int>(px(kWidth96), (work.right - work.left) - 2 * px(kMargin96));
  const int textLeft = px(kAccent96) + px(kPadding96);
  const int textWidth = std::max(1, width - textLeft - px(kPadding96) - px(kCloseMark96) - px(4));
  blocks_.clear();
  int y = px(kPadding96);
  if (win::WindowDc dc(hwnd_); dc) {
    for (const Failure& f : shown_) {
      RECT what{0, 0, textWidth, 0};
      {
        win::SelectGuard font(dc.get(), bold_.get());
        DrawTextW(dc.get(), plat::Wide(f.what), static_cast<int>(f.what.size()), &what, kTextFormat | DT_CALCRECT);
      }
      const std::u16string detail = Detail(f);
      RECT rest{0, 0, textWidth, 0};
      if (!detail.empty()) {
        win::SelectGuard font(dc.get(), normal_.get());
        DrawTextW(dc.get(), plat::Wide(detail), static_cast<int>(detail.size()), &rest, kTextFormat | DT_CALCRECT);
      }
      const int h = (what.bottom - what.top) + (detail.empty() ? 0 : px(2) + rest.bottom - rest.top);
      blocks_.push_back(RECT{textLeft, y, textLeft + textWidth, y + h});
      y += h + px(kPadding96);
    }
  }
  const int height = std::min<int>(y + 2 * GetSystemMetrics(SM_CYBORDER), (work.bottom - work.top) - 2 * px(kMargin96));
  closeMark_ = RECT{width - px(kPadding96) - px(kCloseMark96), px(kPadding96),
                    width - px(kPadding96), px(kPadding96) + px(kCloseMark96)};
  SetWindowPos(hwnd_, HWND_TOPMOST, work.right - px(kMargin96) - width, work.bottom - px(kMargin96) - height,
               width, height, SWP_NOACTIVATE);
}

void FailureNotice::Dismiss() {
  shown_.clear();
  blocks_.clear();
  if (!hwnd_) return;
  HWND hwnd = hwnd_;
  hwnd_ = nullptr;
  win::UnbindWindow(hwnd);  // its last messages take the default path
  ShowWindow(hwnd, SW_HIDE);
  DestroyWindow(hwnd);
}

LRESULT FailureNotice::QueueWindow::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kQueuedMessage) {
    notice_.TakeQueued();
    return 0;
  }
  return DefWindowProcW(hwnd_, msg, wParam, lParam);
}

LRESULT FailureNotice::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_LBUTTONUP:
      Dismiss();
      return 0;
    case WM_MOUSEMOVE:
      if (!tracking_) {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd_, 0};
        tracking_ = TrackMouseEvent(&track) != FALSE;
      }
      hovered_ = true;
      return 0;
    case WM_MOUSELEAVE:
      tracking_ = false;
      hovered_ = false;
      return 0;
    case WM_TIMER:
      if (wParam == kHideTimer) {
        if (hovered_) {
          SetTimer(hwnd_, kHideTimer, kHoverRetryMs, nullptr);  // not while the user reads it
        } else {
          Dismiss();
        }
      }
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      OnPaint();
      return 0;
    default:
      return DefWindowProcW(hwnd_, msg, wParam, lParam);
  }
}

void FailureNotice::OnPaint() {
  win::PaintDc paint(hwnd_);
  HDC dc = paint.get();
  if (!dc) return;
  const int dpi = Dpi();
  RECT client;
  GetClientRect(hwnd_, &client);
  {
    win::Brush background(CreateSolidBrush(GetSysColor(COLOR_WINDOW)));
    FillRect(dc, &client, background.get());
    win::Brush accent(CreateSolidBrush(kAccent));
    RECT bar{0, 0, MulDiv(kAccent96, dpi, 96), client.bottom};
    FillRect(dc, &bar, accent.get());
  }
  {
    win::Pen pen(CreatePen(PS_SOLID, std::max(1, MulDiv(1, dpi, 96)), GetSysColor(COLOR_GRAYTEXT)));
    win::SelectGuard selected(dc, pen.get());
    MoveToEx(dc, closeMark_.left, closeMark_.top, nullptr);
    LineTo(dc, closeMark_.right, closeMark_.bottom);
    MoveToEx(dc, closeMark_.right - 1, closeMark_.top, nullptr);
    LineTo(dc, closeMark_.left - 1, closeMark_.bottom);
  }
  SetBkMode(dc, TRANSPARENT);
  for (std::size_t i = 0; i < shown_.size() && i < blocks_.size(); ++i) {
    const Failure& f = shown_[i];
    RECT r = blocks_[i];
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    int whatHeight;
    {
      win::SelectGuard font(dc, bold_.get());
      whatHeight = DrawTextW(dc, plat::Wide(f.what), static_cast<int>(f.what.size()), &r, kTextFormat);
    }
    const std::u16string detail = Detail(f);
    if (detail.empty()) continue;
    RECT rest{r.left, r.top + whatHeight + MulDiv(2, dpi, 96), r.right, r.bottom};
    win::SelectGuard font(dc, normal_.get());
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    DrawTextW(dc, plat::Wide(detail), static_cast<int>(detail.size()), &rest, kTextFormat);
  }
}

}  // namespace kestrin
