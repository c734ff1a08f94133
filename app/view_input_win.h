// The view's input forwarder: the Win32 side of pointer, key, character, input-method and
// clipboard forwarding. Each handler reads the message, the settings and the session of the
// moment and hands them to the rules of input/ (pointer_input.h, key_input.h,
// clipboard_exchange.h), which decide what goes to the handset.
#pragma once

#include <functional>
#include <memory>

#include "app/remote_view_win.h"

namespace kestrin {

struct MotionThrottle;

// The view's input factory, which the program's entry hands to the frame: the forwarder of a view
// whose parent is the frame. throttle: the pointer motion record, one for the whole program (the
// entry owns it), never reset between sessions.
std::unique_ptr<ViewInputForwarder> MakeViewInput(RemoteView& view, MotionThrottle& throttle);

// Makes one by hand. frame: the view's parent, whose input context the composition uses and which owns the
// clipboard. frameHidden: whether the frame's show state is Hidden (the composition window then
// takes its default place).
std::unique_ptr<ViewInputForwarder> MakeViewInputForwarder(RemoteView& view, HWND frame,
                                                           std::function<bool()> frameHidden,
                                                           MotionThrottle& throttle);

}  // namespace kestrin
