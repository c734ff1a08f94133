#include "transfer/drop_texts.h"

#include "config/settings.h"

namespace kestrin {

std::u16string DropExtension(std::u16string_view path) {
  std::size_t dot = path.rfind(u'.');
  return std::u16string(dot == std::u16string_view::npos ? path : path.substr(dot + 1));
}

std::u16string DropName(std::u16string_view path) {
  std::size_t slash = path.rfind(u'\\');
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::u16string HoldingFolderName(std::u16string_view path) {
  std::size_t slash = path.rfind(u'\\');
  if (slash == std::u16string_view::npos) return {};
  std::u16string_view folder = path.substr(0, slash);
  std::size_t parent = folder.rfind(u'\\');
  if (parent == std::u16string_view::npos) return {};
  return std::u16string(folder.substr(parent + 1));
}

DropTexts MakeDropTexts(std::u16string_view droppedPath, const DropFolderLookup& folderFor) {
  DropTexts t;
  t.extension = DropExtension(droppedPath);
  t.name = DropName(droppedPath);
  // Kept whole however long: a cut path would store the file under another name.
  std::u16string folder = folderFor(t.extension);
  t.handsetPath.reserve(folder.size() + t.name.size() + 2);
  t.handsetPath.push_back(u'\\');
  t.handsetPath.append(folder);
  t.handsetPath.push_back(u'\\');
  t.handsetPath.append(t.name);
  t.sourceFolder = HoldingFolderName(droppedPath);
  t.handsetFolder = HoldingFolderName(t.handsetPath);
  return t;
}

DropTexts MakeDropTexts(std::u16string_view droppedPath, const AppSettings& settings) {
  return MakeDropTexts(droppedPath,
                       [&settings](std::u16string_view ext) { return settings.DropFolderFor(ext); });
}

}  // namespace kestrin
