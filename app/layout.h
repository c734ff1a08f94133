// Size arithmetic of the main frame: the zoom commands, the frame's outer size, and where the
// view goes inside the frame. Pure functions over plain values; the frame reads the system
// metrics and the window rectangles and applies the results.
#pragma once

#include <cstdint>
#include <optional>

#include "app/geometry.h"

namespace kestrin::layout {

inline constexpr int kMinZoom = 20;
inline constexpr int kMaxZoom = 300;
inline constexpr int kZoomStep = 20;
// Client width of the frame while no session is connected.
inline constexpr int kIdleClientWidth = 240;

struct Size {
  int cx = 0;
  int cy = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

using geom::Rect;

// length * zoom / 100 with a 64-bit product, rounded to the nearest integer, halves away from
// zero (the rounding of the platform's MulDiv).
int Scale(int length, int zoom);

// The zoomed screen size as the view paints it: each side scaled and cut to 16 bits.
Size ZoomedScreen(int width, int height, int zoom);

// The zoom after a zoom command (the preset ids and Zoom In / Zoom Out). Commands that are no
// zoom command give the zoom unchanged. The result equal to `zoom` means: nothing to do.
int ZoomAfterCommand(unsigned commandId, int zoom);

// Where a window of rectangle `window` goes so that it stays inside workArea: where it is when it
// is inside already, otherwise moved just as far as it must (a window larger than the work area
// keeps its left and top edges on the work area's, so that its caption stays reachable). Returns
// the new top-left corner.
struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
Point KeepInside(const Rect& window, const Rect& workArea);

// System metrics and bar state the outer size depends on.
struct FrameMetrics {
  int sizingFrame = 0;   // SM_CYFRAME
  int caption = 0;       // SM_CYCAPTION
  int menuBar = 0;       // SM_CYMENUSIZE
  int rebarHeight = 0;   // the rebar window's height
  bool rebarVisible = false;
};

struct OuterSizeInput {
  FrameMetrics metrics;
  bool showSkin = false;
  bool showMenu = true;  // decorations shown
  bool connected = false;
  int screenWidth = 0;   // handset screen, from the session
  int screenHeight = 0;
  int zoom = 100;
  Size skinBackground;   // the skin's background bitmap
};

// The frame's outer size, or nothing when the window must not change (skin shown, no session).
std::optional<Size> OuterWindowSize(const OuterSizeInput& in);

struct ViewPlacementInput {
  Rect client;              // the frame's client rectangle
  bool rebarVisible = false;
  int rebarHeight = 0;
  bool showSkin = false;
  std::optional<Rect> skinScreen;  // the skin's screen control, unzoomed
  bool connected = false;
  int screenWidth = 0;
  int screenHeight = 0;
  int zoom = 100;
  bool fullScreen = false;
  Size desktop;             // the primary screen, read once
};

// Where the view goes, in frame client coordinates.
Rect ViewPlacement(const ViewPlacementInput& in);

// --- the monitor's DPI and the largest zoom that fits -------------------------------------------

// The DPI at which one handset pixel at Zoom 100 is one screen pixel.
inline constexpr int kBaseDpi = 96;

// A length given in 96-DPI pixels, in pixels of a monitor of dpi (rounded like Scale).
int ScaleForDpi(int length, int dpi);

// The per cent by which the view turns handset pixels into pixels of a monitor of dpi at zoom:
// Zoom 100 is one handset pixel per 96-DPI pixel, so zoom x dpi / 96, rounded to a whole per cent.
int PixelZoom(int zoom, int dpi);

// The frame at one zoom: what OuterWindowSize needs, with the zoom in the user's per cent (the
// monitor's DPI turns it into pixels), and the monitor's DPI.
struct FitInput {
  OuterSizeInput frame;  // frame.zoom is ignored
  int dpi = kBaseDpi;
  bool fullScreen = false;  // the zoomed screen alone must fit (area is the whole monitor)
  Size area;                // the work area of the frame's monitor, in its pixels
};

// The largest zoom (kMinZoom..kMaxZoom, whole per cents) at which the frame's outer size (in full
// screen: the zoomed handset screen) fits area; kMinZoom when not even that fits. kMaxZoom when
// there is nothing to fit: no session, or a skin without one (the window does not follow the zoom).
int FitZoom(const FitInput& in);

// A zoom command against the largest zoom that fits. shown is the zoom the window shows (never
// above fit). Fit to Screen gives fit; Zoom In goes one step, stopping at fit; Zoom Out one step;
// a preset above fit is refused (zoom stays shown). zoom == shown means: nothing to do.
struct ZoomChoice {
  int zoom = 100;
  bool refused = false;  // a preset that would make the window larger than its work area
  friend bool operator==(const ZoomChoice&, const ZoomChoice&) = default;
};
ZoomChoice ZoomWithin(unsigned commandId, int shown, int fit);

// The pair of zoom values that full screen swaps.
struct ZoomState {
  int zoom = 100;             // Zoom
  int zoomOnMaximized = 200;  // ZoomOnMaximized
  int savedZoom = 100;        // the frame's saved zoom
  bool fullScreen = false;
};

// Entering full screen: the first entry saves the zoom and takes the full-screen zoom; a second
// entry changes nothing. Returns whether this was a new entry.
bool EnterFullScreen(ZoomState& s);
// Leaving: the zoom chosen in full screen becomes the next full-screen zoom, the saved zoom
// comes back. Returns false (nothing changed) when not in full screen.
bool LeaveFullScreen(ZoomState& s);

}  // namespace kestrin::layout
