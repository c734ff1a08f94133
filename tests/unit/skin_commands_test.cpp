#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "skin/skin_commands.h"

namespace kestrin {
namespace {

// Records what the commands did, one line per call.
class RecordingTarget : public SkinCommandTarget {
 public:
  void PressKey(std::uint32_t key) override { Log("key " + std::to_string(key)); }
  void RunFrameCommand(int id) override { Log("command " + std::to_string(id)); }
  bool LoadSkin(const std::u16string& name) override {
    Log("loadskin " + plat::ToUtf8(name));
    return true;
  }
  void ShowContextMenuAtCursor() override { Log("menu"); }
  void CloseFrame() override { Log("close"); }
  void MaximizeFrame() override { Log("maximize"); }
  void MinimizeFrame() override { Log("minimize"); }
  void RestoreFrame() override { Log("restore"); }
  bool IsFullScreen() const override { return fullScreen; }
  std::u16string ProgramFolder() const override { return u"prog"; }
  void RunOnDesktop(const std::u16string& path) override { Log("desktop " + plat::ToUtf8(path)); }
  bool IsConnected() const override { return connected; }
  void SendRunCommand(const std::u16string& text) override { Log("send " + plat::ToUtf8(text)); }

  void Log(const std::string& line) {
    if (!log.empty()) log += "; ";
    log += line;
  }

  bool fullScreen = false;
  bool connected = false;
  std::string log;
};

TEST(SkinCommands, CommandStrings) {
  struct Row {
    const char16_t* command;
    const char* log;
  };
  const Row rows[] = {
      {u"Key:0x70", "key 112"},
      {u"Key:A", "key 65"},
      {u"Key:a", "key 97"},
      {u"Key:0X70", "key 48"},  // only a lower-case x marks hexadecimal
      {u"key:0x1B", "key 27"},
      {u"KEY:0x1bzz", "key 27"},
      {u"Key:0x", ""},
      {u"Key:", ""},
      {u"Key:0x10000", ""},  // the low 16 bits are zero
      {u"Key:0x1FFFFFFFFF", "key 4294967295"},
      {u"Key:\u00e9", "key 233"},
      {u"soft1", "key 112"},
      {u"SOFT2", "key 113"},
      {u"talk", "key 114"},
      {u"End", "key 115"},
      {u"HOME", "key 123"},
      {u"homepage", ""},
      {u"hom", ""},
      {u"back", "key 27"},
      {u"speakerphone", "key 127"},
      {u"menu", "menu"},
      {u"close", "close"},
      {u"Exit", "command 57665"},
      {u"maximize", "maximize"},
      {u"Minimize", "minimize"},
      {u"showmenu", "command 32814"},
      {u"ShowMenu ", ""},
      {u"LoadSkin:other.xml", "loadskin other.xml"},
      {u"loadskin:skins\\pocket.xml", "loadskin skins\\pocket.xml"},
      {u"LoadSkin:..\\other.xml", ""},
      {u"LoadSkin:skins/../../x.xml", ""},
      {u"LoadSkin:C:\\x.xml", ""},
      {u"LoadSkin:\\x.xml", ""},
      {u"LoadSkin:", ""},
      {u"", ""},
      {u"brelt", ""},  // only as a desktop RUN button
  };
  for (const Row& row : rows) {
    RecordingTarget t;
    RunSkinCommand(row.command, t);
    EXPECT_EQ(row.log, t.log) << plat::ToUtf8(row.command);
  }
}

TEST(SkinCommands, MinimizeLeavesFullScreenFirst) {
  RecordingTarget t;
  t.fullScreen = true;
  RunSkinCommand(u"Minimize", t);
  EXPECT_EQ("restore; minimize", t.log);
}

TEST(SkinCommands, Buttons) {
  struct Row {
    const char16_t* action;
    const char16_t* runat;
    const char16_t* command;
    bool connected;
    std::string log;
  };
  const Row rows[] = {
      {u"RUN", u"desktop", u"BRELT", false, "command 32834"},
      {u"run", u"Desktop", u"brelt.exe", false, "command 32834"},
      {u"RUN", u"Desktop", u"notes.txt", false, "desktop " + plat::ToUtf8(plat::JoinPath(u"prog", u"notes.txt"))},
      {u"RUN", u"DesktopPC", u"tools\\a.exe", false,
       "desktop " + plat::ToUtf8(plat::JoinPath(u"prog", u"tools\\a.exe"))},
      {u"RUN", u"Desktop", u"..\\evil.exe", false, ""},
      {u"RUN", u"Desktop", u"C:\\Windows\\system32\\calc.exe", false, ""},
      {u"RUN", u"Desktop", u"\\\\server\\share\\x.exe", false, ""},
      {u"RUN", u"Desktop", u"", false, ""},
      {u"RUN", u"Mobile", u"\\Windows\\calc.exe", true, "send \\Windows\\calc.exe"},
      {u"RUN", u"Mobile", u"\\Windows\\calc.exe", false, ""},
      {u"RUN", u"", u"pword.exe", true, "send pword.exe"},
      {u"RUNNING", u"Desk", u"x", true, "send x"},
      {u"", u"Desktop", u"Key:0x70", false, "key 112"},
      {u"RU", u"Desktop", u"talk", true, "key 114"},
      {u"", u"", u"LoadSkin:b.xml", false, "loadskin b.xml"},
  };
  for (const Row& row : rows) {
    SkinButton b;
    b.action = row.action;
    b.runat = row.runat;
    b.command = row.command;
    RecordingTarget t;
    t.connected = row.connected;
    RunButton(b, t);
    EXPECT_EQ(row.log, t.log) << plat::ToUtf8(row.action) << "/" << plat::ToUtf8(row.runat) << "/"
                              << plat::ToUtf8(row.command);
  }
}

TEST(SkinCommands, NamesThatStayInsideTheFolder) {
  struct Row {
    const char16_t* name;
    bool inside;
  };
  const Row rows[] = {
      {u"skin.xml", true},         {u"skins\\pocket\\pocket.xml", true}, {u"a..b.xml", true},
      {u".\\skin.xml", true},      {u"..skin", true},                    {u"", false},
      {u"..", false},              {u"..\\x", false},                    {u"a\\..\\..\\x", false},
      {u"a/../x", false},          {u"... \\x", false},                  {u"a\\. .\\x", false},
      {u"\\x", false},             {u"/etc/passwd", false},              {u"C:x", false},
      {u"\\\\?\\C:\\x", false},     {u"file.txt:stream", false},
  };
  for (const Row& row : rows) EXPECT_EQ(row.inside, IsNameInsideFolder(row.name)) << plat::ToUtf8(row.name);
}

}  // namespace
}  // namespace kestrin
