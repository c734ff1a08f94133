#include "capture/image_save.h"

#include <string>

#include "platform/files.h"

namespace kestrin::capture {
namespace {

constexpr std::uint32_t kErrorHandleDiskFull = 39, kErrorDiskFull = 112;

std::u16string WithReason(std::u16string text, const std::u16string& system) {
  if (system.empty()) return text + u".";
  return text + u": " + system;
}

}  // namespace

Failure ImageSaveFailure(std::u16string_view path, const ImageSaveResult& r) {
  Failure f;
  f.what = u"Save Screen to File failed: " + std::u16string(path);
  const bool full = r.systemError == kErrorDiskFull || r.systemError == kErrorHandleDiskFull;
  switch (r.code) {
    case kImageCannotCreate:
      f.why = WithReason(u"The file cannot be created in its folder", r.systemText);
      f.todo = u"Choose a folder you can write to, then save the screen again.";
      break;
    case kImageCannotWrite:
      f.why = full ? u"The disk is full." : WithReason(u"Writing the file failed", r.systemText);
      f.todo = full ? u"Free some space on the disk or choose another folder, then save the screen again."
                    : u"Choose another folder, then save the screen again.";
      break;
    case kImageUnreadable: f.why = WithReason(u"The screen's picture could not be read", r.systemText); break;
    case kImageEncodeFailed: f.why = WithReason(u"The picture could not be encoded", r.systemText); break;
    case kImageBadArgument: f.why = u"The image module did not accept the file name."; break;
    default: f.why = u"The image module answered " + plat::FromUtf8(std::to_string(r.code)) + u"."; break;
  }
  if (f.todo.empty()) f.todo = u"Save the screen again; if it fails again, reinstall Kestrin.";
  return f;
}

void ImageSaver::Start(std::unique_ptr<ImageModule> module, ScreenCopy screen, std::u16string path, int typeCode) {
  Join();
  module_ = std::move(module);
  screen_ = std::move(screen);
  path_ = std::move(path);
  typeCode_ = typeCode;
  auto failed = [this](std::string_view what) {
    module_.reset();
    failures_.ReportFailure({u"Save Screen to File failed: " + path_, u"An unexpected error: " + plat::FromUtf8(what),
                             u"Save the screen again; if it fails again, reinstall Kestrin."});
  };
  if (!thread_.Start([this] { Run(); }, failed)) Run();
}

void ImageSaver::Run() {
  if (!module_) return;
  ImageSaveResult result = module_->Save(screen_, path_, typeCode_);
  module_.reset();  // unloaded here, after the call
  screen_ = {};
  if (result.code != kImageSaved) failures_.ReportFailure(ImageSaveFailure(path_, result));
}

}  // namespace kestrin::capture
