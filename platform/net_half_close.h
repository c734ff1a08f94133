// Half-closing a TCP connection: the send side only, so the peer reads the end of the stream
// while this side can still read what the peer sends before it closes too. Closing a socket that
// still has unread input resets the connection, which can discard data the peer has not read yet.
#pragma once

#include "platform/net.h"

namespace kestrin::net {

// Ends the sending direction (shutdown SHUT_WR / SD_SEND). False on error.
bool ShutdownSend(SocketHandle s);

}  // namespace kestrin::net
