#include "app/toolbar_images_win.h"

#include <algorithm>

namespace kestrin {
namespace {

// Draws one of the toolbar's glyphs, designed on a 16 x 16 grid and drawn at size x size pixels
// (the monitor's DPI): every coordinate and pen width is scaled before it is drawn, so the lines
// stay sharp instead of being stretched from a small picture. On a magenta key colour.
void DrawGlyph(HDC dc, int index, int x0, int size) {
  auto s = [size](int v) { return MulDiv(v, size, 16); };
  auto width = [&](int w) { return std::max(1, s(w)); };
  auto pen = [&](COLORREF c, int w) { return win::Pen(CreatePen(PS_SOLID, width(w), c)); };
  auto rect = [&](int l, int t, int r, int b, COLORREF fill, COLORREF edge) {
    win::Brush br(CreateSolidBrush(fill));
    win::Pen p = pen(edge, 1);
    win::SelectGuard sb(dc, br.get()), sp(dc, p.get());
    Rectangle(dc, x0 + s(l), s(t), x0 + s(r), s(b));
  };
  auto line = [&](int x1, int y1, int x2, int y2, COLORREF c, int w) {
    win::Pen p = pen(c, w);
    win::SelectGuard sp(dc, p.get());
    MoveToEx(dc, x0 + s(x1), s(y1), nullptr);
    LineTo(dc, x0 + s(x2), s(y2));
  };
  auto ellipse = [&](int l, int t, int r, int b, COLORREF fill, COLORREF edge) {
    win::Brush br(fill == CLR_NONE ? nullptr : CreateSolidBrush(fill));
    win::Pen p = pen(edge, 1);
    win::SelectGuard sb(dc, br ? br.get() : GetStockObject(NULL_BRUSH)), sp(dc, p.get());
    Ellipse(dc, x0 + s(l), s(t), x0 + s(r), s(b));
  };
  const COLORREF ink = RGB(40, 40, 48), paper = RGB(250, 250, 250), teal = RGB(20, 110, 120),
                 red = RGB(200, 30, 30), brown = RGB(170, 90, 30);
  switch (index) {
    case 0:  // Disconnect: a plug pulled from its socket
      rect(1, 5, 6, 11, teal, ink);
      line(6, 7, 8, 7, ink, 1);
      line(6, 9, 8, 9, ink, 1);
      rect(10, 4, 15, 12, RGB(200, 200, 205), ink);
      line(2, 14, 14, 2, red, 2);
      break;
    case 1:  // Cut: scissors
      ellipse(1, 10, 7, 16, CLR_NONE, ink);
      ellipse(9, 10, 15, 16, CLR_NONE, ink);
      line(5, 11, 11, 1, ink, 2);
      line(11, 11, 5, 1, ink, 2);
      break;
    case 2:  // Copy: two pages
      rect(1, 1, 10, 12, paper, ink);
      rect(6, 4, 15, 15, paper, ink);
      line(8, 7, 13, 7, teal, 1);
      line(8, 10, 13, 10, teal, 1);
      break;
    case 3:  // Paste: a clipboard with a page
      rect(2, 2, 13, 15, brown, ink);
      rect(5, 1, 10, 4, RGB(200, 200, 205), ink);
      rect(6, 6, 15, 15, paper, ink);
      break;
    case 4:  // Save screen to clipboard: a handset over a clipboard
      rect(1, 3, 10, 15, brown, ink);
      rect(7, 1, 15, 14, ink, ink);
      rect(8, 3, 14, 11, paper, paper);
      break;
    case 5:  // Save screen to file: a disk
      rect(1, 1, 15, 15, teal, ink);
      rect(4, 1, 12, 6, paper, ink);
      rect(4, 9, 12, 15, RGB(200, 200, 205), ink);
      break;
    case 6:  // Video record: a camera with a red dot
      rect(1, 4, 11, 12, ink, ink);
      line(11, 8, 15, 5, ink, 2);
      line(11, 8, 15, 11, ink, 2);
      ellipse(3, 6, 8, 11, red, red);
      break;
    case 7: {  // Rotate screen: three quarters of a circle with an arrowhead
      {
        win::Pen p = pen(teal, 2);
        win::SelectGuard sp(dc, p.get());
        Arc(dc, x0 + s(2), s(2), x0 + s(14), s(14), x0 + s(8), s(2), x0 + s(14), s(8));
      }
      POINT head[3] = {{x0 + s(10), s(8)}, {x0 + s(14), s(4)}, {x0 + s(15), s(9)}};
      win::Brush br(CreateSolidBrush(teal));
      win::Pen hp = pen(teal, 1);
      win::SelectGuard sb(dc, br.get()), sh(dc, hp.get());
      Polygon(dc, head, 3);
      break;
    }
    case 8:  // Show skin: a handset outline
      rect(4, 1, 12, 15, RGB(200, 200, 205), ink);
      rect(5, 3, 11, 11, paper, ink);
      ellipse(7, 12, 10, 15, ink, ink);
      break;
    default:
      break;
  }
}

}  // namespace

win::ImageList CreateToolbarImages(int size) {
  constexpr int kGlyphs = 9;
  win::Bitmap bmp;
  {
    win::WindowDc screen(nullptr);
    win::MemoryDc dc(CreateCompatibleDC(screen.get()));
    bmp.reset(CreateCompatibleBitmap(screen.get(), size * kGlyphs, size));
    if (!dc || !bmp) return {};
    win::SelectGuard selected(dc.get(), bmp.get());
    RECT all{0, 0, size * kGlyphs, size};
    win::Brush key(CreateSolidBrush(RGB(255, 0, 255)));
    FillRect(dc.get(), &all, key.get());
    for (int i = 0; i < kGlyphs; ++i) DrawGlyph(dc.get(), i, size * i, size);
  }  // the bitmap leaves the DC before the image list copies it
  win::ImageList list(ImageList_Create(size, size, ILC_COLOR24 | ILC_MASK, kGlyphs, 0));
  if (list) ImageList_AddMasked(list.get(), bmp.get(), RGB(255, 0, 255));
  return list;
}

}  // namespace kestrin
