#include "config/settings.h"

#include <gtest/gtest.h>

#include "config/ini_file.h"
#include "config/picture_folder.h"
#include "ini_cases.h"

namespace kestrin {
namespace {

using testing_ini::ScratchFolder;

class FakePictureFolder : public PictureFolder {
 public:
  std::u16string path = u"/home/u/Pictures";
  std::u16string Path() const override { return path; }
};

class FakeAutoStart : public AutoStartEntry {
 public:
  std::vector<bool> writes;
  bool openable = true;
  bool Write(bool on, std::u16string* why) override {
    writes.push_back(on);
    if (!openable) *why = u"refused: Access is denied.";
    return openable;
  }
};

class SettingsTest : public ::testing::Test {
 protected:
  // Loads a file holding the given lines under [Varlo].
  void LoadLines(const std::string& lines) {
    ScratchFolder::Put(path_, "[Varlo]\r\n" + lines);
    settings_.Load(path_);
  }
  std::u16string Value(const char16_t* key) { return IniFile(path_).GetString(u"Varlo", key, u"<missing>"); }

  ScratchFolder scratch_;
  std::u16string path_ = scratch_.File("Kestrin.ini");
  FakePictureFolder pictures_;
  FakeAutoStart autoStart_;
  AppSettings settings_{scratch_.File("unused.ini"), &autoStart_, &pictures_};
};

std::u16string Sep() { return std::u16string(1, plat::kPathSeparator); }

TEST_F(SettingsTest, MissingFileGivesTheDefaults) {
  AppSettings plain;
  settings_.Load(scratch_.File("absent.ini"));
  for (const AppSettings* s : {&plain, &settings_}) {
    EXPECT_EQ(0, s->MobileClient);
    EXPECT_TRUE(s->TopMost);
    EXPECT_TRUE(s->AutoConnect);
    EXPECT_TRUE(s->ShowToolbar);
    EXPECT_EQ(1, s->KeyInput);
    EXPECT_EQ(0, s->KeySound);
    EXPECT_EQ(1, s->Side);
    EXPECT_EQ(100, s->Zoom);
    EXPECT_EQ(200, s->ZoomOnMaximized);
    EXPECT_EQ(0, s->BackColor);
    EXPECT_EQ(u"Kestrin", s->MobileName);
    EXPECT_EQ(u"My Documents", s->Default_DropFolder);
    EXPECT_EQ(u"", s->SkinFile);
    EXPECT_TRUE(s->ScaleFilter);
    EXPECT_EQ(1, s->ImageType);
    EXPECT_EQ(1, s->VideoType);
    EXPECT_EQ(2, s->ConnectionTimeout);
    EXPECT_FALSE(s->ConnectWithIP);
    EXPECT_EQ(0x0102FEA9u, s->IP_Mobile);
    EXPECT_EQ(std::vector<std::uint32_t>(5, 0x0102FEA9u), s->recentAddresses);
    EXPECT_EQ(1004, s->Port_Mobile);
    EXPECT_EQ(1004, s->Port_Desktop);
    EXPECT_EQ(1, s->Version);
    EXPECT_EQ(0, s->Version_Mobile);
    EXPECT_TRUE(s->dropFolders.empty());
    EXPECT_EQ(1, s->DropFileRun);
    EXPECT_FALSE(s->ShowSkin);
    EXPECT_TRUE(s->ShowMenu);
    EXPECT_FALSE(s->activeSyncStart);
    EXPECT_EQ(100, s->xpos);
    EXPECT_EQ(100, s->ypos);
    EXPECT_EQ(0, s->rotate);
    EXPECT_EQ(270, s->rotateangle);
  }
  EXPECT_EQ(u"", plain.ImageFolder);
  EXPECT_EQ(u"/home/u/Pictures" + Sep(), settings_.ImageFolder);
}

TEST_F(SettingsTest, NumbersAreReadAndFixedUp) {
  struct Case {
    std::string line;
    int AppSettings::*field;
    int expected;
  } cases[] = {
      {"Zoom=19", &AppSettings::Zoom, 100},
      {"Zoom=20", &AppSettings::Zoom, 20},
      {"Zoom=300", &AppSettings::Zoom, 300},
      {"Zoom=301", &AppSettings::Zoom, 100},
      {"Zoom=-150", &AppSettings::Zoom, 100},
      {"Zoom=", &AppSettings::Zoom, 100},
      {"Zoom=abc", &AppSettings::Zoom, 100},
      {"ZoomOnMaximized=99", &AppSettings::ZoomOnMaximized, 200},
      {"ZoomOnMaximized=100", &AppSettings::ZoomOnMaximized, 100},
      {"Side=2", &AppSettings::Side, 2},
      {"Side=3", &AppSettings::Side, 0},
      {"Side=-1", &AppSettings::Side, 0},
      {"ConnectionTimeout=0", &AppSettings::ConnectionTimeout, 0},
      {"ConnectionTimeout=100", &AppSettings::ConnectionTimeout, 100},
      {"ConnectionTimeout=101", &AppSettings::ConnectionTimeout, 2},
      {"ConnectionTimeout=-1", &AppSettings::ConnectionTimeout, 2},
      {"ImageType=4", &AppSettings::ImageType, 4},
      {"ImageType=5", &AppSettings::ImageType, 1},
      {"ImageType=0", &AppSettings::ImageType, 1},
      {"VideoType=2", &AppSettings::VideoType, 2},
      {"VideoType=3", &AppSettings::VideoType, 1},
      {"Port_Mobile=0", &AppSettings::Port_Mobile, 1004},
      {"Port_Mobile=5000", &AppSettings::Port_Mobile, 5000},
      {"Port_Desktop=0", &AppSettings::Port_Desktop, 1004},
      {"Version=0", &AppSettings::Version, 1},
      {"Version=1A", &AppSettings::Version, 0x1A},
      {"Version_Mobile=7000201", &AppSettings::Version_Mobile, 0x07000201},
      {"BackColor=FF8000", &AppSettings::BackColor, 0xFF8000},
      {"xpos=-1", &AppSettings::xpos, 100},
      {"xpos=2000", &AppSettings::xpos, 2000},
      {"ypos=2001", &AppSettings::ypos, 100},
      {"ypos=0", &AppSettings::ypos, 0},
      {"rotate=1", &AppSettings::rotate, 1},
      {"rotate=2", &AppSettings::rotate, 0},
      {"rotateangle=90", &AppSettings::rotateangle, 90},
      {"rotateangle=180", &AppSettings::rotateangle, 270},
      {"KeyInput=0", &AppSettings::KeyInput, 0},
      {"KeySound=3", &AppSettings::KeySound, 3},
      {"DropFileRun=0", &AppSettings::DropFileRun, 0},
      {"MobileClient=2", &AppSettings::MobileClient, 2},
  };
  for (const auto& c : cases) {
    LoadLines(c.line + "\r\n");
    EXPECT_EQ(c.expected, settings_.*c.field) << c.line;
  }
}

TEST_F(SettingsTest, BooleansAndTexts) {
  LoadLines("ShowSkin=Yes\r\nTopMost=no\r\nScaleFilter=\r\nConnectWithIP=TRUE\r\nShowMenu=0\r\n"
            "ShowToolbar=2\r\nMobileName=\r\nSkinFile=skins\\a.xml\r\nDefault_DropFolder=\\Temp\r\n"
            "ImageFolder=D:\\\r\n");
  EXPECT_TRUE(settings_.ShowSkin);
  EXPECT_FALSE(settings_.TopMost);
  EXPECT_TRUE(settings_.ScaleFilter);  // empty: the default
  EXPECT_TRUE(settings_.ConnectWithIP);
  EXPECT_FALSE(settings_.ShowMenu);
  EXPECT_TRUE(settings_.ShowToolbar);
  EXPECT_EQ(u"", settings_.MobileName);  // an empty text stays empty
  EXPECT_EQ(u"skins\\a.xml", settings_.SkinFile);
  EXPECT_EQ(u"\\Temp", settings_.Default_DropFolder);
  EXPECT_EQ(u"D:\\", settings_.ImageFolder);  // three characters stay

  LoadLines("ImageFolder=D:\r\nMobileName=" + std::string(300, 'n') + "\r\n");
  EXPECT_EQ(u"/home/u/Pictures" + Sep(), settings_.ImageFolder);
  EXPECT_EQ(std::u16string(259, u'n'), settings_.MobileName);

  pictures_.path = u"C:\\Pics\\";
  LoadLines("");
  EXPECT_EQ(u"C:\\Pics\\" + (plat::kPathSeparator == u'\\' ? u"" : Sep()), settings_.ImageFolder);
  pictures_.path = u"";
  LoadLines("ImageFolder=x\r\n");
  EXPECT_EQ(u"x", settings_.ImageFolder);  // no picture folder to put in its place
}

// The installation's keys: read with the others, never written back.
TEST_F(SettingsTest, InstallationKeysLoadButAreNotSaved) {
  settings_.Load(scratch_.File("absent.ini"));
  EXPECT_EQ(u"qzmvx", settings_.DefaultPassword);
  EXPECT_FALSE(settings_.AgentFromAnyAddress);

  LoadLines("DefaultPassword=fleet42\r\nAgentFromAnyAddress=1\r\n");
  EXPECT_EQ(u"fleet42", settings_.DefaultPassword);
  EXPECT_TRUE(settings_.AgentFromAnyAddress);
  settings_.DefaultPassword = u"changed";
  settings_.AgentFromAnyAddress = false;
  ASSERT_TRUE(settings_.Save(path_));
  EXPECT_EQ(u"fleet42", Value(u"DefaultPassword"));
  EXPECT_EQ(u"1", Value(u"AgentFromAnyAddress"));

  LoadLines("DefaultPassword=\r\n");  // an empty password could never log in
  EXPECT_EQ(u"qzmvx", settings_.DefaultPassword);
}

TEST_F(SettingsTest, SkinFileOrNone) {
  settings_.SkinFile = u"a.xm";
  EXPECT_EQ(u"a.xm", settings_.SkinFileOrNone().value_or(u"<none>"));
  settings_.SkinFile = u"abc";
  EXPECT_FALSE(settings_.SkinFileOrNone());
}

TEST_F(SettingsTest, DropFolders) {
  LoadLines("DropFileType= Pictures , Music,Docs\r\nPictures=jpg, gif\r\n"
            "Pictures_DropFolder=\\My Documents\\My Pictures\r\n"
            "Docs=txt,gif\r\nDocs_DropFolder=\\Docs\r\nDefault_DropFolder=\\Inbox\r\n");
  EXPECT_EQ(u"\\My Documents\\My Pictures", settings_.DropFolderFor(u"jpg"));
  EXPECT_EQ(u"\\Docs", settings_.DropFolderFor(u"gif"));  // a later type replaces the folder
  EXPECT_EQ(u"\\Docs", settings_.DropFolderFor(u"txt"));
  for (const char16_t* other : {u"JPG", u"mp3", u"", u"Music"})
    EXPECT_EQ(u"\\Inbox", settings_.DropFolderFor(other)) << plat::ToUtf8(other);
  EXPECT_EQ(3u, settings_.dropFolders.size());

  // A type without a folder key maps to "My Documents"; an empty folder means the default.
  LoadLines("DropFileType=A,B\r\nA=a\r\nB=b\r\nB_DropFolder=\r\n");
  EXPECT_EQ(u"My Documents", settings_.DropFolderFor(u"a"));
  EXPECT_EQ(u"My Documents", settings_.dropFolders.at(u"a"));
  settings_.Default_DropFolder = u"\\Elsewhere";
  EXPECT_EQ(u"\\Elsewhere", settings_.DropFolderFor(u"b"));
}

TEST_F(SettingsTest, RecentAddressesLoadAddAndSave) {
  LoadLines("IP_Mobile=10.1.2.3\r\nIP_Mobile1=192.168.1.20\r\nIP_Mobile2=junk\r\nIP_Mobile3=0.0.0.0\r\n");
  EXPECT_EQ(0x0302010Au, settings_.IP_Mobile);
  EXPECT_EQ((std::vector<std::uint32_t>{0x0102FEA9, 0x1401A8C0, 0x0102FEA9}),
            settings_.recentAddresses);

  settings_.AddRecentAddress(0x1401A8C0);  // moves to the front
  settings_.AddRecentAddress(0);           // ignored
  EXPECT_EQ((std::vector<std::uint32_t>{0x1401A8C0, 0x0102FEA9, 0x0102FEA9}),
            settings_.recentAddresses);
  // Fewer than five: the remaining numbered keys keep what the file holds.
  ASSERT_TRUE(settings_.Save(path_));
  EXPECT_EQ(u"192.168.1.20", Value(u"IP_Mobile0"));
  EXPECT_EQ(u"169.254.2.1", Value(u"IP_Mobile2"));
  EXPECT_EQ(u"0.0.0.0", Value(u"IP_Mobile3"));
  EXPECT_EQ(u"10.1.2.3", Value(u"IP_Mobile"));

  LoadLines("");
  settings_.AddRecentAddress(0x0500000A);  // 10.0.0.5
  ASSERT_EQ(6u, settings_.recentAddresses.size());
  EXPECT_EQ(0x0500000Au, settings_.recentAddresses[0]);
  settings_.recentAddresses.insert(settings_.recentAddresses.begin() + 1, 0u);  // skipped
  ASSERT_TRUE(settings_.Save(path_));
  EXPECT_EQ(u"10.0.0.5", Value(u"IP_Mobile0"));
  for (const char16_t* key : {u"IP_Mobile1", u"IP_Mobile2", u"IP_Mobile3", u"IP_Mobile4"})
    EXPECT_EQ(u"169.254.2.1", Value(key));
  EXPECT_EQ(u"<missing>", Value(u"IP_Mobile5"));
}

TEST_F(SettingsTest, SaveWritesItsKeysInOrderAndKeepsTheRest) {
  AppSettings fresh;
  fresh.Version_Mobile = 0x07000201;
  fresh.ImageFolder = u"C:\\Shots\\";
  fresh.Port_Mobile = 5;  // not a saved key
  ASSERT_TRUE(fresh.Save(path_));
  EXPECT_EQ("[Varlo]\r\nTopMost=1\r\nAutoConnect=1\r\nKeyInput=1\r\nKeySound=0\r\nZoom=100\r\n"
            "ZoomOnMaximized=200\r\nImageType=1\r\nVideoType=1\r\nImageFolder=C:\\Shots\\\r\n"
            "Side=1\r\nVersion=1\r\nVersion_Mobile=7000201\r\nShowSkin=0\r\nShowMenu=1\r\n"
            "ShowToolbar=1\r\nScaleFilter=1\r\nxpos=100\r\nypos=100\r\nrotate=0\r\n"
            "KeepWindowOnDisconnect=0\r\nTrayHintShown=0\r\nIP_Mobile0=169.254.2.1\r\nIP_Mobile1=169.254.2.1\r\nIP_Mobile2=169.254.2.1\r\n"
            "IP_Mobile3=169.254.2.1\r\nIP_Mobile4=169.254.2.1\r\n",
            ScratchFolder::Bytes(path_));

  LoadLines("; mine\r\nZoom=150\r\nPort_Mobile=1\r\nMobileName=Phone\r\nUnknown=x\r\n");
  settings_.Zoom = 250;
  settings_.Port_Mobile = 7;
  settings_.MobileName = u"Other";
  settings_.Version_Mobile = 0x07000201;
  ASSERT_TRUE(settings_.Save(path_));
  std::string after = ScratchFolder::Bytes(path_);
  EXPECT_EQ(0u, after.find("[Varlo]\r\n; mine\r\nZoom=250\r\nPort_Mobile=1\r\nMobileName=Phone\r\n"
                           "Unknown=x\r\nTopMost=1\r\n")) << after;

  EXPECT_EQ(u"7000201", Value(u"Version_Mobile"));
  settings_.Load(path_);
  EXPECT_EQ(0x07000201, settings_.Version_Mobile);
}

TEST_F(SettingsTest, SaveFailsQuietlyWhenTheFileCannotBeWritten) {
  EXPECT_FALSE(settings_.Save(scratch_.File("no/such/folder/Kestrin.ini")));
  AppSettings unbound;
  EXPECT_FALSE(unbound.Save());
}

TEST_F(SettingsTest, DestructorSavesToTheLoadedFile) {
  ScratchFolder::Put(path_, "[Varlo]\r\nZoom=150\r\n");
  {
    AppSettings s(path_, &autoStart_, &pictures_);
    EXPECT_EQ(150, s.Zoom);
    s.SetZoom(50);
  }
  EXPECT_EQ(u"50", Value(u"Zoom"));
}

TEST_F(SettingsTest, AutoStartEntryFollowsAutoConnect) {
  autoStart_.writes.clear();
  LoadLines("AutoConnect=1\r\n");
  EXPECT_EQ(std::vector<bool>{true}, autoStart_.writes);
  LoadLines("AutoConnect=0\r\n");
  EXPECT_EQ(std::vector<bool>{true}, autoStart_.writes);
  EXPECT_FALSE(settings_.AutoConnect);

  EXPECT_EQ(1, settings_.SetAutoConnect(true));
  EXPECT_TRUE(settings_.AutoConnect);
  EXPECT_EQ(1, settings_.SetAutoConnect(false));
  EXPECT_FALSE(settings_.AutoConnect);
  autoStart_.openable = false;
  std::u16string why;
  EXPECT_EQ(0, settings_.SetAutoConnect(true, &why));
  EXPECT_FALSE(settings_.AutoConnect);  // unchanged when the entry is refused
  EXPECT_EQ(u"refused: Access is denied.", why);
  EXPECT_EQ((std::vector<bool>{true, true, false, true}), autoStart_.writes);
  EXPECT_TRUE(settings_.AutoStartRefusedAtLoad().empty());
  // At the load the file's AutoConnect stays (it still connects at start) and the refusal is kept
  // for the frame to tell.
  LoadLines("AutoConnect=1\r\n");
  EXPECT_TRUE(settings_.AutoConnect);
  EXPECT_EQ(u"refused: Access is denied.", settings_.AutoStartRefusedAtLoad());
  autoStart_.openable = true;
  LoadLines("AutoConnect=1\r\n");
  EXPECT_TRUE(settings_.AutoStartRefusedAtLoad().empty());
}

TEST(SettingsAddress, ParseAndFormat) {
  struct Case {
    const char16_t* text;
    std::uint32_t address;
  } cases[] = {
      {u"192.168.1.20", 0x1401A8C0},  {u"192.168.1", 0},          {u"300.1.1.1", 0},
      {u"169.254.2.1", 0x0102FEA9},   {u" 10. 0.0.1xyz", 0},      {u"1.2.3.4.5", 0},
      {u"a.b.c.d", 0},                {u"", 0},                   {u"...", 0},
      {u"1..2.", 0},                  {u"99999999999.0.0.0", 0},  {u" 10.0.0.1 ", 0x0100000A},
      {u"127.0.0.2:2004", 0},  // a saved address has no port
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.address, ParseAddress(c.text))
        << plat::ToUtf8(c.text);
  }
  EXPECT_EQ(u"192.168.1.20", FormatAddress(0x1401A8C0));
  EXPECT_EQ(u"0.0.0.0", FormatAddress(0));
  EXPECT_EQ(u"255.255.255.255", FormatAddress(0xFFFFFFFF));
}

}  // namespace
}  // namespace kestrin
