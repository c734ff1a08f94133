// Socket options beyond those of net.h: linger and the send and receive time-outs of blocking
// calls. Values are in the units the callers think in; each platform builds its own records.
#pragma once

#include <cstdint>

#include "platform/net.h"

namespace kestrin::net {

// SO_LINGER: on, with a time in seconds, makes a close wait (at most that long) for unsent data.
bool SetLinger(SocketHandle s, bool on, std::uint16_t seconds);
// SO_SNDTIMEO / SO_RCVTIMEO in milliseconds; 0 means no time-out.
bool SetSendTimeout(SocketHandle s, std::uint32_t ms);
bool SetReceiveTimeout(SocketHandle s, std::uint32_t ms);
// Non-blocking mode: sends and receives return kErrWouldBlock instead of waiting.
bool SetNonBlocking(SocketHandle s, bool on);
// Makes the socket's receive buffer at least bytes large, so that a sender can go on writing a
// whole message while the receiver is busy with the last one. Where the system grows the buffer
// by itself as the stream needs (Linux), a fixed size would switch that off and cap it at the
// system's limit, so the call leaves the socket as it is there. Best effort: false changes nothing.
bool EnsureReceiveBuffer(SocketHandle s, std::uint32_t bytes);
// Fixes both buffers (SO_SNDBUF, SO_RCVBUF) at bytes, switching off any growth by the system: a
// socket whose peer stops reading then fills after a known, small amount.
bool SetFixedBuffers(SocketHandle s, std::uint32_t bytes);

}  // namespace kestrin::net

namespace kestrin::net {

// Closes the socket with a reset rather than an orderly end (linger on with time 0, no shutdown).
void AbortiveClose(SocketHandle s);

}  // namespace kestrin::net
