// What the frame does for each command id: one row per command it handles, naming its handler
// and the value the handler takes. Every menu item, accelerator, toolbar button, tray item, skin
// command and button of the frame arrives as a command id and runs the row of that id; an id
// without a row does nothing. The Win32 frame runs the handlers (app/frame_commands_win.cpp);
// the rows are window-free so that a test holds them against every id the program offers.
#pragma once

#include <cstdint>
#include <span>

namespace kestrin {

// The frame's command handlers. The frame's switch over them has no default, so a handler added
// here without code there fails the build (-Wswitch).
enum class FrameHandler : std::uint8_t {
  Connection,      // the connection manager's commands, by id
  AutoConnect,
  AlwaysOnTop,
  Zoom,            // by id: presets, in, out, fit
  KeySound,        // value: the KeySound it sets
  KeyInput,        // value: the KeyInput it sets
  DeviceSetup,     // the agent's install, uninstall and quit, by id
  Open,
  CursorSide,      // value: the Side it sets
  ShowSkin,
  ShowMenu,
  Rotate,
  Refresh,
  Statistics,
  KeepWindow,
  CancelReconnect,
  Brelt,
  OpenSettings,
  ChangePassword,
  ResetPassword,
  Clipboard,       // copy, cut and paste on the handset, by id
  About,
  Exit,
  ShowToolbar,
  Capture,         // screen to clipboard, to file, video, by id
  HardwareKey,     // the handset key of the id's command row
  Swallow,         // an accelerator that only keeps its key from the view
};

struct FrameCommand {
  unsigned id;
  FrameHandler handler;
  int value = 0;
};

// Every command the frame handles, one row per id.
std::span<const FrameCommand> FrameCommands();
// The row of id, or null when the frame does nothing for it.
const FrameCommand* FindFrameCommand(unsigned id);

}  // namespace kestrin
