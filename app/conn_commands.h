// The frame's command ids of the connection manager's commands, both ways.
#pragma once

#include <optional>

#include "commands/command_ids.h"
#include "session/conn_manager.h"

namespace kestrin {

struct ConnCommandId {
  ConnCommand command;
  unsigned id;
};

inline constexpr ConnCommandId kConnCommandIds[] = {
    {ConnCommand::Connect, ID_CONNECT},         {ConnCommand::ConnectIP, ID_CONNECT_IP},
    {ConnCommand::Reconnect, ID_RECONNECT},     {ConnCommand::ConnectAuto, ID_CONNECT_AUTO},
    {ConnCommand::Disconnect, ID_DISCONNECT},   {ConnCommand::AutoConnect, ID_AUTO_CONNECT},
};

constexpr unsigned CommandIdOf(ConnCommand command) {
  for (const ConnCommandId& row : kConnCommandIds)
    if (row.command == command) return row.id;
  return 0;
}

constexpr std::optional<ConnCommand> ConnCommandOf(unsigned id) {
  for (const ConnCommandId& row : kConnCommandIds)
    if (row.id == id) return row.command;
  return std::nullopt;
}

}  // namespace kestrin
