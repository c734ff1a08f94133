// The skin model: a handset picture with a hole for the screen, buttons on the picture and a
// colour that marks what is not part of the window. Read from an XML file whose root element
// (of any name) carries "backgroundimage", "hoverimage" and "clipcolor", and whose children are
// "button" and "control" elements. Names of elements and attributes compare without regard to
// case; unknown attributes and elements are passed over.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "skin/skin_image.h"

namespace kestrin {

// left, top inside; right, bottom outside. Background-bitmap pixels.
struct SkinRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  bool Contains(std::int32_t x, std::int32_t y) const {
    return x >= left && x < right && y >= top && y < bottom;
  }
  bool operator==(const SkinRect&) const = default;
};

struct SkinButton {
  std::u16string text;     // tooltip
  std::u16string command;  // what the button does (skin_commands.h)
  std::u16string action;   // "RUN": the command names something to run
  std::u16string runat;    // "Desktop", or the handset
  SkinRect rectangle;
};

struct SkinControl {
  SkinRect rectangle;  // the screen hole
};

// "position": x, y, w, h as decimal integers, each optionally after blanks and a sign, separated
// by exactly one character of any kind; a missing number is 0. Gives (x, y, x + w, y + h).
SkinRect ParseSkinRect(std::u16string_view value);

// "clipcolor": up to eight hexadecimal digits, no prefix; reading stops at the first character
// that is not one. The value is kept as written: FF00FF is 0x00FF00FF. It is a Windows COLORREF,
// 0x00BBGGRR, for the transparent blit and the region scan alike (skin_region.h).
std::uint32_t ParseSkinColor(std::u16string_view value);

class Skin {
 public:
  // Results of Load.
  static constexpr int kOk = 0;
  static constexpr int kSyntaxError = 3;
  static constexpr int kNoMemory = 5;
  static constexpr int kUnreadable = 6;  // cannot be opened or read, empty, or no background
                                         // (none named, or it cannot be loaded)

  // Skin files larger than this are refused as unreadable.
  static constexpr std::uint64_t kMaxFileBytes = 4u << 20;

  // Pictures come through loader, which must outlive the skin; without one the skin reads them
  // with its own BMP loader.
  explicit Skin(SkinImageLoader* loader = nullptr);
  Skin(const Skin&) = delete;
  Skin& operator=(const Skin&) = delete;

  // Reads the skin file at path into the model, replacing what was loaded before. Any failure
  // leaves no skin loaded.
  int Load(const std::u16string& path);
  // Back to the empty model.
  void Clear();

  // Turns the skin as read from its file by quarterTurns quarter turns clockwise (taken modulo
  // 4): the background, the hover picture, the buttons and the screen hole, so that it stands
  // the way a turned handset screen does. Turning back to 0 gives the skin as read. False, and
  // the skin as it was, when a picture's pixels cannot be had.
  bool Turn(int quarterTurns);
  // The quarter turns the skin stands at now, 0 to 3.
  int QuarterTurns() const { return turns_; }

  bool Loaded() const { return loaded_; }
  const SkinImage* Background() const { return background_.get(); }
  const SkinImage* HoverImage() const { return hoverImage_.get(); }
  std::uint32_t ClipColor() const { return clipColor_; }
  const std::vector<SkinButton>& Buttons() const { return buttons_; }
  // The screen hole, or nullptr when the skin has no "control".
  const SkinControl* Screen() const { return screen_ ? &*screen_ : nullptr; }
  // The folder of the loaded skin file, with its trailing separator ("" for a bare file name).
  const std::u16string& Folder() const { return folder_; }
  // The background's size, 0 × 0 without one.
  int Width() const { return background_ ? background_->Width() : 0; }
  int Height() const { return background_ ? background_->Height() : 0; }

 private:
  int LoadText(const std::u16string& text);
  std::u16string ImagePath(std::u16string_view name) const;

  SkinImageLoader* loader_;
  BmpImageLoader ownLoader_;
  std::unique_ptr<SkinImage> background_;
  std::unique_ptr<SkinImage> hoverImage_;
  std::uint32_t clipColor_ = 0;
  std::vector<SkinButton> buttons_;
  std::optional<SkinControl> screen_;
  bool loaded_ = false;
  int turns_ = 0;
  std::u16string folder_;
};

}  // namespace kestrin
