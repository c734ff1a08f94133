#include "capture/save_file_dialog_win.h"

#include <commdlg.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/user_folders.h"
#include "platform/wide_text.h"

namespace kestrin::capture {
namespace {

// Follows the file type the user picks (the dialog reports it only when confirmed otherwise).
UINT_PTR CALLBACK FollowFilter(HWND, UINT msg, WPARAM, LPARAM lParam) {
  if (msg == WM_NOTIFY) {
    auto* n = reinterpret_cast<OFNOTIFYW*>(lParam);
    if (n->hdr.code == CDN_TYPECHANGE && n->lpOFN) *reinterpret_cast<DWORD*>(n->lpOFN->lCustData) = n->lpOFN->nFilterIndex;
  }
  return 0;
}

}  // namespace

SaveDialogAnswer Win32SaveFileDialog::Ask(const SaveDialogRequest& r) {
  std::u16string filter;
  for (const FileFilter& f : *r.filters) {
    filter += f.text;
    filter += u'\0';
    filter += f.pattern;
    filter += u'\0';
  }
  filter += u'\0';
  std::vector<wchar_t> name(kNameBufferUnits, L'\0');
  for (std::size_t i = 0; i < r.proposedName.size() && i + 1 < name.size(); ++i) name[i] = wchar_t(r.proposedName[i]);
  std::u16string title(r.title), extension(r.defaultExtension);
  DWORD selected = DWORD(r.selectedFilter);

  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = owner_;
  ofn.lpstrFilter = plat::Wide(filter);
  ofn.nFilterIndex = DWORD(r.selectedFilter);
  ofn.lpstrFile = name.data();
  ofn.nMaxFile = DWORD(name.size());
  ofn.lpstrTitle = plat::Wide(title);
  ofn.lpstrDefExt = plat::Wide(extension);
  ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER | OFN_ENABLEHOOK | OFN_NOCHANGEDIR;
  ofn.lpfnHook = FollowFilter;
  ofn.lCustData = LPARAM(&selected);

  SaveDialogAnswer answer;
  answer.confirmed = GetSaveFileNameW(&ofn) != 0;
  answer.filterIndex = int(answer.confirmed ? ofn.nFilterIndex : selected);
  if (answer.confirmed) answer.chosen.assign(name.data(), name.data() + wcsnlen(name.data(), name.size()));
  return answer;
}

bool Win32CaptureFileSystem::FileExists(const std::u16string& path) const { return plat::FileExists(path); }

bool Win32CaptureFileSystem::FolderExists(const std::u16string& path) const {
  return !path.empty() && plat::DirectoryExists(path);
}

std::u16string Win32CaptureFileSystem::PicturesFolder() const { return plat::PicturesFolder(); }

}  // namespace kestrin::capture
