#include "capture/capture_dialogs.h"

namespace kestrin::capture {
namespace {

// Steps 1-3 of both dialogs: the folder checked (and replaced by the pictures folder when it does
// not exist), then the numbered name in it, or the bare stem when there is still no folder.
std::u16string Proposal(const CaptureFileSystem& files, std::u16string& imageFolder, std::u16string_view stem,
                        std::u16string_view extension) {
  if (!files.FolderExists(imageFolder)) {
    std::u16string pictures = files.PicturesFolder();
    if (!pictures.empty()) {
      if (pictures.back() != u'\\') pictures += u'\\';
      imageFolder = std::move(pictures);
    }
  }
  if (!files.FolderExists(imageFolder)) return std::u16string(stem);
  std::u16string name = ProposeName(imageFolder, stem, extension, [&](const std::u16string& p) { return files.FileExists(p); });
  if (name.size() >= kNameBufferUnits) return std::u16string(stem);  // would not fit the dialog's buffer
  return name;
}

std::optional<std::u16string> Finish(const SaveDialogAnswer& answer, std::size_t filterCount,
                                     std::u16string& imageFolder, int& type) {
  if (answer.filterIndex >= 1 && std::size_t(answer.filterIndex) <= filterCount) type = answer.filterIndex;
  if (!answer.confirmed || answer.chosen.empty()) return std::nullopt;
  std::u16string folder = FolderOf(answer.chosen);
  if (!folder.empty()) imageFolder = std::move(folder);
  return answer.chosen;
}

}  // namespace

std::optional<std::u16string> AskImageFileName(SaveFileDialog& dialog, const CaptureFileSystem& files,
                                               std::u16string& imageFolder, int& imageType) {
  SaveDialogRequest r;
  r.proposedName = Proposal(files, imageFolder, u"Screen", ImageExtension(imageType));
  r.title = u"Save Image As";
  r.filters = &ImageFilters();
  r.selectedFilter = imageType >= 1 && std::size_t(imageType) <= ImageFilters().size() ? imageType : 1;
  r.defaultExtension = ImageExtension(imageType);
  return Finish(dialog.Ask(r), ImageFilters().size(), imageFolder, imageType);
}

std::optional<std::u16string> AskVideoFileName(SaveFileDialog& dialog, const CaptureFileSystem& files,
                                               std::u16string& imageFolder, int& videoType) {
  SaveDialogRequest r;
  r.proposedName = Proposal(files, imageFolder, u"Video", VideoExtension(videoType));
  r.title = u"Save Video As";
  r.filters = &VideoFilters();
  r.selectedFilter = 1;
  r.defaultExtension = u"avi";
  return Finish(dialog.Ask(r), VideoFilters().size(), imageFolder, videoType);
}

}  // namespace kestrin::capture
