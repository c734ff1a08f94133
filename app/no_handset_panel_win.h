// NoHandsetPanel: the frame's child window in the view's place while no handset is connected.
// It shows NoHandsetLines (app/no_handset_panel.h) over two buttons, "Connect IP..." and
// "Connect ActiveSync", whose commands go to the frame (ID_CONNECT_IP, ID_CONNECT) as if chosen
// from the tray. UI thread only.
//
// For tests from another process: the window class is kClassName and its window text is the
// lines joined by "\r\n".
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/no_handset_panel.h"
#include "platform/win_handles.h"
#include "app/window_thunk_win.h"

namespace kestrin {

class NoHandsetPanel {
 public:
  static constexpr wchar_t kClassName[] = L"KestrinNoHandsetPanel";

  explicit NoHandsetPanel(FailureSink& failures) { boundary_.SetSink(failures); }
  NoHandsetPanel(const NoHandsetPanel&) = delete;
  NoHandsetPanel& operator=(const NoHandsetPanel&) = delete;

  // A hidden child of frame.
  bool Create(HWND frame, HINSTANCE instance);
  HWND Window() const { return hwnd_; }
  // Shown in its frame (which itself may still be hidden).
  bool Visible() const { return shown_; }
  void Show(bool show);
  // New facts: the text and the buttons are laid out again; Size() follows.
  void SetFacts(const NoHandsetFacts& facts);
  SIZE Size() const { return size_; }

 private:
  friend struct win::WindowAccess;
  void BindWindow(HWND hwnd) { hwnd_ = hwnd; }
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  win::WindowBoundary& Boundary() { return boundary_; }
  void Layout();
  void OnPaint();
  int Px(int px96) const;

  win::WindowBoundary boundary_{u"the no handset panel"};
  HWND hwnd_ = nullptr;
  HWND frame_ = nullptr;
  HWND connectIp_ = nullptr;
  HWND connectActiveSync_ = nullptr;
  HWND keepWindow_ = nullptr;  // "Keep Window When Disconnected"
  win::Font font_;
  win::Font bold_;
  std::vector<std::u16string> lines_;
  std::vector<RECT> lineRects_;
  SIZE size_{360, 200};
  bool shown_ = false;
};

}  // namespace kestrin
