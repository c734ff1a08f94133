// The frame's device setup: the agent's installer and launcher over the remote-API bridge, and
// the Configure Mobile commands. The bridge comes from the composition root (over rapi.dll,
// loaded by name, or the null bridge of a desktop without ActiveSync, with which every command
// reports its failure and nothing else changes).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>


namespace kestrin {

class AppSettings;
class CAgentSetup;
class CDeviceCommands;
class AgentLauncher;
class AgentPasswordReset;
class RapiBridge;
class StatusSink;
class UiWaitPump;

class FrameDeviceSetup {
 public:
  // frame: the window that takes the posted commands (read when a command is posted). connectionBusy:
  // true while a connection command runs. All must outlive this object.
  FrameDeviceSetup(const HWND& frame, RapiBridge& bridge, StatusSink& status, UiWaitPump& wait,
                   const AppSettings& settings, std::function<bool()> connectionBusy);
  ~FrameDeviceSetup();
  FrameDeviceSetup(const FrameDeviceSetup&) = delete;
  FrameDeviceSetup& operator=(const FrameDeviceSetup&) = delete;

  // The connection manager's agent launcher and Reset Password's handset side.
  AgentLauncher& Launcher();
  AgentPasswordReset& PasswordReset();

  // Install, Uninstall, Quit Mobile; false for any other id.
  bool OnCommand(unsigned id);
  // Another command that uses the bridge (Reset Password), under the same guard.
  void RunGuarded(unsigned id, const std::function<void()>& body);
  // True while one of them runs (inside its waits).
  bool Busy() const;
  // For a connection command: kept (true) while a device command runs, posted again after it.
  bool DeferWhileBusy(unsigned id);
  // After a connection command: device commands kept meanwhile are posted again.
  void PostDeferred();

 private:
  class Poster;
  std::unique_ptr<Poster> poster_;
  std::unique_ptr<CAgentSetup> setup_;
  std::unique_ptr<CDeviceCommands> commands_;
};

}  // namespace kestrin
