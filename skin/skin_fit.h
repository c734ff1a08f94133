// Fitting skins to handsets: which shipped skin suits a handset's platform and screen, where the
// handset screen goes inside the screen hole, when a skin must turn with the screen, and the
// picture at a zoom. Window-free, so that the frame and the first-run code share one answer.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "skin/skin.h"

namespace kestrin::skin {

// A skin delivered with the program; file is relative to the program's folder.
struct ShippedSkin {
  bool smartphone = false;
  int holeWidth = 0;
  int holeHeight = 0;
  const char16_t* file = nullptr;
};

// Every shipped skin, in no particular order.
std::span<const ShippedSkin> ShippedSkins();

// The shipped skin of the platform for a screen of width x height (0 x 0 without a session):
// the one whose hole shows the screen largest (a hole the screen fits in shows it at full size),
// among those the smallest hole, then the one turned the screen's way. A hole equal to the screen
// always wins. Without a screen size: the platform's portrait QVGA skin.
const ShippedSkin& ChooseShippedSkin(bool smartphone, int width, int height);

// Where a handset screen of width x height is drawn inside a screen hole of boxWidth x boxHeight
// view pixels, at zoom (percent): at the zoom and centred when it fits; otherwise reduced as a
// whole into the hole, keeping its aspect, centred. Coordinates relative to the hole's top-left.
SkinRect FitScreen(int width, int height, int zoom, int boxWidth, int boxHeight);

// True when the screen stands one way (portrait or landscape) and the hole the other; a square
// screen or hole never turns.
bool TurnedAgainstHole(int width, int height, const SkinRect& hole);

// The picture scaled by zoom (sides rounded as MulDiv), nearest pixel: the target pixel x takes
// the source pixel floor((2x + 1) * w / (2 * w')), the one under its centre; rows the same way.
// nullptr when its pixels cannot be had or the scaled size is empty.
std::unique_ptr<PixelImage> ScalePicture(const SkinImage& picture, int zoom);

}  // namespace kestrin::skin
