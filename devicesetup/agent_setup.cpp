#include "devicesetup/agent_setup.h"

#include "config/settings.h"
#include "session/status_sink.h"
#include "transfer/rapi_bridge.h"
#include "platform/files.h"
#include "session/session_events.h"

namespace kestrin {

std::u16string PackageMissingText(std::u16string_view packagePath) {
  std::u16string text = agent_text::kPackageMissing;
  text.replace(text.find(u"%s"), 2, packagePath);
  if (text.size() > agent_text::kStatusTextMax) text.resize(agent_text::kStatusTextMax);
  return text;
}

CAgentSetup::CAgentSetup(RapiBridge& bridge, StatusSink& status, WaitPump& wait, const AppSettings& settings,
                         std::u16string programFolder)
    : bridge_(bridge), status_(status), wait_(wait), settings_(settings), programFolder_(std::move(programFolder)) {}

int CAgentSetup::StartRemote(std::u16string_view argument, bool reinstall) {
  if (!bridge_.RapiConnect()) return kFailed;
  const bool present = bridge_.RemoteFileExists(agent_paths::kAgent);
  int result = kStarted;
  if (bridge_.RapiFailed()) {
    result = kActiveSyncError;
  } else if (!present) {
    result = InstallRemote();
  } else if (reinstall) {
    StopRemote();
    DeleteAgentFile();
    InstallRemote();  // the old agent is gone either way; its result is not used
  }
  if (result == kStarted) result = LaunchAgent(argument);
  bridge_.RapiDisconnect();
  return result;
}

std::u16string CAgentSetup::PackagePath(std::uint32_t majorVersion) const {
  bool newer;
  switch (settings_.MobileClient) {
    case 0: newer = majorVersion >= kNewerPlatformMajor; break;
    case 2: newer = true; break;
    default: newer = false; break;
  }
  return plat::JoinPath(programFolder_, newer ? agent_paths::kNewerPackage : agent_paths::kOlderPackage);
}

int CAgentSetup::InstallRemote() {
  status_.ShowStatus(agent_text::kInstalling);
  const std::u16string package = PackagePath(bridge_.GetRemoteMajorVersion());
  if (!plat::FileExists(package) && !plat::DirectoryExists(package)) {
    status_.ShowStatus(PackageMissingText(package));
    return 1;
  }
  RapiBridge::PutFileFault fault = RapiBridge::PutFileFault::None;
  if (bridge_.PutFile(package, agent_paths::kAgent, &fault) != RapiBridge::kPutFileDone) {
    status_.ShowStatus(agent_text::kInstallFailed);
    return 1;
  }
  std::u16string folder = bridge_.GetRemoteSpecialFolder(kHandsetProgramsFolder);
  if (folder.empty()) folder = bridge_.GetRemoteSpecialFolder(kHandsetStartMenuFolder);
  if (!folder.empty()) bridge_.CreateRemoteShortcut(folder + agent_paths::kShortcut, agent_paths::kAgent);
  return 0;
}

int CAgentSetup::StopRemote() {
  status_.ShowStatus(agent_text::kStopping);
  LaunchAgent(agent_paths::kExitArgument);
  wait_.Wait(kStopPauseMs);
  return 0;
}

int CAgentSetup::LaunchAgent(std::u16string_view argument) {
  bridge_.CreateRemoteProcess(agent_paths::kAgentStarted, argument);
  bridge_.RapiFailed();  // asked, as the launch's own answer is: the session that follows tells
  return 0;
}

bool CAgentSetup::DeleteAgentFile() {
  for (int attempt = 0; attempt < kDeleteTries; ++attempt) {
    wait_.Wait(kDeletePauseMs);
    if (bridge_.DeleteRemoteFile(agent_paths::kAgent)) return true;
  }
  return false;
}

int CAgentSetup::ReinstallRemote() {
  if (!bridge_.RapiConnect()) return 1;
  StopRemote();
  int result = InstallRemote();
  bridge_.RapiDisconnect();
  return result;
}

int CAgentSetup::UninstallRemote() {
  if (!bridge_.RapiConnect()) return 1;
  if (bridge_.RemoteFileExists(agent_paths::kAgent)) {
    StopRemote();
    std::u16string programs = bridge_.GetRemoteSpecialFolder(kHandsetProgramsFolder);
    if (!programs.empty()) bridge_.DeleteRemoteFile(programs + agent_paths::kShortcut);
    std::u16string startMenu = bridge_.GetRemoteSpecialFolder(kHandsetStartMenuFolder);
    if (!startMenu.empty()) bridge_.DeleteRemoteFile(startMenu + agent_paths::kShortcut);
    programs = bridge_.GetRemoteSpecialFolder(kHandsetProgramsFolder);
    if (!programs.empty()) bridge_.DeleteRemoteFile(programs + agent_paths::kOldShortcut);
    DeleteAgentFile();
  }
  int result = bridge_.RemoteFileExists(agent_paths::kAgent) ? 1 : 0;
  bridge_.RapiDisconnect();
  return result;
}

int CAgentSetup::QuitRemote() {
  if (bridge_.RapiConnect()) {
    StopRemote();
    bridge_.RapiDisconnect();
  }
  return 0;
}

bool CAgentSetup::RemoveAgentPassword() { return bridge_.ResetRemotePassword() == 1; }

}  // namespace kestrin
