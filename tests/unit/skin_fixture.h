// Skin files for tests: pictures and skin XML written to the test's temporary folder, removed
// again at the end of the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace kestrin {

// A 24-bit bottom-up BMP of one colour (0x00RRGGBB).
inline std::vector<std::uint8_t> SolidBmp(int w, int h, std::uint32_t rgb) {
  const int stride = (w * 3 + 3) & ~3;
  std::vector<std::uint8_t> b(54 + static_cast<std::size_t>(stride) * h, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<std::uint32_t>(b.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(w));
  put32(22, static_cast<std::uint32_t>(h));
  b[26] = 1;
  b[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &b[54 + static_cast<std::size_t>(y) * stride + 3 * x];
      p[0] = static_cast<std::uint8_t>(rgb);
      p[1] = static_cast<std::uint8_t>(rgb >> 8);
      p[2] = static_cast<std::uint8_t>(rgb >> 16);
    }
  return b;
}

class SkinFiles : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = plat::FromUtf8(testing::TempDir());
    if (!folder_.empty() && folder_.back() != u'/' && folder_.back() != u'\\')
      folder_ += plat::kPathSeparator;
    prefix_ = u"kestrin_skin_" +
              plat::FromUtf8(testing::UnitTest::GetInstance()->current_test_info()->name()) + u"_";
    WriteBytes(u"bg.bmp", SolidBmp(30, 40, 0x112233));
    WriteBytes(u"hover.bmp", SolidBmp(30, 40, 0x445566));
  }
  void TearDown() override {
    for (const auto& p : written_) plat::DeleteFilePath(p);
  }
  std::u16string Path(const std::u16string& name) const { return folder_ + prefix_ + name; }
  void WriteBytes(const std::u16string& name, const std::vector<std::uint8_t>& bytes) {
    static const std::uint8_t kNone = 0;
    ASSERT_TRUE(plat::WriteWholeFile(Path(name), bytes.empty() ? &kNone : bytes.data(), bytes.size()));
    written_.push_back(Path(name));
  }
  // The skin file as 8-bit text; NAME_ in it becomes the test's file prefix.
  std::u16string WriteSkin(const std::string& xml, const std::u16string& name = u"skin.xml") {
    std::string text = xml;
    const std::string prefix = plat::ToUtf8(prefix_);
    for (std::size_t at; (at = text.find("NAME_")) != std::string::npos;) text.replace(at, 5, prefix);
    WriteBytes(name, std::vector<std::uint8_t>(text.begin(), text.end()));
    return Path(name);
  }

  std::u16string folder_, prefix_;
  std::vector<std::u16string> written_;
};

}  // namespace kestrin
