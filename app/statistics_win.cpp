#include "session/desk_conn.h"
#include "session/failure_sink.h"

#include "app/statistics_win.h"

#include <algorithm>

#include "app/clipboard_text_win.h"
#include "platform/win_handles.h"
#include "platform/net.h"
#include "platform/wide_text.h"

namespace kestrin {

namespace {

constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickMs = 500;
constexpr auto kRateWindow = std::chrono::milliseconds(2000);  // rates over the last two seconds
constexpr int kWidth96 = 380, kHeight96 = 300, kMargin96 = 8, kButtonW96 = 75, kButtonH96 = 23;

std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::u16string Hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return Ascii(buf);
}

}  // namespace

FrameStatistics::FrameStatistics(HINSTANCE instance, CDeskConn& session, FailureSink& failures,
                                 std::u16string statsFile)
    : instance_(instance), session_(session), failures_(failures), statsFile_(std::move(statsFile)) {
  boundary_.SetSink(failures_);
  font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

void FrameStatistics::Attach(HWND frame) {
  frame_ = frame;
  if (statsFile_.empty()) return;
  file_ = _wfopen(plat::Wide(statsFile_), L"w");
  if (!file_) {
    failures_.ReportFailure({u"The statistics file could not be created: " + statsFile_,
                             u"The folder does not exist or cannot be written.",
                             u"Start Kestrin with -stats and a file in a folder you can write."});
    return;
  }
  std::fprintf(file_, "%s\n", StatisticsCsvHeader().c_str());
  std::fflush(file_);
  if (EnsureWindow()) SetTimer(hwnd_, kTickTimer, kTickMs, nullptr);
  UpdateTiming();
}

FrameStatistics::~FrameStatistics() {
  session_.Stats().SetTiming(false);
  if (hwnd_) {
    win::UnbindWindow(hwnd_);
    DestroyWindow(hwnd_);
  }
  if (file_) std::fclose(file_);
}

bool FrameStatistics::EnsureWindow() {
  if (hwnd_) return true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &win::WindowThunk<FrameStatistics>;
  wc.hInstance = instance_;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);  // fails harmlessly when registered already
  int dpi = 96;
  if (win::WindowDc dc(nullptr); dc) dpi = GetDeviceCaps(dc.get(), LOGPIXELSY);
  auto px = [dpi](int v) { return MulDiv(v, dpi, 96); };
  RECT frame{};
  GetWindowRect(frame_, &frame);
  hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"Statistics",
                          WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, frame.right + px(8), frame.top,
                          px(kWidth96), px(kHeight96), frame_, nullptr, instance_, this);
  if (!hwnd_) return false;
  text_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                          WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
                          0, 0, 0, 0, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTextId)), instance_, nullptr);
  HWND copy = CreateWindowExW(0, L"BUTTON", L"&Copy", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0,
                              hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCopyId)), instance_, nullptr);
  for (HWND child : {text_, copy}) SendMessageW(child, WM_SETFONT, WPARAM(font_), TRUE);
  RECT client;
  GetClientRect(hwnd_, &client);
  SendMessageW(hwnd_, WM_SIZE, 0, MAKELPARAM(client.right, client.bottom));
  return true;
}

void FrameStatistics::Show() {
  if (!EnsureWindow()) return;
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  SetForegroundWindow(hwnd_);
  SetTimer(hwnd_, kTickTimer, kTickMs, nullptr);
  UpdateTiming();
  Tick();  // the figures at once, not half a second later
}

void FrameStatistics::SessionStarted() {
  sessionStart_ = std::chrono::steady_clock::now();
  readings_.clear();
  times_.clear();
}

void FrameStatistics::UpdateTiming() {
  const bool shown = hwnd_ && IsWindowVisible(hwnd_);
  session_.Stats().SetTiming(shown || file_ != nullptr);
  if (hwnd_ && !shown && !file_) KillTimer(hwnd_, kTickTimer);
}

double FrameStatistics::Seconds() const {
  if (!session_.IsConnected()) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - sessionStart_).count();
}

StreamSource FrameStatistics::Source() const {
  StreamSource s;
  if (!session_.IsConnected()) {
    s.road = u"not connected";
    return s;
  }
  CDeskConn& c = session_;
  const std::uint32_t peer = c.PeerAddress();
  s.peer = Ascii(net::FormatIp(peer));
  if (c.FromListening())
    s.road = u"the agent connected in";
  else if (peer == net::MakeIp(169, 254, 2, 1))
    s.road = u"ActiveSync";
  else
    s.road = u"IP";
  DeviceGreeting g = c.GreetingCopy();
  s.agent = u"version " + Hex(g.version) + u", " + Ascii(g.platform) + (g.label.empty() ? u"" : u", " + Ascii(g.label));
  s.width = static_cast<int>(c.ScreenWidth());
  s.height = static_cast<int>(c.ScreenHeight());
  s.bitsPerPixel = static_cast<int>(g.bitsPerPixel);
  return s;
}

void FrameStatistics::Tick() {
  const auto now = std::chrono::steady_clock::now();
  StreamStats& stats = session_.Stats();
  readings_.push_back({now, stats.Totals()});
  while (readings_.size() > 2 && now - readings_[1].at >= kRateWindow) readings_.pop_front();
  Timed timed{now, {}, {}};
  stats.TakeTimes(&timed.decode, &timed.paint);
  times_.push_back(std::move(timed));
  while (!times_.empty() && now - times_.front().at > kRateWindow) times_.pop_front();

  const Reading& first = readings_.front();
  const double interval = std::chrono::duration<double>(now - first.at).count();
  StreamFigures f = FiguresBetween(first.totals, readings_.back().totals, interval, Seconds());
  std::vector<std::uint32_t> decode, paint;
  for (const Timed& t : times_) {
    decode.insert(decode.end(), t.decode.begin(), t.decode.end());
    paint.insert(paint.end(), t.paint.begin(), t.paint.end());
  }
  f.decodeMedianUs = Percentile(decode, 50);
  f.decodeP95Us = Percentile(decode, 95);
  f.paintMedianUs = Percentile(paint, 50);
  f.paintP95Us = Percentile(paint, 95);
  f.recording = recordingCounts_ && recordingCounts_(&f.recordedPictures, &f.recordingDrops);

  if (file_ && (++ticks_ % 2) == 0) {
    std::fprintf(file_, "%s\n", StatisticsCsvLine(f).c_str());
    std::fflush(file_);
  }
  if (hwnd_ && IsWindowVisible(hwnd_)) {
    std::u16string text = StatisticsText(Source(), f);
    if (text != shown_) {
      shown_ = text;
      SetWindowTextW(text_, plat::Wide(text));
    }
  }
}

LRESULT FrameStatistics::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SIZE: {
      int dpi = 96;
      if (win::WindowDc dc(hwnd_); dc) dpi = GetDeviceCaps(dc.get(), LOGPIXELSY);
      auto px = [dpi](int v) { return MulDiv(v, dpi, 96); };
      const int w = LOWORD(lParam), h = HIWORD(lParam);
      const int bw = px(kButtonW96), bh = px(kButtonH96), m = px(kMargin96);
      if (text_) MoveWindow(text_, m, m, std::max(0, w - 2 * m), std::max(0, h - 3 * m - bh), TRUE);
      if (HWND copy = GetDlgItem(hwnd_, kCopyId)) MoveWindow(copy, w - m - bw, h - m - bh, bw, bh, TRUE);
      return 0;
    }
    case WM_TIMER:
      if (wParam == kTickTimer) Tick();
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == kCopyId) {
        if (!PutTextOnClipboard(hwnd_, shown_))
          failures_.ReportFailure({u"The statistics could not be copied.",
                                   u"Another program holds the clipboard.", u"Try Copy again."});
      }
      return 0;
    case WM_CLOSE:
      ShowWindow(hwnd_, SW_HIDE);
      UpdateTiming();
      return 0;
    default:
      return DefWindowProcW(hwnd_, msg, wParam, lParam);
  }
}

}  // namespace kestrin
