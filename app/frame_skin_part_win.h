// The frame's skin as one part: the skin state (app/frame_skin_win.h), which shipped skin was
// chosen to fit the handset, the Show Skin command and the loads, the window cut, the paint of
// the handset picture with the recording's dot, the mouse on the picture and the skin buttons'
// commands. The frame hands it its paints, mouse messages and sizes, and asks it whether a skin
// shows and where its screen hole is. UI thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "app/frame_skin_win.h"
#include "app/layout.h"
#include "skin/skin_hit.h"

namespace kestrin {

class AppSettings;
class RemoteView;
class SkinCommandTarget;

// What the skin asks of the frame that shows it: its window and state, the buttons' frame
// commands, and what a load or a turn changes around the picture.
class SkinFrameHost {
 public:
  virtual ~SkinFrameHost() = default;
  virtual HWND FrameWindow() const = 0;
  // The frame's context menu at a point of its client area.
  virtual void ShowContextMenu(POINT client) = 0;
  virtual void MinimizeFrame() = 0;
  virtual void RestoreFrame() = 0;
  virtual bool FrameFullScreen() const = 0;
  // The zoom in the monitor's pixels that the picture is drawn at, and where the view is placed.
  virtual int PixelZoom() const = 0;
  virtual layout::Rect ViewOrigin() const = 0;
  // Caption, menu and toolbar shown or hidden (ShowMenu follows).
  virtual void SetDecorations(bool show) = 0;
  // ShowSkin changed: the menus' check mark follows.
  virtual void SkinShownChanged(bool shown) = 0;
  // The view placed again for the skin's screen hole at the same outer size.
  virtual void RelayoutView() = 0;
  // A video recording runs (the picture carries a red dot then).
  virtual bool Recording() const = 0;
};

class FrameSkinPart {
 public:
  FrameSkinPart(SkinFrameHost& frame, RemoteView& view, AppSettings& settings);
  ~FrameSkinPart();
  FrameSkinPart(const FrameSkinPart&) = delete;
  FrameSkinPart& operator=(const FrameSkinPart&) = delete;

  // ShowSkin with a skin loaded.
  bool Shown() const;
  bool Loaded() const { return skin_.Loaded(); }
  // At start: the SkinFile, or the shipped skin that fits; the decorations back without a skin.
  void LoadAtStart();
  // Loads the skin file name, relative to the program's folder, and shows it.
  bool Load(const std::u16string& name);
  // Follows the handset screen: the fitting shipped skin again (without a SkinFile), and a skin
  // whose hole stands the other way than the screen turned with it.
  void FitToScreen();
  // The Show Skin command.
  void OnShowSkin();
  // The window cut as the skin, the menus and full screen have it now, at zoom.
  void ReapplyCut(int zoom);
  void OnSize();

  layout::Size BackgroundSize() const;
  std::optional<layout::Rect> ScreenRect() const;

  // The picture (through the back buffer, or straight into dc when direct).
  void Paint(HDC dc, bool direct);
  void OnMouseMove(WPARAM keys, LPARAM lParam);
  void OnLButtonDown(LPARAM lParam);
  void OnLButtonUp(LPARAM lParam);

 private:
  // Without a SkinFile of the user's: the shipped skin that fits the handset's platform and
  // screen (skin/skin_fit.h), loaded when it is not the one shown.
  bool LoadFitting();
  skin::Point Shift() const;
  void PaintRecordingDot(HDC dc);

  SkinFrameHost& frame_;
  RemoteView& view_;
  AppSettings& settings_;
  FrameSkin skin_;
  std::unique_ptr<SkinCommandTarget> commands_;
  std::u16string fittingSkin_;  // the shipped skin chosen to fit, while it is the one loaded
  bool fittingSkinNow_ = false;  // FitToScreen is running (a load inside it resizes again)
};

}  // namespace kestrin
