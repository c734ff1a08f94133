#include <gtest/gtest.h>

#include "skin/skin_pointer.h"
#include "skin_fixture.h"

namespace kestrin::skin {
namespace {

class SkinPointerTest : public SkinFiles {
 protected:
  void SetUp() override {
    SkinFiles::SetUp();
    ASSERT_EQ(Skin::kOk, skin_.Load(WriteSkin("<s backgroundimage=\"NAME_bg.bmp\">"
                                              "<control position=\"5,5,20,20\"/>"
                                              "<button position=\"0,0,10,10\" text=\"one\"/>"
                                              "<button position=\"10,0,10,10\" text=\"two\"/></s>")));
    one_ = &skin_.Buttons()[0];
    two_ = &skin_.Buttons()[1];
  }
  Skin skin_;
  const SkinButton* one_ = nullptr;
  const SkinButton* two_ = nullptr;
};

TEST_F(SkinPointerTest, HoverFollowsTheButtonUnderTheMouse) {
  SkinPointer ptr;
  auto r = ptr.OnMouseMove(skin_, {5, 5}, 0, 200, {});  // (2, 2) in the picture
  EXPECT_TRUE(r.repaint);
  EXPECT_EQ(one_, r.showTip);
  EXPECT_EQ(one_, ptr.Hovered());
  EXPECT_EQ((SkinRect{0, 0, 20, 20}), ptr.HoverRect());

  r = ptr.OnMouseMove(skin_, {6, 6}, 0, 200, {});  // the same button: nothing
  EXPECT_FALSE(r.repaint);
  EXPECT_EQ(nullptr, r.showTip);

  r = ptr.OnMouseMove(skin_, {25, 5}, kMouseKeyLeft, 200, {});  // dragging with the left button
  EXPECT_FALSE(r.repaint);
  EXPECT_EQ(one_, ptr.Hovered());

  r = ptr.OnMouseMove(skin_, {25, 5}, kMouseKeyLeft | 0x0004, 200, {});  // left and shift
  EXPECT_EQ(two_, r.showTip);
  EXPECT_EQ((SkinRect{20, 0, 40, 20}), ptr.HoverRect());

  r = ptr.OnMouseMove(skin_, {25, 30}, 0, 200, {});  // bare picture: hover goes, tip stays
  EXPECT_TRUE(r.repaint);
  EXPECT_EQ(nullptr, r.showTip);
  EXPECT_EQ(nullptr, ptr.Hovered());
  r = ptr.OnMouseMove(skin_, {25, 31}, 0, 200, {});
  EXPECT_FALSE(r.repaint);
}

TEST_F(SkinPointerTest, PressAndRelease) {
  using Down = SkinPointer::DownAction;
  using Up = SkinPointer::UpAction;
  SkinPointer ptr;
  ptr.SetDrawnRect(SkinRect{100, 50, 130, 90});  // full screen: the picture moved by (100, 50)
  const Point shift{100, 50};

  EXPECT_EQ(Down::kNothing, ptr.OnLeftButtonDown(nullptr, false, {5, 5}, 100, {}));
  EXPECT_EQ(Down::kNothing, ptr.OnLeftButtonDown(&skin_, false, {5, 5}, 100, {}));  // a button
  EXPECT_EQ(Down::kDragWindow, ptr.OnLeftButtonDown(&skin_, false, {5, 25}, 100, {}));
  EXPECT_EQ(Down::kNothing, ptr.OnLeftButtonDown(&skin_, true, {5, 25}, 100, shift));  // outside
  EXPECT_EQ(Down::kDragWindow, ptr.OnLeftButtonDown(&skin_, true, {105, 75}, 100, shift));

  auto up = ptr.OnLeftButtonUp(&skin_, false, {15, 5}, 100, {});
  EXPECT_EQ(Up::kRunButton, up.action);
  EXPECT_EQ(two_, up.button);
  EXPECT_EQ(Up::kNothing, ptr.OnLeftButtonUp(&skin_, false, {5, 25}, 100, {}).action);
  EXPECT_EQ(Up::kNothing, ptr.OnLeftButtonUp(nullptr, false, {5, 5}, 100, {}).action);
  EXPECT_EQ(Up::kRestore, ptr.OnLeftButtonUp(nullptr, true, {105, 55}, 100, shift).action);
  EXPECT_EQ(Up::kRestore, ptr.OnLeftButtonUp(&skin_, true, {99, 55}, 100, shift).action);
  up = ptr.OnLeftButtonUp(&skin_, true, {105, 55}, 100, shift);
  EXPECT_EQ(Up::kRunButton, up.action);
  EXPECT_EQ(one_, up.button);
}

TEST_F(SkinPointerTest, CutAndPictureSize) {
  EXPECT_TRUE(ShouldCutWindow(true, false, false));
  EXPECT_FALSE(ShouldCutWindow(true, true, false));
  EXPECT_FALSE(ShouldCutWindow(true, false, true));
  EXPECT_FALSE(ShouldCutWindow(false, false, false));
  EXPECT_EQ((SkinRect{0, 0, 45, 60}), PictureRect(skin_, 150));  // the 30 × 40 test picture
}

}  // namespace
}  // namespace kestrin::skin
