// Opens a display buffer at a size taken from the input and applies the rest of the input as a
// stream of screen updates; every update is checked against the plain reading of the update
// rule, and the screen is drawn at a size taken from the input through the filtered scaler. A
// second buffer takes the same updates through the split decode, into as many parts as the input
// says, and must end with the same blocks.
//
// Input: width (1 byte), height (1 byte), depth selector (1 byte), then records of
// sequence (2 bytes), payload length (2 bytes), payload.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/display_buffer.h"
#include "display/draw.h"
#include "display/memory_surface.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/unit/backwards_runner.h"

namespace {

using namespace kestrin;
using fuzz::Check;

std::uint16_t U16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

// Decodes a payload the plain way: the whole records that fit, in order. Returns false when it
// stopped at a record that is cut short or does not fit.
bool Reference(const std::uint8_t* p, std::size_t n, std::vector<std::uint16_t>& out, std::size_t units) {
  std::size_t pos = 0, at = 0;
  while (pos < n) {
    const std::uint8_t c = p[pos];
    const std::size_t count = (c & 0x80) ? (c & 0x7F) + 2u : c;
    const std::size_t need = (c & 0x80) ? 3 : 1 + 2u * c;
    if (need > n - pos || count > units - at) return false;
    for (std::size_t k = 0; k < count; ++k) out[at + k] = (c & 0x80) ? U16(p + pos + 1) : U16(p + pos + 1 + 2 * k);
    at += count;
    pos += need;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int width = 1 + data[0] % 96, height = 1 + data[1] % 64;
  static const int kDepths[] = {16, 16, 16, 24, 32, 8, 12, 1};  // the last two are refused
  const int bpp = kDepths[data[2] % 8];
  BackwardsRunner runner(2 + (data[2] >> 3) % 15);
  data += 3;
  size -= 3;

  DisplayBuffer d, split;
  split.SetRunner(&runner, 1, 1);
  if (!d.Open(width, height, bpp)) return 0;
  Check(split.Open(width, height, bpp));
  const std::size_t bytes = std::size_t(d.imageBytes()), units = bytes / 2;
  std::vector<std::uint16_t> pixels(units, 0), delta(units, 0);
  std::uint8_t drawW = 1, drawH = 1;

  while (size >= 4) {
    const std::uint16_t seq = U16(data);
    const std::size_t len = U16(data + 2);
    data += 4;
    size -= 4;
    const std::size_t take = len < size ? len : size;
    if (take > bytes) {
      Check(d.ApplyUpdate(seq, std::uint32_t(take)) == UpdateResult::Dropped);
    } else {
      std::memcpy(d.receiveBuffer(), data, take);
      // The standalone decoder must stay inside a target of any size.
      std::vector<std::uint8_t> small(take % 37);
      Check(DecodeScreenRuns(data, std::uint32_t(take), small.data(), std::uint32_t(small.size())) <= small.size());

      const std::vector<std::uint16_t> before = pixels;
      const bool whole = Reference(data, take, seq == 0 ? pixels : delta, units);
      if (seq != 0)
        for (std::size_t i = 0; i < units; ++i) pixels[i] ^= delta[i];
      const UpdateResult r = d.ApplyUpdate(seq, std::uint32_t(take));
      Check(r == (whole ? UpdateResult::Applied : UpdateResult::Truncated));
      Check(std::memcmp(d.pixels(), pixels.data(), 2 * units) == 0);
      Check(std::memcmp(d.deltaBuffer(), delta.data(), 2 * units) == 0);
      if (take > 0) std::memcpy(split.receiveBuffer(), data, take);
      split.BeginUpdate(seq, std::uint32_t(take));
      Check(split.FinishUpdate() == r);
      Check(std::memcmp(split.pixels(), pixels.data(), 2 * units) == 0);
      Check(std::memcmp(split.deltaBuffer(), delta.data(), 2 * units) == 0);
      // Every changed pixel lies in the area the update reports (16 bits: a unit is a pixel of a
      // bottom-up row; other depths report the whole screen).
      const ChangedArea& area = d.LastChange();
      for (std::size_t i = 0; i < units; ++i) {
        if (before[i] == pixels[i]) continue;
        const int x = bpp == 16 ? int(i % std::size_t(width)) : 0;
        const int y = bpp == 16 ? height - 1 - int(i / std::size_t(width)) : 0;
        bool inside = false;
        for (int k = 0; k < area.count; ++k)
          inside = inside || (x >= area.rects[k].left && x < area.rects[k].right && y >= area.rects[k].top &&
                              y < area.rects[k].bottom);
        Check(inside);
      }
    }
    if (take > 0) {
      drawW = data[0];
      drawH = data[take - 1];
    }
    data += take;
    size -= take;
  }

  // Any destination, reduced or not, on every path.
  const int dw = 1 + drawW % (2 * width), dh = 1 + drawH % (2 * height);
  MemorySurface surface(dw + 2, dh + 2);
  DisplayBuffer::ReadLock lock(d);
  const DrawResult first = Draw(d, surface, {1, 1, 1 + dw, 1 + dh}, {0, 0, width, height}, true, ScalerPath::Portable);
  if (first == DrawResult::Filtered) {
    const std::vector<std::uint32_t> portable = surface.pixels();
    for (ScalerPath path : {ScalerPath::Sse2, ScalerPath::Avx2}) {
      if (path == ScalerPath::Avx2 && BestScalerPath() != ScalerPath::Avx2) continue;
      Check(Draw(d, surface, {1, 1, 1 + dw, 1 + dh}, {0, 0, width, height}, true, path) == DrawResult::Filtered);
      Check(surface.pixels() == portable);
    }
  }
  return 0;
}
