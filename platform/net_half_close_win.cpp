#include <winsock2.h>

#include "platform/net_half_close.h"

namespace kestrin::net {

bool ShutdownSend(SocketHandle s) {
  return s != kNoSocket && ::shutdown(static_cast<SOCKET>(s), SD_SEND) == 0;
}

}  // namespace kestrin::net
