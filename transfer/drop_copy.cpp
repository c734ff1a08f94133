#include "transfer/drop_copy.h"

#include <optional>

#include "transfer/rapi_bridge.h"
#include "platform/net.h"
#include "transfer/ftp_client.h"
#include "transfer/put_file_failure.h"

namespace kestrin {

// The bridge's and the FTP client's reports, through the job (which stops them once abandoned).
class DropCopyJob::Reports final : public CopyProgressSink {
 public:
  explicit Reports(DropCopyJob& job) : job_(job) {}
  long SendCopyProgress(std::uint64_t done, std::uint64_t total) override {
    return job_.Report(done, total);
  }

 private:
  DropCopyJob& job_;
};

DropCopyJob::DropCopyJob(std::unique_ptr<DropList> drop, CopyEvents& events,
                         CopyProgressWindow& progress, DropFolderLookup folderFor,
                         FailureSink& failures)
    : drop_(std::move(drop)),
      events_(events),
      progress_(progress),
      folderFor_(std::move(folderFor)),
      failures_(failures) {}

DropCopyJob::~DropCopyJob() = default;

void DropCopyJob::Abandon() {
  abandoned_ = true;
  std::lock_guard<std::mutex> lock(clientLock_);
  if (client_) client_->Abort();
}

void DropCopyJob::Cancel() {
  cancelled_ = true;
  std::lock_guard<std::mutex> lock(clientLock_);
  if (client_) client_->Interrupt();
}

void DropCopyJob::SetClient(FtpClient* client) {
  std::lock_guard<std::mutex> lock(clientLock_);
  client_ = client;
  if (client_ && abandoned_) client_->Abort();
  if (client_ && cancelled_) client_->Interrupt();
}

long DropCopyJob::Report(std::uint64_t done, std::uint64_t total) {
  if (abandoned_ || cancelled_) return -1;
  long answer = progress_.SendCopyProgress(done, total);
  if (answer != 0) cancelled_ = true;  // the window answers stop only after its Cancel
  return answer;
}

void DropCopyJob::SetCount(std::uint32_t n) {
  if (!abandoned_) progress_.SetFileCount(n);
}

void DropCopyJob::SetCurrent(std::uint32_t i, std::u16string_view name, std::u16string_view from,
                             std::u16string_view to) {
  if (!abandoned_) progress_.SetCurrentFile(i, name, from, to);
}

void DropCopyJob::Tell(const Failure& failure) {
  if (!abandoned_) failures_.ReportFailure(failure);
}

void DropCopyJob::Started(std::uint32_t n) {
  if (!abandoned_) events_.CopyStarted(n);
}

void DropCopyJob::Copied(const std::u16string& handsetPath) {
  if (!abandoned_) events_.FileCopied(handsetPath);
}

void DropCopyJob::Finished() {
  if (!abandoned_) events_.CopyFinished();
  finishing_ = true;
}

void DropCopyJob::CloseWindow() {
  if (!abandoned_) progress_.Close();
}

bool DropCopyJob::FileTexts(std::uint32_t i, std::u16string* path, DropTexts* texts) {
  if (abandoned_ || !drop_->Path(i, path) || path->empty() || path->size() > kDropPathMaxUnits)
    return false;
  *texts = MakeDropTexts(*path, folderFor_);
  // The name and both folder names are parts of the two paths, so they fit as well.
  return texts->handsetPath.size() <= kDropPathMaxUnits;
}

bool CopyGoesThroughActiveSync(std::uint32_t peerAddress) { return peerAddress == net::kLoopback; }

namespace {

// The name to tell for file i when its texts could not be made.
std::u16string NameOrNumber(const std::u16string& path, std::uint32_t i) {
  if (!path.empty()) return DropName(path);
  std::string n = "file " + std::to_string(i + 1) + " of the drop";
  return std::u16string(n.begin(), n.end());
}

DropFailureReason ReasonFromStatus(const FtpClient& client) {
  if (client.lastCode == kFtpNameNotStorable) return DropFailureReason::NameNotStorable;
  if (client.lastCode == kFtpOpenFileError) return DropFailureReason::Unreadable;
  if (ReplySaysFull(client.lastCode, client.lastText)) return DropFailureReason::HandsetFull;
  return DropFailureReason::Refused;
}

}  // namespace

std::uint32_t FtpCopyThread(DropCopyJob& job) {
  const std::uint32_t n = job.drop_->Count();
  if (n < 1) {
    job.CloseWindow();
    job.ReleaseDrop();
    return 0;
  }
  job.SetCount(n);
  job.Started(n);

  job.SetCurrent(0, u"Connecting...", u"Desktop", u"Mobile");
  job.Report(0, 100);  // so that the window draws

  DropCopyJob::Reports reports(job);
  {
    FtpClient client;
    client.port = job.ftpPort;
    job.SetClient(&client);
    std::string dotted = net::FormatIp(job.handsetAddress);
    const std::u16string host(dotted.begin(), dotted.end());
    // A refused login fails the first file with the server's answer to it.
    client.Connect(host, kFtpCopyUser, job.password);
    const std::u16string connectText = client.lastText;
    client.progressWindow = &reports;

    // The file that failed, if any: its name and handset path, why, and whether the server began
    // to store it.
    bool failed = false, started = false;
    std::uint32_t failedAt = 0;
    std::u16string failedName, failedRemote;
    DropFailureReason reason = DropFailureReason::Refused;
    std::u16string reply;
    for (std::uint32_t i = 0; i < n && !job.Abandoned(); ++i) {
      std::u16string path;
      DropTexts t;
      failedAt = i;
      if (!job.FileTexts(i, &path, &t)) {
        failed = true;
        failedName = NameOrNumber(path, i);
        reason = DropFailureReason::PathTooLong;
        break;
      }
      job.SetCurrent(i, t.name, t.sourceFolder, t.handsetFolder);
      if (i == 0 && !client.connected) {
        failed = true;
        failedName = t.name;
        reason = job.Cancelled() ? DropFailureReason::Cancelled : DropFailureReason::Refused;
        reply = connectText.empty() ? std::u16string(u"No answer from the handset's file service.")
                                    : connectText;
        break;
      }
      if (!client.StoreFile(path, t.handsetPath, kFtpTypeBinary)) {
        failed = true;
        failedName = t.name;
        failedRemote = t.handsetPath;
        started = client.storeStarted;
        reason = job.Cancelled() ? DropFailureReason::Cancelled : ReasonFromStatus(client);
        reply = client.lastText;
        break;
      }
      job.Copied(t.handsetPath);
    }

    job.Finished();
    job.CloseWindow();
    client.progressWindow = nullptr;

    if (failed && !job.Abandoned()) {
      // What the server began to store of the file goes, on this connection or a new one.
      bool partLeft = false;
      if (started) {
        client.ClearInterrupt();
        if (!client.connected) client.Connect(host, kFtpCopyUser, job.password);
        partLeft = !client.RemoveFile(failedRemote);
      }
      job.Tell(DropFailure(failedName, reason, reply, partLeft, failedAt + 1 < n));
    }
    client.Quit();
    job.SetClient(nullptr);
  }
  job.ReleaseDrop();
  return 0;
}

std::uint32_t RapiCopyThread(DropCopyJob& job) {
  const std::uint32_t n = job.drop_->Count();
  RapiBridge* bridge = job.bridge;
  if (n < 1 || !bridge || job.Abandoned() || !bridge->RapiConnect()) {
    job.CloseWindow();
    job.ReleaseDrop();
    return 0;
  }
  DropCopyJob::Reports reports(job);
  bridge->SetProgressWindow(&reports);
  job.SetCount(n);
  job.Started(n);

  std::optional<Failure> failure;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::u16string path;
    DropTexts t;
    if (!job.FileTexts(i, &path, &t)) {
      failure = DropFailure(NameOrNumber(path, i), DropFailureReason::PathTooLong, {}, false, i + 1 < n);
      break;
    }
    job.SetCurrent(i, t.name, t.sourceFolder, t.handsetFolder);
    RapiBridge::PutFileFault fault = RapiBridge::PutFileFault::None;
    if (bridge->PutFile(path, t.handsetPath, &fault) != RapiBridge::kPutFileDone) {
      // A Cancel (or the view going away) is the user's own doing: nothing to tell.
      if (fault != RapiBridge::PutFileFault::Stopped)
        failure = DropFileFailure(t.name, t.handsetPath, fault, n - 1 - i);
      break;
    }
    job.Copied(t.handsetPath);
  }

  job.Finished();
  job.CloseWindow();
  bridge->SetProgressWindow(nullptr);
  bridge->RapiDisconnect();
  if (failure) job.Tell(*failure);
  job.ReleaseDrop();
  return 0;
}

}  // namespace kestrin
