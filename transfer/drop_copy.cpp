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

// A road as Run drives it: Ready before the drop is announced, Open after it, Copy for each file
// whose texts were made, Close once the window has closed, Quit after the failure was told.
class DropCopyJob::Road {
 public:
  virtual ~Road() = default;
  // False ends the drop before it begins, telling no one; once true, the road's reports go to
  // `reports`.
  virtual bool Ready(CopyProgressSink& reports) = 0;
  virtual void Open() = 0;
  // File i of n; false ends the drop at this file.
  virtual bool Copy(std::uint32_t i, std::uint32_t n, const std::u16string& path, const DropTexts& t) = 0;
  // The road stops reporting and clears up after a failed file; the failure to tell, if any.
  virtual std::optional<Failure> Close() = 0;
  virtual void Quit() {}
};

// Over FTP to the handset's file service. A refused login fails the first file with the server's
// answer to it; what the server began to store of a failed file is removed (DELE), on this
// connection or a new one, and told when it stays.
class DropCopyJob::FtpRoad final : public Road {
 public:
  explicit FtpRoad(DropCopyJob& job) : job_(job) {}

  bool Ready(CopyProgressSink& reports) override {
    reports_ = &reports;
    return true;
  }

  void Open() override {
    job_.SetCurrent(0, u"Connecting...", u"Desktop", u"Mobile");
    job_.Report(0, 100);  // so that the window draws
    FtpClient& client = client_.emplace();
    client.port = job_.ftpPort;
    job_.SetClient(&client);
    std::string dotted = net::FormatIp(job_.handsetAddress);
    host_.assign(dotted.begin(), dotted.end());
    client.Connect(host_, kFtpCopyUser, job_.password);
    connectText_ = client.lastText;
    client.progressWindow = reports_;
  }

  bool Copy(std::uint32_t i, std::uint32_t n, const std::u16string& path, const DropTexts& t) override {
    FtpClient& client = *client_;
    failedAt_ = i;
    count_ = n;
    if (i == 0 && !client.connected) {
      Fail(t.name, job_.Cancelled() ? DropFailureReason::Cancelled : DropFailureReason::Refused,
           connectText_.empty() ? std::u16string(u"No answer from the handset's file service.") : connectText_);
      return false;
    }
    if (!client.StoreFile(path, t.handsetPath, kFtpTypeBinary)) {
      Fail(t.name, job_.Cancelled() ? DropFailureReason::Cancelled : ReasonFromStatus(client), client.lastText);
      failedRemote_ = t.handsetPath;
      started_ = client.storeStarted;
      return false;
    }
    return true;
  }

  std::optional<Failure> Close() override {
    FtpClient& client = *client_;
    client.progressWindow = nullptr;
    if (!failed_ || job_.Abandoned()) return std::nullopt;
    bool partLeft = false;
    if (started_) {
      client.ClearInterrupt();
      if (!client.connected) client.Connect(host_, kFtpCopyUser, job_.password);
      partLeft = !client.RemoveFile(failedRemote_);
    }
    return DropFailure(failedName_, reason_, reply_, partLeft, failedAt_ + 1 < count_);
  }

  void Quit() override {
    client_->Quit();
    job_.SetClient(nullptr);
    client_.reset();
  }

 private:
  void Fail(const std::u16string& name, DropFailureReason reason, const std::u16string& reply) {
    failed_ = true;
    failedName_ = name;
    reason_ = reason;
    reply_ = reply;
  }

  DropCopyJob& job_;
  CopyProgressSink* reports_ = nullptr;
  std::optional<FtpClient> client_;
  std::u16string host_, connectText_;
  // The file that failed, if any: its name and handset path, why, and whether the server began
  // to store it.
  bool failed_ = false, started_ = false;
  std::uint32_t failedAt_ = 0, count_ = 0;
  std::u16string failedName_, failedRemote_, reply_;
  DropFailureReason reason_ = DropFailureReason::Refused;
};

// Through the ActiveSync bridge. PutFile removes what it wrote of a failed file itself; a Cancel
// (or the view going away) is the user's own doing and is not told.
class DropCopyJob::RapiRoad final : public Road {
 public:
  explicit RapiRoad(DropCopyJob& job) : job_(job), bridge_(job.bridge) {}

  bool Ready(CopyProgressSink& reports) override {
    if (!bridge_ || job_.Abandoned() || !bridge_->RapiConnect()) return false;
    bridge_->SetProgressWindow(&reports);
    return true;
  }
  void Open() override {}

  bool Copy(std::uint32_t i, std::uint32_t n, const std::u16string& path, const DropTexts& t) override {
    RapiBridge::PutFileFault fault = RapiBridge::PutFileFault::None;
    if (bridge_->PutFile(path, t.handsetPath, &fault) == RapiBridge::kPutFileDone) return true;
    if (fault != RapiBridge::PutFileFault::Stopped) failure_ = DropFileFailure(t.name, t.handsetPath, fault, n - 1 - i);
    return false;
  }

  std::optional<Failure> Close() override {
    bridge_->SetProgressWindow(nullptr);
    bridge_->RapiDisconnect();
    return failure_;
  }

 private:
  DropCopyJob& job_;
  RapiBridge* bridge_;
  std::optional<Failure> failure_;
};

std::uint32_t DropCopyJob::Run(Road& road) {
  const std::uint32_t n = drop_->Count();
  Reports reports(*this);
  if (n < 1 || !road.Ready(reports)) {
    CloseWindow();
    ReleaseDrop();
    return 0;
  }
  SetCount(n);
  Started(n);
  road.Open();

  std::optional<Failure> failure;
  for (std::uint32_t i = 0; i < n && !Abandoned(); ++i) {
    std::u16string path;
    DropTexts t;
    if (!FileTexts(i, &path, &t)) {
      failure = DropFailure(NameOrNumber(path, i), DropFailureReason::PathTooLong, {}, false, i + 1 < n);
      break;
    }
    SetCurrent(i, t.name, t.sourceFolder, t.handsetFolder);
    if (!road.Copy(i, n, path, t)) break;
    Copied(t.handsetPath);
  }

  Finished();
  CloseWindow();
  if (std::optional<Failure> fromRoad = road.Close()) failure = std::move(fromRoad);
  if (failure) Tell(*failure);
  road.Quit();
  ReleaseDrop();
  return 0;
}

std::uint32_t FtpCopyThread(DropCopyJob& job) {
  DropCopyJob::FtpRoad road(job);
  return job.Run(road);
}

std::uint32_t RapiCopyThread(DropCopyJob& job) {
  DropCopyJob::RapiRoad road(job);
  return job.Run(road);
}

}  // namespace kestrin
