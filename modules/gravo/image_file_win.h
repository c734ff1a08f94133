// The image module's work, apart from its exports so that the benchmark runs the same code: a
// bitmap read as pixels, encoded in memory to one of the four formats, and written to its file.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestrin::gravo {

// The module's results (its exports return them).
enum Result : int {
  kSaved = 0,
  kBadArgument = 1,   // no path, no bitmap
  kUnreadable = 2,    // the bitmap cannot be read
  kEncodeFailed = 3,  // the encoder refused the picture
  kCannotCreate = 4,  // the file cannot be created (missing folder, no permission, bad name)
  kCannotWrite = 5,   // writing failed on the way (a full disk, a device gone)
};

// Type codes: 1 BMP, 2 GIF, 3 JPEG, 4 PNG; anything else BMP.
enum class Format { kBmp, kGif, kJpeg, kPng };
Format FormatOf(int type);

struct Pixels {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;  // 0x00RRGGBB, top row first
};

// The bitmap, whatever its format, as 32-bit pixels. False when it cannot be read.
bool ReadPixels(HBITMAP bitmap, Pixels& out);

// The whole file in memory. GIF is the module's own writer; BMP, JPEG and PNG go through the
// platform's imaging component, as does GIF with platformGif (kept for the benchmark's
// comparison). COM must be initialised on the calling thread. False when the encoder fails.
bool EncodeImage(Format format, const Pixels& pixels, std::vector<std::uint8_t>& out, bool platformGif = false);

// Writes the bytes under a temporary name beside `path` and gives them the name only when they
// are all on disk, so a failure leaves neither a partial file nor a damaged older one (an older
// file of that name is replaced). kSaved, kCannotCreate or kCannotWrite; *systemError is the
// system's error code of a failure.
Result WriteWholeFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes, DWORD* systemError);

}  // namespace kestrin::gravo
