// The skins that ship with the program, loaded from the tree as the program loads them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "skin/skin.h"
#include "skin/skin_hit.h"
#include "skin/skin_region.h"

namespace kestrin {
namespace {

struct Shipped {
  const char* name;
  int screenWidth;
  int screenHeight;
};

class SkinDefault : public testing::TestWithParam<Shipped> {
 protected:
  std::u16string Path() const {
    const std::string name = GetParam().name;
    return plat::FromUtf8(std::string(KESTRIN_SOURCE_DIR) + "/res/skins/" + name + "/" + name + ".xml");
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
  EXPECT_EQ(GetParam().screenWidth, screen.right - screen.left);
  EXPECT_EQ(GetParam().screenHeight, screen.bottom - screen.top);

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

INSTANTIATE_TEST_SUITE_P(Skin, SkinDefault,
                         testing::Values(Shipped{"pocketpc", 240, 320}, Shipped{"smartphone", 176, 220}),
                         [](const testing::TestParamInfo<Shipped>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrin
