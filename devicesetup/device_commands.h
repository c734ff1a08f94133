// The tray's "Configure Mobile" commands: Install (32795), Uninstall (32796), Quit Mobile (32797).
//
// They run on the UI thread and wait inside (the bridge's session start, the agent's stop, the
// deletion tries), handling messages meanwhile. A device command that arrives during such a wait,
// or while a connection command is waiting, is not run inside it: it is kept, once per command,
// and posted to the frame again when nothing waits any more. Likewise the frame keeps connection
// commands that arrive while a device command waits (DeferWhileBusy).
#pragma once

#include <functional>
#include <vector>

namespace kestrin {

class AppSettings;
class CAgentSetup;
class StatusSink;

// Posts a command (its id, as the menus give it) to the frame's queue; it runs after the current
// handler has returned.
class CommandIdPoster {
 public:
  virtual ~CommandIdPoster() = default;
  virtual void PostCommandId(unsigned id) = 0;
};

namespace device_text {
inline constexpr char16_t kReinstalling[] = u"Please wait... Reinstalling Kestrin on your mobile.";
inline constexpr char16_t kInstalled[] = u"Successfully installed.";
inline constexpr char16_t kInstallFailed[] = u"Unabled to install. Please reset your mobile and try again.";
inline constexpr char16_t kUninstalling[] = u"Please wait... Uninstalling Kestrin on your mobile.";
inline constexpr char16_t kUninstalled[] = u"Successfully uninstalled.";
}  // namespace device_text

class CDeviceCommands {
 public:
  // otherBusy: true while a connection command is running (it may be waiting).
  CDeviceCommands(CAgentSetup& setup, StatusSink& status, const AppSettings& settings,
                  CommandIdPoster& frame, std::function<bool()> otherBusy = {});

  void OnInstall();
  void OnUninstall();
  void OnQuitMobile();

  // Runs another command that talks to the handset (Reset Password) under the same rule: kept
  // and posted again when a device or connection command is running.
  void RunGuarded(unsigned commandId, const std::function<void()>& body);

  // True while a device command runs.
  bool Busy() const { return running_; }
  // For the frame: when a device command runs, keeps commandId (once) to be posted again when it
  // has finished, and returns true; otherwise false and the frame runs the command now.
  bool DeferWhileBusy(unsigned commandId);
  // Posts the kept commands again once nothing is running; the frame calls it after each
  // connection command.
  void PostDeferred();

 private:
  template <typename Body>
  void Guarded(unsigned commandId, Body body);

  CAgentSetup& setup_;
  StatusSink& status_;
  const AppSettings& settings_;
  CommandIdPoster& frame_;
  std::function<bool()> otherBusy_;
  bool running_ = false;
  std::vector<unsigned> deferred_;
};

}  // namespace kestrin
