// The cursor hand-off: with the frame hidden, the handset is a second screen beside the desktop.
//
// Pushing the desktop pointer against the chosen edge of the primary display (side 1: the left
// edge, the handset lies left of the desktop; side 2: the right edge) hands it over: from then on
// the pointer is confined to the zone, a rectangle of the handset's size in the top left corner of
// the desktop that stands for the handset screen, and its motion, buttons, wheel and keys go to
// the handset, until it is pushed out across the zone's far side (side 1: the right, side 2: the
// left) and comes back to the desktop at the edge it left. Entering maps the desktop's height onto
// the handset's, leaving maps it back (signed divisions, truncated). A cover window spread over
// the whole screen hides the pointer while it is on the handset.
//
// CursorHandoff holds the state and the pointer arithmetic; HandoffMessages is the frame's side:
// the four hook messages, the session's start and end, the side commands, the screen size.
// Everything runs on the UI thread.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

#include "input/input_hook.h"

namespace kestrin {

struct HandoffRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const HandoffRect&, const HandoffRect&) = default;
};

struct HandoffPoint {
  std::int32_t x = 0, y = 0;
  friend bool operator==(const HandoffPoint&, const HandoffPoint&) = default;
};

// What the hand-off needs of the desktop.
class HandoffDesktop {
 public:
  virtual ~HandoffDesktop() = default;
  virtual std::uint32_t UiThreadId() = 0;
  // The primary display's size (system metrics).
  virtual int ScreenWidth() = 0;
  virtual int ScreenHeight() = 0;
  // The left or the right button held now (asynchronous state).
  virtual bool PointerButtonHeld() = 0;
  virtual HandoffPoint PointerPosition() = 0;
  virtual void PlacePointer(int x, int y) = 0;
  // The millisecond tick count (wrapping at 2^32).
  virtual std::uint32_t Ticks() = 0;
  // The cover window: a borderless topmost transparent tool window without owner that shows no
  // pointer over it and takes dropped files. Created at (0, 0) with size 1 x 1; sized without
  // repainting; destroyed if it still exists.
  virtual void CreateCover() = 0;
  virtual void SizeCover(int width, int height) = 0;
  virtual void DestroyCover() = 0;
  // Waits on the UI thread (the thread keeps handling its messages).
  virtual void Wait(std::uint32_t ms) = 0;
};

class CursorHandoff {
 public:
  CursorHandoff(HandoffDesktop& desktop, InputHookService& hooks);
  ~CursorHandoff();
  CursorHandoff(const CursorHandoff&) = delete;
  CursorHandoff& operator=(const CursorHandoff&) = delete;

  // Loads and starts the hook module if absent, creates the cover window if absent.
  void Create();
  // Whether the hook module object exists (it does after Create even where the module is absent).
  bool IsCreated() const { return hook_ != nullptr; }
  // zone = (l, t, r, b); desktop = the whole primary display, which the module is given.
  void SetZone(int l, int t, int r, int b);
  // 0 off (mode 0), 1 left, 2 right (mode 1). Any other non-zero side counts as 2. A change while
  // the pointer is on the handset brings it back first. Returns the side.
  int SetSide(int side);
  // A reported pointer position: 0 nothing happened, 1 the pointer came back to the desktop,
  // 2 it was handed over. The report of a placement of the hand-off's own (the system may report
  // the pointer's placement as motion) is not the user's motion: it does nothing.
  int OnPointer(int x, int y);
  // The same for a report posted at reportTick: while on the handset, a report posted before the
  // hand-off last placed the pointer (or in the same millisecond) is of a position the pointer has
  // left, and does nothing.
  int OnPointer(int x, int y, std::uint32_t reportTick);
  // The way back at once, from wherever the pointer is on the handset: as across the far side, at
  // the pointer's height. False when the pointer was not on the handset.
  bool ReturnToDesktop();
  // While on the handset: the pointer put back into the zone (after the zone changed).
  void KeepPointerInZone();
  // Unloads the module (its cleanup first) and destroys the cover window (then waits 500 ms).
  void Destroy();

  // The message filter: while a side is chosen, the hook range is the hand-off's.
  bool FiltersMessage(std::uint32_t message) const {
    return side_ != 0 && message >= kWmHookFirst && message <= kWmHookLast;
  }
  bool OnHandset() const { return onHandset_; }
  int Side() const { return side_; }
  HandoffRect Zone() const { return zone_; }
  HandoffRect Desktop() const { return desktop_; }
  // Left and top edges included, right and bottom excluded.
  bool ZoneContains(int x, int y) const {
    return x >= zone_.left && x < zone_.right && y >= zone_.top && y < zone_.bottom;
  }

 private:
  void SetMode(int mode);
  void Leave(int y);
  void Place(int x, int y);
  // A position whose report is not the user's motion: a placement of ours, or the one left.
  void Expect(int x, int y);
  bool IsOwnPlacement(int x, int y);

  struct Placement {
    HandoffPoint at;
    std::uint32_t tick = 0;
  };

  HandoffDesktop& host_;
  InputHookService& hooks_;
  std::unique_ptr<InputHook> hook_;
  bool coverCreated_ = false;
  HandoffRect zone_;
  HandoffRect desktop_;
  bool onHandset_ = false;
  int side_ = 0;
  std::vector<Placement> placements_;  // expected reports, oldest first
  std::uint32_t lastPlacementTick_ = 0;
};

// What a hook key does while the pointer is on the handset.
enum class HookKeyAction { Forward, Copy, Paste, Cut, Consumed, ReturnToDesktop };

// The keys seen through the hook while on the handset. The hook keeps them from the desktop, whose
// own key state then never shows them, so Ctrl counts as held when either the hook saw it
// pressed or the desktop says so. Ctrl with the letter keys C, V and X runs Copy, Paste and Cut
// (press) and sends nothing (press and release); Ctrl+Alt+Home brings the pointer back; every
// other key goes to the handset.
class HookKeys {
 public:
  HookKeyAction OnKey(std::uint32_t vk, bool pressed, bool ctrlHeldOnDesktop);
  bool Held(std::uint32_t vk) const { return down_.test(vk & 0xFF); }
  // The keys the handset got pressed and not released, forgotten with everything else.
  std::vector<std::uint32_t> TakeForwardedHeld();
  void Reset();

 private:
  std::bitset<256> down_;
  std::bitset<256> forwarded_;
};

// The tray's tip while the pointer is on the handset, with the key combination that brings it back.
inline constexpr char16_t kHandoffTip[] =
    u"The pointer is on the handset: push it out across the far side, or press Ctrl+Alt+Home.";

// The frame as the hook messages reach it.
class HandoffFrame {
 public:
  virtual ~HandoffFrame() = default;
  virtual bool FrameHidden() = 0;
  virtual int Zoom() = 0;
  virtual void SetZoom(int zoom) = 0;
  virtual int SavedZoom() = 0;
  virtual void SetSavedZoom(int zoom) = 0;
  // KV_CONTROL with CTRL_VIEWSTATE and the value, while a session is connected.
  virtual void SendViewState(std::uint32_t value) = 0;
  // Makes the frame the foreground window (through the input of the current foreground thread),
  // and gives the foreground back to the window that had it (if it is still there): the hidden
  // frame must not keep the keyboard once the pointer is back.
  virtual void TakeForeground() = 0;
  virtual void GiveBackForeground() = 0;
  // A pointer message to the view (its handlers forward it to the handset).
  virtual void ViewPointer(std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam) = 0;
  // WM_MOUSEWHEEL with the delta, while connected.
  virtual void SendWheel(std::uint16_t delta) = 0;
  // A key pressed or released, forwarded by the view's key and character rules (key data 0).
  virtual void ViewKey(bool pressed, std::uint32_t vk) = 0;
  virtual void Copy() = 0;
  virtual void Paste() = 0;
  virtual void Cut() = 0;
  // The tray's tip while the pointer is on the handset (true), or the usual one again.
  virtual void ShowHandsetTip(bool onHandset) = 0;
};

class HandoffMessages {
 public:
  HandoffMessages(CursorHandoff& handoff, HandoffFrame& frame) : handoff_(handoff), frame_(frame) {}

  // SessionRunning with the handset's screen size and the Side setting.
  void OnSessionRunning(int width, int height, int side);
  // SessionClosed: the pointer back and the zoom restored if it was on the handset, then side 0
  // and the hand-off torn down.
  void OnSessionClosed();
  // The "Mouse Cursor To" commands (the Side setting is the frame's).
  void OnSideCommand(int side);
  // The handset's screen changed size (a rotation): the zone follows, the pointer stays in it.
  void OnScreenSize(int width, int height);

  // postedTick: when the hook posted the report (the message's time).
  void OnHookMove(int x, int y, std::uint32_t postedTick);
  void OnHookButton(std::uint32_t message, std::uint32_t position);
  void OnHookWheel(std::uint32_t wParam);
  // ctrlHeldOnDesktop: the desktop's own (asynchronous) Ctrl state.
  void OnHookKey(std::uint32_t wParam, std::uint32_t lParam, bool ctrlHeldOnDesktop);
  // Back to the desktop at once, with everything leaving does.
  void BringPointerBack();
  // The keys the hook reported as held while on the handset.
  const HookKeys& Keys() const { return keys_; }

 private:
  void Entered();
  void Left();

  CursorHandoff& handoff_;
  HandoffFrame& frame_;
  HookKeys keys_;
  bool leftButtonDown_ = false;  // a press forwarded to the handset and not yet released
  std::uint32_t lastPosition_ = 0;  // the last position the handset was given (packed x, y)
};

}  // namespace kestrin
