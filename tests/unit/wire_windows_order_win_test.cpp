// The wire's input message types beside <windows.h>: the header can come after it (the window
// message names are macros there) and each type carries the number of its window message.
#include <windows.h>

#include "session/wire.h"
#include "session/desk_conn.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

static_assert(wire::kKeyDown == WM_KEYDOWN && wire::kKeyUp == WM_KEYUP && wire::kChar == WM_CHAR);
static_assert(wire::kCommand == WM_COMMAND && wire::kMouseMove == WM_MOUSEMOVE);
static_assert(wire::kLButtonDown == WM_LBUTTONDOWN && wire::kLButtonUp == WM_LBUTTONUP);
static_assert(wire::kRButtonDown == WM_RBUTTONDOWN && wire::kMouseWheel == WM_MOUSEWHEEL);

TEST(WireWindowsOrder, CommandTypeCarriesPayloadAfterWindowsHeader) {
  EXPECT_TRUE(HasPayload(wire::kCommand));
  EXPECT_FALSE(HasPayload(wire::kKeyDown));
}

}  // namespace
}  // namespace kestrin
