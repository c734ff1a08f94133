#include "transfer/copy_run.h"

namespace kestrin {

void CopyRunHandler::OnCopyStarted(std::intptr_t fileCount) {
  copyRunFlag_ = fileCount;
  frame_.AcceptDrops(false);
}

void CopyRunHandler::OnCopyFinished() {
  copyRunFlag_ = 0;
  frame_.AcceptDrops(true);
}

void CopyRunHandler::OnFileCopied(const char16_t* path, int dropFileRun) {
  if (copyRunFlag_ != 1 || dropFileRun != 1 || !path) return;
  // The copy thread waits in its sent message until this returns, so the text stays valid; it
  // is copied all the same, since the wait below handles other messages.
  std::u16string handsetPath(path);
  wait_.Wait(kRunDelayMs);
  frame_.RunOnHandset(handsetPath);
}

}  // namespace kestrin
