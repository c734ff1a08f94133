#include "app/device_commands_win.h"

#include "app/ui_wait_win.h"
#include "commands/command_ids.h"
#include "devicesetup/agent_setup.h"
#include "devicesetup/device_commands.h"
#include "platform/files.h"

namespace kestrin {

class FrameDeviceSetup::Poster final : public CommandIdPoster {
 public:
  explicit Poster(const HWND& frame) : frame_(frame) {}
  void PostCommandId(unsigned id) override { PostMessageW(frame_, WM_COMMAND, WPARAM(id), 0); }

 private:
  const HWND& frame_;
};

FrameDeviceSetup::FrameDeviceSetup(const HWND& frame, RapiBridge& bridge, StatusSink& status, UiWaitPump& wait,
                                   const AppSettings& settings, std::function<bool()> connectionBusy)
    : poster_(std::make_unique<Poster>(frame)),
      setup_(std::make_unique<CAgentSetup>(bridge, status, wait, settings,
                                           plat::ProgramFolder())),
      commands_(std::make_unique<CDeviceCommands>(*setup_, status, settings, *poster_, std::move(connectionBusy))) {}

FrameDeviceSetup::~FrameDeviceSetup() = default;

AgentLauncher& FrameDeviceSetup::Launcher() { return *setup_; }
AgentPasswordReset& FrameDeviceSetup::PasswordReset() { return *setup_; }

bool FrameDeviceSetup::OnCommand(unsigned id) {
  switch (id) {
    case ID_MOBILE_INSTALL: commands_->OnInstall(); return true;
    case ID_MOBILE_UNINSTALL: commands_->OnUninstall(); return true;
    case ID_MOBILE_QUIT: commands_->OnQuitMobile(); return true;
    default: return false;
  }
}

void FrameDeviceSetup::RunGuarded(unsigned id, const std::function<void()>& body) { commands_->RunGuarded(id, body); }
bool FrameDeviceSetup::Busy() const { return commands_->Busy(); }
bool FrameDeviceSetup::DeferWhileBusy(unsigned id) { return commands_->DeferWhileBusy(id); }
void FrameDeviceSetup::PostDeferred() { commands_->PostDeferred(); }

}  // namespace kestrin
