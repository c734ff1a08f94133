// The texts of one dropped file: what it is called, where it goes on the handset, and the two
// folder names the copy-progress window shows. Paths use "\" as the separator on both sides.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kestrin {

class AppSettings;

struct DropTexts {
  std::u16string extension;      // after the last "." anywhere in the path; all of it without one
  std::u16string name;           // after the last "\"; all of the path without one
  std::u16string handsetPath;    // "\<folder>\<name>"
  std::u16string sourceFolder;   // the last folder name of the dropped path; may be empty
  std::u16string handsetFolder;  // the last folder name of the handset path; may be empty
};

std::u16string DropExtension(std::u16string_view path);
std::u16string DropName(std::u16string_view path);
// The name of the folder that holds the file: the path cut before its last "\", then the text
// after the last "\" of what remains. Empty when either cut finds no "\".
std::u16string HoldingFolderName(std::u16string_view path);

// folderFor maps an extension to its handset folder (the settings' DropFolderFor).
using DropFolderLookup = std::function<std::u16string(std::u16string_view extension)>;
DropTexts MakeDropTexts(std::u16string_view droppedPath, const DropFolderLookup& folderFor);
// The same with the settings' DropFolderFor.
DropTexts MakeDropTexts(std::u16string_view droppedPath, const AppSettings& settings);

}  // namespace kestrin
