// Copying the files of one drop to the handset, on a copy thread of its own: over FTP to the
// handset's file service, or through the ActiveSync bridge when the session runs through
// ActiveSync's local forwarding (its peer is 127.0.0.1).
//
// The copy thread reads the pending drop, tells the frame CopyStarted (the number of files),
// FileCopied (the handset path, after each file copied in full) and CopyFinished, and feeds the
// copy-progress window. Files are copied one after the other in the order of the drop; the first
// failure ends the drop, and so does a Cancel in the progress window. A failed file is told
// through the FailureSink (after the progress window has closed) and what was written of it is
// removed from the handset: on the FTP road with DELE, where a cancelled file is removed and told
// too; on the ActiveSync road by PutFile, where a cancelled one is removed and not told.
//
// Paths are held in fields of 260 UTF-16 units with the terminator: a dropped path or a handset
// path that needs more ends the drop at that file, rather than copying to a cut name.
//
// Threads: every call on CopyEvents and CopyProgressWindow is made from the copy thread and
// waits until the UI thread has handled it. Cancel (from the UI thread) ends the step under way at
// once, whatever it is (connecting, a reply, the wait for the data connection, a send). The view
// stops a copy that is still running when it goes away (Abandon), and then joins the thread: from
// then on the thread sends no more events, reports or notices, answers its own reports with stop,
// and ends soon.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "session/failure_sink.h"
#include "transfer/copy_progress_sink.h"
#include "transfer/drop_texts.h"

namespace kestrin {

class FtpClient;
class RapiBridge;

// The longest path a 260-unit field holds.
inline constexpr std::size_t kDropPathMaxUnits = 259;

// The pending drop: the platform's list of dropped paths. The object owns the platform's drop
// handle and releases it (DragFinish) in its destructor, so it is released exactly once.
class DropList {
 public:
  virtual ~DropList() = default;
  virtual std::uint32_t Count() = 0;
  // The i-th path; false when it cannot be read or does not fit kDropPathMaxUnits.
  virtual bool Path(std::uint32_t i, std::u16string* out) = 0;
};

// The frame's copy events (WM_SESSION_EVENT 6, 8, 7), sent synchronously.
class CopyEvents {
 public:
  virtual ~CopyEvents() = default;
  virtual void CopyStarted(std::uint32_t fileCount) = 0;
  // The handset path, NUL-terminated, valid until the call returns.
  virtual void FileCopied(const std::u16string& handsetPath) = 0;
  virtual void CopyFinished() = 0;
};

// The copy-progress window as the copy thread sees it: the two setters are called directly
// between reports, the reports (SendCopyProgress) and Close (WM_COMMAND IDOK) are sent.
class CopyProgressWindow : public CopyProgressSink {
 public:
  virtual void SetFileCount(std::uint32_t n) = 0;
  virtual void SetCurrentFile(std::uint32_t index, std::u16string_view name,
                              std::u16string_view from, std::u16string_view to) = 0;
  virtual void Close() = 0;
};

inline constexpr char16_t kFtpCopyUser[] = u"admin";
inline constexpr std::uint16_t kHandsetFtpPort = 21;

// One drop on its way to the handset.
class DropCopyJob {
 public:
  DropCopyJob(std::unique_ptr<DropList> drop, CopyEvents& events, CopyProgressWindow& progress,
              DropFolderLookup folderFor, FailureSink& failures);
  ~DropCopyJob();
  DropCopyJob(const DropCopyJob&) = delete;
  DropCopyJob& operator=(const DropCopyJob&) = delete;

  // The FTP road: the handset's address (network order), the agent's password, the port.
  std::uint32_t handsetAddress = 0;
  std::u16string password;
  std::uint16_t ftpPort = kHandsetFtpPort;
  // The ActiveSync road.
  RapiBridge* bridge = nullptr;

  // From any thread: stop the copy without telling anyone; the thread ends soon.
  void Abandon();
  // From any thread (the progress window's Cancel): the file under way stops at once and is told
  // as cancelled; the drop ends there.
  void Cancel();
  bool Cancelled() const { return cancelled_.load(); }
  bool Abandoned() const { return abandoned_.load(); }
  // True once the pending drop has been released.
  bool DropReleased() const { return !drop_; }
  // True from CopyFinished on: the thread only closes the window and its connection, and lets
  // the drop go.
  bool Finishing() const { return finishing_.load(); }

 private:
  friend std::uint32_t FtpCopyThread(DropCopyJob& job);
  friend std::uint32_t RapiCopyThread(DropCopyJob& job);
  class Reports;
  // A road to the handset (FTP, ActiveSync), which Run drives file by file.
  class Road;
  class FtpRoad;
  class RapiRoad;

  // The copy thread's work over one road: the drop's files in order, up to the first failure,
  // the window closed, what failed told, the drop released. Returns 0.
  std::uint32_t Run(Road& road);

  // Reports, events and the window, each skipped once the job is abandoned.
  long Report(std::uint64_t done, std::uint64_t total);
  void Started(std::uint32_t n);
  void Copied(const std::u16string& handsetPath);
  void Finished();
  void CloseWindow();
  void ReleaseDrop() { drop_.reset(); }
  // The texts of the i-th file; false when the drop must end at that file.
  bool FileTexts(std::uint32_t i, std::u16string* path, DropTexts* texts);
  void SetClient(FtpClient* client);
  void SetCount(std::uint32_t n);
  void SetCurrent(std::uint32_t i, std::u16string_view name, std::u16string_view from,
                  std::u16string_view to);
  void Tell(const Failure& failure);

  std::unique_ptr<DropList> drop_;
  CopyEvents& events_;
  CopyProgressWindow& progress_;
  DropFolderLookup folderFor_;
  FailureSink& failures_;
  std::atomic<bool> abandoned_{false};
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> finishing_{false};
  std::mutex clientLock_;
  FtpClient* client_ = nullptr;
};

// The thread procedures; each returns 0.
std::uint32_t FtpCopyThread(DropCopyJob& job);
std::uint32_t RapiCopyThread(DropCopyJob& job);

// The road of a drop: ActiveSync when the session's peer is 127.0.0.1, FTP otherwise.
bool CopyGoesThroughActiveSync(std::uint32_t peerAddress);

}  // namespace kestrin
