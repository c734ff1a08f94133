#include "modules/gravo/gif_writer.h"

#include <algorithm>
#include <array>
#include <memory>

#include "modules/gravo/palette.h"

namespace kestrin::gravo {
namespace {

constexpr int kMaxCodeBits = 12;
constexpr std::uint32_t kMaxCodes = 1u << kMaxCodeBits;

// The codes, least significant bit first, into 255-byte sub-blocks.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void Put(std::uint32_t code, int bits) {
    acc_ |= std::uint64_t(code) << used_;
    used_ += bits;
    while (used_ >= 8) {
      Byte(std::uint8_t(acc_));
      acc_ >>= 8;
      used_ -= 8;
    }
  }
  void Finish() {
    if (used_ > 0) Byte(std::uint8_t(acc_));
    acc_ = 0;
    used_ = 0;
    if (fill_ > 0) Flush();
    out_.push_back(0);  // the block terminator
  }

 private:
  void Byte(std::uint8_t b) {
    block_[fill_++] = b;
    if (fill_ == 255) Flush();
  }
  void Flush() {
    out_.push_back(std::uint8_t(fill_));
    out_.insert(out_.end(), block_.begin(), block_.begin() + fill_);
    fill_ = 0;
  }

  std::vector<std::uint8_t>& out_;
  std::array<std::uint8_t, 255> block_{};
  std::size_t fill_ = 0;
  std::uint64_t acc_ = 0;
  int used_ = 0;
};

// (prefix code, next index) -> code, open addressing over twice the codes a table can hold.
class CodeTable {
 public:
  CodeTable() { Clear(); }
  void Clear() { std::fill(keys_.begin(), keys_.end(), 0u); }
  // The slot of the key: holding it, or empty.
  std::size_t Find(std::uint32_t key) const {
    std::size_t i = (key * 2654435761u) >> (32 - kBits);
    while (keys_[i] != 0 && keys_[i] != key + 1) i = (i + 1) & (kSize - 1);
    return i;
  }
  bool Holds(std::size_t slot) const { return keys_[slot] != 0; }
  std::uint16_t Code(std::size_t slot) const { return codes_[slot]; }
  void Put(std::size_t slot, std::uint32_t key, std::uint16_t code) {
    keys_[slot] = key + 1;
    codes_[slot] = code;
  }

 private:
  static constexpr int kBits = 13;
  static constexpr std::size_t kSize = std::size_t(1) << kBits;
  std::array<std::uint32_t, kSize> keys_;
  std::array<std::uint16_t, kSize> codes_{};
};

void PutLe16(std::vector<std::uint8_t>& out, int v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}

}  // namespace

void AppendGifImageData(const std::uint8_t* indices, std::size_t count, int minCodeSize,
                        std::vector<std::uint8_t>& out) {
  out.push_back(std::uint8_t(minCodeSize));
  BitWriter bits(out);
  const std::uint32_t clear = 1u << minCodeSize, end = clear + 1;
  int codeBits = minCodeSize + 1;
  std::uint32_t next = clear + 2;
  bits.Put(clear, codeBits);
  if (count > 0) {
    auto table = std::make_unique<CodeTable>();
    std::uint32_t prefix = indices[0];
    for (std::size_t i = 1; i < count; ++i) {
      std::uint32_t k = indices[i];
      std::uint32_t key = prefix << 8 | k;
      std::size_t slot = table->Find(key);
      if (table->Holds(slot)) {
        prefix = table->Code(slot);
        continue;
      }
      bits.Put(prefix, codeBits);
      if (next < kMaxCodes) {
        table->Put(slot, key, std::uint16_t(next++));
        // The reader's table runs one code behind ours: it widens its codes once it holds
        // 2^codeBits entries, which is when ours holds one more.
        if (next == (1u << codeBits) + 1 && codeBits < kMaxCodeBits) ++codeBits;
      } else {
        bits.Put(clear, codeBits);
        table->Clear();
        codeBits = minCodeSize + 1;
        next = clear + 2;
      }
      prefix = k;
    }
    bits.Put(prefix, codeBits);
  }
  bits.Put(end, codeBits);
  bits.Finish();
}

std::vector<std::uint8_t> EncodeGif(int width, int height, const std::uint32_t* pixels) {
  std::vector<std::uint8_t> out;
  if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF || !pixels) return out;
  const std::size_t count = std::size_t(width) * std::size_t(height);
  IndexedImage image = Quantize(pixels, count);

  int tableBits = 1;  // the colour table holds 2^tableBits entries
  while ((std::size_t(1) << tableBits) < image.palette.size()) ++tableBits;
  const std::size_t entries = std::size_t(1) << tableBits;

  out.reserve(count / 4 + 1024);
  const char* signature = "GIF89a";
  out.insert(out.end(), signature, signature + 6);
  PutLe16(out, width);
  PutLe16(out, height);
  out.push_back(std::uint8_t(0x80 | 0x70 | (tableBits - 1)));  // global table, 8-bit colour resolution
  out.push_back(0);                                              // background colour
  out.push_back(0);                                              // no aspect ratio
  for (std::size_t i = 0; i < entries; ++i) {
    std::uint32_t c = i < image.palette.size() ? image.palette[i] : 0;
    out.push_back(std::uint8_t(c >> 16));
    out.push_back(std::uint8_t(c >> 8));
    out.push_back(std::uint8_t(c));
  }
  out.push_back(0x2C);  // the image descriptor: the whole screen, no local table, not interlaced
  PutLe16(out, 0);
  PutLe16(out, 0);
  PutLe16(out, width);
  PutLe16(out, height);
  out.push_back(0);
  AppendGifImageData(image.indices.data(), count, std::max(2, tableBits), out);
  out.push_back(0x3B);  // trailer
  return out;
}

}  // namespace kestrin::gravo
