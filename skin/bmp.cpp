#include "skin/bmp.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "platform/byte_reader.h"
#include "platform/files.h"
#include "skin/skin_image.h"

namespace kestrin {
namespace {

// The pixel rows are read in place, inside bounds checked once for the whole picture; everything
// else in the file goes through ByteReader.
std::uint32_t RowU16(const std::uint8_t* p) { return p[0] | (std::uint32_t{p[1]} << 8); }
std::uint32_t RowU32(const std::uint8_t* p) {
  return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;

// One colour channel of a bit-field pixel, widened or narrowed to 8 bits.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  explicit Channel(std::uint32_t m) : mask(m) {
    if (m == 0) return;
    while (((m >> shift) & 1u) == 0) ++shift;
    std::uint32_t v = m >> shift;
    while (v != 0) {
      ++bits;
      v >>= 1;
    }
  }
  std::uint32_t Get(std::uint32_t pixel) const {
    if (bits == 0) return 0;
    std::uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8) return (v >> (bits - 8)) & 0xFF;
    std::uint32_t max = (1u << bits) - 1;
    return (v * 255 + max / 2) / max;
  }
};

// Run-length compressed rows (4 or 8 bits per index), bottom row first, decoded into pixels of
// the palette. The stream is pairs of bytes: a count and an index (for 4 bits two indexes that
// alternate), or 0 and an escape: 0 end of row, 1 end of picture, 2 a jump right and up by the
// next two bytes, 3 and up that many literal indexes padded to a 16-bit boundary. Pixels the
// stream never sets (jumps, rows ended early, a stream that stops) keep the first palette entry,
// the index a zeroed picture holds. Runs past the right edge are cut; a jump or row past the
// top ends the picture. Only reading past the data is an error.
bool DecodeRle(const std::uint8_t* p, std::size_t n, int bits, int w, int h, const std::uint32_t* palette,
               std::uint32_t* pixels) {
  ByteReader r(p, n);
  std::int64_t x = 0, y = 0;  // y counts rows from the bottom
  auto put = [&](std::uint32_t index) {
    pixels[static_cast<std::size_t>(h - 1 - y) * w + static_cast<std::size_t>(x)] = palette[index];
    ++x;
  };
  while (y < h) {
    if (!r.Has(2)) return true;  // the stream stops without its end mark
    const std::uint32_t count = r.U8(), value = r.U8();
    if (count != 0) {
      for (std::uint32_t k = 0; k < count; ++k) {
        if (x >= w) {  // the rest of the run lies past the right edge
          x += count - k;
          break;
        }
        put(bits == 8 ? value : ((k & 1) ? (value & 0xF) : (value >> 4)));
      }
      continue;
    }
    if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      return true;
    } else if (value == 2) {
      x += r.U8();
      y += r.U8();
      if (!r.Ok()) return false;
    } else {
      const std::size_t bytes = bits == 8 ? value : (value + 1) / 2;
      const std::uint8_t* literal = r.Bytes(bytes + (bytes & 1));
      if (!literal) return false;
      for (std::uint32_t k = 0; k < value && x < w; ++k) {
        const std::uint8_t b = literal[bits == 8 ? k : k / 2];
        put(bits == 8 ? b : ((k & 1) ? (b & 0xF) : (b >> 4)));
      }
    }
  }
  return true;
}

constexpr std::size_t kFileHeader = 14;

// What the headers say about the picture, once checked.
struct BmpLayout {
  std::uint32_t offBits = 0;     // where the pixels begin
  std::uint32_t headerSize = 0;  // of the info header: 12 for the old form, 40 and up
  std::int64_t width = 0, height = 0;  // height positive, topDown telling the row order
  bool topDown = false;
  std::uint32_t bpp = 0, compression = kBiRgb, colorsUsed = 0;
  std::size_t paletteEntrySize = 4;
  bool rle = false;
};

// The file header and the info header (old 12-byte form or 40 bytes and up), and the checks of
// size, depth and compression.
BmpResult ReadLayout(const std::uint8_t* data, std::size_t size, BmpLayout* l) {
  if (data == nullptr || size < kFileHeader + 4) return BmpResult::kTruncated;
  ByteReader file(data, size);
  if (file.U8() != 'B' || file.U8() != 'M') return BmpResult::kNotBmp;
  file.Seek(10);
  l->offBits = file.U32();
  l->headerSize = file.U32();
  if (l->headerSize > size - kFileHeader) return BmpResult::kTruncated;
  if (l->headerSize != 12 && l->headerSize < 40) return BmpResult::kBadHeader;
  ByteReader header(data + kFileHeader, l->headerSize);
  header.Skip(4);  // its own size

  std::uint32_t planes;
  if (l->headerSize == 12) {
    l->width = header.U16();
    l->height = header.U16();
    planes = header.U16();
    l->bpp = header.U16();
    l->paletteEntrySize = 3;
  } else {
    l->width = header.S32();
    l->height = header.S32();
    planes = header.U16();
    l->bpp = header.U16();
    l->compression = header.U32();
    header.Skip(12);  // image size, resolutions
    l->colorsUsed = header.U32();
  }
  const std::uint32_t bpp = l->bpp, compression = l->compression;
  if (l->width <= 0 || l->height == 0 || l->height == INT_MIN) return BmpResult::kBadSize;
  if (planes != 1) return BmpResult::kBadHeader;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    return BmpResult::kUnsupportedDepth;
  l->rle = (compression == kBiRle8 && bpp == 8) || (compression == kBiRle4 && bpp == 4);
  if (compression != kBiRgb && !l->rle &&
      !(compression == kBiBitfields && (bpp == 16 || bpp == 32)))
    return BmpResult::kUnsupportedCompression;
  l->topDown = l->height < 0;
  if (l->rle && l->topDown) return BmpResult::kBadSize;  // compressed rows always run bottom-up
  if (l->topDown) l->height = -l->height;
  if (l->width > kBmpMaxDimension || l->height > kBmpMaxDimension ||
      l->width * l->height > kBmpMaxPixels)
    return BmpResult::kTooLarge;
  return BmpResult::kOk;
}

// The red, green and blue masks of 16- and 32-bit pixels (given, or the defaults), and where the
// colour table begins.
BmpResult ReadMasks(const std::uint8_t* data, std::size_t size, const BmpLayout& l,
                    std::uint32_t masks[3], std::uint64_t* tableStart) {
  // Bit-field masks: inside the header from 52 bytes on, right after a 40-byte one otherwise.
  *tableStart = kFileHeader + l.headerSize;
  if (l.compression == kBiBitfields) {
    if (l.headerSize == 40) *tableStart += 12;
    ByteReader fields(data, size);
    fields.Seek(kFileHeader + 40);
    for (int i = 0; i < 3; ++i) masks[i] = fields.U32();
    if (!fields.Ok()) return BmpResult::kTruncated;
  } else if (l.bpp == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  } else if (l.bpp == 32) {
    masks[0] = 0xFF0000;
    masks[1] = 0x00FF00;
    masks[2] = 0x0000FF;
  }
  return BmpResult::kOk;
}

// The colour table of an indexed picture, as 0x00RRGGBB; entries past 256 are not read.
BmpResult ReadPalette(const std::uint8_t* data, std::size_t size, const BmpLayout& l,
                      std::uint64_t tableStart, std::uint32_t palette[256]) {
  if (l.bpp > 8) return BmpResult::kOk;
  const std::uint64_t entries = l.colorsUsed != 0 ? l.colorsUsed : (std::uint64_t{1} << l.bpp);
  if (tableStart > size || entries * l.paletteEntrySize > size - tableStart)
    return BmpResult::kBadColourTable;
  ByteReader table(data + tableStart, size - tableStart);
  const std::uint64_t used = entries < 256 ? entries : 256;
  for (std::uint64_t i = 0; i < used; ++i) {
    const std::uint8_t* e = table.Bytes(l.paletteEntrySize);
    palette[i] = (std::uint32_t{e[2]} << 16) | (std::uint32_t{e[1]} << 8) | e[0];
  }
  return BmpResult::kOk;
}

// Uncompressed rows, stride bytes apart from offBits on (all inside the data: checked by the
// caller), into top-down pixels.
std::vector<std::uint32_t> DecodeRows(const std::uint8_t* data, const BmpLayout& l,
                                      std::uint64_t stride, const std::uint32_t masks[3],
                                      const std::uint32_t palette[256]) {
  const int w = static_cast<int>(l.width);
  const int hgt = static_cast<int>(l.height);
  const std::uint32_t bpp = l.bpp;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(l.width * l.height));
  const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
  for (int y = 0; y < hgt; ++y) {
    const std::uint8_t* row = data + l.offBits + static_cast<std::uint64_t>(y) * stride;
    std::uint32_t* dst = pixels.data() + static_cast<std::size_t>(l.topDown ? y : hgt - 1 - y) * w;
    for (int x = 0; x < w; ++x) {
      std::uint32_t v;
      switch (bpp) {
        case 1: v = palette[(row[x >> 3] >> (7 - (x & 7))) & 1]; break;
        case 4: v = palette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF]; break;
        case 8: v = palette[row[x]]; break;
        case 24: {
          const std::uint8_t* px = row + 3 * x;
          v = (std::uint32_t{px[2]} << 16) | (std::uint32_t{px[1]} << 8) | px[0];
          break;
        }
        default: {
          const std::uint32_t raw = bpp == 16 ? RowU16(row + 2 * x) : RowU32(row + 4 * x);
          v = (red.Get(raw) << 16) | (green.Get(raw) << 8) | blue.Get(raw);
          break;
        }
      }
      dst[x] = v;
    }
  }
  return pixels;
}

}  // namespace

BmpResult ReadBmp(const std::uint8_t* data, std::size_t size, BmpImage* out) {
  *out = BmpImage{};
  BmpLayout l;
  if (BmpResult r = ReadLayout(data, size, &l); r != BmpResult::kOk) return r;
  std::uint64_t tableStart = 0;
  std::uint32_t masks[3] = {0, 0, 0};
  if (BmpResult r = ReadMasks(data, size, l, masks, &tableStart); r != BmpResult::kOk) return r;
  std::uint32_t palette[256] = {};
  if (BmpResult r = ReadPalette(data, size, l, tableStart, palette); r != BmpResult::kOk) return r;

  if (l.offBits < kFileHeader + l.headerSize) return BmpResult::kBadHeader;
  if (l.offBits > size) return BmpResult::kPixelsPastEnd;
  std::vector<std::uint32_t> pixels;
  if (l.rle) {
    pixels.assign(static_cast<std::size_t>(l.width * l.height), palette[0]);
    if (!DecodeRle(data + l.offBits, size - l.offBits, static_cast<int>(l.bpp),
                   static_cast<int>(l.width), static_cast<int>(l.height), palette, pixels.data()))
      return BmpResult::kPixelsPastEnd;
  } else {
    const std::uint64_t stride = ((static_cast<std::uint64_t>(l.width) * l.bpp + 31) / 32) * 4;
    if (static_cast<std::uint64_t>(l.height) > (size - l.offBits) / stride)
      return BmpResult::kPixelsPastEnd;
    pixels = DecodeRows(data, l, stride, masks, palette);
  }
  out->width = static_cast<int>(l.width);
  out->height = static_cast<int>(l.height);
  out->pixels = std::move(pixels);
  return BmpResult::kOk;
}

std::unique_ptr<SkinImage> BmpImageLoader::Load(const std::u16string& path) {
  // Skin pictures are small; a file beyond the largest picture the reader accepts is refused.
  auto bytes = plat::ReadWholeFile(path, 256u << 20);
  if (!bytes) return nullptr;
  BmpImage image;
  if (ReadBmp(bytes->data(), bytes->size(), &image) != BmpResult::kOk) return nullptr;
  return std::make_unique<PixelImage>(image.width, image.height, std::move(image.pixels));
}

}  // namespace kestrin
