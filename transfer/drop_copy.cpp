#include "transfer/drop_copy.h"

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
                         CopyProgressWindow& progress, DropFolderLookup folderFor)
    : drop_(std::move(drop)), events_(events), progress_(progress), folderFor_(std::move(folderFor)) {}

DropCopyJob::~DropCopyJob() = default;

void DropCopyJob::Abandon() {
  abandoned_ = true;
  std::lock_guard<std::mutex> lock(clientLock_);
  if (client_) client_->Abort();
}

void DropCopyJob::SetClient(FtpClient* client) {
  std::lock_guard<std::mutex> lock(clientLock_);
  client_ = client;
  if (client_ && abandoned_) client_->Abort();
}

long DropCopyJob::Report(std::uint64_t done, std::uint64_t total) {
  if (abandoned_) return -1;
  return progress_.SendCopyProgress(done, total);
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

std::uint32_t FtpCopyThread(DropCopyJob& job) {
  const std::uint32_t n = job.drop_->Count();
  if (n < 1) {
    job.CloseWindow();
    job.ReleaseDrop();
    return 0;
  }
  job.progress_.SetFileCount(n);
  job.Started(n);

  job.progress_.SetCurrentFile(0, u"Connecting...", u"Desktop", u"Mobile");
  job.Report(0, 100);  // so that the window draws

  DropCopyJob::Reports reports(job);
  {
    FtpClient client;
    client.port = job.ftpPort;
    job.SetClient(&client);
    std::string dotted = net::FormatIp(job.handsetAddress);
    // A refused login is not looked at here: it makes the first StoreFile fail.
    client.Connect(std::u16string(dotted.begin(), dotted.end()), kFtpCopyUser, job.password);
    client.progressWindow = &reports;

    for (std::uint32_t i = 0; i < n; ++i) {
      std::u16string path;
      DropTexts t;
      if (!job.FileTexts(i, &path, &t)) break;
      job.progress_.SetCurrentFile(i, t.name, t.sourceFolder, t.handsetFolder);
      if (!client.StoreFile(path, t.handsetPath, kFtpTypeBinary)) break;
      job.Copied(t.handsetPath);
    }

    job.Finished();
    job.CloseWindow();
    client.progressWindow = nullptr;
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
  job.progress_.SetFileCount(n);
  job.Started(n);

  for (std::uint32_t i = 0; i < n; ++i) {
    std::u16string path;
    DropTexts t;
    if (!job.FileTexts(i, &path, &t)) break;
    job.progress_.SetCurrentFile(i, t.name, t.sourceFolder, t.handsetFolder);
    RapiBridge::PutFileFault fault = RapiBridge::PutFileFault::None;
    if (bridge->PutFile(path, t.handsetPath, &fault) != RapiBridge::kPutFileDone) {
      // A Cancel (or the view going away) is the user's own doing: nothing to tell.
      if (fault != RapiBridge::PutFileFault::Stopped && !job.Abandoned())
        job.failures->ReportFailure(DropFileFailure(t.name, t.handsetPath, fault, n - 1 - i));
      break;
    }
    job.Copied(t.handsetPath);
  }

  job.Finished();
  job.CloseWindow();
  bridge->SetProgressWindow(nullptr);
  bridge->RapiDisconnect();
  job.ReleaseDrop();
  return 0;
}

}  // namespace kestrin
