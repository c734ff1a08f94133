// The save dialogs of the capture commands, as steps around a SaveFileDialog: the folder proposed
// (ImageFolder, or the pictures folder when it does not exist), the numbered name proposed in it,
// the filter shown, and what the answer changes in the settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture_names.h"

namespace kestrin::capture {

inline constexpr std::size_t kNameBufferUnits = 260;  // the dialog's name buffer, terminator included

struct SaveDialogRequest {
  std::u16string_view title;
  const std::vector<FileFilter>* filters = nullptr;
  int selectedFilter = 1;  // 1-based
  std::u16string_view defaultExtension;
  std::u16string proposedName;  // at most kNameBufferUnits - 1 units
};

struct SaveDialogAnswer {
  bool confirmed = false;
  int filterIndex = 0;  // 1-based filter the dialog reports, confirmed or not; 0 when none
  std::u16string chosen;
};

// The platform's save-file dialog (read-only files hidden), owned by a window of the caller's.
class SaveFileDialog {
 public:
  virtual ~SaveFileDialog() = default;
  virtual SaveDialogAnswer Ask(const SaveDialogRequest& request) = 0;
};

// What the dialogs ask of the file system.
class CaptureFileSystem {
 public:
  virtual ~CaptureFileSystem() = default;
  virtual bool FileExists(const std::u16string& path) const = 0;
  virtual bool FolderExists(const std::u16string& path) const = 0;
  // The user's pictures folder without a trailing separator, or empty when there is none.
  virtual std::u16string PicturesFolder() const = 0;
};

// "Save Image As": the chosen name, or nothing when cancelled. imageType follows the filter
// selected in the dialog even when it is cancelled; imageFolder becomes the chosen name's folder.
std::optional<std::u16string> AskImageFileName(SaveFileDialog& dialog, const CaptureFileSystem& files,
                                               std::u16string& imageFolder, int& imageType);
// "Save Video As": the same with VideoType and the two video filters; the first filter is
// always the one selected when the dialog opens.
std::optional<std::u16string> AskVideoFileName(SaveFileDialog& dialog, const CaptureFileSystem& files,
                                               std::u16string& imageFolder, int& videoType);

}  // namespace kestrin::capture
