#include "devicesetup/device_commands.h"

#include <algorithm>

#include "app/command_ids.h"
#include "app/settings.h"
#include "app/status_sink.h"
#include "devicesetup/agent_setup.h"
#include "session/conn_manager.h"

namespace kestrin {

CDeviceCommands::CDeviceCommands(CAgentSetup& setup, StatusSink& status, const AppSettings& settings,
                                 IFrameCommandPoster& frame, std::function<bool()> otherBusy)
    : setup_(setup), status_(status), settings_(settings), frame_(frame), otherBusy_(std::move(otherBusy)) {}

bool CDeviceCommands::DeferWhileBusy(int commandId) {
  if (!running_) return false;
  if (std::find(deferred_.begin(), deferred_.end(), commandId) == deferred_.end()) deferred_.push_back(commandId);
  return true;
}

void CDeviceCommands::PostDeferred() {
  if (running_ || (otherBusy_ && otherBusy_())) return;
  std::vector<int> ids;
  ids.swap(deferred_);
  for (int id : ids) frame_.PostCommand(id);
}

template <typename Body>
void CDeviceCommands::Guarded(int commandId, Body body) {
  if (running_ || (otherBusy_ && otherBusy_())) {
    // Kept until the running command is over (PostDeferred).
    if (std::find(deferred_.begin(), deferred_.end(), commandId) == deferred_.end()) deferred_.push_back(commandId);
    return;
  }
  running_ = true;
  body();
  running_ = false;
  PostDeferred();
}

void CDeviceCommands::OnInstall() {
  Guarded(ID_MOBILE_INSTALL, [this] {
    status_.ShowStatus(device_text::kReinstalling);
    if (setup_.ReinstallRemote() == 0) {
      status_.ShowStatus(device_text::kInstalled);
      if (settings_.AutoConnect) frame_.PostCommand(ID_CONNECT);
    } else {
      status_.ShowStatus(device_text::kInstallFailed);
    }
  });
}

void CDeviceCommands::OnUninstall() {
  Guarded(ID_MOBILE_UNINSTALL, [this] {
    status_.ShowStatus(device_text::kUninstalling);
    status_.ShowStatus(setup_.UninstallRemote() == 0 ? device_text::kUninstalled : device_text::kInstallFailed);
  });
}

void CDeviceCommands::OnQuitMobile() {
  Guarded(ID_MOBILE_QUIT, [this] { setup_.QuitRemote(); });
}

}  // namespace kestrin
