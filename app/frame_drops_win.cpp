#include "session/wire.h"

#include "app/frame_drops_win.h"

#include <shellapi.h>

#include "commands/command_ids.h"
#include "config/settings.h"
#include "session/credentials.h"
#include "session/session_events.h"

namespace kestrin {
namespace {

// The pending drop over the platform's drop handle, released once, when the copy is done with it.
class HDropList final : public DropList {
 public:
  explicit HDropList(HDROP drop) : drop_(drop) {}
  ~HDropList() override { DragFinish(drop_); }
  HDropList(const HDropList&) = delete;
  HDropList& operator=(const HDropList&) = delete;

  std::uint32_t Count() override { return DragQueryFileW(drop_, 0xFFFFFFFF, nullptr, 0); }
  bool Path(std::uint32_t i, std::u16string* out) override {
    UINT length = DragQueryFileW(drop_, i, nullptr, 0);
    if (length == 0 || length > kDropPathMaxUnits) return false;
    std::wstring buffer(length + 1, L'\0');
    if (DragQueryFileW(drop_, i, buffer.data(), length + 1) != length) return false;
    out->assign(buffer.begin(), buffer.begin() + length);
    return true;
  }

 private:
  HDROP drop_;
};

}  // namespace

FrameDrops::FrameDrops(RemoteView& view, HINSTANCE instance, AppSettings& settings, Credentials& credentials,
                       RapiBridge& bridge, WaitPump& wait, FailureSink& failures)
    : view_(view),
      instance_(instance),
      settings_(settings),
      credentials_(credentials),
      bridge_(bridge),
      wait_(wait),
      failures_(failures),
      run_(*this, wait) {
  progress_.SetFailureSink(failures_);  // what the copy window's handlers fail at
  progress_.SetCancelHandler([this] { runner_.Cancel(); });
}

void FrameDrops::Attach(HWND frame, HWND view) {
  frame_ = frame;
  target_.emplace(view, [this] { return view_.IsConnected() && !runner_.Busy(); });
  view_.SetDropHandler(this);
  ole_.emplace();
  if (ole_->Started()) target_->Register();
}

FrameDrops::~FrameDrops() {
  Stop();
}

void FrameDrops::Stop() {
  if (stopped_) return;
  stopped_ = true;
  if (target_) target_->Revoke();
  view_.SetDropHandler(nullptr);
  runner_.Stop(&wait_);
}

void FrameDrops::StartCopy(HWND view, HDROP drop, bool viaActiveSync, std::uint32_t handsetAddress) {
  auto list = std::make_unique<HDropList>(drop);  // from here the handle has its owner
  if (stopped_ || starting_ || runner_.Busy()) return;  // refused: released at once
  {
    // The last copy may still be closing its window and connection after its CopyFinished;
    // a drop that arrives while this waits is refused.
    starting_ = true;
    bool ended = runner_.WaitFinishing(&wait_);
    starting_ = false;
    if (!ended && !stopped_) {
      failures_.ReportFailure({u"Copy to mobile device failed",
                               u"the last copy is still ending its connection to the handset",
                               u"Drop the files again in a moment."});
      return;
    }
  }
  if (stopped_ || runner_.Running() || !view_.IsConnected()) return;
  // The window first, so that the thread's first report finds it.
  progress_.Create(view, instance_);
  auto job = std::make_unique<DropCopyJob>(
      std::move(list), *this, progress_,
      [this](std::u16string_view ext) { return settings_.DropFolderFor(ext); }, failures_);
  job->handsetAddress = handsetAddress;
  job->password = credentials_.pass;
  job->bridge = &bridge_;
  if (!runner_.Start(std::move(job), viaActiveSync ? RapiCopyThread : FtpCopyThread)) {
    progress_.Close();
  }
}

bool FrameDrops::OnCopyEvent(WPARAM code, LPARAM arg) {
  switch (code) {
    case SessionEventCode::CopyStarted: run_.OnCopyStarted(std::intptr_t(arg)); return true;
    case SessionEventCode::CopyFinished: run_.OnCopyFinished(); return true;
    case SessionEventCode::FileCopied:
      run_.OnFileCopied(reinterpret_cast<const char16_t*>(arg), settings_.DropFileRun);
      return true;
    default: return false;
  }
}

void FrameDrops::CopyStarted(std::uint32_t fileCount) {
  SendMessageW(frame_, WM_SESSION_EVENT, SessionEventCode::CopyStarted, LPARAM(fileCount));
}

void FrameDrops::FileCopied(const std::u16string& handsetPath) {
  SendMessageW(frame_, WM_SESSION_EVENT, SessionEventCode::FileCopied, reinterpret_cast<LPARAM>(handsetPath.c_str()));
}

void FrameDrops::CopyFinished() { SendMessageW(frame_, WM_SESSION_EVENT, SessionEventCode::CopyFinished, 0); }

void FrameDrops::AcceptDrops(bool accept) { view_.AcceptDrops(accept); }

void FrameDrops::RunOnHandset(const std::u16string& handsetPath) {
  view_.SendTextCommand(CMD_RUN, handsetPath, int(handsetPath.size()));
}

}  // namespace kestrin
