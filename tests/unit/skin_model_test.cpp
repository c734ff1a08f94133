#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "skin/skin.h"
#include "skin_fixture.h"

namespace kestrin {
namespace {

using SkinLoad = SkinFiles;

TEST_F(SkinLoad, ReadsPicturesButtonsAndScreen) {
  const std::u16string path = WriteSkin(
      "<?xml version=\"1.0\"?>\n"
      "<!-- a handset -->\n"
      "<Skin id=\"x\" BackgroundImage=\"NAME_bg.bmp\" HOVERIMAGE=\"NAME_hover.bmp\"\n"
      "      clipColor=\"ff00ff\" position=\"0,0,1,1\" mapimage=\"m.bmp\" selectimage=\"s.bmp\">\n"
      "  <control id=\"1\" position=\"1,1,5,5\" text=\"old\"/>\n"
      "  <BUTTON Position=\"10,20,30,40\" Text=\"Soft &amp; one\" Command=\"soft1\" id=\"7\" mapcolor=\"1\"\n"
      "          action=\"\" RunAt=\"Desktop\" colour=\"ignored\"/>\n"
      "  <decoration position=\"1,1,1,1\"><button text=\"grandchild\"/></decoration>\n"
      "  <button position=\"10;20;30;40\" text=\"Notes\" action=\"RUN\" runat=\"Desktop\" command=\"notes.txt\">\n"
      "    <button text=\"not read\"/>\n"
      "  </button>\n"
      "  <control position=\"5,30,240,320\"/>\n"
      "  <button position=\"10,20\"/>\n"
      "</Skin>\n");
  Skin skin;
  ASSERT_EQ(Skin::kOk, skin.Load(path));
  EXPECT_TRUE(skin.Loaded());
  EXPECT_EQ(folder_, skin.Folder());
  ASSERT_NE(nullptr, skin.Background());
  EXPECT_EQ(30, skin.Width());
  EXPECT_EQ(40, skin.Height());
  ASSERT_NE(nullptr, skin.HoverImage());
  std::vector<std::uint32_t> px;
  ASSERT_TRUE(skin.HoverImage()->CopyPixels(&px));
  EXPECT_EQ(0x445566u, px.at(0));
  EXPECT_EQ(0xFF00FFu, skin.ClipColor());

  ASSERT_EQ(3u, skin.Buttons().size());
  const SkinButton& b0 = skin.Buttons()[0];
  EXPECT_EQ(u"Soft & one", b0.text);
  EXPECT_EQ(u"soft1", b0.command);
  EXPECT_EQ(u"", b0.action);
  EXPECT_EQ(u"Desktop", b0.runat);
  EXPECT_EQ((SkinRect{10, 20, 40, 60}), b0.rectangle);
  EXPECT_EQ(u"Notes", skin.Buttons()[1].text);
  EXPECT_EQ(u"RUN", skin.Buttons()[1].action);
  EXPECT_EQ((SkinRect{10, 20, 40, 60}), skin.Buttons()[1].rectangle);
  EXPECT_EQ((SkinRect{10, 20, 10, 20}), skin.Buttons()[2].rectangle);
  EXPECT_EQ(u"", skin.Buttons()[2].text);

  ASSERT_NE(nullptr, skin.Screen());
  EXPECT_EQ((SkinRect{5, 30, 245, 350}), skin.Screen()->rectangle);
}

TEST_F(SkinLoad, TextIsReadInTheSystemCodePage) {
  const std::u16string path =
      WriteSkin("<s backgroundimage=\"NAME_bg.bmp\"><button text=\"Caf\xE9\"/></s>");
  Skin skin;
  ASSERT_EQ(Skin::kOk, skin.Load(path));
  ASSERT_EQ(1u, skin.Buttons().size());
  EXPECT_EQ(u"Caf" + plat::FromCodePage("\xE9"), skin.Buttons()[0].text);
}

TEST_F(SkinLoad, ResultCodes) {
  struct Row {
    const char* name;
    const char* xml;  // nullptr: no file at all
    int result;
  };
  const Row rows[] = {
      {"missing file", nullptr, Skin::kUnreadable},
      {"empty file", "", Skin::kUnreadable},
      {"syntax error", "<s backgroundimage=\"NAME_bg.bmp\"><button></s>", Skin::kSyntaxError},
      {"background missing", "<s backgroundimage=\"NAME_none.bmp\"/>", Skin::kUnreadable},
      {"background not a bitmap", "<s backgroundimage=\"NAME_skin.xml\"/>", Skin::kUnreadable},
      {"hover missing is fine", "<s backgroundimage=\"NAME_bg.bmp\" hoverimage=\"NAME_none.bmp\"/>",
       Skin::kOk},
      // Nothing to draw nor to cut: unreadable, as a background that cannot be loaded.
      {"no background at all", "<s clipcolor=\"0\"><control position=\"1,2,3,4\"/></s>", Skin::kUnreadable},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::u16string path = row.xml ? WriteSkin(row.xml) : Path(u"absent.xml");
    Skin skin;
    EXPECT_EQ(row.result, skin.Load(path));
    EXPECT_EQ(row.result == Skin::kOk, skin.Loaded());
    EXPECT_EQ(nullptr, skin.HoverImage());
  }
}

TEST_F(SkinLoad, ReloadReplacesTheModelAndAFailedReloadLeavesNoSkin) {
  const std::u16string first = WriteSkin(
      "<s backgroundimage=\"NAME_bg.bmp\" hoverimage=\"NAME_hover.bmp\" clipcolor=\"FF\">"
      "<button text=\"a\"/><button text=\"b\"/><control position=\"1,2,3,4\"/></s>",
      u"first.xml");
  const std::u16string second =
      WriteSkin("<t backgroundimage=\"NAME_hover.bmp\"><button text=\"c\"/></t>", u"second.xml");
  const std::u16string broken = WriteSkin("<t backgroundimage=\"NAME_bg.bmp\"><oops</t>", u"broken.xml");

  Skin skin;
  ASSERT_EQ(Skin::kOk, skin.Load(first));
  ASSERT_EQ(2u, skin.Buttons().size());

  ASSERT_EQ(Skin::kOk, skin.Load(second));
  ASSERT_EQ(1u, skin.Buttons().size());
  EXPECT_EQ(u"c", skin.Buttons()[0].text);
  EXPECT_EQ(nullptr, skin.Screen());
  EXPECT_EQ(nullptr, skin.HoverImage());  // the first skin's hover picture does not linger
  EXPECT_EQ(0u, skin.ClipColor());

  ASSERT_EQ(Skin::kOk, skin.Load(first));
  EXPECT_EQ(Skin::kSyntaxError, skin.Load(broken));
  EXPECT_FALSE(skin.Loaded());
  EXPECT_TRUE(skin.Buttons().empty());
  EXPECT_EQ(nullptr, skin.Screen());
  EXPECT_EQ(nullptr, skin.Background());
  EXPECT_EQ(0, skin.Width());

  ASSERT_EQ(Skin::kOk, skin.Load(first));
  EXPECT_EQ(Skin::kUnreadable, skin.Load(Path(u"absent.xml")));
  EXPECT_FALSE(skin.Loaded());
}

TEST(SkinSyntax, Rectangles) {
  struct Row {
    const char16_t* text;
    SkinRect rect;
  };
  const Row rows[] = {
      {u"10,20,30,40", {10, 20, 40, 60}},
      {u"10;20;30;40", {10, 20, 40, 60}},
      {u"10 20 30 40", {10, 20, 40, 60}},
      {u"10, 20,\t30,  40", {10, 20, 40, 60}},
      {u"10,20", {10, 20, 10, 20}},
      {u"10,20,", {10, 20, 10, 20}},
      {u"", {0, 0, 0, 0}},
      {u"-5,+6,7,-8", {-5, 6, 2, -2}},
      {u"1,,3,4", {1, 0, 4, 4}},             // a missing number is 0
      {u"1,2 ,3,4", {1, 2, 1, 5}},           // exactly one separator: " " then ",3" reads as 0, 3
      {u"1,2,3,4,5,6", {1, 2, 4, 6}},
      {u"99999999999,0,5,1", {INT32_MAX, 0, INT32_MAX, 1}},
      {u"-99999999999,0,-5,1", {INT32_MIN, 0, INT32_MIN, 1}},
  };
  for (const Row& row : rows) EXPECT_EQ(row.rect, ParseSkinRect(row.text)) << plat::ToUtf8(row.text);
}

TEST(SkinSyntax, Colours) {
  struct Row {
    const char16_t* text;
    std::uint32_t value;
  };
  const Row rows[] = {
      {u"ff00ff", 0xFF00FF}, {u"FF00FF", 0xFF00FF}, {u"00fF00", 0x00FF00},  {u"123456789", 0x12345678},
      {u"0000FFzz", 0xFF},   {u"", 0},              {u"0x10", 0},           {u"FFFFFFFF", 0xFFFFFFFF},
      {u"7 1", 7},
  };
  for (const Row& row : rows) EXPECT_EQ(row.value, ParseSkinColor(row.text)) << plat::ToUtf8(row.text);
}

}  // namespace
}  // namespace kestrin
