// ByteReader: the one way outside bytes are read (wire records, greeting, bitmap files).
//
// A cursor over (pointer, length) that reads little-endian integers and byte runs. Every read is
// bounds-checked with a test that cannot overflow (`wanted <= size - pos`); a read that does not
// fit sets a sticky error, returns zero (or an empty run) and moves nothing, so every later read
// also fails harmlessly. Callers read a whole record and check `Ok()` once at its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kestrin {

class ByteReader {
 public:
  ByteReader(const void* data, std::size_t size)
      : data_(static_cast<const std::uint8_t*>(data)), size_(data ? size : 0) {}

  // True while every read so far fitted.
  bool Ok() const { return ok_; }
  std::size_t Pos() const { return pos_; }
  std::size_t Remaining() const { return size_ - pos_; }

  // Whether `wanted` more bytes are there; does not touch the error.
  bool Has(std::size_t wanted) const { return ok_ && wanted <= size_ - pos_; }

  std::uint8_t U8() {
    const std::uint8_t* p = Take(1);
    return p ? p[0] : 0;
  }
  std::uint16_t U16() {
    const std::uint8_t* p = Take(2);
    return p ? static_cast<std::uint16_t>(p[0] | p[1] << 8) : 0;
  }
  std::uint32_t U32() {
    const std::uint8_t* p = Take(4);
    return p ? std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                   std::uint32_t{p[3]} << 24
             : 0;
  }
  std::int32_t S32() { return static_cast<std::int32_t>(U32()); }

  // The next n bytes in place (null after an error or when they do not fit).
  const std::uint8_t* Bytes(std::size_t n) { return Take(n); }

  // A NUL-terminated 8-bit text inside a fixed field of `width` bytes; without a terminator the
  // text runs to the field's end. The whole field is consumed.
  std::string_view FieldText(std::size_t width) {
    const std::uint8_t* p = Take(width);
    if (!p) return {};
    const void* nul = std::memchr(p, 0, width);
    std::size_t len = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - p) : width;
    return std::string_view(reinterpret_cast<const char*>(p), len);
  }

  void Skip(std::size_t n) { Take(n); }
  // Moves to an absolute offset inside the data (an error past its end).
  void Seek(std::size_t offset) {
    if (!ok_ || offset > size_) {
      ok_ = false;
      return;
    }
    pos_ = offset;
  }

 private:
  const std::uint8_t* Take(std::size_t n) {
    if (!ok_ || n > size_ - pos_) {
      ok_ = false;
      return nullptr;
    }
    const std::uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace kestrin
