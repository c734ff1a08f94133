#include "capture/capture_names.h"

namespace kestrin::capture {
namespace {

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

bool SameIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::u16string TwoDigits(int n) {
  std::u16string s;
  s += char16_t(u'0' + n / 10);
  s += char16_t(u'0' + n % 10);
  return s;
}

}  // namespace

const std::vector<FileFilter>& ImageFilters() {
  static const std::vector<FileFilter> filters = {
      {u"BMP Files (*.bmp)", u"*.bmp", u"bmp"},
      {u"JPG Files(*.jpg)", u"*.jpg", u"jpg"},
      {u"GIF Files(*.gif)", u"*.gif", u"gif"},
      {u"PNG Files(*.png)", u"*.png", u"png"},
  };
  return filters;
}

const std::vector<FileFilter>& VideoFilters() {
  static const std::vector<FileFilter> filters = {
      {u"AVI Files (*.avi)", u"*.avi", u"avi"},
      {u"WMV Files(*.wmv)", u"*.wmv", u"wmv"},
  };
  return filters;
}

std::u16string_view ImageExtension(int imageType) {
  const auto& f = ImageFilters();
  return imageType >= 1 && std::size_t(imageType) <= f.size() ? f[std::size_t(imageType) - 1].extension : f[0].extension;
}

std::u16string_view VideoExtension(int videoType) {
  const auto& f = VideoFilters();
  return videoType >= 1 && std::size_t(videoType) <= f.size() ? f[std::size_t(videoType) - 1].extension : f[0].extension;
}

std::u16string_view ExtensionOf(std::u16string_view name) {
  std::size_t dot = name.rfind(u'.');
  return dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot + 1);
}

int ImageTypeCode(std::u16string_view name) {
  std::u16string_view ext = ExtensionOf(name);
  if (SameIgnoringCase(ext, u"jpg")) return 3;
  if (SameIgnoringCase(ext, u"gif")) return 2;
  if (SameIgnoringCase(ext, u"png")) return 4;
  return 1;
}

int VideoTypeCode(std::u16string_view name) { return SameIgnoringCase(ExtensionOf(name), u"wmv") ? 1 : 0; }

std::u16string ProposeName(std::u16string_view folder, std::u16string_view stem, std::u16string_view extension,
                           const std::function<bool(const std::u16string&)>& fileExists) {
  std::u16string name;
  for (int n = 1; n <= 99; ++n) {
    name = std::u16string(folder) + std::u16string(stem) + TwoDigits(n) + u"." + std::u16string(extension);
    if (!fileExists(name)) break;
  }
  // Without the dot and the extension (four characters for the three-letter extensions).
  name.resize(name.size() - extension.size() - 1);
  return name;
}

std::u16string FolderOf(std::u16string_view chosen) {
  std::size_t slash = chosen.rfind(u'\\');
  return slash == std::u16string_view::npos ? std::u16string() : std::u16string(chosen.substr(0, slash + 1));
}

}  // namespace kestrin::capture
