// The texts of one dropped file: what it is called, where it goes on the handset, and the two
// folder names the copy-progress window shows. Paths use "\" as the separator on both sides.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "session/failure_sink.h"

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

// Why a file of a drop was not copied, as the notice tells it.
enum class DropFailureReason {
  Refused,         // the server's reply (or the client's own status) says why
  HandsetFull,     // "the handset is full"
  NameNotStorable, // "this name cannot be stored on the handset"
  PathTooLong,     // the dropped path or the handset path does not fit its 260-unit field
  Unreadable,      // the dropped file cannot be opened on this computer
  Cancelled,       // Cancel in the progress window
};

inline constexpr char16_t kDropWindowTitle[] = u"Copy to mobile device";
inline constexpr char16_t kNameNotStorableText[] = u"this name cannot be stored on the handset";

// True when a server's reply says it has no room: 452 and 552, or a text that says so (a server
// that reports its write error in a 426 or 451).
bool ReplySaysFull(int code, std::u16string_view text);

// The notice for file `name` of a drop. reply: the server's reply or the client's status (its line
// breaks become spaces). partLeft: a part of the file may be left on the handset (its removal
// failed); notTried: files after it were not tried.
Failure DropFailure(std::u16string_view name, DropFailureReason reason, std::u16string_view reply,
                    bool partLeft, bool notTried);

}  // namespace kestrin
