// The bytes that cross the session's TCP connection: the 8-byte message header, the 304-byte
// device greeting, the login reply, the screen-size value and the screen sequence rule.
// Everything here is socket-free; CDeskConn moves these bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin {

inline constexpr std::uint32_t KVP_VERSION = 0x07000201;

// Message types.
inline constexpr std::uint16_t KV_KEEPALIVE = 78;
inline constexpr std::uint16_t KV_DISCONNECT = 80;
inline constexpr std::uint16_t KV_COPY = 81;
inline constexpr std::uint16_t KV_CUT = 82;
inline constexpr std::uint16_t KV_PASTE = 83;
inline constexpr std::uint16_t KV_CLIPTEXT = 84;
inline constexpr std::uint16_t KV_GETCLIP = 85;
inline constexpr std::uint16_t KV_SCREEN = 86;
inline constexpr std::uint16_t KV_SCREENSIZE = 87;
inline constexpr std::uint16_t KV_CONTROL = 88;
inline constexpr std::uint16_t KV_RESPONSE = 0x8000;

// The input types carry the numbers of the window messages of the same meaning (WM_KEYDOWN ...).
// They have names of their own so that this header and <windows.h>, which defines those names as
// macros, can be included in either order.
namespace wire {
inline constexpr std::uint16_t kKeyDown = 0x0100;      // WM_KEYDOWN
inline constexpr std::uint16_t kKeyUp = 0x0101;        // WM_KEYUP
inline constexpr std::uint16_t kChar = 0x0102;         // WM_CHAR
inline constexpr std::uint16_t kCommand = 0x0111;      // WM_COMMAND: a text command
inline constexpr std::uint16_t kMouseMove = 0x0200;    // WM_MOUSEMOVE
inline constexpr std::uint16_t kLButtonDown = 0x0201;  // WM_LBUTTONDOWN
inline constexpr std::uint16_t kLButtonUp = 0x0202;    // WM_LBUTTONUP
inline constexpr std::uint16_t kRButtonDown = 0x0204;  // WM_RBUTTONDOWN
inline constexpr std::uint16_t kMouseWheel = 0x020A;   // WM_MOUSEWHEEL
}  // namespace wire

// KV_CONTROL codes (param).
inline constexpr std::uint16_t CTRL_VIEWSTATE = 0;
inline constexpr std::uint16_t CTRL_KEYSOUND = 1;
inline constexpr std::uint16_t CTRL_KEYINPUT = 2;
inline constexpr std::uint16_t CTRL_ROTATE = 3;
inline constexpr std::uint16_t CTRL_ROTATETOGGLE = 4;
inline constexpr std::uint16_t CTRL_REFRESH = 6;
inline constexpr std::uint16_t CTRL_TIMEOUT = 8;

// wire::kCommand text commands (param).
inline constexpr std::uint16_t CMD_RUN = 0;
inline constexpr std::uint16_t CMD_PASSWORD = 1;

// KV_RESPONSE codes (param).
inline constexpr std::uint16_t RS_OK = 0;
inline constexpr std::uint16_t RS_READY = 3;

// The clipboard format number of UTF-16 text, sent as KV_CLIPTEXT's param by the desktop.
inline constexpr std::uint16_t kClipFormatUnicodeText = 13;

inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::size_t kGreetingSize = 304;
inline constexpr std::size_t kLoginReplyMax = 256;

struct MessageHeader {
  std::uint16_t type = 0;
  std::uint16_t param = 0;
  std::uint32_t value = 0;

  friend bool operator==(const MessageHeader&, const MessageHeader&) = default;
};

std::array<std::uint8_t, kHeaderSize> EncodeHeader(const MessageHeader& h);
// The first 8 bytes of `bytes` as a header.
MessageHeader DecodeHeader(const std::uint8_t* bytes);

// Only KV_SCREEN, KV_CLIPTEXT and wire::kCommand are followed by `value` bytes of payload.
bool HasPayload(std::uint16_t type);

// The greeting as the agent sends it. platform and label are the texts up to their terminator,
// or up to the field's end when the field has none.
struct DeviceGreeting {
  std::uint32_t size = 0;
  std::uint32_t version = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bitsPerPixel = 0;
  std::string platform;
  std::string label;
  bool smartphone = false;
};

enum class GreetingResult { Valid, BadSize, VersionMismatch };

// Validates the 304 received bytes. On Valid, *out holds the decoded fields and the smartphone
// flag; otherwise *out keeps only size and version (for the caller's diagnostics).
GreetingResult ValidateGreeting(const std::uint8_t* bytes, DeviceGreeting* out);

// Builds the 304 bytes of a greeting (the agent's side; used by the simulated handset and tests).
std::array<std::uint8_t, kGreetingSize> EncodeGreeting(const DeviceGreeting& g);

struct ScreenSize {
  int width = 0;
  int height = 0;
};
// KV_SCREENSIZE value: low 16 bits width, high 16 bits height, each signed.
ScreenSize DecodeScreenSize(std::uint32_t value);
std::uint32_t EncodeScreenSize(int width, int height);

// Accepted when at least one byte arrived and the first byte is '2'.
bool IsLoginAccepted(const std::uint8_t* reply, std::size_t size);
// How many of the bytes that arrived after the login are the reply: up to and including its first
// line break, or all of them when there is none. An agent may send its greeting right behind a
// reply line, and one receive may bring both.
std::size_t LoginReplyLength(const std::uint8_t* bytes, std::size_t size);

// The login line: the password's UTF-16LE code units, no terminator.
std::vector<std::uint8_t> EncodeLogin(std::u16string_view password);

// UTF-16LE bytes of a text, no terminator.
std::vector<std::uint8_t> EncodeUtf16Le(std::u16string_view text);
// A UTF-16LE byte block as text; an odd last byte is dropped.
std::u16string DecodeUtf16Le(const std::uint8_t* bytes, std::size_t size);

// The CMD_PASSWORD text: "PWD:" followed by the new password. Its payload is 2 * (4 + n) bytes.
std::u16string PasswordCommandText(std::u16string_view newPassword);

// The KV_SCREEN sequence rule. 0 is always accepted; any other number only when it is the last
// accepted number plus one, without wrapping. An accepted number becomes the last one.
enum class SequenceResult { Accepted, Gap };
SequenceResult CheckSequence(std::uint16_t sequence, std::uint16_t* lastAccepted);

}  // namespace kestrin
