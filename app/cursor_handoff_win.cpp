/*
 * Carries hook messages to the hand-off logic and carries out on the Win32 desktop what that logic
 * asks for. Impl hands itself to handoff_ and messages_ as their desktop and frame, so control
 * goes round: PreTranslateMessage notes the message's time and sends it to the frame window, the
 * frame calls OnHookMessage, messages_ decides, and the private overrides move the pointer, size
 * the cover or forward keys. The cover window hides the pointer meanwhile, and HookKeyboard
 * supplies the modifiers for making characters. The calls nest on one thread, which is why plain
 * members such as postedTick_ can pass values between them.
 */
#include "session/wire.h"
#include "session/desk_conn.h"

#include "app/cursor_handoff_win.h"

#include <shellapi.h>

#include <utility>

#include "app/remote_view_win.h"
#include "app/tray_icon_win.h"
#include "app/ui_wait_win.h"
#include "app/window_thunk_win.h"
#include "commands/command_ids.h"
#include "config/settings.h"
#include "input/cursor_handoff.h"
#include "input/handset_sender.h"
#include "input/key_input.h"

namespace kestrin {
namespace {

constexpr wchar_t kCoverClass[] = L"KestrinHandoffCover";
// ToUnicode: leave the keyboard state as it is (a dead key stays pending for the desktop).
constexpr UINT kToUnicodeKeepState = 0x4;

// The cover window: it hides the pointer wherever the pointer is over it, and passes files dropped
// on it to the view. It never takes the activation.
class CoverWindow {
 public:
  explicit CoverWindow(FailureSink& failures) { boundary_.SetSink(failures); }
  void SetView(HWND view) { view_ = view; }

 private:
  friend struct win::WindowAccess;
  void BindWindow(HWND hwnd) { hwnd_ = hwnd; }
  win::WindowBoundary& Boundary() { return boundary_; }
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
      // TRUE ends the handling, so that no default cursor is set after the pointer was hidden.
      case WM_SETCURSOR: SetCursor(nullptr); return TRUE;
      // The click still arrives, but the window in use keeps the activation.
      case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
      case WM_ERASEBKGND: return 1;
      // Nothing is drawn, but the area must be marked as painted, or Windows would go on producing
      // WM_PAINT.
      case WM_PAINT: ValidateRect(hwnd_, nullptr); return 0;
      case WM_DROPFILES:
        // The drop handle goes to the view along with the message. With no view to take it,
        // DragFinish releases its memory here.
        if (view_ && IsWindow(view_)) return SendMessageW(view_, WM_DROPFILES, wParam, lParam);
        DragFinish(HDROP(wParam));
        return 0;
      default: return DefWindowProcW(hwnd_, msg, wParam, lParam);
    }
  }

  win::WindowBoundary boundary_{u"the pointer's cover window"};
  HWND hwnd_ = nullptr;
  HWND view_ = nullptr;
};

// The keyboard as the hook saw it: the hook keeps the keys from the desktop, whose own key state
// then lacks the modifiers, so Shift, Ctrl and Alt come from what the hook reported.
class HookKeyboard final : public KeyboardLayout {
 public:
  explicit HookKeyboard(const HookKeys& keys) : keys_(keys) {}
  // Either source is enough: the hook knows the keys it kept from the desktop, GetAsyncKeyState
  // those that it let through.
  bool CtrlHeld() override { return keys_.Held(VK_CONTROL) || (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0; }
  // Answers 1 with the character in unit, -1 for a dead key and 0 for a key without a character;
  // unit is written only for 1.
  int Translate(std::uint32_t vk, std::uint32_t keyData, char16_t* unit) override {
    BYTE state[256] = {};
    // In this array the low bit means toggled and 0x80 means held down. Caps Lock counts by its
    // toggle, the modifiers below by being held.
    state[VK_CAPITAL] = BYTE(GetKeyState(VK_CAPITAL) & 1);
    for (UINT k : {UINT(VK_SHIFT), UINT(VK_CONTROL), UINT(VK_MENU)})
      if (keys_.Held(k) || (GetAsyncKeyState(int(k)) & 0x8000)) state[k] = 0x80;
    state[vk & 0xFF] = 0x80;
    wchar_t out[2] = {};
    UINT scan = MapVirtualKeyW(UINT(vk), MAPVK_VK_TO_VSC);
    // With keyData 0, as ViewKey passes it, the mapped scan code stands alone. The buffer is given
    // as one character long.
    int n = ToUnicode(UINT(vk), scan | (keyData & 0xFF0000u), state, out, 1, kToUnicodeKeepState);
    if (n > 0) {
      *unit = char16_t(out[0]);
      return 1;
    }
    return n < 0 ? -1 : 0;
  }

 private:
  const HookKeys& keys_;
};

}  // namespace

class FrameCursorHandoff::Impl final : private HandoffDesktop, private HandoffFrame {
 public:
  explicit Impl(const FrameCursorHandoff::Services& s)
      : frame_(s.frame),
        view_(s.view),
        settings_(s.settings),
        wait_(s.wait),
        tray_(s.tray),
        handoff_(*this, s.hooks),
        messages_(handoff_, *this),
        sender_(s.view.Sender()),
        keyboard_(messages_.Keys()),
        coverWindow_(s.failures) {}

  ~Impl() override {
    // The program ends with a session still running: the module goes before the frame, without
    // the wait (nothing of the frame may run any more).
    closing_ = true;
    // Destroy is called while the members and this class's overrides still exist, since it calls
    // back into them; closing_ turns its Wait into nothing.
    if (handoff_.IsCreated()) handoff_.Destroy();
    if (cover_ && IsWindow(cover_)) DestroyWindow(cover_);
  }

  bool PreTranslateMessage(MSG* msg) {
    if (!handoff_.FiltersMessage(msg->message)) return false;
    // Set before the send, because OnHookMessage runs inside SendMessageW and reads it for a move.
    // The time comes from the same clock as Ticks.
    postedTick_ = std::uint32_t(msg->time);
    SendMessageW(frame_.FrameWindow(), msg->message, msg->wParam, msg->lParam);
    // Consumed: the message was handled within the send and must not be dispatched a second time.
    return true;
  }

  void OnHookMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
      // The casts to int bring back a sign carried in the parameters: 0xFFFFFFFF becomes -1.
      case kWmHookMove: messages_.OnHookMove(int(wParam), int(lParam), postedTick_); break;
      case kWmHookButton: messages_.OnHookButton(std::uint32_t(wParam), std::uint32_t(lParam)); break;
      case kWmHookWheel: messages_.OnHookWheel(std::uint32_t(wParam)); break;
      case kWmHookKey:
        messages_.OnHookKey(std::uint32_t(wParam), std::uint32_t(lParam), (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0);
        break;
      default: break;
    }
  }

  HandoffMessages& Messages() { return messages_; }

 private:
  // HandoffDesktop.
  std::uint32_t UiThreadId() override { return GetCurrentThreadId(); }
  int ScreenWidth() override { return GetSystemMetrics(SM_CXSCREEN); }
  int ScreenHeight() override { return GetSystemMetrics(SM_CYSCREEN); }
  bool PointerButtonHeld() override {
    // The top bit tells that the button is down at this moment.
    return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0 || (GetAsyncKeyState(VK_RBUTTON) & 0x8000) != 0;
  }
  HandoffPoint PointerPosition() override {
    POINT p{};
    GetCursorPos(&p);
    return {p.x, p.y};
  }
  void PlacePointer(int x, int y) override { SetCursorPos(x, y); }
  // The clock of the messages' times.
  std::uint32_t Ticks() override { return GetTickCount(); }

  void CreateCover() override {
    // A second call with a living cover changes nothing.
    if (cover_ && IsWindow(cover_)) return;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &win::WindowThunk<CoverWindow>;
    wc.hInstance = instance;
    wc.lpszClassName = kCoverClass;  // no cursor and no background of its own
    // The class stays registered after the cover is destroyed, so finding it there on a later
    // hand-over is no failure.
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return;
    // Shown without taking the activation from whatever the user works in.
    cover_ = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST, kCoverClass, L"", WS_POPUP, 0, 0,
                             1, 1, nullptr, nullptr, instance, &coverWindow_);
    if (!cover_) return;
    coverWindow_.SetView(view_.Window());
    DragAcceptFiles(cover_, TRUE);
    // The cover starts as one pixel; SizeCover gives it its extent and puts it on top of the
    // topmost windows again.
    ShowWindow(cover_, SW_SHOWNOACTIVATE);
  }
  void SizeCover(int width, int height) override {
    if (cover_)
      SetWindowPos(cover_, HWND_TOPMOST, 0, 0, width, height, SWP_NOACTIVATE | SWP_NOREDRAW);
  }
  void DestroyCover() override {
    if (cover_ && IsWindow(cover_)) DestroyWindow(cover_);
    cover_ = nullptr;
  }
  void Wait(std::uint32_t ms) override {
    if (!closing_) wait_.Wait(ms);
  }

  // HandoffFrame.
  bool FrameHidden() override { return frame_.FrameHidden(); }
  int Zoom() override { return settings_.Zoom; }
  void SetZoom(int zoom) override {
    // An unchanged zoom stops here, so the frame is not told and no resize is posted.
    if (zoom == settings_.Zoom) return;
    settings_.SetZoom(zoom);
    frame_.ZoomSettingChanged();
    // The hidden window keeps the size of the zoom in force.
    PostMessageW(frame_.FrameWindow(), WM_ADJUST_WINDOW_SIZE, 0, 0);
  }
  int SavedZoom() override { return frame_.SavedZoom(); }
  void SetSavedZoom(int zoom) override { frame_.SetSavedZoom(zoom); }
  void SendViewState(std::uint32_t value) override { view_.SendIfConnected(KV_CONTROL, CTRL_VIEWSTATE, value); }
  void TakeForeground() override {
    HWND foreground = GetForegroundWindow();
    DWORD self = GetCurrentThreadId();
    DWORD other = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
    // Windows lets a background program take the foreground only in some cases; sharing the input
    // state with the foreground thread gets round that limit. A thread can't be attached to
    // itself, hence the test. The attachment is undone right after the switch.
    bool attached = other && other != self && AttachThreadInput(self, other, TRUE);
    SetForegroundWindow(frame_.FrameWindow());
    if (attached) AttachThreadInput(self, other, FALSE);
    // Null when the frame was in front already, so that GiveBackForeground then has nothing to do.
    previousForeground_ = foreground != frame_.FrameWindow() ? foreground : nullptr;
  }
  void GiveBackForeground() override {
    // Emptied on reading, so the foreground is given back once. If the user has meanwhile brought
    // another window to the front, that one stays there.
    HWND back = std::exchange(previousForeground_, nullptr);
    if (back && IsWindow(back) && GetForegroundWindow() == frame_.FrameWindow()) SetForegroundWindow(back);
  }
  void ViewPointer(std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam) override {
    if (HWND view = view_.Window()) SendMessageW(view, message, WPARAM(wParam), LPARAM(lParam));
  }
  void SendWheel(std::uint16_t delta) override { view_.SendIfConnected(wire::kMouseWheel, delta, 0); }
  void ViewKey(bool pressed, std::uint32_t vk) override {
    const int keyInput = settings_.KeyInput;
    ForwardKey(sender_, keyInput, pressed, vk, 0, keyboard_);
    // No TranslateMessage runs for these keys: in character mode the character is made here.
    if (keyInput == kKeyInputCharacters && pressed && !keyboard_.CtrlHeld()) {
      char16_t unit = 0;
      // A dead key (-1) or a key without a character (0) sends no character; the key itself has
      // been forwarded above.
      if (keyboard_.Translate(vk, 0, &unit) == 1) ForwardChar(sender_, keyInput, unit, 0);
    }
  }
  void Copy() override { frame_.RunCommand(ID_EDIT_COPY); }
  void Paste() override { frame_.RunCommand(ID_EDIT_PASTE); }
  void Cut() override { frame_.RunCommand(ID_EDIT_CUT); }
  void ShowHandsetTip(bool onHandset) override {
    if (onHandset) {
      // Calls must alternate between true and false: a second true in a row would store
      // kHandoffTip as the usual tip.
      usualTip_ = tray_.Tip();
      tray_.SetTip(kHandoffTip);
    } else {
      tray_.SetTip(usualTip_);
    }
  }

  HandoffFrameHost& frame_;
  RemoteView& view_;
  AppSettings& settings_;
  UiWaitPump& wait_;
  TrayIcon& tray_;
  // Members are initialised in the order declared here, not in that of the constructor's list:
  // messages_ takes handoff_, and keyboard_ takes the keys of messages_. Keep these in this order.
  CursorHandoff handoff_;
  HandoffMessages messages_;
  HandsetSender& sender_;
  HookKeyboard keyboard_;
  CoverWindow coverWindow_;
  HWND cover_ = nullptr;
  std::u16string usualTip_;
  bool closing_ = false;
  HWND previousForeground_ = nullptr;  // in front before the hand-over
  std::uint32_t postedTick_ = 0;  // when the hook message being handled was posted
};

FrameCursorHandoff::FrameCursorHandoff(Services services) : impl_(std::make_unique<Impl>(services)) {}

FrameCursorHandoff::~FrameCursorHandoff() = default;

bool FrameCursorHandoff::PreTranslateMessage(MSG* msg) { return impl_->PreTranslateMessage(msg); }
void FrameCursorHandoff::OnHookMessage(UINT msg, WPARAM wParam, LPARAM lParam) { impl_->OnHookMessage(msg, wParam, lParam); }
void FrameCursorHandoff::OnSessionRunning(int width, int height, int side) {
  impl_->Messages().OnSessionRunning(width, height, side);
}
void FrameCursorHandoff::OnSessionClosed() { impl_->Messages().OnSessionClosed(); }
void FrameCursorHandoff::OnSideCommand(int side) { impl_->Messages().OnSideCommand(side); }
void FrameCursorHandoff::OnScreenSize(int width, int height) { impl_->Messages().OnScreenSize(width, height); }

}  // namespace kestrin
