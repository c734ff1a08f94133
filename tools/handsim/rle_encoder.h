// The screen-update code as the agent writes it: the inverse of the desktop's run decoder.
//
// A payload is a sequence of records over 16-bit units, with no header or terminator:
//   C >= 0x80: C, then one little-endian u16 V        -> V repeated (C & 0x7F) + 2 times (2..129)
//   C <  0x80: C, then C little-endian u16 values     -> those C values (0..127)
// Runs of two or more equal units become run records; everything else goes into literal records of
// up to 127 units. The output never exceeds MaxEncodedSize(count) bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrin::handsim {

inline constexpr std::size_t kMaxRunUnits = 129;
inline constexpr std::size_t kMaxLiteralUnits = 127;

// An upper bound of the encoded size of `units` units (reached only by images whose neighbouring
// units almost never repeat).
constexpr std::size_t MaxEncodedSize(std::size_t units) { return 2 * units + units / kMaxLiteralUnits + 2; }

// Encodes `count` units into `out`, which must hold MaxEncodedSize(count) bytes. Returns the bytes
// written.
std::size_t EncodeScreenRuns(const std::uint16_t* units, std::size_t count, std::uint8_t* out);

// Encodes like EncodeScreenRuns but never writes more than 2 * count bytes (for count >= 2), so
// that the payload fits the desktop's receive buffer, which holds one image. An image whose exact
// code is longer (one whose neighbouring units almost never repeat, such as noise) is coded with a
// run of 2 after every literal record: 127 literals and a pair cost 258 bytes for 129 units. The
// second unit of each such pair takes the first one's value, and `units` is changed to match, so
// that it holds what the payload decodes to; the next delta against it puts the lost units right.
// `out` must hold MaxEncodedSize(count) bytes. Returns the bytes written; *changed (when given)
// tells whether units lost anything.
std::size_t EncodeScreenRunsToFit(std::uint16_t* units, std::size_t count, std::uint8_t* out,
                                  bool* changed = nullptr);

// Encodes the XOR difference of `current` and `previous` (the delta that turns previous into
// current), using `scratch` (count units) for the differences. Returns the bytes written to out.
std::size_t EncodeDeltaRuns(const std::uint16_t* current, const std::uint16_t* previous,
                            std::size_t count, std::uint16_t* scratch, std::uint8_t* out);

}  // namespace kestrin::handsim
