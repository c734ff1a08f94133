#include "skin/skin.h"

#include <algorithm>
#include <new>

#include "platform/files.h"
#include "skin/skin_text.h"
#include "skin/xml.h"

namespace kestrin {
namespace {

bool IsBlank(char16_t c) { return c >= 1 && c <= 32; }

std::int32_t Clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

SkinButton ReadButton(const XmlElement& e) {
  SkinButton b;
  for (int i = 0; i < e.AttributeCount(); ++i) {
    std::u16string_view name = e.AttributeName(i);
    const char16_t* value = e.AttributeValue(i);
    if (EqualsNoCase(name, u"position")) {
      b.rectangle = ParseSkinRect(value);
    } else if (EqualsNoCase(name, u"text")) {
      b.text = value;
    } else if (EqualsNoCase(name, u"command")) {
      b.command = value;
    } else if (EqualsNoCase(name, u"action")) {
      b.action = value;
    } else if (EqualsNoCase(name, u"runat")) {
      b.runat = value;
    }
  }
  return b;
}

SkinControl ReadControl(const XmlElement& e) {
  SkinControl c;
  for (int i = 0; i < e.AttributeCount(); ++i)
    if (EqualsNoCase(e.AttributeName(i), u"position")) c.rectangle = ParseSkinRect(e.AttributeValue(i));
  return c;
}

}  // namespace

SkinRect ParseSkinRect(std::u16string_view s) {
  std::int64_t v[4] = {0, 0, 0, 0};
  std::size_t i = 0;
  for (int k = 0; k < 4; ++k) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
    std::int64_t n = 0;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
      n = std::min<std::int64_t>(n * 10 + (s[i] - u'0'), std::int64_t{1} << 32);
      ++i;
    }
    v[k] = Clamp32(negative ? -n : n);
    if (k < 3) {
      if (i >= s.size()) break;
      ++i;  // the one separator, whatever it is
    }
  }
  return SkinRect{static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1]),
                  Clamp32(v[0] + v[2]), Clamp32(v[1] + v[3])};
}

std::uint32_t ParseSkinColor(std::u16string_view s) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < s.size() && i < 8; ++i) {
    int d = HexDigit(s[i]);
    if (d < 0) break;
    value = (value << 4) | static_cast<std::uint32_t>(d);
  }
  return value;
}

Skin::Skin(SkinImageLoader* loader) : loader_(loader != nullptr ? loader : &ownLoader_) {}

void Skin::Clear() {
  background_.reset();
  hoverImage_.reset();
  clipColor_ = 0;
  buttons_.clear();
  screen_.reset();
  loaded_ = false;
  turns_ = 0;
  folder_.clear();
}

namespace {

// One quarter turn clockwise of a picture w x h: it becomes h x w, and the pixel (x, y) goes to
// (h - 1 - y, x).
std::unique_ptr<SkinImage> TurnPicture(const SkinImage& image) {
  const int w = image.Width(), h = image.Height();
  std::vector<std::uint32_t> from;
  if (!image.CopyPixels(&from) || from.size() != std::size_t(w) * std::size_t(h)) return nullptr;
  std::vector<std::uint32_t> to(from.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) to[std::size_t(x) * std::size_t(h) + std::size_t(h - 1 - y)] = from[std::size_t(y) * w + x];
  return std::make_unique<PixelImage>(h, w, std::move(to));
}

// The same turn for a rectangle on a picture of height h.
SkinRect TurnRect(const SkinRect& r, int h) { return SkinRect{h - r.bottom, r.left, h - r.top, r.right}; }

}  // namespace

bool Skin::Turn(int quarterTurns) {
  const int want = ((quarterTurns % 4) + 4) % 4;
  while (turns_ != want) {
    if (!background_) return false;
    const int h = background_->Height();
    auto background = TurnPicture(*background_);
    if (!background) return false;
    std::unique_ptr<SkinImage> hover;
    if (hoverImage_ && !(hover = TurnPicture(*hoverImage_))) return false;
    background_ = std::move(background);
    hoverImage_ = std::move(hover);
    for (SkinButton& b : buttons_) b.rectangle = TurnRect(b.rectangle, h);
    if (screen_) screen_->rectangle = TurnRect(screen_->rectangle, h);
    turns_ = (turns_ + 1) % 4;
  }
  return true;
}

std::u16string Skin::ImagePath(std::u16string_view name) const {
  std::u16string path = folder_;
  path += name;
  // Skin files are written with Windows separators; other builds read them with their own.
  if (plat::kPathSeparator != u'\\') std::replace(path.begin(), path.end(), u'\\', plat::kPathSeparator);
  return path;
}

int Skin::Load(const std::u16string& path) {
  Clear();
  auto bytes = plat::ReadWholeFile(path, kMaxFileBytes);
  if (!bytes || bytes->empty()) return kUnreadable;
  std::size_t cut = path.find_last_of(u"\\/");
  std::u16string folder = cut == std::u16string::npos ? std::u16string() : path.substr(0, cut + 1);
  try {
    std::u16string text = plat::FromCodePage(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    bytes.reset();
    folder_ = std::move(folder);
    int result = LoadText(text);
    if (result != kOk) Clear();
    return result;
  } catch (const std::bad_alloc&) {
    Clear();
    return kNoMemory;
  }
}

int Skin::LoadText(const std::u16string& text) {
  XmlDocument doc;
  int parsed = doc.Parse(text);
  if (parsed != XmlDocument::kOk) return parsed == XmlDocument::kNoText ? kNoMemory : kSyntaxError;
  XmlElement root = doc.Root();

  for (int i = 0; i < root.AttributeCount(); ++i) {
    std::u16string_view name = root.AttributeName(i);
    const char16_t* value = root.AttributeValue(i);
    if (EqualsNoCase(name, u"backgroundimage")) {
      background_ = loader_->Load(ImagePath(value));
      if (!background_) return kUnreadable;
    } else if (EqualsNoCase(name, u"hoverimage")) {
      hoverImage_ = loader_->Load(ImagePath(value));  // a skin may do without
    } else if (EqualsNoCase(name, u"clipcolor")) {
      clipColor_ = ParseSkinColor(value);
    }
  }

  // Without a background there is nothing to draw nor to cut: as unreadable as a missing one.
  if (!background_) return kUnreadable;

  for (XmlElement child = root.FirstChild(); !child.IsEmpty(); child = child.NextSibling()) {
    if (EqualsNoCase(child.Name(), u"button")) {
      buttons_.push_back(ReadButton(child));
    } else if (EqualsNoCase(child.Name(), u"control")) {
      screen_ = ReadControl(child);  // the last one read is the screen
    }
  }
  loaded_ = true;
  return kOk;
}

}  // namespace kestrin
