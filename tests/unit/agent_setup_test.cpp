// Agent installation, launch, stop and removal, and the Configure Mobile commands, against a fake
// bridge with instant waits: one log of every bridge call, wait, status text and posted command,
// so each test checks the exact order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/command_ids.h"
#include "config/settings.h"
#include "session/status_sink.h"
#include "devicesetup/agent_setup.h"
#include "devicesetup/auto_start.h"
#include "devicesetup/device_commands.h"
#include "transfer/rapi_bridge.h"
#include "platform/files.h"
#include "session/session_events.h"
#include "tests/support/fake_wait.h"
#include "tests/support/narrow.h"
#include "tests/support/status_log.h"

namespace kestrin {
namespace {

using Log = std::vector<std::string>;

struct FakeBridge : RapiBridge {
  Log* log;
  bool connects = true;
  bool failed = false;  // RapiFailed after connecting
  std::set<std::u16string> files;  // handset files
  std::uint32_t major = 5;
  int putResult = 0;
  int deletableAfter = 0;  // deletions of the agent that fail first
  std::u16string programs = u"\\Windows\\Start Menu\\Programs";
  std::u16string startMenu = u"\\Windows\\Start Menu";
  int resetResult = 1;

  bool RapiConnect() override {
    log->push_back("connect");
    return connects;
  }
  bool RapiDisconnect() override {
    log->push_back("disconnect");
    return true;
  }
  std::uint32_t GetRemoteMajorVersion() override { return major; }
  bool RemoteFileExists(std::u16string_view path) override {
    log->push_back("exists " + Narrow(path));
    return files.count(std::u16string(path)) != 0;
  }
  bool RapiFailed() override {
    log->push_back("failed?");
    return failed;
  }
  void SetProgressWindow(CopyProgressSink*) override {}
  int PutFile(std::u16string_view local, std::u16string_view handset, PutFileFault* fault) override {
    std::u16string name(local.substr(local.find_last_of(u"\\/") + 1));
    log->push_back("put " + Narrow(name) + " " + Narrow(handset));
    if (putResult == 0) files.insert(std::u16string(handset));
    if (fault) *fault = putResult == 0 ? PutFileFault::None : PutFileFault::HandsetFull;
    return putResult;
  }
  int ResetRemotePassword() override {
    log->push_back("reset");
    return resetResult;
  }
  bool DeleteRemoteFile(std::u16string_view path) override {
    log->push_back("delete " + Narrow(path));
    if (path == agent_paths::kAgent && deletableAfter-- > 0) return false;
    return files.erase(std::u16string(path)) != 0;
  }
  bool CreateRemoteShortcut(std::u16string_view shortcut, std::u16string_view target) override {
    log->push_back("shortcut " + Narrow(shortcut) + " -> " + Narrow(target));
    files.insert(std::u16string(shortcut));
    return true;
  }
  std::u16string GetRemoteSpecialFolder(int folder) override {
    return folder == kHandsetProgramsFolder ? programs : folder == kHandsetStartMenuFolder ? startMenu : u"";
  }
  bool CreateRemoteProcess(std::u16string_view path, std::u16string_view commandLine) override {
    log->push_back("launch " + Narrow(path) + " '" + Narrow(commandLine) + "'");
    return true;
  }
};

struct Poster : CommandIdPoster {
  Log* log;
  void PostCommandId(unsigned id) override { log->push_back("post " + std::to_string(id)); }
};

const std::string kInstalling = "Please wait... Installing Kestrin on your mobile now. @2000";
const std::string kStopping = "Please wait... Checking your mobile to see if Kestrin is running and exit now. @2000";
const std::string kExit = "launch \\windows\\tarvo.exe '-exit'";
const std::string kAgentExists = "exists \\Windows\\tarvo.exe";
const std::string kPutNewer = "put ag2005.ex_ \\Windows\\tarvo.exe";
const std::string kShortcut = "shortcut \\Windows\\Start Menu\\Programs\\Kestrin.lnk -> \\Windows\\tarvo.exe";

class AgentSetupTest : public ::testing::Test {
 protected:
  AgentSetupTest() {
    // A folder per test: the cases run side by side as processes of their own.
    folder_ = ::testing::TempDir() + "agent_setup_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(folder_);
    for (const char* name : {"ag2003.ex_", "ag2005.ex_"}) Package(name, true);
    bridge_.log = &log_;
    status_.log = &log_;
    wait_.log = &log_;
    poster_.log = &log_;
  }
  ~AgentSetupTest() override { std::filesystem::remove_all(folder_); }

  void Package(const char* name, bool present) {
    std::u16string p = plat::JoinPath(plat::FromUtf8(folder_), plat::FromUtf8(name));
    if (present) plat::WriteWholeFile(p, "MZ", 2);
    else plat::DeleteFilePath(p);
  }
  CAgentSetup& Agent() {
    if (!setup_) setup_.emplace(bridge_, status_, wait_, settings_, plat::FromUtf8(folder_));
    return *setup_;
  }
  CDeviceCommands& Commands() {
    if (!commands_) commands_.emplace(Agent(), status_, settings_, poster_);
    return *commands_;
  }
  // The log from the first entry that is s on.
  Log From(const std::string& s) const {
    auto it = std::find(log_.begin(), log_.end(), s);
    return Log(it, log_.end());
  }

  std::string folder_;
  Log log_;
  FakeBridge bridge_;
  StatusLog status_;
  FakeWait wait_;
  Poster poster_;
  AppSettings settings_;
  std::optional<CAgentSetup> setup_;
  std::optional<CDeviceCommands> commands_;
};

TEST_F(AgentSetupTest, StartWithTheAgentPresentOnlyLaunchesIt) {
  bridge_.files.insert(agent_paths::kAgent);
  EXPECT_EQ(Agent().StartRemote(u"-connect", false), 0);
  EXPECT_EQ(log_, (Log{"connect", kAgentExists, "failed?", "launch \\windows\\tarvo.exe '-connect'", "failed?",
                       "disconnect"}));
}

TEST_F(AgentSetupTest, StartWithTheAgentAbsentInstallsThenLaunches) {
  EXPECT_EQ(Agent().StartRemote(u"", false), 0);
  EXPECT_EQ(log_, (Log{"connect", kAgentExists, "failed?", kInstalling, kPutNewer, kShortcut,
                       "launch \\windows\\tarvo.exe ''", "failed?", "disconnect"}));
}

TEST_F(AgentSetupTest, StartWithThePackageMissingShowsItsPathAndLaunchesNothing) {
  Package("ag2005.ex_", false);
  EXPECT_EQ(Agent().StartRemote(u"-connect", false), 1);
  const std::string path = plat::ToUtf8(plat::JoinPath(plat::FromUtf8(folder_), u"ag2005.ex_"));
  EXPECT_EQ(log_, (Log{"connect", kAgentExists, "failed?", kInstalling,
                       "Unable to find the remote file. Please reinstall 'Kestrin' \n(" + path + ") @2000",
                       "disconnect"}));
}

TEST_F(AgentSetupTest, StartWithReinstallReplacesTheAgentAndLaunchesEvenAfterAFailedCopy) {
  for (int putResult : {0, 1}) {
    log_.clear();
    bridge_.files = {agent_paths::kAgent};
    bridge_.putResult = putResult;
    EXPECT_EQ(Agent().StartRemote(u"-connect", true), 0) << putResult;
    Log expected{"connect", kAgentExists, "failed?", kStopping, kExit, "failed?", "wait 4000",
                 "wait 1000", "delete \\Windows\\tarvo.exe", kInstalling, kPutNewer};
    if (putResult == 0) expected.push_back(kShortcut);
    else expected.push_back("Unable to install 'Kestrin' @2000");
    expected.insert(expected.end(), {"launch \\windows\\tarvo.exe '-connect'", "failed?", "disconnect"});
    EXPECT_EQ(log_, expected) << putResult;
  }
}

TEST_F(AgentSetupTest, StartFailsWithoutASessionAndReportsALinkError) {
  bridge_.connects = false;
  EXPECT_EQ(Agent().StartRemote(u"-connect", true), 1);
  EXPECT_EQ(log_, Log{"connect"});
  log_.clear();
  bridge_.connects = true;
  bridge_.failed = true;
  EXPECT_EQ(Agent().StartRemote(u"-connect", true), 13);
  EXPECT_EQ(log_, (Log{"connect", kAgentExists, "failed?", "disconnect"}));
}

TEST_F(AgentSetupTest, PackageFollowsMobileClientAndTheHandsetVersion) {
  struct Row {
    int mobileClient;
    std::uint32_t major;
    const char* package;
  } rows[] = {
      {0, 5, "ag2005.ex_"}, {0, 6, "ag2005.ex_"}, {0, 4, "ag2003.ex_"},
      {0, 0, "ag2003.ex_"},  // version not readable
      {2, 4, "ag2005.ex_"}, {2, 0, "ag2005.ex_"}, {1, 5, "ag2003.ex_"}, {3, 6, "ag2003.ex_"},
      {-1, 5, "ag2003.ex_"},
  };
  for (const Row& r : rows) {
    log_.clear();
    settings_.MobileClient = r.mobileClient;
    bridge_.major = r.major;
    bridge_.files.clear();
    EXPECT_EQ(Agent().InstallRemote(), 0);
    EXPECT_EQ(log_.at(1), std::string("put ") + r.package + " \\Windows\\tarvo.exe")
        << r.mobileClient << " " << r.major;
  }
}

TEST_F(AgentSetupTest, ShortcutGoesToProgramsThenStartMenuAndIsOptional) {
  struct Row {
    const char16_t* programs;
    const char16_t* startMenu;
    const char* shortcut;  // null: none
  } rows[] = {
      {u"\\Windows\\Start Menu\\Programs", u"\\Windows\\Start Menu", kShortcut.c_str()},
      {u"", u"\\Windows\\Start Menu", "shortcut \\Windows\\Start Menu\\Kestrin.lnk -> \\Windows\\tarvo.exe"},
      {u"", u"", nullptr},
  };
  for (const Row& r : rows) {
    log_.clear();
    bridge_.programs = r.programs;
    bridge_.startMenu = r.startMenu;
    EXPECT_EQ(Agent().InstallRemote(), 0);
    Log expected{kInstalling, kPutNewer};
    if (r.shortcut) expected.push_back(r.shortcut);
    EXPECT_EQ(log_, expected);
  }
}

TEST_F(AgentSetupTest, MissingPackageTextIsCutTo1024Characters) {
  std::u16string longPath(2000, u'x');
  std::u16string text = PackageMissingText(longPath);
  EXPECT_EQ(text.size(), 1024u);
  EXPECT_EQ(text.substr(0, 62), u"Unable to find the remote file. Please reinstall 'Kestrin' \n(x");
  EXPECT_EQ(PackageMissingText(u"C:\\K\\ag2003.ex_"),
            u"Unable to find the remote file. Please reinstall 'Kestrin' \n(C:\\K\\ag2003.ex_)");
}

TEST_F(AgentSetupTest, DeleteTriesFiveTimesWithAPauseBeforeEach) {
  bridge_.files.insert(agent_paths::kAgent);
  bridge_.deletableAfter = 2;
  EXPECT_TRUE(Agent().DeleteAgentFile());
  Log three;
  for (int i = 0; i < 3; ++i) three.insert(three.end(), {"wait 1000", "delete \\Windows\\tarvo.exe"});
  EXPECT_EQ(log_, three);
  log_.clear();
  bridge_.files.insert(agent_paths::kAgent);
  bridge_.deletableAfter = 5;
  EXPECT_FALSE(Agent().DeleteAgentFile());
  EXPECT_EQ(log_.size(), 10u);
}

TEST_F(AgentSetupTest, UninstallRemovesTheAgentAndBothShortcutNames) {
  bridge_.files = {agent_paths::kAgent};
  Commands().OnUninstall();
  EXPECT_EQ(log_, (Log{"Please wait... Uninstalling Kestrin on your mobile. @2000", "connect", kAgentExists,
                       kStopping, kExit, "failed?", "wait 4000",
                       "delete \\Windows\\Start Menu\\Programs\\Kestrin.lnk",
                       "delete \\Windows\\Start Menu\\Kestrin.lnk",
                       "delete \\Windows\\Start Menu\\Programs\\Quenda Remote.lnk", "wait 1000",
                       "delete \\Windows\\tarvo.exe", kAgentExists, "disconnect",
                       "Successfully uninstalled. @2000"}));
}

TEST_F(AgentSetupTest, UninstallOutcomes) {
  struct Row {
    const char* name;
    bool connects;
    bool present;
    int undeletable;
    const char* status;
  } rows[] = {
      {"no agent: nothing stopped or deleted", true, false, 0, "Successfully uninstalled. @2000"},
      {"agent not deletable", true, true, 5, "Unabled to install. Please reset your mobile and try again. @2000"},
      {"no handset", false, true, 0, "Unabled to install. Please reset your mobile and try again. @2000"},
  };
  for (const Row& r : rows) {
    log_.clear();
    bridge_.connects = r.connects;
    bridge_.files.clear();
    if (r.present) bridge_.files.insert(agent_paths::kAgent);
    bridge_.deletableAfter = r.undeletable;
    Commands().OnUninstall();
    EXPECT_EQ(log_.back(), r.status) << r.name;
    if (!r.present) {
      EXPECT_EQ(log_, (Log{"Please wait... Uninstalling Kestrin on your mobile. @2000", "connect", kAgentExists,
                           kAgentExists, "disconnect", r.status}))
          << r.name;
    }
  }
}

TEST_F(AgentSetupTest, InstallStopsAndCopiesButNeverLaunchesTheAgent) {
  settings_.AutoConnect = false;
  bridge_.files = {agent_paths::kAgent};
  Commands().OnInstall();
  EXPECT_EQ(log_, (Log{"Please wait... Reinstalling Kestrin on your mobile. @2000", "connect", kStopping, kExit,
                       "failed?", "wait 4000", kInstalling, kPutNewer, kShortcut, "disconnect",
                       "Successfully installed. @2000"}));
}

TEST_F(AgentSetupTest, InstallOutcomes) {
  struct Row {
    const char* name;
    bool autoConnect;
    bool connects;
    int putResult;
    Log tail;
  } rows[] = {
      {"success with AutoConnect", true, true, 0, {"disconnect", "Successfully installed. @2000", "post 32770"}},
      {"success without AutoConnect", false, true, 0, {"disconnect", "Successfully installed. @2000"}},
      {"failed copy", true, true, 1,
       {"Unable to install 'Kestrin' @2000", "disconnect",
        "Unabled to install. Please reset your mobile and try again. @2000"}},
      {"no handset", true, false, 0,
       {"connect", "Unabled to install. Please reset your mobile and try again. @2000"}},
  };
  for (const Row& r : rows) {
    log_.clear();
    settings_.AutoConnect = r.autoConnect;
    bridge_.connects = r.connects;
    bridge_.putResult = r.putResult;
    Commands().OnInstall();
    ASSERT_GE(log_.size(), r.tail.size()) << r.name;
    EXPECT_EQ(Log(log_.end() - r.tail.size(), log_.end()), r.tail) << r.name;
  }
}

TEST_F(AgentSetupTest, QuitMobileStopsTheAgentOnlyWithASession) {
  Commands().OnQuitMobile();
  EXPECT_EQ(log_, (Log{"connect", kStopping, kExit, "failed?", "wait 4000", "disconnect"}));
  log_.clear();
  bridge_.connects = false;
  Commands().OnQuitMobile();
  EXPECT_EQ(log_, Log{"connect"});
}

TEST_F(AgentSetupTest, ResetPasswordGoesThroughTheBridge) {
  EXPECT_TRUE(Agent().RemoveAgentPassword());
  bridge_.resetResult = 0;
  EXPECT_FALSE(Agent().RemoveAgentPassword());
  EXPECT_EQ(log_, (Log{"reset", "reset"}));
}

// A command that arrives while another one waits runs after it, once.
TEST_F(AgentSetupTest, CommandsArrivingDuringAWaitRunAfterIt) {
  settings_.AutoConnect = false;
  bool connectionBusy = false;
  commands_.emplace(Agent(), status_, settings_, poster_, [&] { return connectionBusy; });
  wait_.next = [&] {
    EXPECT_TRUE(commands_->Busy());
    commands_->OnUninstall();
    commands_->OnUninstall();
    commands_->OnQuitMobile();
    commands_->RunGuarded(ID_RESET_PASSWORD, [&] { log_.push_back("reset ran inside"); });
    EXPECT_TRUE(commands_->DeferWhileBusy(ID_CONNECT));
  };
  commands_->OnInstall();
  EXPECT_FALSE(commands_->Busy());
  EXPECT_EQ(From("Successfully installed. @2000"),
            (Log{"Successfully installed. @2000", "post 32796", "post 32797", "post 32852", "post 32770"}));
  EXPECT_FALSE(commands_->DeferWhileBusy(ID_CONNECT));

  // While a connection command runs, a device command waits for it.
  log_.clear();
  connectionBusy = true;
  commands_->OnQuitMobile();
  EXPECT_TRUE(log_.empty());
  commands_->PostDeferred();
  EXPECT_TRUE(log_.empty());
  connectionBusy = false;
  commands_->PostDeferred();
  EXPECT_EQ(log_, Log{"post 32797"});
}

TEST(AutoStart, ValueDataQuotesTheProgramPath) {
  EXPECT_EQ(AutoStartValueData(u"C:\\Program Files\\Kestrin\\kestrin.exe"),
            u"\"C:\\Program Files\\Kestrin\\kestrin.exe\" -activesync");
}

// A registry that refuses as Windows does a user without administrator rights, at each step.
struct RefusingRegistry : AutoStartRegistry {
  static constexpr long kAccessDenied = 5;
  long create = 0, set = 0, remove = 0;
  std::vector<std::string> calls;
  long CreateKey(std::u16string_view key) override {
    calls.push_back("create " + Narrow(key));
    return create;
  }
  long SetString(std::u16string_view name, std::u16string_view data) override {
    calls.push_back("set " + Narrow(name) + " " + Narrow(data));
    return set;
  }
  long DeleteValue(std::u16string_view name) override {
    calls.push_back("delete " + Narrow(name));
    return remove;
  }
  void CloseKey() override { calls.push_back("close"); }
  std::u16string ErrorText(long code) override { return code == kAccessDenied ? u"Access is denied." : u"other"; }
};

TEST(AutoStart, ARefusedKeyOrValueIsAFailureWithTheSystemsReason) {
  const long kDenied = RefusingRegistry::kAccessDenied, kMissing = AutoStartRegistry::kValueNotFound;
  const std::string key = "create Software\\Microsoft\\Windows CE Services\\AutoStartOnConnect";
  const std::string set = "set Kestrin \"C:\\K\\kestrin.exe\" -activesync";
  const std::u16string place = u"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows CE Services\\AutoStartOnConnect";
  struct Row {
    const char* name;
    bool on;
    long create, set, remove;
    bool written;
    std::vector<std::string> calls;
    std::u16string why;
  } rows[] = {
      {"on", true, 0, 0, 0, true, {key, set, "close"}, u""},
      {"off", false, 0, 0, 0, true, {key, "delete Kestrin", "close"}, u""},
      {"off without the value", false, 0, 0, kMissing, true, {key, "delete Kestrin", "close"}, u""},
      {"key refused", true, kDenied, 0, 0, false, {key},
       u"The system refused to open " + place + u": Access is denied."},
      {"value refused", true, 0, kDenied, 0, false, {key, set, "close"},
       u"The system refused to write the value \"Kestrin\" under " + place + u": Access is denied."},
      {"removal refused", false, 0, 0, kDenied, false, {key, "delete Kestrin", "close"},
       u"The system refused to remove the value \"Kestrin\" under " + place + u": Access is denied."},
  };
  for (const Row& r : rows) {
    RefusingRegistry registry;
    registry.create = r.create;
    registry.set = r.set;
    registry.remove = r.remove;
    CAutoStartEntry entry(registry, u"C:\\K\\kestrin.exe");
    std::u16string why;
    EXPECT_EQ(r.written, entry.Write(r.on, &why)) << r.name;
    EXPECT_EQ(r.calls, registry.calls) << r.name;
    EXPECT_EQ(Narrow(r.why), Narrow(why)) << r.name;
  }
  // Through the settings: a refused entry leaves AutoConnect clear.
  RefusingRegistry registry;
  registry.set = kDenied;
  CAutoStartEntry entry(registry, u"C:\\K\\kestrin.exe");
  AppSettings bound(u"", &entry);
  ASSERT_EQ(1, bound.SetAutoConnect(false));
  std::u16string why;
  EXPECT_EQ(0, bound.SetAutoConnect(true, &why));
  EXPECT_FALSE(bound.AutoConnect);
  EXPECT_NE(std::u16string::npos, why.find(u"Access is denied."));
}

}  // namespace
}  // namespace kestrin
