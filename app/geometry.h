// Plain screen geometry shared by the frame's and the balloon's layout arithmetic: integer
// points and rectangles (right and bottom exclusive), the shapes the platform's POINT and RECT
// carry, without the platform.
#pragma once

namespace kestrin::geom {

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace kestrin::geom
