// The frame's handling of the copy events: CopyRunFlag (the number of files of the drop being
// copied, 0 when none), drop acceptance off and on, and the run request for a drop of one file.
// Runs on the UI thread only, inside the handling of the events that the copy thread sends.
#pragma once

#include <cstdint>
#include <string>

#include "session/session_events.h"

namespace kestrin {

class CopyRunHandler {
 public:
  class Frame {
   public:
    virtual ~Frame() = default;
    virtual void AcceptDrops(bool accept) = 0;
    // Asks the handset to run the file (CMD_RUN with the handset path).
    virtual void RunOnHandset(const std::u16string& handsetPath) = 0;
  };

  static constexpr std::uint32_t kRunDelayMs = 500;

  // wait: the UI thread's wait, which keeps handling messages for its 500 ms.
  CopyRunHandler(Frame& frame, WaitPump& wait) : frame_(frame), wait_(wait) {}

  void OnCopyStarted(std::intptr_t fileCount);
  void OnCopyFinished();
  // path: the NUL-terminated handset path of the event (may be null); dropFileRun the setting.
  void OnFileCopied(const char16_t* path, int dropFileRun);

  std::intptr_t CopyRunFlag() const { return copyRunFlag_; }

 private:
  Frame& frame_;
  WaitPump& wait_;
  std::intptr_t copyRunFlag_ = 0;
};

}  // namespace kestrin
