#include <sys/socket.h>

#include "platform/net_half_close.h"

namespace kestrin::net {

bool ShutdownSend(SocketHandle s) { return s != kNoSocket && ::shutdown(static_cast<int>(s), SHUT_WR) == 0; }

}  // namespace kestrin::net
