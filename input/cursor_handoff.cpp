#include "input/cursor_handoff.h"

#include <algorithm>

namespace kestrin {
namespace {

constexpr std::uint32_t kWmMouseMove = 0x0200;
constexpr std::uint32_t kWmLButtonDown = 0x0201;
constexpr std::uint32_t kWmLButtonUp = 0x0202;
constexpr std::uint32_t kWmRButtonDown = 0x0204;
constexpr std::uint32_t kMkLButton = 0x0001;
constexpr std::uint32_t kVkControl = 0x11;
constexpr std::uint32_t kVkMenu = 0x12;
constexpr std::uint32_t kVkHome = 0x24;
constexpr std::uint32_t kKeyReleased = 0x80000000u;
constexpr std::uint32_t kCoverWaitMs = 500;
// How long the report of a placement of our own is expected (a busy desktop reports late, and may
// report it more than once).
constexpr std::uint32_t kPlacementReportMs = 2000;
constexpr std::size_t kMaxPlacements = 8;

// a * b / c, signed and truncated toward zero; 0 where c is not positive (a handset of one row
// gives a zone of height 0).
std::int32_t Scale(std::int32_t a, std::int32_t b, std::int32_t c) {
  if (c <= 0) return 0;
  return std::int32_t(std::int64_t(a) * b / c);
}

std::uint32_t PackPosition(std::int32_t x, std::int32_t y) {
  return (std::uint32_t(std::uint16_t(y)) << 16) | std::uint16_t(x);
}

}  // namespace

CursorHandoff::CursorHandoff(HandoffDesktop& desktop, InputHookService& hooks) : host_(desktop), hooks_(hooks) {}

CursorHandoff::~CursorHandoff() = default;

void CursorHandoff::SetMode(int mode) {
  if (hook_) hook_->SetMode(mode);
}

void CursorHandoff::Place(int x, int y) {
  host_.PlacePointer(x, y);
  lastPlacementTick_ = host_.Ticks();
  Expect(x, y);
}

void CursorHandoff::Expect(int x, int y) {
  // Each placement is reported on its own, the same place twice included.
  if (placements_.size() == kMaxPlacements) placements_.erase(placements_.begin());
  placements_.push_back({{x, y}, host_.Ticks()});
}

bool CursorHandoff::IsOwnPlacement(int x, int y) {
  const std::uint32_t now = host_.Ticks();
  std::size_t stale = 0;
  while (stale < placements_.size() && now - placements_[stale].tick > kPlacementReportMs) ++stale;
  placements_.erase(placements_.begin(), placements_.begin() + std::ptrdiff_t(stale));
  // A position stays expected until its time is up: a desktop may report one placement several
  // times, and a report of the very position the pointer was put at is a pointer that did not move.
  for (const Placement& p : placements_)
    if (p.at == HandoffPoint{x, y}) return true;
  return false;
}

void CursorHandoff::Create() {
  if (!hook_) hook_ = hooks_.Load(host_.UiThreadId());
  if (!coverCreated_) {
    host_.CreateCover();
    coverCreated_ = true;
  }
}

void CursorHandoff::SetZone(int l, int t, int r, int b) {
  const int w = host_.ScreenWidth(), h = host_.ScreenHeight();
  desktop_ = {0, 0, w, h};
  zone_ = {l, t, r, b};
  if (hook_) hook_->SetZone(0, 0, w, h);
  desktop_.right -= 1;
  desktop_.bottom -= 1;
}

int CursorHandoff::SetSide(int side) {
  if (side == side_) return side_;
  // The pointer does not stay behind a cover that no longer follows it.
  ReturnToDesktop();
  if (side != 0) {
    SetMode(kHookModeDesktop);
    side_ = side == 1 ? 1 : 2;
  } else {
    SetMode(kHookModeOff);
    side_ = 0;
  }
  return side_;
}

void CursorHandoff::Leave(int y) {
  onHandset_ = false;
  placements_.clear();  // what was expected on the handset does not count on the desktop
  SetMode(kHookModeDesktop);
  std::int32_t mapped = Scale(desktop_.bottom, y, zone_.bottom);
  if (mapped > desktop_.bottom) mapped = desktop_.bottom;
  if (mapped < desktop_.top) mapped = desktop_.top;
  const int x = side_ == 1 ? desktop_.left : desktop_.right;
  Place(x, mapped);
  host_.SizeCover(0, 0);
  Place(x, mapped);  // once more: the cover's going may have moved it
}

int CursorHandoff::OnPointer(int x, int y, std::uint32_t reportTick) {
  if (onHandset_ && std::int32_t(reportTick - lastPlacementTick_) <= 0) return 0;
  return OnPointer(x, y);
}

int CursorHandoff::OnPointer(int x, int y) {
  if (side_ == 0) return 0;
  if (IsOwnPlacement(x, y)) return 0;
  if (!onHandset_) {
    if (host_.PointerButtonHeld()) return 0;  // a drag to the edge is not a crossing
    const bool atEdge = side_ == 1 ? x < desktop_.left + 1 : x > desktop_.right - 1;
    if (!atEdge) return 0;
    SetMode(kHookModeHandset);
    // The position just left may be reported once more (a device or a driver that repeats its
    // last absolute position): it is not a move to the zone's left column below the zone. What was
    // expected on the desktop does not count on the handset.
    placements_.clear();
    Expect(x, y);
    host_.SizeCover(host_.ScreenWidth(), host_.ScreenHeight());
    Place(side_ == 1 ? zone_.right : zone_.left, Scale(zone_.bottom, y, desktop_.bottom));
    onHandset_ = true;
    return 2;
  }
  // Across the far side: back to the desktop. Nothing of the handset's clamping follows, which
  // would put the pointer back where it left.
  if (side_ == 1 ? x > zone_.right - 1 : x < zone_.left + 1) {
    Leave(y);
    Expect(x, y);  // reported once more, it is not a move off the edge
    return 1;
  }
  int cx = x, cy = y;
  if (side_ == 1 && cx < zone_.left) cx = zone_.left;
  if (side_ == 2 && cx > zone_.right - 1) cx = zone_.right - 1;
  if (cy > zone_.bottom - 1) cy = zone_.bottom - 1;
  if (cy < zone_.top) cy = zone_.top;  // a display above the primary one
  if (cx != x || cy != y) Place(cx, cy);
  return 0;
}

bool CursorHandoff::ReturnToDesktop() {
  if (!onHandset_) return false;
  Leave(host_.PointerPosition().y);
  return true;
}

void CursorHandoff::KeepPointerInZone() {
  if (!onHandset_) return;
  const HandoffPoint p = host_.PointerPosition();
  int x = p.x, y = p.y;
  // The far side's edge itself would be a crossing.
  const int lowX = side_ == 1 ? zone_.left : zone_.left + 1;
  const int highX = zone_.right - 1;
  if (x > highX) x = highX;
  if (x < lowX) x = lowX;
  if (y > zone_.bottom - 1) y = zone_.bottom - 1;
  if (y < zone_.top) y = zone_.top;
  if (x != p.x || y != p.y) Place(x, y);
}

void CursorHandoff::Destroy() {
  onHandset_ = false;
  hook_.reset();  // cleanup, then unload
  if (coverCreated_) {
    host_.DestroyCover();
    host_.Wait(kCoverWaitMs);
    coverCreated_ = false;
  }
}

// --- keys -----------------------------------------------------------------------------------------

HookKeyAction HookKeys::OnKey(std::uint32_t vk, bool pressed, bool ctrlHeldOnDesktop) {
  vk &= 0xFF;
  down_.set(vk, pressed);
  const bool ctrl = down_.test(kVkControl) || ctrlHeldOnDesktop;
  if (pressed && vk == kVkHome && ctrl && down_.test(kVkMenu)) return HookKeyAction::ReturnToDesktop;
  // Letter keys only: their codes are the upper-case letters. Codes from 97 up are the numeric
  // keypad and function keys (VK_NUMPAD3 is 'c', VK_F7 'v', VK_F9 'x'), which stay keys.
  if (ctrl && vk < 97) {
    const std::uint32_t lower = vk + 32;
    if (lower == 'c' || lower == 'v' || lower == 'x') {
      if (!pressed) return HookKeyAction::Consumed;
      return lower == 'c' ? HookKeyAction::Copy : lower == 'v' ? HookKeyAction::Paste : HookKeyAction::Cut;
    }
  }
  forwarded_.set(vk, pressed);
  return HookKeyAction::Forward;
}

std::vector<std::uint32_t> HookKeys::TakeForwardedHeld() {
  std::vector<std::uint32_t> held;
  for (std::uint32_t vk = 0; vk < 256; ++vk)
    if (forwarded_.test(vk)) held.push_back(vk);
  Reset();
  return held;
}

void HookKeys::Reset() {
  down_.reset();
  forwarded_.reset();
}

// --- the frame's side -----------------------------------------------------------------------------

void HandoffMessages::OnSessionRunning(int width, int height, int side) {
  if (!handoff_.IsCreated()) handoff_.Create();
  handoff_.SetZone(0, 0, width - 1, height - 1);
  OnSideCommand(side);
}

void HandoffMessages::OnSessionClosed() {
  BringPointerBack();
  handoff_.SetSide(0);
  if (handoff_.IsCreated()) handoff_.Destroy();
}

void HandoffMessages::OnSideCommand(int side) {
  // Before a session the Side setting alone changes; SessionRunning gives it to the hand-off.
  if (!handoff_.IsCreated()) return;
  if (side != handoff_.Side()) BringPointerBack();
  handoff_.SetSide(side);
}

void HandoffMessages::OnScreenSize(int width, int height) {
  if (!handoff_.IsCreated() || width <= 0 || height <= 0) return;
  // The frame re-lays itself out for many reasons; only a new size moves the zone.
  if (handoff_.Zone() == HandoffRect{0, 0, width - 1, height - 1}) return;
  handoff_.SetZone(0, 0, width - 1, height - 1);
  handoff_.KeepPointerInZone();
}

void HandoffMessages::Entered() {
  frame_.SetSavedZoom(frame_.Zoom());
  frame_.SetZoom(100);
  frame_.SendViewState(1);
  frame_.TakeForeground();
  keys_.Reset();
  leftButtonDown_ = false;
  frame_.ShowHandsetTip(true);
}

void HandoffMessages::Left() {
  // Nothing stays pressed on the handset: a key or the left button held while leaving is let go.
  for (std::uint32_t vk : keys_.TakeForwardedHeld()) frame_.ViewKey(false, vk);
  if (leftButtonDown_) frame_.ViewPointer(kWmLButtonUp, kWmLButtonUp, lastPosition_);
  leftButtonDown_ = false;
  frame_.SetZoom(frame_.SavedZoom());
  frame_.SendViewState(0);
  frame_.GiveBackForeground();
  frame_.ShowHandsetTip(false);
}

void HandoffMessages::BringPointerBack() {
  if (handoff_.ReturnToDesktop()) Left();
}

void HandoffMessages::OnHookMove(int x, int y, std::uint32_t postedTick) {
  if (frame_.FrameHidden()) {
    const int r = handoff_.OnPointer(x, y, postedTick);
    if (r == 2) {
      Entered();
      return;
    }
    if (r == 1) {
      // A drag carried out of the zone ends where it left the zone: the stroke is drawn to the
      // edge it crossed and released there.
      if (leftButtonDown_) {
        const HandoffRect z = handoff_.Zone();
        const std::uint32_t edge = PackPosition(std::clamp(x, z.left, std::max(z.left, z.right - 1)),
                                                std::clamp(y, z.top, std::max(z.top, z.bottom - 1)));
        if (edge != lastPosition_) frame_.ViewPointer(kWmMouseMove, kMkLButton, edge);
        lastPosition_ = edge;
      }
      Left();
      return;
    }
  }
  if (handoff_.OnHandset() && handoff_.ZoneContains(x, y)) {
    lastPosition_ = PackPosition(x, y);
    frame_.ViewPointer(kWmMouseMove, kMkLButton, lastPosition_);
  }
}

void HandoffMessages::OnHookButton(std::uint32_t message, std::uint32_t position) {
  if (!handoff_.OnHandset()) return;
  // Only the presses and releases the view forwards: any other would get the view's default
  // handling (a right release asks the hidden frame for its context menu).
  if (message != kWmLButtonDown && message != kWmLButtonUp && message != kWmRButtonDown) return;
  if (message == kWmLButtonDown) leftButtonDown_ = true;
  if (message == kWmLButtonUp) leftButtonDown_ = false;
  lastPosition_ = position;
  frame_.ViewPointer(message, message, position);
}

void HandoffMessages::OnHookWheel(std::uint32_t wParam) {
  if (handoff_.OnHandset()) frame_.SendWheel(std::uint16_t(wParam >> 16));
}

void HandoffMessages::OnHookKey(std::uint32_t wParam, std::uint32_t lParam, bool ctrlHeldOnDesktop) {
  if (!handoff_.OnHandset()) return;
  const bool pressed = (lParam & kKeyReleased) == 0;
  const std::uint32_t vk = wParam & 0xFF;
  switch (keys_.OnKey(vk, pressed, ctrlHeldOnDesktop)) {
    case HookKeyAction::Forward: frame_.ViewKey(pressed, vk); break;
    case HookKeyAction::Copy: frame_.Copy(); break;
    case HookKeyAction::Paste: frame_.Paste(); break;
    case HookKeyAction::Cut: frame_.Cut(); break;
    case HookKeyAction::Consumed: break;
    case HookKeyAction::ReturnToDesktop: BringPointerBack(); break;
  }
}

}  // namespace kestrin
