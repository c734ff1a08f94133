// The one window procedure of the program's windows, and their error boundary.
//
// WindowThunk<T> is the class procedure of a window whose object is a T: it binds the object at
// WM_NCCREATE (CreateWindowEx's lpCreateParams, kept in GWLP_USERDATA) and hands every message
// to the object. DialogThunk<T> does the same for a dialog, bound at WM_INITDIALOG (the lParam
// of DialogBoxParam / CreateDialogIndirectParam, kept in DWLP_USER).
//
// The boundary: a handler's exception never unwinds into the system's code (user32 calls the
// procedure; an exception through it is undefined). The thunk catches it, ends that message with
// a harmless answer (creation fails, a paint is validated, anything else answers 0) and tells
// the user through the object's WindowBoundary; the window goes on with the next message. The
// same failure again within kRepeatMs is not told again (a paint that throws would otherwise
// tell it at every screen update).
//
// What T gives the thunk, reached through WindowAccess (T declares `friend struct
// win::WindowAccess;`):
//   void BindWindow(HWND)                       the object learns its window (WM_NCCREATE /
//                                               WM_INITDIALOG)
//   LRESULT HandleMessage(UINT, WPARAM, LPARAM) a window's messages (DefWindowProc its own)
//   INT_PTR HandleMessage(UINT, WPARAM, LPARAM) a dialog's (TRUE: handled)
//   WindowBoundary& Boundary()                  where an escaped exception is told
// UnbindWindow lets a window go before it is destroyed: its later messages take the default path.
#pragma once

#include <windows.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "platform/files.h"
#include "session/failure_sink.h"

namespace kestrin::win {

// Tells a handler's failure, once per failure and message kind within kRepeatMs.
class WindowBoundary {
 public:
  static constexpr DWORD kRepeatMs = 10000;

  // window: the name the user knows the window by ("the main window", "the status balloon").
  // Until SetSink, failures go nowhere (a window made before the program's notice exists).
  explicit WindowBoundary(std::u16string window) : window_(std::move(window)) {}
  void SetSink(FailureSink& failures) { failures_ = &failures; }

  // Called inside the catch of the thunk.
  void Failed(UINT msg, std::exception_ptr error) noexcept {
    try {
      Failure f = Describe(msg, error);
      DWORD now = GetTickCount();
      if (f.why == lastWhy_ && msg == lastMsg_ && now - lastTick_ < kRepeatMs) return;
      lastWhy_ = f.why;
      lastMsg_ = msg;
      lastTick_ = now;
      failures_->ReportFailure(f);
    } catch (...) {
      // Out of memory even for the notice: nothing more can be told.
    }
  }

 private:
  Failure Describe(UINT msg, std::exception_ptr error) const {
    std::u16string why;
    try {
      std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
      why = u"There was not enough memory";
    } catch (const std::exception& e) {
      why = plat::FromUtf8(e.what());
    } catch (...) {
      why = u"An unexpected error occurred";
    }
    char code[48];
    std::snprintf(code, sizeof(code), " (window message 0x%04X).", unsigned(msg));
    why += plat::FromUtf8(code);
    return Failure{u"Kestrin could not finish an action in " + window_ + u".", why,
                   u"Kestrin goes on. Try again; if it happens again, restart Kestrin."};
  }

  static FailureSink& Nowhere() {
    static NullFailureSink sink;
    return sink;
  }

  FailureSink* failures_ = &Nowhere();
  std::u16string window_;
  std::u16string lastWhy_;
  UINT lastMsg_ = 0;
  DWORD lastTick_ = 0;
};

struct WindowAccess {
  template <class T>
  static void Bind(T& t, HWND hwnd) { t.BindWindow(hwnd); }
  template <class T>
  static auto Handle(T& t, UINT msg, WPARAM wParam, LPARAM lParam) { return t.HandleMessage(msg, wParam, lParam); }
  template <class T>
  static WindowBoundary& Boundary(T& t) { return t.Boundary(); }
};

template <class T>
LRESULT CALLBACK WindowThunk(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  T* self;
  if (msg == WM_NCCREATE) {
    self = static_cast<T*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    if (self) WindowAccess::Bind(*self, hwnd);
  } else {
    self = reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
  try {
    return WindowAccess::Handle(*self, msg, wParam, lParam);
  } catch (...) {
    WindowAccess::Boundary(*self).Failed(msg, std::current_exception());
    switch (msg) {
      case WM_NCCREATE: return FALSE;
      case WM_CREATE: return -1;
      case WM_PAINT: ValidateRect(hwnd, nullptr); return 0;
      default: return 0;
    }
  }
}

template <class T>
INT_PTR CALLBACK DialogThunk(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrW(dlg, DWLP_USER, lParam);
    if (lParam) WindowAccess::Bind(*reinterpret_cast<T*>(lParam), dlg);
  }
  T* self = reinterpret_cast<T*>(GetWindowLongPtrW(dlg, DWLP_USER));
  if (!self) return FALSE;
  try {
    return WindowAccess::Handle(*self, msg, wParam, lParam);
  } catch (...) {
    WindowAccess::Boundary(*self).Failed(msg, std::current_exception());
    return msg == WM_INITDIALOG ? TRUE : FALSE;
  }
}

// The window's later messages (until its destruction) take the default path.
inline void UnbindWindow(HWND hwnd) { SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0); }

}  // namespace kestrin::win
