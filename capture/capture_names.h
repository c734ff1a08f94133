// Names and types of the capture files: the file types of the save dialogs, the type codes the
// image and video modules take, the numbered name proposed for a new file, and where the
// proposed folder comes from. The dialogs themselves are behind SaveFileDialog.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::capture {

struct FileFilter {
  std::u16string_view text;     // "BMP Files (*.bmp)"
  std::u16string_view pattern;  // "*.bmp"
  std::u16string_view extension;
};

// The image dialog's filters; ImageType n (1 BMP, 2 JPG, 3 GIF, 4 PNG) is filter n.
const std::vector<FileFilter>& ImageFilters();
// The video dialog's filters; VideoType n (1 AVI, 2 WMV) is filter n.
const std::vector<FileFilter>& VideoFilters();
// The extension of an ImageType / VideoType; values outside the table give the first type's.
std::u16string_view ImageExtension(int imageType);
std::u16string_view VideoExtension(int videoType);

// The text after the last '.' of a name ("" when it has none).
std::u16string_view ExtensionOf(std::u16string_view name);
// The image module's type code from the chosen name's extension, case ignored: "jpg" 3, "gif" 2,
// "png" 4, anything else 1 (BMP). "jpeg" is 1.
int ImageTypeCode(std::u16string_view name);
// The video module's type code: "avi" 0, "wmv" 1, anything else 0.
int VideoTypeCode(std::u16string_view name);

// The proposal for a new file in `folder` (ending in a separator): the first of
// folder + stem + "01".."99" + "." + extension that does not exist yet (the 99th when all do),
// without its dot and extension.
std::u16string ProposeName(std::u16string_view folder, std::u16string_view stem, std::u16string_view extension,
                           const std::function<bool(const std::u16string&)>& fileExists);

// The folder part of a chosen name, up to and including its last "\"; empty when it has none.
std::u16string FolderOf(std::u16string_view chosen);

}  // namespace kestrin::capture
