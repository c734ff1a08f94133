// The frame's handler rows against every command id the program offers: each menu item,
// accelerator, toolbar button and command row, and every id of commands/command_ids.h (buttons
// and posted commands among them), must reach a handler.
#include "app/frame_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "commands/command_ids.h"
#include "commands/command_table.h"
#include "tests/support/offered_commands.h"

namespace kestrin {
namespace {

// Every "#define ID_NAME number" of the ids header, as the end-to-end harness reads it.
std::map<std::string, unsigned> HeaderCommandIds() {
  std::ifstream in(std::string(KESTRIN_SOURCE_DIR) + "/commands/command_ids.h");
  std::map<std::string, unsigned> ids;
  const std::regex define(R"(^#define\s+(ID_\w+)\s+(\d+))");
  std::smatch m;
  for (std::string line; std::getline(in, line);)
    if (std::regex_search(line, m, define)) ids[m[1]] = unsigned(std::stoul(m[2]));
  return ids;
}

TEST(FrameCommands, EveryOfferedIdHasAHandler) {
  const std::set<unsigned> offered = OfferedCommandIds();
  ASSERT_GT(offered.size(), 50u);
  for (unsigned id : offered) EXPECT_NE(nullptr, FindFrameCommand(id)) << "offered command " << id;
  const std::map<std::string, unsigned> header = HeaderCommandIds();
  ASSERT_EQ(1u, header.count("ID_RECONNECT_CANCEL")) << "commands/command_ids.h was read";
  EXPECT_EQ(unsigned{ID_RECONNECT_CANCEL}, header.at("ID_RECONNECT_CANCEL"));
  for (const auto& [name, id] : header) EXPECT_NE(nullptr, FindFrameCommand(id)) << name << " " << id;
}

TEST(FrameCommands, OneRowPerIdAndTheKeyRowsPressTheirKeys) {
  std::set<unsigned> seen;
  for (const FrameCommand& row : FrameCommands()) {
    EXPECT_TRUE(seen.insert(row.id).second) << "command " << row.id << " has two rows";
    EXPECT_EQ(row.handler == FrameHandler::HardwareKey, HardwareKeyFor(row.id) != 0) << "command " << row.id;
  }
  EXPECT_EQ(nullptr, FindFrameCommand(0));
  EXPECT_EQ(nullptr, FindFrameCommand(12345));
}

// The values the choice commands set (Side 0, 2, 1 for Disable, Right Side, Left Side).
TEST(FrameCommands, ValuesOfTheChoiceCommands) {
  struct Row {
    unsigned id;
    FrameHandler handler;
    int value;
  } rows[] = {
      {ID_KEYSOUND_MUTE, FrameHandler::KeySound, 0},      {ID_KEYSOUND_SOFT, FrameHandler::KeySound, 1},
      {ID_KEYSOUND_LOUD, FrameHandler::KeySound, 2},      {ID_KEYINPUT_DEFAULT, FrameHandler::KeyInput, 0},
      {ID_KEYINPUT_CHARACTER, FrameHandler::KeyInput, 1}, {ID_CURSOR_DISABLE, FrameHandler::CursorSide, 0},
      {ID_CURSOR_RIGHT, FrameHandler::CursorSide, 2},     {ID_CURSOR_LEFT, FrameHandler::CursorSide, 1},
  };
  for (const Row& r : rows) {
    const FrameCommand* c = FindFrameCommand(r.id);
    ASSERT_NE(nullptr, c) << "command " << r.id;
    EXPECT_EQ(r.handler, c->handler) << "command " << r.id;
    EXPECT_EQ(r.value, c->value) << "command " << r.id;
  }
}

}  // namespace
}  // namespace kestrin
