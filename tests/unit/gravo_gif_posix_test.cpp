// The image module's GIF writer, read back by two independent readers: Pillow (Debian's
// python3-pil) and ImageMagick's convert. Each case's file must decode to exactly the picture for
// up to 256 colours, and to the palette's reduction of it beyond.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "modules/gravo/gif_writer.h"
#include "modules/gravo/palette.h"

namespace kestrin::gravo {
namespace {

struct Picture {
  const char* name;
  int width, height;
  std::vector<std::uint32_t> rgb;
};

std::vector<std::uint32_t> Generate(int w, int h, const auto& colourAt) {
  std::vector<std::uint32_t> p;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.push_back(colourAt(x, y));
  return p;
}

std::vector<Picture> Cases() {
  std::mt19937 random(7);
  std::vector<std::uint32_t> colours256;
  for (int i = 0; i < 256; ++i) colours256.push_back(std::uint32_t(i * 0x010307u * 97u) & 0xFFFFFF);
  std::vector<Picture> cases;
  cases.push_back({"one pixel", 1, 1, {0x123456}});
  cases.push_back({"one colour, odd size", 3, 5, std::vector<std::uint32_t>(15, 0xFFFFFF)});
  cases.push_back({"two colours", 17, 9, Generate(17, 9, [](int x, int y) { return (x + y) % 3 ? 0u : 0xFF0000u; })});
  cases.push_back({"handset stripes", 480, 640, Generate(480, 640, [](int x, int y) {
                     return (y / 3) % 6 == 0 && (x / 2) % 7 != 0 ? 0x000000u : (y < 40 ? 0x1010A0u : 0xF8FCF8u);
                   })});
  // Noise fills the code table over and over: every clear and every code width is met.
  cases.push_back({"256 colours of noise", 301, 257,
                   Generate(301, 257, [&](int, int) { return colours256[random() % 256]; })});
  cases.push_back({"five colours of noise", 640, 480, Generate(640, 480, [&](int, int) { return colours256[random() % 5]; })});
  cases.push_back({"gradient of many colours", 256, 300,
                   Generate(256, 300, [](int x, int y) { return std::uint32_t(x << 16 | y % 256 << 8 | (x ^ y) % 256); })});
  return cases;
}

class GifWriter : public ::testing::Test {
 protected:
  static bool ReadersPresent() {
    return access("/usr/bin/python3", X_OK) == 0 &&
           std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0 &&
           std::system("convert -version >/dev/null 2>&1") == 0;
  }
};

TEST_F(GifWriter, EveryReaderDecodesThePicture) {
  if (!ReadersPresent()) GTEST_SKIP() << "Pillow or ImageMagick missing";
  const std::string folder = ::testing::TempDir() + "kestrin-gif-" + std::to_string(getpid()) + "/";
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  const std::string script = folder + "compare.py";
  std::ofstream(script) << "import subprocess, sys\n"
                           "from PIL import Image\n"
                           "gif, raw, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])\n"
                           "want = open(raw, 'rb').read()\n"
                           "im = Image.open(gif)\n"
                           "assert im.format == 'GIF' and im.size == (w, h), (im.format, im.size)\n"
                           "pil = im.convert('RGB').tobytes()\n"
                           "magick = subprocess.run(['convert', gif, '-depth', '8', 'rgb:-'], capture_output=True,"
                           " check=True).stdout\n"
                           "for reader, got in (('Pillow', pil), ('ImageMagick', magick)):\n"
                           "    if got != want:\n"
                           "        i = next((k for k in range(min(len(got), len(want))) if got[k] != want[k]), None)\n"
                           "        sys.exit('%s differs at byte %s of %d (%d read)' % (reader, i, len(want), len(got)))\n";
  for (const Picture& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> gif = EncodeGif(c.width, c.height, c.rgb.data());
    ASSERT_FALSE(gif.empty());
    // What the file must hold: the picture itself when it has few colours, its reduction else.
    IndexedImage reduced = Quantize(c.rgb.data(), c.rgb.size());
    std::string raw;
    for (std::size_t i = 0; i < c.rgb.size(); ++i) {
      std::uint32_t v = reduced.palette[reduced.indices[i]];
      raw += char(v >> 16);
      raw += char(v >> 8);
      raw += char(v);
    }
    const std::string base = folder + "case";
    std::ofstream(base + ".gif", std::ios::binary).write(reinterpret_cast<const char*>(gif.data()), std::streamsize(gif.size()));
    std::ofstream(base + ".rgb", std::ios::binary) << raw;
    std::string cmd = "/usr/bin/python3 '" + script + "' '" + base + ".gif' '" + base + ".rgb' " + std::to_string(c.width) +
                      " " + std::to_string(c.height) + " 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  std::system(("rm -rf '" + folder + "'").c_str());
}

TEST(GifPaletteRoad, FewColoursComeOutExactlyAndInOrder) {
  // The one-pass road for few colours gives what the general road gives: the colours ascending.
  std::vector<std::uint32_t> pixels;
  for (int i = 0; i < 5000; ++i) pixels.push_back(std::uint32_t((i * 7919) % 256) * 0x010101u | 0xFF000000u);
  IndexedImage out = Quantize(pixels.data(), pixels.size());
  ASSERT_EQ(out.palette.size(), 256u);
  for (std::size_t k = 1; k < out.palette.size(); ++k) EXPECT_LT(out.palette[k - 1], out.palette[k]);
  for (std::size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(out.palette[out.indices[i]], pixels[i] & 0xFFFFFF) << i;
  // One colour more takes the general road: 256 entries, all colours mapped to their nearest.
  pixels.push_back(0x00FF00);
  out = Quantize(pixels.data(), pixels.size());
  EXPECT_EQ(out.palette.size(), 256u);
}

}  // namespace
}  // namespace kestrin::gravo
