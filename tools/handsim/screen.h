// The simulated handset's own screen: what it shows and how input changes it.
//
// The screen is a model plus a renderer. Input (taps, strokes, keys, characters, clipboard
// operations, rotation) changes the model and marks it dirty; Render draws the whole screen into
// an RGB565 image laid out as the wire expects it (bottom row first). Layout, top to bottom:
//   title bar  label on the left, clock on the right
//   text line  the line that keys, characters and paste edit, with its cursor and selection
//   notice     what the last command or key did ("Run: ...", "Key: Soft1", "Wheel +120")
//   drawing    taps and strokes draw in black, right clicks leave a red cross; with animation a
//              striped square in the bottom-right corner changes every frame
//   soft keys  Smartphone only: "Soft1" and "Soft2", shown inverted while pressed
// Ink (strokes and marks) lies over everything, so input shows wherever it lands. Times are
// milliseconds from the caller's clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::handsim {

struct ScreenConfig {
  int width = 240;   // portrait size
  int height = 320;
  bool smartphone = false;
  std::string label = "Handsim";
  bool animate = false;
};

// Text line capacity in UTF-16 code units; longer insertions are cut.
inline constexpr std::size_t kMaxTextUnits = 1024;
// How long a hardware key's name stays on screen.
inline constexpr std::uint64_t kKeyNoticeMs = 1500;

// The RGB565 colours the screen uses (tests look for them).
namespace color {
inline constexpr std::uint16_t kTitle = 0x10B2;
inline constexpr std::uint16_t kTitleText = 0xFFFF;
inline constexpr std::uint16_t kTextBox = 0xFFFF;
inline constexpr std::uint16_t kText = 0x0000;
inline constexpr std::uint16_t kSelection = 0x319F;
inline constexpr std::uint16_t kNotice = 0xD69A;
inline constexpr std::uint16_t kDrawing = 0xEF7D;
inline constexpr std::uint16_t kInk = 0x0000;
inline constexpr std::uint16_t kMark = 0xF800;
inline constexpr std::uint16_t kSoftKeys = 0x4208;
inline constexpr std::uint16_t kAnimateA = 0x07E0;
inline constexpr std::uint16_t kAnimateB = 0x001F;
}  // namespace color

// The text for notices: printable ASCII kept, every other code unit shown as '?' (the font has no
// other glyphs).
std::string AsciiText(std::u16string_view s);

// Name of a hardware key (0x70..0x7B, 0x1B), or empty for other codes.
std::string HardwareKeyName(std::uint16_t vk);

class HandsetScreen {
 public:
  explicit HandsetScreen(ScreenConfig config);

  int width() const { return width_; }
  int height() const { return height_; }
  int Angle() const { return angle_; }
  bool Dirty() const { return dirty_; }
  void MarkDirty() { dirty_ = true; }
  // Starts or stops the changing square of --animate (it stays as it was last drawn).
  void SetAnimate(bool on) {
    config_.animate = on;
    dirty_ = true;
  }

  // Rotation. 90 and 270 are landscape (width and height of the portrait size swapped), 0 and
  // 180 portrait. SetAngle turns to the angle; ToggleRotation turns to `degrees` from portrait and
  // back to portrait from landscape. Both return true when the screen size changed; the ink is
  // cleared then, as the picture no longer fits.
  bool SetAngle(int degrees);
  bool ToggleRotation(int degrees);

  // Pointer input in screen pixels (any value; what falls outside is clipped).
  void PointerDown(int x, int y);
  void PointerMove(int x, int y);
  void PointerUp(int x, int y);
  void RightClick(int x, int y);
  void Wheel(std::int16_t delta);

  // Keys by virtual-key code. Letters, digits and punctuation type characters (US layout, Shift
  // honoured, nothing typed while Ctrl is held); Backspace, Delete, Enter, the arrows, Home and
  // End edit the text line (Shift with Left/Right selects, Ctrl+A selects all); hardware keys show
  // their name for kKeyNoticeMs.
  void KeyDown(std::uint16_t vk, std::uint64_t now);
  void KeyUp(std::uint16_t vk);
  // One UTF-16 code unit: 8 deletes backwards, 13 enters the line, other control codes are
  // ignored, everything else is inserted.
  void Char(char16_t c);

  // The text line.
  const std::u16string& Text() const { return text_; }
  std::size_t Cursor() const { return cursor_; }
  void SetText(std::u16string text);
  // Selects [begin, end) (clamped; begin == end clears the selection) and puts the cursor at end.
  void Select(std::size_t begin, std::size_t end);
  bool HasSelection() const { return anchor_ != cursor_; }
  // The selection, or the whole line when nothing is selected.
  std::u16string CopyText() const;
  // As CopyText, and removes what it returns from the line.
  std::u16string CutText();
  // Inserts at the cursor, replacing the selection.
  void Insert(std::u16string_view s);

  // Notices: a persistent one stays until replaced, a timed one covers it until `until`.
  void ShowNotice(std::string text);
  void ShowTimedNotice(std::string text, std::uint64_t until);
  const std::string& Notice() const;
  void SetClock(std::string hhmm);
  // Expires timed notices and key highlights; returns the next time something expires, or
  // UINT64_MAX.
  std::uint64_t Tick(std::uint64_t now);

  // Draws the screen into out (width() * height() units, bottom row first) and clears dirty.
  // With animation every call draws the next animation step.
  void Render(std::uint16_t* out);

 private:
  struct Layout;
  Layout ComputeLayout() const;
  void ClearInk();
  void Stamp(int x, int y, std::uint16_t c);
  void Line(int x0, int y0, int x1, int y1);
  void DeleteSelection();
  void MoveCursor(std::size_t to, bool extend);

  ScreenConfig config_;
  int width_;
  int height_;
  int angle_ = 0;
  bool dirty_ = true;

  std::u16string text_;
  std::size_t cursor_ = 0;
  std::size_t anchor_ = 0;
  std::string notice_;
  std::string timedNotice_;
  std::uint64_t timedUntil_ = 0;
  std::string clock_ = "--:--";
  int softKeyLit_ = 0;  // 0 none, 1 Soft1, 2 Soft2
  std::uint64_t softKeyUntil_ = 0;
  std::int32_t wheelTotal_ = 0;
  int wheelLast_ = 0;

  bool shift_ = false;
  bool ctrl_ = false;
  bool stroke_ = false;
  int lastX_ = 0;
  int lastY_ = 0;

  // Ink over the whole screen, top row first; inkMask_ marks the pixels that carry ink.
  std::vector<std::uint16_t> ink_;
  std::vector<std::uint8_t> inkMask_;
  int inkTop_ = 0;
  int inkBottom_ = -1;  // rows [inkTop_, inkBottom_] hold ink

  std::uint32_t animatePhase_ = 0;
};

}  // namespace kestrin::handsim
