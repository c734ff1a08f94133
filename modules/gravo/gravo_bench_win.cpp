// The image module's benchmark, run under Wine (or Windows): scripts/bench.sh gravo runs it as
// build/mingw/bench/gravo_bench.exe FOLDER and then times ImageMagick's convert on the same
// pictures (bench/gravo_compare.py), so that each format's save time stands beside convert's.
//
// For each picture (a busy handset screen of at most 256 colours, and a gradient of many more,
// both 1440 x 3040) it writes the picture as FOLDER\NAME.ppm for convert, then saves it in each
// format the way the module does (the bitmap read, encoded, written under a temporary name and
// renamed) and prints one line per format: "save NAME FORMAT SECONDS BYTES", the best of a few
// runs. "platform-gif" is the platform's own GIF encoder on the same picture, the module's
// former road, for comparison.
#include <windows.h>

#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "modules/gravo/image_file_win.h"
#include "platform/win_handles.h"

namespace {

using namespace kestrin::gravo;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1440, kHeight = 3040, kRuns = 3;

std::uint32_t Expand565(std::uint16_t p) {
  std::uint32_t r = p >> 11, g = (p >> 5) & 0x3F, b = p & 0x1F;
  return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

// A handset-like screen: a title bar, text-like stripes on a light page, icons in a few colours
// and a striped square: about a hundred colours.
std::vector<std::uint32_t> BusyScreen() {
  std::vector<std::uint32_t> p(std::size_t(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      std::uint16_t v;
      if (y < kHeight / 20) {
        v = std::uint16_t(0x10B2 + (y * 8 / (kHeight / 20)));
      } else if ((y / 3) % 6 == 0 && (x / 2) % 7 != 0) {
        v = 0x0000;
      } else if ((x / 160 + y / 160) % 5 == 0) {
        v = std::uint16_t(((x / 160) * 3 << 11) | ((y / 160) % 64 << 5) | 0x0F);
      } else {
        v = 0xFFDF;
      }
      p[std::size_t(y) * kWidth + std::size_t(x)] = Expand565(v);
    }
  return p;
}

// Every 5-6-5 level of red and green across the screen: thousands of colours.
std::vector<std::uint32_t> Gradient() {
  std::vector<std::uint32_t> p(std::size_t(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      p[std::size_t(y) * kWidth + std::size_t(x)] =
          Expand565(std::uint16_t((x * 32 / kWidth) << 11 | (y * 64 / kHeight) << 5 | ((x + y) / 64 % 32)));
  return p;
}

HBITMAP Bitmap(const std::vector<std::uint32_t>& rgb) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = kWidth;
  bi.bmiHeader.biHeight = -kHeight;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP b = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (b) std::copy(rgb.begin(), rgb.end(), static_cast<std::uint32_t*>(bits));
  return b;
}

bool WritePpm(const std::wstring& path, const std::vector<std::uint32_t>& rgb) {
  std::string head = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
  std::vector<std::uint8_t> bytes(head.begin(), head.end());
  for (std::uint32_t c : rgb) {
    bytes.push_back(std::uint8_t(c >> 16));
    bytes.push_back(std::uint8_t(c >> 8));
    bytes.push_back(std::uint8_t(c));
  }
  DWORD error = 0;
  return WriteWholeFile(path, bytes, &error) == kSaved;
}

// One save as the module does it; the file's size, or -1.
long long SaveOnce(HBITMAP bitmap, Format format, bool platformGif, const std::wstring& path) {
  Pixels pixels;
  std::vector<std::uint8_t> bytes;
  DWORD error = 0;
  if (!ReadPixels(bitmap, pixels) || !EncodeImage(format, pixels, bytes, platformGif) ||
      WriteWholeFile(path, bytes, &error) != kSaved)
    return -1;
  return static_cast<long long>(bytes.size());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gravo_bench FOLDER\n");
    return 2;
  }
  std::wstring folder = argv[1];
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  kestrin::win::ComStartup com(COINIT_APARTMENTTHREADED);
  struct Case {
    const char* name;
    Format format;
    bool platformGif;
    const wchar_t* extension;
  };
  const Case cases[] = {{"bmp", Format::kBmp, false, L"bmp"},
                        {"jpg", Format::kJpeg, false, L"jpg"},
                        {"gif", Format::kGif, false, L"gif"},
                        {"platform-gif", Format::kGif, true, L"gif"},
                        {"png", Format::kPng, false, L"png"}};
  int status = 0;
  for (auto [name, picture] : {std::pair{"screen", BusyScreen()}, std::pair{"gradient", Gradient()}}) {
    std::wstring wname(name, name + std::char_traits<char>::length(name));
    if (!WritePpm(folder + wname + L".ppm", picture)) {
      std::fprintf(stderr, "cannot write %s.ppm\n", name);
      return 1;
    }
    kestrin::win::Bitmap owned(Bitmap(picture));
    HBITMAP bitmap = owned.get();
    for (const Case& c : cases) {
      std::wstring path = folder + wname + L"." + (c.platformGif ? L"platform." : L"") + c.extension;
      double best = 1e9;
      long long size = -1;
      for (int run = 0; run < kRuns; ++run) {
        auto t0 = Clock::now();
        size = SaveOnce(bitmap, c.format, c.platformGif, path);
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
        if (size < 0) break;
      }
      if (size < 0) status = 1;
      std::printf("save %s %s %.4f %lld\n", name, c.name, size < 0 ? -1.0 : best, size);
      std::fflush(stdout);
    }
  }
  return status;
}
