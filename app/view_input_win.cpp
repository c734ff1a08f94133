#include "session/desk_conn.h"

#include "app/view_input_win.h"

#include <imm.h>
#include <windowsx.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/win_handles.h"
#include "commands/command_ids.h"
#include "config/settings.h"
#include "input/clipboard_exchange.h"
#include "input/handset_sender.h"
#include "input/key_input.h"
#include "input/pointer_input.h"
#include "platform/thread.h"
#include "platform/wide_text.h"

namespace kestrin {
namespace {

constexpr UINT_PTR kClipboardTimerId = 0x4B31;
// ToUnicode: leave the keyboard state as it is. Without it a dead key translated here a second
// time (TranslateMessage already did once) would use up the pending accent.
constexpr UINT kToUnicodeKeepState = 0x4;

class DesktopKeyboard final : public KeyboardLayout {
 public:
  bool CtrlHeld() override { return (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0; }
  int Translate(std::uint32_t vk, std::uint32_t keyData, char16_t* unit) override {
    BYTE state[256];
    if (!GetKeyboardState(state)) return 0;
    wchar_t out[2] = {};
    int n = ToUnicode(UINT(vk), UINT(keyData), state, out, 1, kToUnicodeKeepState);
    if (n > 0) {
      *unit = char16_t(out[0]);
      return 1;
    }
    return n < 0 ? -1 : 0;
  }
};

class WindowsClipboard final : public DesktopClipboard {
 public:
  explicit WindowsClipboard(HWND owner) : owner_(owner) {}
  std::optional<std::vector<std::uint8_t>> ReadUnicodeTextBlock() override {
    win::ClipboardScope clipboard(owner_);
    if (!clipboard.IsOpen()) return std::nullopt;
    std::vector<std::uint8_t> block;
    // The clipboard keeps owning the block; it is only locked while read.
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
      win::GlobalLockGuard locked(h);
      if (locked.get()) {
        // The whole block: terminator and any allocation slack included.
        SIZE_T size = GlobalSize(h);
        const auto* bytes = static_cast<const std::uint8_t*>(locked.get());
        block.assign(bytes, bytes + size);
      }
    }
    return block;
  }

 private:
  HWND owner_;
};

class ViewInput final : public ViewInputForwarder, private OneShotTimer {
 public:
  ViewInput(RemoteView& view, HWND frame, std::function<bool()> frameHidden, MotionThrottle& throttle)
      : view_(view),
        frame_(frame),
        frameHidden_(std::move(frameHidden)),
        sender_(view.Sender()),
        clipboard_(view.Window()),
        exchange_(sender_, clipboard_, *this),
        input_(exchange_.Input()),
        pointer_(input_, throttle, [] { return plat::TickCount(); }) {}

  ~ViewInput() override { exchange_.Cancel(); }

  void FinishPending() override { exchange_.Finish(); }

  void OnTimer(UINT_PTR id) override {
    if (id != kClipboardTimerId) return;
    KillTimer(view_.Window(), id);
    exchange_.OnTimer();
  }

  bool OnMouse(HWND view, UINT msg, WPARAM wParam, LPARAM lParam) override {
    const std::int16_t x = std::int16_t(GET_X_LPARAM(lParam));
    const std::int16_t y = std::int16_t(GET_Y_LPARAM(lParam));
    switch (msg) {
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
        // The press goes out first: asking for the focus is a trip to the window server (under
        // Wine the wine server), and taking it several.
        pointer_.OnLeftDown(x, y, Context());
        if (GetFocus() != view) SetFocus(view);
        return true;
      case WM_LBUTTONUP: pointer_.OnLeftUp(x, y, Context()); return true;
      case WM_RBUTTONDOWN: pointer_.OnRightDown(x, y, Context()); return true;
      case WM_MOUSEMOVE: pointer_.OnMove(std::uint32_t(wParam), x, y, Context()); return true;
      case WM_MOUSEWHEEL: pointer_.OnWheel(HIWORD(wParam)); return true;
      default: return false;
    }
  }

  bool OnKey(HWND, UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_KEYDOWN:
      case WM_KEYUP:
        ForwardKey(input_, view_.Settings().KeyInput, msg == WM_KEYDOWN, std::uint32_t(wParam),
                   std::uint32_t(lParam), keyboard_);
        return true;
      case WM_SYSKEYUP:
        ForwardSysKeyUp(input_, std::uint32_t(wParam));
        return false;  // the release still opens the menu bar (Alt, F10)
      default: return false;
    }
  }

  bool OnChar(HWND, UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg != WM_CHAR) return false;
    ForwardChar(input_, view_.Settings().KeyInput, std::uint32_t(wParam), std::uint32_t(lParam));
    return true;
  }

  bool OnIme(HWND, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    *result = 0;
    switch (msg) {
      case WM_IME_STARTCOMPOSITION:
        if (HIMC imc = ImmGetContext(frame_)) {
          PlaceComposition(imc);
          ImmReleaseContext(frame_, imc);
        }
        return false;  // the input method shows its window
      case WM_IME_COMPOSITION: {
        if (!(lParam & GCS_RESULTSTR)) return false;
        HIMC imc = ImmGetContext(frame_);
        if (!imc) return true;
        wchar_t buffer[15] = {};
        LONG bytes = ImmGetCompositionStringW(imc, GCS_RESULTSTR, buffer, sizeof(buffer));
        if (bytes > 0) {
          std::size_t units = std::min<std::size_t>(std::size_t(bytes) / 2, 15);
          ForwardImeResult(input_, plat::Utf16(buffer), units);
        }
        PlaceComposition(imc);
        ImmReleaseContext(frame_, imc);
        return true;  // no WM_IME_CHAR or WM_CHAR follows
      }
      case WM_IME_CHAR: return true;
      default: return false;
    }
  }

  void OnClipboardCommand(unsigned commandId) override {
    switch (commandId) {
      case ID_EDIT_COPY: exchange_.Start(ClipboardExchange::Operation::Copy); break;
      case ID_EDIT_CUT: exchange_.Start(ClipboardExchange::Operation::Cut); break;
      case ID_EDIT_PASTE: exchange_.Start(ClipboardExchange::Operation::Paste); break;
      default: break;
    }
  }

 private:
  PointerContext Context() {
    PointerContext c;
    c.zoom = view_.PixelZoom();
    c.smartphone = view_.Session().isSmartphone();
    c.screenWidth = view_.ScreenWidth();
    c.screenHeight = view_.ScreenHeight();
    if (view_.ScreenFitted()) {
      const layout::Rect r = view_.ShownScreenRect();
      c.shown = ShownScreen{r.left, r.top, r.Width(), r.Height()};
    }
    return c;
  }

  void PlaceComposition(HIMC imc) {
    COMPOSITIONFORM form{};
    form.dwStyle = frameHidden_ && frameHidden_() ? CFS_DEFAULT : CFS_POINT;
    form.ptCurrentPos = {2, 2};
    ImmSetCompositionWindow(imc, &form);
  }

  // OneShotTimer: a timer of the view's window, whose WM_TIMER the view hands to OnTimer.
  void Arm(std::uint32_t ms) override { SetTimer(view_.Window(), kClipboardTimerId, ms, nullptr); }
  void Cancel() override {
    if (view_.Window()) KillTimer(view_.Window(), kClipboardTimerId);
  }

  RemoteView& view_;
  HWND frame_;
  std::function<bool()> frameHidden_;
  HandsetSender& sender_;
  DesktopKeyboard keyboard_;
  WindowsClipboard clipboard_;
  ClipboardExchange exchange_;
  // Keys, characters and pointer input: queued behind a clipboard step during its pause.
  HandsetSender& input_;
  PointerInput pointer_;
};

}  // namespace

std::unique_ptr<ViewInputForwarder> MakeViewInput(RemoteView& view, MotionThrottle& throttle) {
  HWND frame = GetParent(view.Window());
  // The frame's show state is Hidden exactly while its window is hidden.
  return MakeViewInputForwarder(view, frame, [frame] { return frame && !IsWindowVisible(frame); }, throttle);
}

std::unique_ptr<ViewInputForwarder> MakeViewInputForwarder(RemoteView& view, HWND frame,
                                                           std::function<bool()> frameHidden,
                                                           MotionThrottle& throttle) {
  return std::make_unique<ViewInput>(view, frame, std::move(frameHidden), throttle);
}

}  // namespace kestrin
