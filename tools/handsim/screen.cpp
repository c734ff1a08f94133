#include "tools/handsim/screen.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "tools/handsim/font.h"

namespace kestrin::handsim {
namespace {

// Draws into a bottom-up image with top-down coordinates, clipping everything to the image.
class Painter {
 public:
  Painter(std::uint16_t* out, int w, int h) : out_(out), w_(w), h_(h) {}

  std::uint16_t* Row(int y) const { return out_ + std::size_t(h_ - 1 - y) * std::size_t(w_); }

  void Fill(int x, int y, int w, int h, std::uint16_t c) const {
    int x0 = std::max(x, 0), x1 = std::min(x + w, w_);
    int y0 = std::max(y, 0), y1 = std::min(y + h, h_);
    if (x0 >= x1) return;
    for (int yy = y0; yy < y1; ++yy) std::fill(Row(yy) + x0, Row(yy) + x1, c);
  }

  void Pixel(int x, int y, std::uint16_t c) const {
    if (x >= 0 && x < w_ && y >= 0 && y < h_) Row(y)[x] = c;
  }

  // Text in 6x8 cells from (x, y), at most maxChars characters; returns the x after the text.
  int Text(int x, int y, std::u16string_view s, std::uint16_t fg, std::size_t maxChars = SIZE_MAX) const {
    for (std::size_t i = 0; i < s.size() && i < maxChars; ++i, x += kCellWidth) {
      const std::uint8_t* g = Glyph(s[i]);
      for (int col = 0; col < kGlyphWidth; ++col)
        for (int row = 0; row < kGlyphHeight; ++row)
          if (g[col] >> row & 1) Pixel(x + col, y + row, fg);
    }
    return x;
  }
  int Text(int x, int y, std::string_view s, std::uint16_t fg) const {
    return Text(x, y, std::u16string(s.begin(), s.end()), fg);
  }

 private:
  std::uint16_t* out_;
  int w_;
  int h_;
};

std::uint16_t TypedChar(std::uint16_t vk, bool shift) {
  if (vk >= 'A' && vk <= 'Z') return shift ? vk : std::uint16_t(vk - 'A' + 'a');
  if (vk >= '0' && vk <= '9') return shift ? std::uint16_t(u")!@#$%^&*("[vk - '0']) : vk;
  if (vk == 0x20) return u' ';
  struct Oem {
    std::uint16_t vk;
    char16_t plain, shifted;
  };
  static constexpr Oem kOem[] = {{0xBA, u';', u':'}, {0xBB, u'=', u'+'}, {0xBC, u',', u'<'},
                                 {0xBD, u'-', u'_'}, {0xBE, u'.', u'>'}, {0xBF, u'/', u'?'},
                                 {0xC0, u'`', u'~'}, {0xDB, u'[', u'{'}, {0xDC, u'\\', u'|'},
                                 {0xDD, u']', u'}'}, {0xDE, u'\'', u'"'}, {0x6A, u'*', u'*'},
                                 {0x6B, u'+', u'+'}, {0x6D, u'-', u'-'}, {0x6E, u'.', u'.'},
                                 {0x6F, u'/', u'/'}};
  for (const Oem& o : kOem)
    if (o.vk == vk) return shift ? o.shifted : o.plain;
  return 0;
}

constexpr int kTitleHeight = 18;
constexpr int kTextHeight = 18;
constexpr int kNoticeHeight = 14;
constexpr int kSoftKeyHeight = 18;

}  // namespace

std::string AsciiText(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char16_t c : s) out += (c >= 0x20 && c <= 0x7E) ? char(c) : '?';
  return out;
}

std::string HardwareKeyName(std::uint16_t vk) {
  switch (vk) {
    case 0x70: return "Soft1";
    case 0x71: return "Soft2";
    case 0x72: return "Talk";
    case 0x73: return "End";
    case 0x74: return "F5";
    case 0x75: return "Volume Up";
    case 0x76: return "Volume Down";
    case 0x77: return "Star";
    case 0x78: return "Pound";
    case 0x79: return "F10";
    case 0x7A: return "Screen Off";
    case 0x7B: return "Home";
    case 0x1B: return "Back";
    default: return {};
  }
}

struct HandsetScreen::Layout {
  int textTop, noticeTop, drawTop, drawBottom;  // drawBottom exclusive
};

HandsetScreen::Layout HandsetScreen::ComputeLayout() const {
  Layout l;
  l.textTop = kTitleHeight;
  l.noticeTop = l.textTop + kTextHeight;
  l.drawTop = l.noticeTop + kNoticeHeight;
  l.drawBottom = config_.smartphone ? height_ - kSoftKeyHeight : height_;
  return l;
}

HandsetScreen::HandsetScreen(ScreenConfig config)
    : config_(std::move(config)), width_(config_.width), height_(config_.height) {
  ClearInk();
}

void HandsetScreen::ClearInk() {
  ink_.assign(std::size_t(width_) * std::size_t(height_), 0);
  inkMask_.assign(ink_.size(), 0);
  inkTop_ = 0;
  inkBottom_ = -1;
}

bool HandsetScreen::SetAngle(int degrees) {
  degrees = ((degrees % 360) + 360) % 360;
  bool landscape = degrees == 90 || degrees == 270;
  int w = landscape ? config_.height : config_.width;
  int h = landscape ? config_.width : config_.height;
  angle_ = degrees;
  dirty_ = true;
  if (w == width_ && h == height_) return false;
  width_ = w;
  height_ = h;
  stroke_ = false;
  ClearInk();
  return true;
}

bool HandsetScreen::ToggleRotation(int degrees) {
  bool landscape = angle_ == 90 || angle_ == 270;
  return SetAngle(landscape ? 0 : degrees);
}

void HandsetScreen::Stamp(int x, int y, std::uint16_t c) {
  // A 2x2 pen.
  for (int dy = 0; dy < 2; ++dy) {
    int yy = y + dy;
    if (yy < 0 || yy >= height_) continue;
    for (int dx = 0; dx < 2; ++dx) {
      int xx = x + dx;
      if (xx < 0 || xx >= width_) continue;
      std::size_t i = std::size_t(yy) * std::size_t(width_) + std::size_t(xx);
      ink_[i] = c;
      inkMask_[i] = 1;
      if (inkBottom_ < inkTop_) {
        inkTop_ = inkBottom_ = yy;
      } else {
        inkTop_ = std::min(inkTop_, yy);
        inkBottom_ = std::max(inkBottom_, yy);
      }
    }
  }
  dirty_ = true;
}

void HandsetScreen::Line(int x0, int y0, int x1, int y1) {
  int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    Stamp(x0, y0, color::kInk);
    if (x0 == x1 && y0 == y1) break;
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

void HandsetScreen::PointerDown(int x, int y) {
  stroke_ = true;
  lastX_ = x;
  lastY_ = y;
  Stamp(x, y, color::kInk);
}

void HandsetScreen::PointerMove(int x, int y) {
  if (!stroke_) return;  // hovering draws nothing
  Line(lastX_, lastY_, x, y);
  lastX_ = x;
  lastY_ = y;
}

void HandsetScreen::PointerUp(int x, int y) {
  if (stroke_)
    Line(lastX_, lastY_, x, y);
  else
    Stamp(x, y, color::kInk);
  stroke_ = false;
}

void HandsetScreen::RightClick(int x, int y) {
  for (int d = -4; d <= 4; ++d) {
    Stamp(x + d, y + d, color::kMark);
    Stamp(x + d, y - d, color::kMark);
  }
}

void HandsetScreen::Wheel(std::int16_t delta) {
  wheelTotal_ += delta;
  wheelLast_ = delta > 0 ? 1 : delta < 0 ? -1 : 0;
  ShowNotice("Wheel " + std::string(delta > 0 ? "+" : "") + std::to_string(delta) + " (total " +
             std::to_string(wheelTotal_) + ")");
}

void HandsetScreen::MoveCursor(std::size_t to, bool extend) {
  cursor_ = std::min(to, text_.size());
  if (!extend) anchor_ = cursor_;
  dirty_ = true;
}

void HandsetScreen::DeleteSelection() {
  std::size_t b = std::min(anchor_, cursor_), e = std::max(anchor_, cursor_);
  text_.erase(b, e - b);
  cursor_ = anchor_ = b;
  dirty_ = true;
}

void HandsetScreen::KeyDown(std::uint16_t vk, std::uint64_t now) {
  std::string name = HardwareKeyName(vk);
  if (!name.empty()) {
    ShowTimedNotice("Key: " + name, now + kKeyNoticeMs);
    if (vk == 0x70 || vk == 0x71) {
      softKeyLit_ = vk == 0x70 ? 1 : 2;
      softKeyUntil_ = now + kKeyNoticeMs;
    }
    return;
  }
  switch (vk) {
    case 0x10: case 0xA0: case 0xA1: shift_ = true; return;
    case 0x11: case 0xA2: case 0xA3: ctrl_ = true; return;
    case 0x08:
      if (HasSelection()) DeleteSelection();
      else if (cursor_ > 0) { text_.erase(--cursor_, 1); anchor_ = cursor_; dirty_ = true; }
      return;
    case 0x2E:
      if (HasSelection()) DeleteSelection();
      else if (cursor_ < text_.size()) { text_.erase(cursor_, 1); dirty_ = true; }
      return;
    case 0x0D: Char(13); return;
    case 0x25:
      if (HasSelection() && !shift_) MoveCursor(std::min(anchor_, cursor_), false);
      else MoveCursor(cursor_ > 0 ? cursor_ - 1 : 0, shift_);
      return;
    case 0x27:
      if (HasSelection() && !shift_) MoveCursor(std::max(anchor_, cursor_), false);
      else MoveCursor(cursor_ + 1, shift_);
      return;
    case 0x26: case 0x24: MoveCursor(0, shift_); return;
    case 0x28: case 0x23: MoveCursor(text_.size(), shift_); return;
    default: break;
  }
  if (ctrl_) {
    if (vk == 'A') Select(0, text_.size());
    return;
  }
  if (std::uint16_t c = TypedChar(vk, shift_)) Insert(std::u16string(1, char16_t(c)));
}

void HandsetScreen::KeyUp(std::uint16_t vk) {
  switch (vk) {
    case 0x10: case 0xA0: case 0xA1: shift_ = false; break;
    case 0x11: case 0xA2: case 0xA3: ctrl_ = false; break;
    default: break;
  }
}

void HandsetScreen::Char(char16_t c) {
  if (c == 8) {
    KeyDown(0x08, 0);
    return;
  }
  if (c == 13) {
    ShowNotice("Entered: " + AsciiText(text_));
    text_.clear();
    cursor_ = anchor_ = 0;
    return;
  }
  if (c < 32 || c == 0x7F) return;
  Insert(std::u16string(1, c));
}

void HandsetScreen::SetText(std::u16string text) {
  if (text.size() > kMaxTextUnits) text.resize(kMaxTextUnits);
  text_ = std::move(text);
  cursor_ = anchor_ = text_.size();
  dirty_ = true;
}

void HandsetScreen::Select(std::size_t begin, std::size_t end) {
  anchor_ = std::min(begin, text_.size());
  cursor_ = std::min(end, text_.size());
  dirty_ = true;
}

std::u16string HandsetScreen::CopyText() const {
  if (!HasSelection()) return text_;
  std::size_t b = std::min(anchor_, cursor_), e = std::max(anchor_, cursor_);
  return text_.substr(b, e - b);
}

std::u16string HandsetScreen::CutText() {
  std::u16string s = CopyText();
  if (HasSelection()) {
    DeleteSelection();
  } else {
    text_.clear();
    cursor_ = anchor_ = 0;
    dirty_ = true;
  }
  return s;
}

void HandsetScreen::Insert(std::u16string_view s) {
  if (HasSelection()) DeleteSelection();
  std::size_t room = kMaxTextUnits - std::min(kMaxTextUnits, text_.size());
  s = s.substr(0, room);
  text_.insert(cursor_, s);
  cursor_ += s.size();
  anchor_ = cursor_;
  dirty_ = true;
}

void HandsetScreen::ShowNotice(std::string text) {
  notice_ = std::move(text);
  dirty_ = true;
}

void HandsetScreen::ShowTimedNotice(std::string text, std::uint64_t until) {
  timedNotice_ = std::move(text);
  timedUntil_ = until;
  dirty_ = true;
}

const std::string& HandsetScreen::Notice() const { return timedNotice_.empty() ? notice_ : timedNotice_; }

void HandsetScreen::SetClock(std::string hhmm) {
  if (hhmm == clock_) return;
  clock_ = std::move(hhmm);
  dirty_ = true;
}

std::uint64_t HandsetScreen::Tick(std::uint64_t now) {
  std::uint64_t next = std::numeric_limits<std::uint64_t>::max();
  if (!timedNotice_.empty()) {
    if (now >= timedUntil_) {
      timedNotice_.clear();
      dirty_ = true;
    } else {
      next = std::min(next, timedUntil_);
    }
  }
  if (softKeyLit_ != 0) {
    if (now >= softKeyUntil_) {
      softKeyLit_ = 0;
      dirty_ = true;
    } else {
      next = std::min(next, softKeyUntil_);
    }
  }
  return next;
}

void HandsetScreen::Render(std::uint16_t* out) {
  const Painter p(out, width_, height_);
  const Layout l = ComputeLayout();
  const int w = width_;

  // Title bar.
  p.Fill(0, 0, w, kTitleHeight, color::kTitle);
  p.Text(4, 5, config_.label, color::kTitleText);
  p.Text(w - 4 - int(clock_.size()) * kCellWidth, 5, clock_, color::kTitleText);

  // Text line: a white box with a grey frame, scrolled so that the cursor shows.
  p.Fill(0, l.textTop, w, kTextHeight, color::kNotice);
  p.Fill(2, l.textTop + 2, w - 4, kTextHeight - 4, color::kTextBox);
  std::size_t visible = w > 12 ? std::size_t((w - 12) / kCellWidth) : 0;
  std::size_t first = cursor_ > visible ? cursor_ - visible : 0;
  const int textX = 5, textY = l.textTop + 5;
  std::size_t selB = std::min(anchor_, cursor_), selE = std::max(anchor_, cursor_);
  if (selE > selB) {
    std::size_t b = std::max(selB, first), e = std::min(selE, first + visible);
    if (e > b)
      p.Fill(textX + int(b - first) * kCellWidth - 1, textY - 1, int(e - b) * kCellWidth, kCellHeight + 1,
             color::kSelection);
  }
  for (std::size_t i = first; i < text_.size() && i < first + visible; ++i) {
    bool selected = i >= selB && i < selE;
    p.Text(textX + int(i - first) * kCellWidth, textY, std::u16string_view(&text_[i], 1),
           selected ? color::kTextBox : color::kText);
  }
  p.Fill(textX + int(cursor_ - first) * kCellWidth - 1, textY - 1, 1, kCellHeight + 1, color::kText);

  // Notice line, with the wheel's direction as an arrow at its right end.
  p.Fill(0, l.noticeTop, w, kNoticeHeight, color::kNotice);
  p.Text(4, l.noticeTop + 3, Notice(), color::kText);
  if (wheelLast_ != 0) {
    int cx = w - 10, top = l.noticeTop + 3;
    for (int r = 0; r < 7; ++r) {
      int half = wheelLast_ > 0 ? r / 2 : (6 - r) / 2;
      p.Fill(cx - half, top + r, 2 * half + 1, 1, color::kMark);
    }
  }

  // Drawing area.
  p.Fill(0, l.drawTop, w, l.drawBottom - l.drawTop, color::kDrawing);
  if (config_.animate) {
    int side = std::max(8, std::min(w, height_) / 5);
    int x0 = w - side - 4, y0 = l.drawBottom - side - 4;
    std::uint32_t phase = animatePhase_++;
    for (int y = std::max(y0, 0); y < std::min(y0 + side, height_); ++y) {
      std::uint16_t* row = p.Row(y);
      for (int x = std::max(x0, 0); x < std::min(x0 + side, w); ++x)
        row[x] = ((std::uint32_t(x + y) + phase) / 4 & 1) ? color::kAnimateA : color::kAnimateB;
    }
  }

  // Soft keys.
  if (config_.smartphone) {
    int top = l.drawBottom;
    p.Fill(0, top, w, kSoftKeyHeight, color::kSoftKeys);
    int half = w / 2;
    if (softKeyLit_ == 1) p.Fill(0, top, half, kSoftKeyHeight, color::kTextBox);
    if (softKeyLit_ == 2) p.Fill(half, top, w - half, kSoftKeyHeight, color::kTextBox);
    p.Text(4, top + 5, "Soft1", softKeyLit_ == 1 ? color::kText : color::kTitleText);
    p.Text(w - 4 - 5 * kCellWidth, top + 5, "Soft2", softKeyLit_ == 2 ? color::kText : color::kTitleText);
  }

  // Ink over everything.
  for (int y = inkTop_; y <= inkBottom_; ++y) {
    std::uint16_t* row = p.Row(y);
    const std::size_t base = std::size_t(y) * std::size_t(w);
    for (int x = 0; x < w; ++x)
      if (inkMask_[base + std::size_t(x)]) row[x] = ink_[base + std::size_t(x)];
  }
  dirty_ = config_.animate;
}

}  // namespace kestrin::handsim
