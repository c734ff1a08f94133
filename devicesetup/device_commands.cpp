#include "devicesetup/device_commands.h"

#include <algorithm>

#include "commands/command_ids.h"
#include "config/settings.h"
#include "session/status_sink.h"
#include "devicesetup/agent_setup.h"

namespace kestrin {

CDeviceCommands::CDeviceCommands(CAgentSetup& setup, StatusSink& status, const AppSettings& settings,
                                 CommandIdPoster& frame, std::function<bool()> otherBusy)
    : setup_(setup), status_(status), settings_(settings), frame_(frame), otherBusy_(std::move(otherBusy)) {}

bool CDeviceCommands::DeferWhileBusy(unsigned commandId) {
  if (!running_) return false;
  if (std::find(deferred_.begin(), deferred_.end(), commandId) == deferred_.end()) deferred_.push_back(commandId);
  return true;
}

void CDeviceCommands::PostDeferred() {
  if (running_ || (otherBusy_ && otherBusy_())) return;
  std::vector<unsigned> ids;
  ids.swap(deferred_);
  for (unsigned id : ids) frame_.PostCommandId(id);
}

template <typename Body>
void CDeviceCommands::Guarded(unsigned commandId, Body body) {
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
      if (settings_.AutoConnect) frame_.PostCommandId(ID_CONNECT);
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

void CDeviceCommands::RunGuarded(unsigned commandId, const std::function<void()>& body) {
  Guarded(commandId, [&body] { body(); });
}

void CDeviceCommands::OnQuitMobile() {
  Guarded(ID_MOBILE_QUIT, [this] { setup_.QuitRemote(); });
}

}  // namespace kestrin
