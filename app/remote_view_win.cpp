#include "session/wire.h"
#include "session/desk_conn.h"

#include "app/remote_view_win.h"

#include "app/clipboard_text_win.h"

#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "app/ui_wait_win.h"
#include "platform/win_handles.h"
#include "commands/command_ids.h"
#include "config/settings.h"
#include "display/display_buffer.h"
#include "display/draw.h"
#include "display/draw_surface.h"
#include "display/rgb565.h"
#include "platform/net.h"
#include "platform/wide_text.h"
#include "skin/skin_fit.h"
#include "transfer/drop_copy.h"

namespace kestrin {
namespace {

constexpr wchar_t kViewClass[] = L"KestrinRemoteView";
// Clipboard text from the session, handed to the UI thread: lParam points to a std::u16string.
constexpr UINT kMsgClipboardText = WM_APP + 0x30;
// The agent's version from the session, for Version_Mobile: wParam is the version.
constexpr UINT kMsgAgentVersion = WM_APP + 0x31;
// An agent turned away by the listening road: lParam is its address.
constexpr UINT kMsgAgentRefused = WM_APP + 0x32;
// Answers the number of paints that drew the screen so far (for the benchmarks, from outside).
constexpr UINT kMsgPaintCount = WM_APP + 0x33;
// Answers, for the benchmarks, the time from a pointer message's arrival to the return of the
// send it caused: wParam the percentile (1 to 100) in microseconds, or 0 for the number of times
// kept; lParam 1 forgets them after answering.
constexpr UINT kMsgInputTimes = WM_APP + 0x34;

// Draw's surface on a window DC: StretchDIBits in the DC's default stretch mode for the plain
// stretch, SetDIBitsToDevice for the 1:1 copy. A 16-bit image is handed over as a 32-bit one of
// just the pixels the call shows, widened here exactly as the platform widens it (each channel's
// top bits repeated): under Wine the platform's own widening of a 16-bit bitmap costs several
// times the whole paint, while a 32-bit one matches the display and goes to it as it is. Other
// depths go as they are, their rows padded to the 4 bytes the DIB calls want.
class GdiSurface final : public DrawSurface {
 public:
  explicit GdiSurface(HDC dc) : dc_(dc) {}

  void StretchImage(const SurfaceImage& image, const PixelRect& d) override {
    StretchImagePart(image, d, d);
  }

  void BlitImage(const SurfaceImage& image, std::int32_t x, std::int32_t y) override {
    BlitImagePart(image, x, y, PixelRect{0, 0, image.width, image.height});
  }

  // Only the source pixels the clip shows are handed over: spans on the whole stretch's grid,
  // so that the platform draws them exactly as in the whole stretch, and only the rows among
  // them, so that it converts no more than it draws.
  void StretchImagePart(const SurfaceImage& image, const PixelRect& d, const PixelRect& clip) override {
    if (d.Width() <= 0 || d.Height() <= 0) return;
    const StretchSpan across = StretchSpanFor(image.width, d.Width(), clip.left - d.left, clip.right - d.left);
    const StretchSpan down = StretchSpanFor(image.height, d.Height(), clip.top - d.top, clip.bottom - d.top);
    if (across.sourceEnd <= across.sourceFirst || down.sourceEnd <= down.sourceFirst) return;
    const Part part = Pixels(image, across.sourceFirst, across.sourceEnd, down.sourceFirst, down.sourceEnd);
    if (!part.bits) return;
    StretchDIBits(dc_, d.left + across.destFirst, d.top + down.destFirst, across.destEnd - across.destFirst,
                  down.destEnd - down.destFirst, part.x, 0, across.sourceEnd - across.sourceFirst,
                  down.sourceEnd - down.sourceFirst, part.bits, part.info, DIB_RGB_COLORS, SRCCOPY);
  }

  void BlitImagePart(const SurfaceImage& image, std::int32_t x, std::int32_t y, const PixelRect& part) override {
    const std::int32_t left = std::max(part.left, 0), right = std::min(part.right, image.width);
    const std::int32_t top = std::max(part.top, 0), bottom = std::min(part.bottom, image.height);
    if (left >= right || top >= bottom) return;
    const Part p = Pixels(image, left, right, top, bottom);
    if (!p.bits) return;
    const int rows = bottom - top;
    SetDIBitsToDevice(dc_, x + left, y + top, DWORD(right - left), DWORD(rows), p.x, 0, 0, UINT(rows), p.bits,
                      p.info, DIB_RGB_COLORS);
  }

 private:
  // What a DIB call is given: the bits, their header, and the column of the image's `left` in them.
  struct Part {
    const void* bits = nullptr;
    const BITMAPINFO* info = nullptr;
    std::int32_t x = 0;
  };

  enum class Widen { No, From565, From555 };

  // 16-bit images whose masks are the two the platform knows at that depth are widened.
  static Widen WidenOf(const SurfaceImage& image) {
    if (image.bitsPerPixel != 16 || !image.header) return Widen::No;
    BITMAPINFOHEADER h;
    std::memcpy(&h, image.header, sizeof h);
    if (h.biCompression == BI_RGB) return Widen::From555;
    if (h.biCompression != BI_BITFIELDS) return Widen::No;
    DWORD masks[3];
    std::memcpy(masks, image.header + sizeof h, sizeof masks);
    if (masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F) return Widen::From565;
    if (masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F) return Widen::From555;
    return Widen::No;
  }

  // The pixels [left, right) x [top, bottom) (rows counted from the top of the picture) as a
  // bottom-up bitmap of their own rows.
  Part Pixels(const SurfaceImage& image, std::int32_t left, std::int32_t right, std::int32_t top, std::int32_t bottom) {
    if (!image.bits || image.width <= 0 || image.height <= 0 || top >= bottom || left >= right) return {};
    const Widen widen = WidenOf(image);
    if (widen == Widen::No) return {Rows(image, top, bottom), Info(image, image.width, bottom - top), left};
    const std::size_t columns = std::size_t(right - left), rows = std::size_t(bottom - top);
    wide_.resize(columns * rows);
    const std::uint8_t* first = image.bits + image.rowBytes * std::size_t(image.height - bottom);
    for (std::size_t y = 0; y < rows; ++y) {
      const auto* from = reinterpret_cast<const std::uint16_t*>(first + image.rowBytes * y) + left;
      std::uint32_t* to = wide_.data() + columns * y;
      if (widen == Widen::From565)
        ExpandRgb565Row(from, to, columns);
      else
        ExpandRgb555Row(from, to, columns);
    }
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = LONG(columns);
    h.biHeight = LONG(rows);  // bottom-up
    h.biPlanes = 1;
    h.biBitCount = 32;
    h.biCompression = BI_RGB;
    std::memcpy(info_, &h, sizeof h);
    return {wide_.data(), reinterpret_cast<const BITMAPINFO*>(info_), 0};
  }

  // The image's own header with `width` and `rows` rows (Draw may pass a copy for the scaled
  // image).
  const BITMAPINFO* Info(const SurfaceImage& image, std::int32_t width, std::int32_t rows) {
    std::memcpy(info_, image.header, sizeof(info_));
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(info_);
    h->biWidth = width;
    h->biHeight = rows;  // bottom-up
    h->biSizeImage = 0;
    return reinterpret_cast<const BITMAPINFO*>(info_);
  }

  // The rows [top, bottom) counted from the top of the picture, as a bottom-up bitmap of their
  // own: in memory they run from row height - bottom. Rows that are not 4-byte aligned get a
  // padded copy of just those rows.
  const void* Rows(const SurfaceImage& image, std::int32_t top, std::int32_t bottom) {
    const std::size_t rows = std::size_t(bottom - top);
    const std::uint8_t* first = image.bits + image.rowBytes * std::size_t(image.height - bottom);
    const std::size_t stride = ((std::size_t(image.width) * std::size_t(image.bitsPerPixel) + 31) / 32) * 4;
    if (stride == image.rowBytes) return first;
    padded_.assign(stride * rows, 0);
    const std::size_t copy = std::min(stride, image.rowBytes);
    for (std::size_t y = 0; y < rows; ++y)
      std::memcpy(padded_.data() + stride * y, first + image.rowBytes * y, copy);
    return padded_.data();
  }

  HDC dc_;
  alignas(8) std::uint8_t info_[DisplayBuffer::kHeaderBytes];
  std::vector<std::uint8_t> padded_;
  std::vector<std::uint32_t> wide_;
};

}  // namespace

DisplayBuffer& SessionPicture::Display() { return session_.display(); }
StreamStats& SessionPicture::Figures() { return session_.Stats(); }

RemoteView::RemoteView(AppSettings& settings, ViewInputFactory inputFactory)
    : settings_(settings), inputFactory_(std::move(inputFactory)) {}

// The session outlives the view and stops with its own end when the window never ran.
RemoteView::~RemoteView() = default;

HWND RemoteView::Create(HWND frame, HINSTANCE instance, UiWaitPump* wait) {
  frame_ = frame;
  wait_ = wait;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &win::WindowThunk<RemoteView>;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kViewClass;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  return CreateWindowExW(0, kViewClass, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                         0, 0, frame, nullptr, instance, this);
}

LRESULT RemoteView::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: OnPaint(); return 0;
    case WM_PRINTCLIENT: {
      // PrintWindow and friends: the same picture into the given DC.
      HDC dc = HDC(wParam);
      PaintInto(dc);
      return 0;
    }
    case WM_CREATE: return OnCreate();
    case WM_COMMAND:
      if (lostCancel_ && HWND(lParam) == lostCancel_ && HIWORD(wParam) == BN_CLICKED) {
        PostMessageW(frame_, WM_COMMAND, lostCancelCommand_, 0);
        return 0;
      }
      break;
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_MOUSEWHEEL:
      if (input_) {
        const auto start = std::chrono::steady_clock::now();
        const std::uint64_t sent = picture_->Figures().Totals().bytesOut;
        const bool handled = input_->OnMouse(hwnd_, msg, wParam, lParam);
        if (picture_->Figures().Totals().bytesOut != sent && inputTimes_.size() < kMaxInputTimes) {
          const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
          inputTimes_.push_back(static_cast<std::uint32_t>(us.count()));
        }
        if (handled) return 0;
      }
      if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) SetFocus(hwnd_);
      break;
    case WM_TIMER:
      if (input_) input_->OnTimer(UINT_PTR(wParam));
      return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if (input_ && input_->OnKey(hwnd_, msg, wParam, lParam)) return 0;
      break;
    case WM_CHAR:
      if (input_ && input_->OnChar(hwnd_, msg, wParam, lParam)) return 0;
      break;
    case WM_IME_CHAR: {
      LRESULT result = 0;
      if (input_) input_->OnIme(hwnd_, msg, wParam, lParam, &result);
      return 0;  // claimed and dropped
    }
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_COMPOSITION: {
      LRESULT result = 0;
      if (input_ && input_->OnIme(hwnd_, msg, wParam, lParam, &result)) return result;
      break;
    }
    case WM_SYSCOMMAND:
      // Alt with a letter (and F10) in the view means the frame's menu, which the frame's
      // command bar carries.
      if ((wParam & 0xFFF0) == SC_KEYMENU && frame_) return SendMessageW(frame_, msg, wParam, lParam);
      break;
    case WM_DROPFILES: OnDropFiles(HDROP(wParam)); return 0;
    case kMsgAgentRefused:
      if (status_) status_->ShowStatus(AgentRefusedText(std::uint32_t(lParam)), kStatusLongMs);
      return 0;
    case kMsgAgentVersion:
      settings_.Version_Mobile = static_cast<int>(static_cast<std::uint32_t>(wParam));
      return 0;
    case kMsgPaintCount: return LRESULT(paints_);
    case kMsgInputTimes: {
      std::vector<std::uint32_t> times = inputTimes_;
      const LRESULT answer = wParam == 0 ? LRESULT(times.size()) : LRESULT(Percentile(times, int(wParam)));
      if (lParam == 1) inputTimes_.clear();
      return answer;
    }
    case kMsgClipboardText:
      StoreClipboardText(*reinterpret_cast<const std::u16string*>(lParam));
      return 0;
    case WM_DESTROY: OnDestroy(); return 0;
    default: break;
  }
  return DefWindowProcW(hwnd_, msg, wParam, lParam);
}

LRESULT RemoteView::OnCreate() {
  if (inputFactory_ && !input_) input_ = inputFactory_(*this);
  DragAcceptFiles(hwnd_, TRUE);
  session_->SetUiWait(wait_);
  session_->StartListen();
  return 0;
}

bool RemoteView::IsConnected() const { return session_->IsConnected(); }

int RemoteView::ScreenWidth() const {
  return IsConnected() ? int(session_->ScreenWidth()) : lost_ ? lostWidth_ : 0;
}
int RemoteView::ScreenHeight() const {
  return IsConnected() ? int(session_->ScreenHeight()) : lost_ ? lostHeight_ : 0;
}

layout::Rect RemoteView::ZoomedScreenRect() const {
  if (!HasScreen()) return {};
  layout::Size s = layout::ZoomedScreen(ScreenWidth(), ScreenHeight(), pixelZoom_);
  return {0, 0, s.cx, s.cy};
}

void RemoteView::SetScreenHole(int width, int height) {
  if (width == holeWidth_ && height == holeHeight_) return;
  holeWidth_ = width > 0 && height > 0 ? width : 0;
  holeHeight_ = width > 0 && height > 0 ? height : 0;
  if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

layout::Rect RemoteView::ShownScreenRect() const {
  if (!IsConnected() || holeWidth_ <= 0) return ZoomedScreenRect();
  const SkinRect r = skin::FitScreen(ScreenWidth(), ScreenHeight(), pixelZoom_, holeWidth_, holeHeight_);
  return {r.left, r.top, r.right, r.bottom};
}

bool RemoteView::ScreenFitted() const { return holeWidth_ > 0 && ShownScreenRect() != ZoomedScreenRect(); }

void RemoteView::OnPaint() {
  // Input first: a click or key that is waiting goes to the handset before this paint, which
  // stays due and comes once the input is handled (input comes before paints in the queue).
  // Asking for the queue's state also has the platform read input it has not queued yet. A few
  // paints in a row at most, so that a stream of input cannot hold the picture off.
  if (IsConnected() && deferredPaints_ < kMaxDeferredPaints &&
      (HIWORD(GetQueueStatus(QS_KEY | QS_MOUSEBUTTON)) & (QS_KEY | QS_MOUSEBUTTON))) {
    ++deferredPaints_;
    return;
  }
  deferredPaints_ = 0;

  // The screen changed since the last paint began; the session thread's request invalidated that
  // area as it stood then. What the paint cannot reach (its update region, which clips it, does
  // not hold the area) is invalidated after it for the next paint.
  DrawUpdate update;
  update.changed = repaints_.Take();
  PixelRect dest{};
  ChangedArea mapped;
  const int w = ScreenWidth(), h = ScreenHeight();
  if (IsConnected()) {
    const layout::Rect shown = ShownScreenRect();
    dest = PixelRect{shown.left, shown.top, shown.right, shown.bottom};
    paintGeometry_.store(PackGeometry(w, h, shown.Width(), shown.Height()));
    paintOffset_.store(std::uint32_t(shown.left & 0xFFFF) | std::uint32_t(shown.top & 0xFFFF) << 16);
    mapped = MapChangedArea(update.changed, dest, w, h);
  }

  PixelRect painted;
  bool drawn = false;
  {
    win::PaintDc paint(hwnd_);
    const RECT& rp = paint.Paint().rcPaint;
    painted = PixelRect{rp.left, rp.top, rp.right, rp.bottom};
    if (IsConnected()) {
      DisplayBuffer& display = picture_->Display();
      DisplayBuffer::ReadLock lock(display);
      if (display.IsOpen()) {
        GdiSurface surface(paint.get());
        FillAroundScreen(paint.get(), dest);
        update.clip = painted;
        StreamStats& stats = picture_->Figures();
        const bool timed = stats.Timing();
        const auto start = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
        Draw(display, surface, dest, PixelRect{0, 0, w, h}, settings_.ScaleFilter, update);
        if (timed) {
          auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
          stats.AddPaintMicros(static_cast<std::uint32_t>(us.count()));
        }
        stats.CountDrawn();
        drawn = true;
        ++paints_;
      } else {
        display.Workspace().Forget();  // the changes taken above are not shown
      }
    }
    if (!drawn && lost_) {
      PaintLost(paint.get());
    } else if (!drawn) {
      // No session (or none yet open): the grey handset-sized placeholder.
      RECT r{0, 0, 240, 320};
      FillRect(paint.get(), &r, HBRUSH(GetStockObject(LTGRAY_BRUSH)));
    }
  }

  if (!drawn) return;
  // Changes this paint took but could not draw, and changes that asked for a paint while it ran
  // (their request may have been used up by it): the next paint draws them.
  ChangedArea again;
  for (int i = 0; i < mapped.count; ++i) {
    const PixelRect& m = mapped.rects[i];
    if (m.left < painted.left || m.top < painted.top || m.right > painted.right || m.bottom > painted.bottom)
      again.Add(m);
  }
  again.Add(MapChangedArea(repaints_.Pending(), dest, w, h));
  for (int i = 0; i < again.count; ++i) {
    const RECT r{again.rects[i].left, again.rects[i].top, again.rects[i].right, again.rects[i].bottom};
    InvalidateRect(hwnd_, &r, FALSE);
  }
}

// In a skin's screen hole, what the screen does not cover shows the back colour.
void RemoteView::FillAroundScreen(HDC dc, const PixelRect& dest) {
  if (holeWidth_ <= 0) return;
  win::Brush back(CreateSolidBrush(COLORREF(settings_.BackColor) & 0xFFFFFF));
  const int saved = SaveDC(dc);
  ExcludeClipRect(dc, dest.left, dest.top, dest.right, dest.bottom);
  const RECT all{0, 0, holeWidth_, holeHeight_};
  FillRect(dc, &all, back.get());
  RestoreDC(dc, saved);
}

void RemoteView::PaintInto(HDC dc) {
  bool drawn = false;
  if (IsConnected()) {
    DisplayBuffer& display = picture_->Display();
    DisplayBuffer::ReadLock lock(display);
    if (display.IsOpen()) {
      int w = ScreenWidth(), h = ScreenHeight();
      const layout::Rect shown = ShownScreenRect();
      const PixelRect dest{shown.left, shown.top, shown.right, shown.bottom};
      GdiSurface surface(dc);
      FillAroundScreen(dc, dest);
      Draw(display, surface, dest, PixelRect{0, 0, w, h}, settings_.ScaleFilter);
      drawn = true;
    }
  }
  if (!drawn && lost_) {
    PaintLost(dc);
  } else if (!drawn) {
    // No session (or none yet open): the grey handset-sized placeholder.
    RECT r{0, 0, 240, 320};
    FillRect(dc, &r, HBRUSH(GetStockObject(LTGRAY_BRUSH)));
  }
}

void RemoteView::OnDropFiles(HDROP drop) {
  if (!IsConnected() || !drops_) {
    // Not connected (or the program is closing): the drop is ignored.
    DragFinish(drop);
    return;
  }
  pendingDrop_ = drop;  // the drop handler owns it from here
  std::uint32_t peer = session_->PeerAddress();
  drops_->StartCopy(hwnd_, drop, CopyGoesThroughActiveSync(peer), peer);
}

void RemoteView::AcceptDrops(bool accept) {
  if (hwnd_) DragAcceptFiles(hwnd_, accept ? TRUE : FALSE);
}

bool RemoteView::PreTranslateMessage(MSG* msg) { return input_ ? input_->PreTranslateMessage(msg) : false; }

void RemoteView::OnClipboardCommand(unsigned commandId) {
  if (input_) input_->OnClipboardCommand(commandId);
}

void RemoteView::SetRecorder(FrameRecorder* recorder) {
  std::lock_guard<std::mutex> hold(recorderLock_);
  if (recorder && IsConnected()) {
    // The first picture: the screen as it stands, whether or not an update comes.
    DisplayBuffer& display = picture_->Display();
    DisplayBuffer::ReadLock lock(display);
    if (display.IsOpen()) recorder->AddFrame(display);
  }
  recorder_ = recorder;
}

FrameRecorder* RemoteView::Recorder() const {
  std::lock_guard<std::mutex> hold(recorderLock_);
  return recorder_;
}

// On the session thread, after an accepted update.
void RemoteView::ScreenAccepted(const DisplayBuffer& display) {
  std::lock_guard<std::mutex> hold(recorderLock_);
  if (recorder_) recorder_->AddFrame(display);
}

void RemoteView::OnDestroy() {
  SetRecorder(nullptr);
  taps_ = nullptr;
  // A clipboard step still in its pause goes out while the session can take it.
  if (input_) input_->FinishPending();
  session_->Stop(wait_);
}

bool RemoteView::SendIfConnected(std::uint16_t type, std::uint16_t param, std::uint32_t value) {
  if (!IsConnected()) return false;
  const bool sent = session_->SendHeader(type, param, value);
  // Pointer messages carry x in param and y in the low half of value.
  if (sent && taps_ &&
      (type == wire::kLButtonDown || type == wire::kMouseMove || type == wire::kLButtonUp))
    taps_->PointerSent(int(param), int(value & 0xFFFF));
  return sent;
}

bool RemoteView::SendPayloadIfConnected(std::uint16_t type, std::uint16_t param, const std::uint8_t* payload,
                                        std::uint32_t size) {
  if (!IsConnected()) return false;
  return session_->SendPayloadMessage(type, param, payload, size);
}

bool RemoteView::SendTextCommand(std::uint16_t code, std::u16string_view text, int length) {
  if (!IsConnected()) return false;
  ViewSender out(*this);
  kestrin::SendTextCommand(out, code, text, length);
  return out.AllSent();
}

void RemoteView::PressKey(std::uint32_t code) {
  // Down and up as a pair: no other thread's message comes between them.
  auto lock = session_->LockSend();
  ViewSender out(*this, ViewSender::Gate::WhileOpen);
  kestrin::PressKey(out, code);
}

void ViewSender::Send(std::uint16_t type, std::uint16_t param, std::uint32_t value) {
  const bool sent = gate_ == Gate::WhileOpen ? view_.Session().SendHeader(type, param, value)
                                             : view_.SendIfConnected(type, param, value);
  if (!sent) allSent_ = false;
}

void ViewSender::SendWithPayload(std::uint16_t type, std::uint16_t param, const std::uint8_t* payload,
                                 std::uint32_t size) {
  const bool sent = gate_ == Gate::WhileOpen ? view_.Session().SendPayloadMessage(type, param, payload, size)
                                             : view_.SendPayloadIfConnected(type, param, payload, size);
  if (!sent) allSent_ = false;
}

// --- the session's event sink (session threads) -------------------------------------------------

void RemoteView::SessionEvent(SessionEventCode code) {
  if (frame_) SendMessageW(frame_, WM_SESSION_EVENT, WPARAM(code), 0);
}

// On the session thread: the setting is the UI thread's, so it is written there.
void RemoteView::AgentVersionSeen(std::uint32_t version) {
  if (hwnd_) SendMessageW(hwnd_, kMsgAgentVersion, WPARAM(version), 0);
}

// On the listening thread; the notice is shown on the UI thread. Posted: the listening thread
// does not wait for it.
void RemoteView::AgentRefused(std::uint32_t ip) {
  if (hwnd_) PostMessageW(hwnd_, kMsgAgentRefused, 0, LPARAM(ip));
}

void RemoteView::AdjustWindowSize() {
  if (frame_) SendMessageW(frame_, WM_ADJUST_WINDOW_SIZE, 0, 0);
}

void RemoteView::ScreenChanged(const ChangedArea& area) { repaints_.Note(area); }

void RemoteView::InvalidateView() {
  if (!hwnd_ || !repaints_.Ask()) return;  // a paint is due already and will show this too
  // The area at the zoom of the last paint; the paint maps it again at its own.
  const std::uint64_t g = paintGeometry_.load();
  const int sw = int(g & 0xFFFF), sh = int((g >> 16) & 0xFFFF), dw = int((g >> 32) & 0xFFFF), dh = int(g >> 48);
  const std::uint32_t o = paintOffset_.load();
  const int ox = std::int16_t(o & 0xFFFF), oy = std::int16_t(o >> 16);
  const PixelRect b = MapChangedArea(repaints_.Pending(), PixelRect{ox, oy, ox + dw, oy + dh}, sw, sh).Bounds();
  if (g == 0 || b.Width() <= 0) {
    InvalidateRect(hwnd_, nullptr, FALSE);
    return;
  }
  const RECT r{b.left, b.top, b.right, b.bottom};
  InvalidateRect(hwnd_, &r, FALSE);
}

void RemoteView::PutClipboardText(std::u16string_view text) {
  std::u16string copy(text);
  if (hwnd_) SendMessageW(hwnd_, kMsgClipboardText, 0, LPARAM(&copy));
}

void RemoteView::StoreClipboardText(const std::u16string& text) {
  PutTextOnClipboard(frame_ ? frame_ : hwnd_, text);
}


// --- a lost session ---------------------------------------------------------------------------

namespace {
constexpr int kLostCancelId = 0x4C;  // the Cancel button over a lost session's picture
constexpr BYTE kLostDim = 110;       // of 255: how much black goes over the kept picture
}  // namespace

void RemoteView::KeepLostPicture() {
  lostWidth_ = int(session_->ScreenWidth());
  lostHeight_ = int(session_->ScreenHeight());
  RECT client{};
  GetClientRect(hwnd_, &client);
  lostPictureW_ = client.right;
  lostPictureH_ = client.bottom;
  lostPicture_.reset();
  if (lostPictureW_ <= 0 || lostPictureH_ <= 0) return;
  win::WindowDc screen(hwnd_);
  win::MemoryDc memory(CreateCompatibleDC(screen.get()));
  win::Bitmap picture(CreateCompatibleBitmap(screen.get(), lostPictureW_, lostPictureH_));
  if (!memory || !picture) return;
  {
    win::SelectGuard selected(memory.get(), picture.get());
    // The picture as the session shows it: its display is still open while the frame hears of
    // the end. Then dimmed.
    {
      DisplayBuffer& display = picture_->Display();
      DisplayBuffer::ReadLock lock(display);
      if (display.IsOpen()) {
        const layout::Rect shown = ShownScreenRect();
        const PixelRect dest{shown.left, shown.top, shown.right, shown.bottom};
        GdiSurface surface(memory.get());
        FillAroundScreen(memory.get(), dest);
        Draw(display, surface, dest, PixelRect{0, 0, lostWidth_, lostHeight_}, settings_.ScaleFilter);
      } else {
        RECT all{0, 0, lostPictureW_, lostPictureH_};
        FillRect(memory.get(), &all, HBRUSH(GetStockObject(GRAY_BRUSH)));
      }
    }
    win::MemoryDc black(CreateCompatibleDC(screen.get()));
    win::Bitmap one(CreateCompatibleBitmap(screen.get(), 1, 1));
    if (black && one) {
      win::SelectGuard dot(black.get(), one.get());
      SetPixel(black.get(), 0, 0, RGB(0, 0, 0));
      BLENDFUNCTION blend{AC_SRC_OVER, 0, kLostDim, 0};
      AlphaBlend(memory.get(), 0, 0, lostPictureW_, lostPictureH_, black.get(), 0, 0, 1, 1, blend);
    }
  }
  lostPicture_ = std::move(picture);
}

void RemoteView::ShowLost(const std::u16string& text, unsigned cancelCommand) {
  lost_ = true;
  lostText_ = text;
  lostCancelCommand_ = cancelCommand;
  SetWindowTextW(hwnd_, plat::Wide(text));  // what tests read
  if (!lostCancel_) {
    lostCancel_ = CreateWindowExW(0, L"BUTTON", L"Cancel", WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0,
                                  hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kLostCancelId)),
                                  reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd_, GWLP_HINSTANCE)), nullptr);
    SendMessageW(lostCancel_, WM_SETFONT, WPARAM(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  }
  RECT client{};
  GetClientRect(hwnd_, &client);
  const int bw = 75, bh = 23;
  SetWindowPos(lostCancel_, HWND_TOP, (client.right - bw) / 2, client.bottom / 2 + 24, bw, bh,
               SWP_SHOWWINDOW | SWP_NOACTIVATE);
  InvalidateRect(hwnd_, nullptr, FALSE);
}

void RemoteView::ClearLost() {
  if (!lost_) return;
  lost_ = false;
  lostPicture_.reset();
  lostText_.clear();
  SetWindowTextW(hwnd_, L"");
  if (lostCancel_) ShowWindow(lostCancel_, SW_HIDE);
  InvalidateRect(hwnd_, nullptr, FALSE);
}

void RemoteView::PaintLost(HDC dc) {
  RECT client{};
  GetClientRect(hwnd_, &client);
  if (lostPicture_) {
    win::MemoryDc memory(CreateCompatibleDC(dc));
    if (memory) {
      win::SelectGuard selected(memory.get(), lostPicture_.get());
      BitBlt(dc, 0, 0, lostPictureW_, lostPictureH_, memory.get(), 0, 0, SRCCOPY);
    }
  } else {
    FillRect(dc, &client, HBRUSH(GetStockObject(GRAY_BRUSH)));
  }
  RECT text{8, 0, client.right - 8, client.bottom / 2 + 16};
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  win::SelectGuard font(dc, GetStockObject(DEFAULT_GUI_FONT));
  RECT measured = text;
  DrawTextW(dc, plat::Wide(lostText_), int(lostText_.size()), &measured,
            DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
  const int h = measured.bottom - measured.top;
  text.top = text.bottom - h;
  DrawTextW(dc, plat::Wide(lostText_), int(lostText_.size()), &text,
            DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
}

}  // namespace kestrin
