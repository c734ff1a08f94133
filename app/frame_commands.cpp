#include "app/frame_commands.h"

#include "commands/command_ids.h"

namespace kestrin {
namespace {

using H = FrameHandler;

constexpr FrameCommand kRows[] = {
    {ID_CONNECT, H::Connection},
    {ID_CONNECT_IP, H::Connection},
    {ID_RECONNECT, H::Connection},
    {ID_CONNECT_AUTO, H::Connection},
    {ID_DISCONNECT, H::Connection},
    {ID_AUTO_CONNECT, H::AutoConnect},
    {ID_ALWAYS_ON_TOP, H::AlwaysOnTop},
    {ID_ZOOM_50, H::Zoom},
    {ID_ZOOM_100, H::Zoom},
    {ID_ZOOM_200, H::Zoom},
    {ID_ZOOM_300, H::Zoom},
    {ID_ZOOM_IN, H::Zoom},
    {ID_ZOOM_OUT, H::Zoom},
    {ID_ZOOM_FIT, H::Zoom},
    {ID_KEYSOUND_MUTE, H::KeySound, 0},
    {ID_KEYSOUND_SOFT, H::KeySound, 1},
    {ID_KEYSOUND_LOUD, H::KeySound, 2},
    {ID_KEYINPUT_DEFAULT, H::KeyInput, 0},
    {ID_KEYINPUT_CHARACTER, H::KeyInput, 1},
    {ID_MOBILE_INSTALL, H::DeviceSetup},
    {ID_MOBILE_UNINSTALL, H::DeviceSetup},
    {ID_MOBILE_QUIT, H::DeviceSetup},
    {ID_OPEN, H::Open},
    {ID_CURSOR_DISABLE, H::CursorSide, 0},
    {ID_CURSOR_RIGHT, H::CursorSide, 2},
    {ID_CURSOR_LEFT, H::CursorSide, 1},
    {ID_SHOW_SKIN, H::ShowSkin},
    {ID_SHOW_MENU, H::ShowMenu},
    {ID_ROTATE, H::Rotate},
    {ID_REFRESH, H::Refresh},
    {ID_STATISTICS, H::Statistics},
    {ID_KEEP_WINDOW, H::KeepWindow},
    {ID_RECONNECT_CANCEL, H::CancelReconnect},
    {ID_BRELT, H::Brelt},
    {ID_OPEN_SETTINGS, H::OpenSettings},
    {ID_CHANGE_PASSWORD, H::ChangePassword},
    {ID_RESET_PASSWORD, H::ResetPassword},
    {ID_EDIT_COPY, H::Clipboard},
    {ID_EDIT_CUT, H::Clipboard},
    {ID_EDIT_PASTE, H::Clipboard},
    {ID_APP_ABOUT, H::About},
    {ID_APP_EXIT, H::Exit},
    {ID_VIEW_TOOLBAR, H::ShowToolbar},
    {ID_SAVE_SCREEN_CLIPBOARD, H::Capture},
    {ID_SAVE_SCREEN_FILE, H::Capture},
    {ID_VIDEO_RECORD, H::Capture},
    // Accelerators that swallow their keys.
    {ID_FILE_NEW, H::Swallow},
    {ID_FILE_OPEN, H::Swallow},
    {ID_KEY_CTRL_TOGGLE, H::Swallow},
    // The handset's hardware keys.
    {ID_KEY_SOFT1, H::HardwareKey},
    {ID_KEY_SOFT2, H::HardwareKey},
    {ID_KEY_TALK, H::HardwareKey},
    {ID_KEY_END, H::HardwareKey},
    {ID_KEY_VOLUME_UP, H::HardwareKey},
    {ID_KEY_VOLUME_DOWN, H::HardwareKey},
    {ID_KEY_STAR, H::HardwareKey},
    {ID_KEY_POUND, H::HardwareKey},
    {ID_KEY_HOME, H::HardwareKey},
    {ID_KEY_SCREEN_OFF, H::HardwareKey},
};

}  // namespace

std::span<const FrameCommand> FrameCommands() { return kRows; }

const FrameCommand* FindFrameCommand(unsigned id) {
  for (const FrameCommand& row : kRows)
    if (row.id == id) return &row;
  return nullptr;
}

}  // namespace kestrin
