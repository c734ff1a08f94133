// Computes what the view must show for a handset screen at a zoom: reads the screen as a binary
// PPM (P6, 8 bits per channel, each channel's low bits ignored as RGB565 does), runs it through the
// display buffer and Draw exactly as the view's paint does (the filtered reduction below 100 %,
// the plain stretch otherwise), and writes the result as a PPM.
//
//   kestrin_e2e_expect IN.ppm ZOOM OUT.ppm [nofilter]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/layout.h"
#include "display/display_buffer.h"
#include "display/draw.h"
#include "display/memory_surface.h"

namespace {

bool ReadPpm(const char* path, int* w, int* h, std::vector<std::uint8_t>* rgb) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  int maxv = 0;
  bool ok = std::fscanf(f, "P6 %d %d %d", w, h, &maxv) == 3 && maxv == 255 && *w > 0 && *h > 0 &&
            *w <= 8192 && *h <= 8192;
  if (ok) {
    std::fgetc(f);
    rgb->resize(std::size_t(*w) * std::size_t(*h) * 3);
    ok = std::fread(rgb->data(), 1, rgb->size(), f) == rgb->size();
  }
  std::fclose(f);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrin;
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s IN.ppm ZOOM OUT.ppm [nofilter]\n", argv[0]);
    return 2;
  }
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgb;
  if (!ReadPpm(argv[1], &w, &h, &rgb)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  int zoom = std::atoi(argv[2]);
  bool filter = !(argc > 4 && std::string(argv[4]) == "nofilter");

  DisplayBuffer display;
  if (!display.Open(w, h, 16)) return 1;
  // A key image of literal records, in the buffer's bottom-up row order.
  std::vector<std::uint8_t> payload;
  std::vector<std::uint16_t> units;
  for (int y = h - 1; y >= 0; --y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = &rgb[(std::size_t(y) * w + x) * 3];
      units.push_back(PackRgb565(p[0], p[1], p[2]));
    }
  // Runs where pixels repeat, literals elsewhere (the code must fit the receive block).
  auto runAt = [&](std::size_t i) {
    std::size_t r = 1;
    while (i + r < units.size() && units[i + r] == units[i] && r < 129) ++r;
    return r;
  };
  for (std::size_t i = 0; i < units.size();) {
    std::size_t r = runAt(i);
    if (r >= 2) {
      payload.push_back(std::uint8_t(0x80 | (r - 2)));
      payload.push_back(std::uint8_t(units[i] & 0xFF));
      payload.push_back(std::uint8_t(units[i] >> 8));
      i += r;
      continue;
    }
    std::size_t n = 0;
    while (i + n < units.size() && n < 127 && (n == 0 || runAt(i + n) < 3)) ++n;
    payload.push_back(std::uint8_t(n));
    for (std::size_t k = 0; k < n; ++k) {
      payload.push_back(std::uint8_t(units[i + k] & 0xFF));
      payload.push_back(std::uint8_t(units[i + k] >> 8));
    }
    i += n;
  }
  std::size_t cap = std::size_t(display.imageBytes());
  if (payload.size() > cap) {
    std::fprintf(stderr, "the screen does not fit one key image\n");
    return 1;
  }
  std::copy(payload.begin(), payload.end(), display.receiveBuffer());
  if (display.ApplyUpdate(0, std::uint32_t(payload.size())) != UpdateResult::Applied) return 1;

  layout::Size z = layout::ZoomedScreen(w, h, zoom);
  MemorySurface surface(z.cx, z.cy);
  {
    DisplayBuffer::ReadLock lock(display);
    Draw(display, surface, PixelRect{0, 0, z.cx, z.cy}, PixelRect{0, 0, w, h}, filter);
  }
  FILE* out = std::fopen(argv[3], "wb");
  if (!out) return 1;
  std::fprintf(out, "P6\n%d %d\n255\n", z.cx, z.cy);
  for (std::uint32_t px : surface.pixels()) {
    std::uint8_t c[3] = {std::uint8_t(px >> 16), std::uint8_t(px >> 8), std::uint8_t(px)};
    std::fwrite(c, 1, 3, out);
  }
  std::fclose(out);
  return 0;
}
