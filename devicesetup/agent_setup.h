// CAgentSetup: puts the handset agent on the handset and takes it off again, starts and stops it,
// all through the remote-API bridge. Each public operation makes its own bridge session and ends
// it before returning; InstallRemote, StopRemote, LaunchAgent and DeleteAgentFile run inside the
// session of their caller.
//
// Runs on the UI thread. Its pauses (4000 ms after asking a running agent to end, 1000 ms before
// each try to delete it) go through the UI wait, so the window repaints and the tray answers
// meanwhile; the bridge's own 4000 ms wait for the handset does the same.
//
// The agent packages ag2003.ex_ (older handset platform) and ag2005.ex_ (newer, major version 5
// and above) are the agent executable under another name, beside the desktop program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "session/conn_manager.h"
#include "session/connection_dialogs.h"

namespace kestrin {

class AppSettings;
class WaitPump;
class RapiBridge;
class StatusSink;

namespace agent_text {
inline constexpr char16_t kInstalling[] = u"Please wait... Installing Kestrin on your mobile now.";
inline constexpr char16_t kPackageMissing[] = u"Unable to find the remote file. Please reinstall 'Kestrin' \n(%s)";
inline constexpr char16_t kInstallFailed[] = u"Unable to install 'Kestrin'";
inline constexpr char16_t kStopping[] =
    u"Please wait... Checking your mobile to see if Kestrin is running and exit now.";
inline constexpr std::size_t kStatusTextMax = 1024;  // a formatted text is cut to this length
}  // namespace agent_text

namespace agent_paths {
inline constexpr char16_t kAgent[] = u"\\Windows\\tarvo.exe";         // tests, copy, shortcut, delete
inline constexpr char16_t kAgentStarted[] = u"\\windows\\tarvo.exe";  // as the launcher starts it
inline constexpr char16_t kOlderPackage[] = u"ag2003.ex_";
inline constexpr char16_t kNewerPackage[] = u"ag2005.ex_";
inline constexpr char16_t kShortcut[] = u"\\Kestrin.lnk";
inline constexpr char16_t kOldShortcut[] = u"\\Quenda Remote.lnk";
inline constexpr char16_t kExitArgument[] = u"-exit";
}  // namespace agent_paths

// "Unable to find the remote file. Please reinstall 'Kestrin' \n(<path>)", cut to 1024 units.
std::u16string PackageMissingText(std::u16string_view packagePath);

class CAgentSetup final : public AgentLauncher, public AgentPasswordReset {
 public:
  static constexpr std::uint32_t kStopPauseMs = 4000;
  static constexpr std::uint32_t kDeletePauseMs = 1000;
  static constexpr int kDeleteTries = 5;
  static constexpr int kNewerPlatformMajor = 5;

  // programFolder: the folder of the desktop executable, where the packages are.
  CAgentSetup(RapiBridge& bridge, StatusSink& status, WaitPump& wait, const AppSettings& settings,
              std::u16string programFolder);

  // The agent launcher: installs the agent when it is absent (replaces it first when reinstall
  // is set and it is present), then starts it with argument. 0, 1 or 13.
  int StartRemote(std::u16string_view argument, bool reinstall) override;
  // Stops a running agent and copies the package over it; it is not started. 0 or 1.
  int ReinstallRemote();
  // Stops the agent and removes it with its shortcuts. 0 when it is gone, 1 otherwise.
  int UninstallRemote();
  // Asks a running agent to end. Always 0.
  int QuitRemote();

  // Inside a session.
  int InstallRemote();
  int StopRemote();
  int LaunchAgent(std::u16string_view argument);
  bool DeleteAgentFile();

  // Reset Password's handset side: the agent's stored password is removed.
  bool RemoveAgentPassword() override;

  // The package InstallRemote would copy, for MobileClient and the handset's major version.
  std::u16string PackagePath(std::uint32_t majorVersion) const;

 private:
  RapiBridge& bridge_;
  StatusSink& status_;
  WaitPump& wait_;
  const AppSettings& settings_;
  std::u16string programFolder_;
};

}  // namespace kestrin
