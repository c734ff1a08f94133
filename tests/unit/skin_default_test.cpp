// The skins that ship with the program, loaded from the tree as the program loads them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "skin/skin.h"
#include "skin/skin_fit.h"
#include "skin/skin_hit.h"
#include "skin/skin_region.h"

namespace kestrin {
namespace {

// The file's name without folder and extension: "pocketpc_480x640".
std::string NameOf(const skin::ShippedSkin& s) {
  std::string file = plat::ToUtf8(s.file);
  file = file.substr(file.find_last_of('\\') + 1);
  return file.substr(0, file.size() - 4);
}

class SkinDefault : public testing::TestWithParam<skin::ShippedSkin> {
 protected:
  std::u16string Path() const {
    std::string file = plat::ToUtf8(GetParam().file);
    for (char& c : file)
      if (c == '\\') c = '/';
    return plat::FromUtf8(std::string(KESTRIN_SOURCE_DIR) + "/res/" + file);
  }
};

TEST_P(SkinDefault, LoadsWithItsButtonsAndScreenHole) {
  Skin skin;
  ASSERT_EQ(Skin::kOk, skin.Load(Path()));
  ASSERT_NE(nullptr, skin.Background());
  ASSERT_NE(nullptr, skin.HoverImage());
  EXPECT_EQ(skin.Width(), skin.HoverImage()->Width());
  EXPECT_EQ(skin.Height(), skin.HoverImage()->Height());
  EXPECT_EQ(0xFF00FFu, skin.ClipColor());
  ASSERT_NE(nullptr, skin.Screen());
  const SkinRect screen = skin.Screen()->rectangle;
  EXPECT_EQ(GetParam().holeWidth, screen.right - screen.left);
  EXPECT_EQ(GetParam().holeHeight, screen.bottom - screen.top);
  // A handset whose screen is the hole gets this skin.
  EXPECT_EQ(GetParam().file, skin::ChooseShippedSkin(GetParam().smartphone, GetParam().holeWidth,
                                                     GetParam().holeHeight).file);

  std::set<std::u16string> commands;
  for (const SkinButton& b : skin.Buttons()) {
    commands.insert(b.command);
    EXPECT_FALSE(b.text.empty()) << plat::ToUtf8(b.command);
    // Inside the picture, clear of the screen hole.
    EXPECT_GE(b.rectangle.left, 0);
    EXPECT_GE(b.rectangle.top, 0);
    EXPECT_LE(b.rectangle.right, skin.Width());
    EXPECT_LE(b.rectangle.bottom, skin.Height());
    EXPECT_LT(b.rectangle.left, b.rectangle.right);
    EXPECT_LT(b.rectangle.top, b.rectangle.bottom);
    const bool overlapsScreen = b.rectangle.left < screen.right && screen.left < b.rectangle.right &&
                                b.rectangle.top < screen.bottom && screen.top < b.rectangle.bottom;
    EXPECT_FALSE(overlapsScreen) << plat::ToUtf8(b.command);
    // The centre of each button finds that button.
    const skin::Point centre{(b.rectangle.left + b.rectangle.right) / 2,
                             (b.rectangle.top + b.rectangle.bottom) / 2};
    EXPECT_EQ(&b, skin::FindButton(skin, centre, 100, {})) << plat::ToUtf8(b.command);
  }
  for (const char16_t* wanted : {u"soft1", u"soft2", u"talk", u"end", u"home", u"ShowMenu", u"menu",
                                 u"Minimize", u"close", u"Key:0x26", u"Key:0x28", u"Key:0x25",
                                 u"Key:0x27", u"Key:0x0D"})
    EXPECT_EQ(1u, commands.count(wanted)) << plat::ToUtf8(wanted);
}

TEST_P(SkinDefault, OutlineIsTheRoundedBodyWithTheScreenInside) {
  Skin skin;
  ASSERT_EQ(Skin::kOk, skin.Load(Path()));
  const int w = skin.Width(), h = skin.Height();
  std::vector<std::uint32_t> px;
  ASSERT_TRUE(skin.Background()->CopyPixels(&px));
  auto clip = [&](int x, int y) { return IsClipPixel(px[static_cast<std::size_t>(y) * w + x], skin.ClipColor()); };
  // Rounded corners are cut away, the edges' middles are body.
  EXPECT_TRUE(clip(0, 0));
  EXPECT_TRUE(clip(w - 1, 0));
  EXPECT_TRUE(clip(0, h - 1));
  EXPECT_TRUE(clip(w - 1, h - 1));
  EXPECT_FALSE(clip(w / 2, 0));
  EXPECT_FALSE(clip(0, h / 2));
  // Nothing inside the body has the clip colour: the region is one run per row.
  const SkinRect s = skin.Screen()->rectangle;
  auto pieces = RegionFromBitmap(skin.Background(), skin.ClipColor());
  std::size_t rects = 0;
  for (const auto& piece : pieces) rects += piece.rects.size();
  EXPECT_EQ(static_cast<std::size_t>(h), rects);
  for (int y = s.top; y < s.bottom; ++y)
    for (int x = s.left; x < s.right; ++x) ASSERT_FALSE(clip(x, y)) << x << "," << y;
}

// Clean edges: a pixel of the picture (or the hover picture) either has the clip colour or has
// none of it in it. An edge blended toward the clip colour (a magenta-tinted rim on the desktop)
// shows as a pixel nearer to the clip colour than any body colour is: red and blue both well
// above green. The body's colours are greys and blues, and the coloured keys lie well inside.
TEST_P(SkinDefault, NoPixelIsTintedWithTheClipColour) {
  Skin skin;
  ASSERT_EQ(Skin::kOk, skin.Load(Path()));
  for (const SkinImage* picture : {skin.Background(), skin.HoverImage()}) {
    std::vector<std::uint32_t> px;
    ASSERT_TRUE(picture->CopyPixels(&px));
    int tinted = 0;
    std::string first;
    for (std::size_t i = 0; i < px.size(); ++i) {
      const std::uint32_t p = px[i];
      if (IsClipPixel(p, skin.ClipColor())) continue;
      const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
      if (r - g > 8 && b - g > 8) {
        if (tinted++ == 0)
          first = std::to_string(i % std::size_t(picture->Width())) + "," +
                  std::to_string(i / std::size_t(picture->Width())) + " = " + std::to_string(p);
      }
    }
    EXPECT_EQ(0, tinted) << "first at " << first;
  }
}

INSTANTIATE_TEST_SUITE_P(Skin, SkinDefault, testing::ValuesIn(skin::ShippedSkins().begin(), skin::ShippedSkins().end()),
                         [](const testing::TestParamInfo<skin::ShippedSkin>& info) { return NameOf(info.param); });

}  // namespace
}  // namespace kestrin
