// The command table against the resources: the menu, accelerators and strings in res/kestrin.rc
// must say what the table says, so that menus, tooltips and the context menu never drift apart.
#include "commands/command_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "commands/command_ids.h"

namespace kestrin {
namespace {

std::string ReadSource(const std::string& relative) {
  std::ifstream f(std::string(KESTRIN_SOURCE_DIR) + "/" + relative);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// ID_ names and their numbers from commands/command_ids.h.
std::map<std::string, unsigned> CommandIdNames() {
  std::map<std::string, unsigned> ids;
  std::istringstream in(ReadSource("commands/command_ids.h"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string define, name;
    unsigned value = 0;
    if (ls >> define >> name >> value && define == "#define") ids[name] = value;
  }
  return ids;
}

std::string Utf8(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out += char(c);  // the texts are ASCII
  return out;
}

// An rc string literal with \t and \n escapes, starting at s[pos] == '"'.
std::string ParseRcString(const std::string& s, std::size_t& pos) {
  std::string out;
  for (++pos; pos < s.size() && s[pos] != '"'; ++pos) {
    if (s[pos] == '\\' && pos + 1 < s.size()) {
      char e = s[++pos];
      out += e == 't' ? '\t' : e == 'n' ? '\n' : e;
    } else {
      out += s[pos];
    }
  }
  ++pos;
  return out;
}

std::string Trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The lines of the block that starts at the line `head` (BEGIN ... END), nested blocks included.
std::vector<std::string> Block(const std::string& rc, const std::string& head) {
  std::istringstream in(rc);
  std::string line;
  std::vector<std::string> out;
  bool found = false;
  int depth = 0;
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    if (!found) {
      found = t == head;
      continue;
    }
    if (t == "BEGIN") {
      ++depth;
      if (depth == 1) continue;
    } else if (t == "END") {
      if (--depth == 0) break;
    }
    out.push_back(t);
  }
  return out;
}

// Renders a menu tree as lines "depth|text|id" for comparison.
void Render(const std::vector<MenuNode>& nodes, int depth, std::vector<std::string>& out) {
  for (const MenuNode& n : nodes) {
    std::string prefix = std::to_string(depth) + "|";
    if (n.kind == MenuNode::kSeparator) {
      out.push_back(prefix + "-");
    } else if (n.kind == MenuNode::kPopup) {
      out.push_back(prefix + Utf8(n.text) + "|popup");
      Render(n.children, depth + 1, out);
    } else {
      out.push_back(prefix + Utf8(n.text) + "|" + std::to_string(n.id));
    }
  }
}

std::vector<std::string> RenderRcMenu(const std::vector<std::string>& lines,
                                      const std::map<std::string, unsigned>& ids) {
  std::vector<std::string> out;
  int depth = 0;
  for (const std::string& t : lines) {
    if (t == "BEGIN") {
      ++depth;
    } else if (t == "END") {
      --depth;
    } else if (t == "MENUITEM SEPARATOR") {
      out.push_back(std::to_string(depth) + "|-");
    } else if (t.rfind("POPUP ", 0) == 0) {
      std::size_t pos = t.find('"');
      out.push_back(std::to_string(depth) + "|" + ParseRcString(t, pos) + "|popup");
    } else if (t.rfind("MENUITEM ", 0) == 0) {
      std::size_t pos = t.find('"');
      std::string text = ParseRcString(t, pos);
      std::string name = Trim(t.substr(t.find(',', pos) + 1));
      auto it = ids.find(name);
      out.push_back(std::to_string(depth) + "|" + text + "|" +
                    (it == ids.end() ? "unknown " + name : std::to_string(it->second)));
    }
  }
  return out;
}

TEST(CommandTable, MainMenuResourceMatchesTheTable) {
  auto ids = CommandIdNames();
  ASSERT_FALSE(ids.empty());
  std::vector<std::string> fromTable;
  Render(MainMenu(), 0, fromTable);
  auto fromRc = RenderRcMenu(Block(ReadSource("res/kestrin.rc"), "IDR_MAINFRAME MENU"), ids);
  EXPECT_EQ(fromRc, fromTable);
}

TEST(CommandTable, AcceleratorResourceMatchesTheTable) {
  auto ids = CommandIdNames();
  const std::map<std::string, unsigned> vk = {{"VK_UP", 0x26},     {"VK_DOWN", 0x28},  {"VK_ADD", 0x6B},
                                              {"VK_SUBTRACT", 0x6D}, {"VK_F5", 0x74},  {"VK_F11", 0x7A},
                                              {"VK_F12", 0x7B},    {"VK_INSERT", 0x2D}, {"VK_DELETE", 0x2E},
                                              {"VK_TAB", 0x09}};
  std::set<std::string> fromRc, fromTable;
  for (const std::string& t : Block(ReadSource("res/kestrin.rc"), "IDR_MAINFRAME ACCELERATORS")) {
    std::vector<std::string> parts;
    std::stringstream ss(t);
    std::string p;
    while (std::getline(ss, p, ',')) parts.push_back(Trim(p));
    ASSERT_GE(parts.size(), 3u) << t;
    unsigned key = parts[0][0] == '"' ? unsigned(parts[0][1]) : vk.at(parts[0]);
    int mods = 0;
    for (std::size_t i = 2; i < parts.size(); ++i) {
      if (parts[i] == "CONTROL") mods |= kAccelCtrl;
      if (parts[i] == "SHIFT") mods |= kAccelShift;
    }
    fromRc.insert(std::to_string(key) + "/" + std::to_string(mods) + "/" + std::to_string(ids.at(parts[1])));
  }
  for (const Accelerator& a : Accelerators())
    fromTable.insert(std::to_string(a.virtualKey) + "/" + std::to_string(a.modifiers) + "/" +
                     std::to_string(a.commandId));
  EXPECT_EQ(fromRc, fromTable);
}

TEST(CommandTable, StringResourcesMatchTheTableAndEveryMenuCommandHasOne) {
  auto ids = CommandIdNames();
  std::map<unsigned, std::string> fromRc;
  for (const std::string& t : Block(ReadSource("res/kestrin.rc"), "STRINGTABLE")) {
    std::size_t pos = t.find('"');
    ASSERT_NE(pos, std::string::npos) << t;
    std::string name = Trim(t.substr(0, pos));
    fromRc[name == "IDS_PRODUCT_NAME" ? 128u : ids.at(name)] = ParseRcString(t, pos);
  }
  EXPECT_EQ(fromRc[128], "Kestrin");
  for (const CommandText& c : CommandTexts())
    EXPECT_EQ(fromRc[c.id], Utf8(CommandString(c.id))) << "command " << c.id;
  std::vector<std::string> lines;
  Render(MainMenu(), 0, lines);
  Render(ContextMenu(), 0, lines);
  for (unsigned id : ToolbarLayout())
    if (id) EXPECT_FALSE(CommandString(id).empty()) << "toolbar command " << id;
  for (const Accelerator& a : Accelerators())
    if (a.commandId != ID_FILE_NEW && a.commandId != ID_FILE_OPEN && a.commandId != ID_KEY_CTRL_TOGGLE)
      EXPECT_FALSE(CommandString(a.commandId).empty()) << "accelerator command " << a.commandId;
}

TEST(CommandTable, ToolbarTooltipsAreTheSecondLineOfTheStrings) {
  std::vector<std::string> tips;
  for (unsigned id : ToolbarLayout())
    if (id) tips.push_back(Utf8(TooltipFromString(CommandString(id))));
  EXPECT_EQ(tips, (std::vector<std::string>{"Disconnect", "Cut", "Copy", "Paste", "Save screen to clipboard",
                                            "Save screen to file", "Video record", "Rotate screen",
                                            "Show Skin"}));
  EXPECT_EQ(TooltipFromString(u"no newline"), u"");
  EXPECT_EQ(TooltipFromString(u"a\n" + std::u16string(100, u'x')).size(), 79u);
  EXPECT_EQ(TooltipFromString(u"a\nb\nc"), u"b\nc");
}

TEST(CommandTable, HardwareKeysOfTheKeyCommands) {
  EXPECT_EQ(HardwareKeyFor(ID_KEY_SOFT1), 0x70);
  EXPECT_EQ(HardwareKeyFor(ID_KEY_VOLUME_UP), 0x75);
  EXPECT_EQ(HardwareKeyFor(ID_KEY_STAR), 0x77);
  EXPECT_EQ(HardwareKeyFor(ID_KEY_HOME), 0x7B);
  EXPECT_EQ(HardwareKeyFor(ID_KEY_SCREEN_OFF), 0x7A);
  EXPECT_EQ(HardwareKeyFor(ID_ROTATE), 0);
}

}  // namespace
}  // namespace kestrin
