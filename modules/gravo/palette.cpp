#include "modules/gravo/palette.h"

#include <algorithm>
#include <array>

namespace kestrin::gravo {
namespace {

struct Colour {
  std::uint32_t rgb;
  std::uint32_t count;
};

int Channel(std::uint32_t rgb, int c) { return int((rgb >> (16 - 8 * c)) & 0xFF); }

struct Box {
  std::size_t begin, end;  // range of the sorted colour list
  std::uint64_t pixels;
  std::array<int, 3> lo, hi;

  int Longest() const {
    int best = 0;
    for (int c = 1; c < 3; ++c)
      if (hi[c] - lo[c] > hi[best] - lo[best]) best = c;
    return best;
  }
  int Extent() const { return hi[Longest()] - lo[Longest()]; }
};

Box MakeBox(const std::vector<Colour>& colours, std::size_t begin, std::size_t end) {
  Box b{begin, end, 0, {255, 255, 255}, {0, 0, 0}};
  for (std::size_t i = begin; i < end; ++i) {
    b.pixels += colours[i].count;
    for (int c = 0; c < 3; ++c) {
      b.lo[c] = std::min(b.lo[c], Channel(colours[i].rgb, c));
      b.hi[c] = std::max(b.hi[c], Channel(colours[i].rgb, c));
    }
  }
  return b;
}

std::uint32_t Distance(std::uint32_t a, std::uint32_t b) {
  std::uint32_t d = 0;
  for (int c = 0; c < 3; ++c) {
    int v = Channel(a, c) - Channel(b, c);
    d += std::uint32_t(v * v);
  }
  return d;
}

// A picture of at most maxColours colours, as a handset's screen usually is, in one pass: each
// pixel looked up in a small open-addressed table of the colours seen so far (the run of equal
// pixels before it skips even that). The palette comes out in ascending order, as the general
// path gives it. False, with nothing in `out`, once a colour more than maxColours turns up.
bool QuantizeFew(const std::uint32_t* pixels, std::size_t count, std::size_t maxColours, IndexedImage& out) {
  constexpr std::size_t kSlots = 1024;  // over four times the colours it may hold
  std::array<std::uint32_t, kSlots> keys;  // colour + 1; 0 is free
  std::array<std::uint8_t, kSlots> entry{};
  keys.fill(0);
  std::vector<std::uint32_t> seen;
  seen.reserve(maxColours);
  out.indices.resize(count);
  std::uint32_t last = 0xFFFFFFFFu;
  std::uint8_t lastEntry = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t p = pixels[i] & 0xFFFFFF;
    if (p != last) {
      std::size_t s = (p * 2654435761u) >> 22;
      while (keys[s] != 0 && keys[s] != p + 1) s = (s + 1) & (kSlots - 1);
      if (keys[s] == 0) {
        if (seen.size() == maxColours) {
          out = {};
          return false;
        }
        keys[s] = p + 1;
        entry[s] = std::uint8_t(seen.size());
        seen.push_back(p);
      }
      last = p;
      lastEntry = entry[s];
    }
    out.indices[i] = lastEntry;
  }
  // Entries in the order of their colours.
  std::vector<std::uint8_t> order(seen.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = std::uint8_t(k);
  std::sort(order.begin(), order.end(), [&](std::uint8_t a, std::uint8_t b) { return seen[a] < seen[b]; });
  std::array<std::uint8_t, 256> rank{};
  for (std::size_t k = 0; k < order.size(); ++k) {
    rank[order[k]] = std::uint8_t(k);
    out.palette.push_back(seen[order[k]]);
  }
  for (auto& index : out.indices) index = rank[index];
  return true;
}

}  // namespace

IndexedImage Quantize(const std::uint32_t* pixels, std::size_t count, std::size_t maxColours) {
  IndexedImage out;
  maxColours = std::clamp<std::size_t>(maxColours, 1, 256);
  if (QuantizeFew(pixels, count, maxColours, out)) return out;
  std::vector<std::uint32_t> sorted(pixels, pixels + count);
  for (auto& p : sorted) p &= 0xFFFFFF;
  std::sort(sorted.begin(), sorted.end());
  std::vector<Colour> colours;
  for (std::uint32_t p : sorted) {
    if (!colours.empty() && colours.back().rgb == p) {
      ++colours.back().count;
    } else {
      colours.push_back({p, 1});
    }
  }
  sorted = {};

  if (colours.size() <= maxColours) {
    for (const Colour& c : colours) out.palette.push_back(c.rgb);
  } else {
    std::vector<Box> boxes{MakeBox(colours, 0, colours.size())};
    while (boxes.size() < maxColours) {
      // The box that matters most: pixels times extent, among boxes that can still be split.
      std::size_t pick = boxes.size();
      std::uint64_t best = 0;
      for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i].end - boxes[i].begin < 2) continue;
        std::uint64_t score = boxes[i].pixels * std::uint64_t(boxes[i].Extent() + 1);
        if (pick == boxes.size() || score > best) {
          pick = i;
          best = score;
        }
      }
      if (pick == boxes.size()) break;
      Box b = boxes[pick];
      int axis = b.Longest();
      std::sort(colours.begin() + std::ptrdiff_t(b.begin), colours.begin() + std::ptrdiff_t(b.end),
                [axis](const Colour& x, const Colour& y) { return Channel(x.rgb, axis) < Channel(y.rgb, axis); });
      std::uint64_t half = b.pixels / 2, seen = 0;
      std::size_t cut = b.begin + 1;
      for (std::size_t i = b.begin; i < b.end - 1; ++i) {
        seen += colours[i].count;
        cut = i + 1;
        if (seen >= half) break;
      }
      boxes[pick] = MakeBox(colours, b.begin, cut);
      boxes.push_back(MakeBox(colours, cut, b.end));
    }
    for (const Box& b : boxes) {
      std::array<std::uint64_t, 3> sum{};
      for (std::size_t i = b.begin; i < b.end; ++i)
        for (int c = 0; c < 3; ++c) sum[std::size_t(c)] += std::uint64_t(Channel(colours[i].rgb, c)) * colours[i].count;
      std::uint32_t rgb = 0;
      for (int c = 0; c < 3; ++c) rgb |= std::uint32_t((sum[std::size_t(c)] + b.pixels / 2) / b.pixels) << (16 - 8 * c);
      out.palette.push_back(rgb);
    }
  }

  // Each distinct colour's nearest entry, then each pixel's through a search of the sorted list.
  std::sort(colours.begin(), colours.end(), [](const Colour& x, const Colour& y) { return x.rgb < y.rgb; });
  std::vector<std::uint8_t> entry(colours.size());
  for (std::size_t i = 0; i < colours.size(); ++i) {
    std::uint32_t best = ~0u;
    for (std::size_t k = 0; k < out.palette.size(); ++k) {
      std::uint32_t d = Distance(colours[i].rgb, out.palette[k]);
      if (d < best) {
        best = d;
        entry[i] = std::uint8_t(k);
      }
    }
  }
  out.indices.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t p = pixels[i] & 0xFFFFFF;
    auto it = std::lower_bound(colours.begin(), colours.end(), p, [](const Colour& c, std::uint32_t v) { return c.rgb < v; });
    out.indices[i] = entry[std::size_t(it - colours.begin())];
  }
  return out;
}

}  // namespace kestrin::gravo
