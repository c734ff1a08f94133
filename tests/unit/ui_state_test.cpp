#include "app/ui_state.h"

#include <gtest/gtest.h>

#include "commands/command_ids.h"

namespace kestrin {
namespace {

TEST(UiState, ChecksFollowTheSettings) {
  UiSettings s;
  s.ShowToolbar = false;
  s.AutoConnect = true;
  s.TopMost = false;
  s.KeyInput = 0;
  s.KeySound = 2;
  s.Zoom = 50;
  s.ShowSkin = true;
  s.Side = 0;
  s.ShowMenu = false;
  UiStateTable t;
  t.UpdateFromSettings(s);
  struct Row {
    unsigned id;
    bool checked;
  } rows[] = {{ID_VIEW_TOOLBAR, false},      {ID_AUTO_CONNECT, true},   {ID_ALWAYS_ON_TOP, false},
              {ID_KEYINPUT_DEFAULT, true},    {ID_KEYINPUT_CHARACTER, false}, {ID_KEYSOUND_MUTE, false},
              {ID_KEYSOUND_SOFT, false},      {ID_KEYSOUND_LOUD, true},  {ID_ZOOM_50, true},
              {ID_ZOOM_100, false},           {ID_ZOOM_200, false},      {ID_ZOOM_300, false},
              {ID_SHOW_SKIN, true},           {ID_CURSOR_LEFT, false},   {ID_CURSOR_RIGHT, false},
              {ID_CURSOR_DISABLE, true},      {ID_SHOW_MENU, false}};
  for (const Row& r : rows) EXPECT_EQ(t.MenuCheck(r.id), r.checked) << "command " << r.id;
}

TEST(UiState, KeyInputOtherThanZeroChecksCharacterInputAndOddZoomChecksNoPreset) {
  UiSettings s;
  s.KeyInput = 5;
  s.Zoom = 80;
  s.KeySound = 7;
  s.Side = 2;
  UiStateTable t;
  t.UpdateFromSettings(s);
  EXPECT_EQ(t.MenuCheck(ID_KEYINPUT_CHARACTER), true);
  EXPECT_EQ(t.MenuCheck(ID_KEYINPUT_DEFAULT), false);
  for (unsigned id : {ID_ZOOM_50, ID_ZOOM_100, ID_ZOOM_200, ID_ZOOM_300, ID_KEYSOUND_MUTE,
                      ID_KEYSOUND_SOFT, ID_KEYSOUND_LOUD})
    EXPECT_EQ(t.MenuCheck(id), false) << "command " << id;
  EXPECT_EQ(t.MenuCheck(ID_CURSOR_RIGHT), true);
}

TEST(UiState, CommandsOutsideTheMapAndTheToolbarOnlyRowGiveNoMenuCheck) {
  UiStateTable t;
  EXPECT_EQ(t.MenuCheck(ID_ROTATE), std::nullopt);
  EXPECT_EQ(t.MenuCheck(ID_CONNECT), std::nullopt);
  EXPECT_TRUE(t.Has(ID_VIDEO_RECORD));
  EXPECT_EQ(t.MenuCheck(ID_VIDEO_RECORD), std::nullopt);
}

TEST(UiState, OnlyChangedToolbarRowsArePushedAndOnlyOnce) {
  UiStateTable t;
  auto first = t.TakeToolbarChanges();  // the initial state goes out once
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].commandId, unsigned(ID_VIDEO_RECORD));
  EXPECT_TRUE(t.TakeToolbarChanges().empty());
  t.SetCheck(ID_VIDEO_RECORD, false);  // unchanged
  t.SetCheck(ID_ZOOM_50, true);        // menu row: not a toolbar change
  EXPECT_TRUE(t.TakeToolbarChanges().empty());
  t.SetCheck(ID_VIDEO_RECORD, true);
  auto changes = t.TakeToolbarChanges();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_TRUE(changes[0].checked);
  EXPECT_TRUE(t.TakeToolbarChanges().empty());
}

}  // namespace
}  // namespace kestrin
