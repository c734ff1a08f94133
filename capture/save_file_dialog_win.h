// The platform's save-file dialog for the capture commands, and the file system they ask.
#pragma once

#include <windows.h>

#include "capture/capture_dialogs.h"

namespace kestrin::capture {

// GetSaveFileNameW owned by `owner`, read-only files hidden; it asks before a name that exists
// is taken. The filter the user selects is
// followed while the dialog is open, so a cancelled dialog still reports it.
class Win32SaveFileDialog final : public SaveFileDialog {
 public:
  explicit Win32SaveFileDialog(HWND owner) : owner_(owner) {}
  SaveDialogAnswer Ask(const SaveDialogRequest& request) override;

 private:
  HWND owner_;
};

class Win32CaptureFileSystem final : public CaptureFileSystem {
 public:
  bool FileExists(const std::u16string& path) const override;
  bool FolderExists(const std::u16string& path) const override;
  std::u16string PicturesFolder() const override;
};

}  // namespace kestrin::capture
