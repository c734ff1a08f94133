// The copy threads' steps against recording stand-ins: the ActiveSync road through a bridge that
// plays PutFile's reports, the road choice, the frame's copy events and the copy thread's runner.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "transfer/rapi_bridge.h"
#include "platform/net.h"
#include "drop_copy_fakes.h"
#include "transfer/copy_run.h"
#include "transfer/drop_copy.h"
#include "transfer/drop_copy_runner.h"
#include "tests/support/fake_wait.h"

namespace kestrin {
namespace {

using testing_drops::CopyLog;
using testing_drops::FakeDrop;
using testing_drops::FakeEvents;
using testing_drops::FakeFailures;
using testing_drops::FakeProgress;
using Lines = std::vector<std::string>;

// A handset attached through ActiveSync: PutFile reports in 4096-byte passes and a final
// (total, total), as the bridge does; sizes of local files come from a table (-1: unreadable).
class FakeBridge final : public RapiBridge {
 public:
  explicit FakeBridge(CopyLog& log) : log_(log) {}
  bool connects = true;
  std::map<std::u16string, std::int64_t> sizes;
  std::uint64_t freeBytes = ~std::uint64_t(0);  // the handset's room
  CopyProgressSink* progress = nullptr;

  bool RapiConnect() override {
    log_.Add(connects ? "rapi up" : "rapi refused");
    return connects;
  }
  bool RapiDisconnect() override { return log_.Add("rapi down"), true; }
  void SetProgressWindow(CopyProgressSink* p) override {
    progress = p;
    log_.Add(p ? "bridge progress set" : "bridge progress none");
  }
  int PutFile(std::u16string_view local, std::u16string_view handset, PutFileFault* fault) override {
    log_.Add("put " + Narrow(local) + " -> " + Narrow(handset));
    auto fail = [&](PutFileFault f) { return *fault = f, kPutFileFailed; };
    auto it = sizes.find(std::u16string(local));
    if (it == sizes.end() || it->second < 0) return fail(PutFileFault::LocalUnopenable);
    std::uint64_t total = std::uint64_t(it->second), done = 0;
    for (;;) {
      std::uint64_t n = std::min<std::uint64_t>(kPutFileChunk, total - done);
      if (n > freeBytes) return fail(PutFileFault::HandsetFull);
      freeBytes -= n;
      done += n;
      if (progress && progress->SendCopyProgress(done, total) != 0) return fail(PutFileFault::Stopped);
      if (n == 0) return *fault = PutFileFault::None, kPutFileDone;
    }
  }
  std::uint32_t GetRemoteMajorVersion() override { return 5; }
  bool RemoteFileExists(std::u16string_view) override { return false; }
  bool RapiFailed() override { return false; }
  int ResetRemotePassword() override { return 0; }
  bool DeleteRemoteFile(std::u16string_view) override { return false; }
  bool CreateRemoteShortcut(std::u16string_view, std::u16string_view) override { return false; }
  std::u16string GetRemoteSpecialFolder(int) override { return {}; }
  bool CreateRemoteProcess(std::u16string_view, std::u16string_view) override { return false; }

 private:
  CopyLog& log_;
};

struct FailureRecorder final : FailureSink {
  std::vector<std::string> told;
  void ReportFailure(const Failure& f) override { told.push_back(Narrow(FailureText(f))); }
};

std::u16string FolderFor(std::u16string_view ext) {
  if (ext == u"jpg") return u"My Pictures";
  return u"My Documents";
}

struct RapiRun {
  CopyLog log;
  FakeEvents events{log};
  FakeProgress progress{log};
  FakeBridge bridge{log};
  FailureRecorder failures;

  Lines Run(std::vector<std::u16string> paths) {
    DropCopyJob job(std::make_unique<FakeDrop>(log, std::move(paths)), events, progress, FolderFor, failures);
    job.bridge = &bridge;
    EXPECT_EQ(0u, RapiCopyThread(job));
    EXPECT_TRUE(job.DropReleased());
    return log.Take();
  }
};

TEST(RapiCopyThread, OneFileGoesToItsFolderWithReportsInPasses) {
  RapiRun r;
  r.bridge.sizes[u"C:\\Data\\photo.jpg"] = 8192;
  EXPECT_EQ((Lines{"rapi up", "bridge progress set", "count 1", "started 1",
                   "file 0 photo.jpg | Data | My Pictures",
                   "put C:\\Data\\photo.jpg -> \\My Pictures\\photo.jpg", "report 4096/8192",
                   "report 8192/8192", "report 8192/8192", "copied \\My Pictures\\photo.jpg",
                   "finished", "closed", "bridge progress none", "rapi down", "released"}),
            r.Run({u"C:\\Data\\photo.jpg"}));
}

TEST(RapiCopyThread, SizesPastFourGigabytesReachTheWindowWhole) {
  RapiRun r;
  const std::uint64_t big = (5ull << 30) + 7;  // its low 32 bits alone would be 1 GiB + 7
  r.bridge.sizes[u"C:\\big.bin"] = std::int64_t(big);
  r.progress.logReports = false;
  std::uint64_t lastTotal = 0, lastDone = 0;
  r.progress.answer = [&](std::uint64_t d, std::uint64_t t) { return lastDone = d, lastTotal = t, 0L; };
  Lines lines = r.Run({u"C:\\big.bin"});
  EXPECT_EQ(big, lastTotal);
  EXPECT_EQ(big, lastDone);
  EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "copied \\My Documents\\big.bin"));
}

TEST(RapiCopyThread, EndsOfADrop) {
  struct Row {
    const char* name;
    bool connects;
    std::vector<std::u16string> paths;
    long stopAtReport;  // the window answers stop from this report on (0: never)
    Lines copied;       // the FileCopied events
    bool started;
    Lines told = {};    // the failure notices
    std::uint64_t freeBytes = ~std::uint64_t(0);
  };
  const std::u16string tooLongPath = u"C:\\" + std::u16string(260, u'x') + u".txt";  // 267 units
  const std::u16string nameTooLongForHandset = u"C:\\" + std::u16string(250, u'n');  // 253 fits
  const Row rows[] = {
      {"two files", true, {u"C:\\a\\one.txt", u"C:\\a\\two.jpg"}, 0,
       {"copied \\My Documents\\one.txt", "copied \\My Pictures\\two.jpg"}, true},
      {"unreadable second file", true, {u"C:\\a\\one.txt", u"C:\\a\\gone.txt", u"C:\\a\\two.jpg"}, 0,
       {"copied \\My Documents\\one.txt"}, true,
       {"Copy to mobile device failed: gone.txt\r\nthe file cannot be opened on this computer\r\n"
        "Check that the file can be read, then drop it again. The file dropped after it was not copied."}},
      {"handset full in the second of three", true,
       {u"C:\\a\\one.txt", u"C:\\a\\two.jpg", u"C:\\a\\three.txt"}, 0, {"copied \\My Documents\\one.txt"}, true,
       {"Copy to mobile device failed: two.jpg\r\nthe handset is full\r\n"
        "Make room on the handset, then drop the file again. The file dropped after it was not copied."},
       5000 + 4096},
      {"cancel in the second of three", true, {u"C:\\a\\one.txt", u"C:\\a\\two.jpg", u"C:\\a\\three.txt"}, 5,
       {"copied \\My Documents\\one.txt"}, true},
      {"cancel on the first report", true, {u"C:\\a\\one.txt"}, 1, {}, true},
      {"zero-byte file", true, {u"C:\\a\\empty.txt"}, 0, {"copied \\My Documents\\empty.txt"}, true},
      {"path longer than its field", true, {u"C:\\a\\one.txt", tooLongPath}, 0,
       {"copied \\My Documents\\one.txt"}, true,
       {"Copy to mobile device failed: file 2 of the drop\r\nits path is longer than 259 characters\r\n"
        "Move or rename the file so that its path is shorter, then drop it again."}},
      {"handset path longer than its field", true, {nameTooLongForHandset}, 0, {}, true,
       {"Copy to mobile device failed: " + std::string(250, 'n') + "\r\nits path is longer than 259 characters\r\n"
        "Move or rename the file so that its path is shorter, then drop it again."}},
      {"no handset link", false, {u"C:\\a\\one.txt"}, 0, {}, false},
      {"no files", true, {}, 0, {}, false},
  };
  for (const Row& row : rows) {
    RapiRun r;
    r.bridge.connects = row.connects;
    r.bridge.freeBytes = row.freeBytes;
    r.bridge.sizes = {{u"C:\\a\\one.txt", 5000}, {u"C:\\a\\two.jpg", 9000}, {u"C:\\a\\three.txt", 10},
                      {u"C:\\a\\gone.txt", -1}, {u"C:\\a\\empty.txt", 0}, {nameTooLongForHandset, 1}};
    r.progress.logReports = false;
    r.progress.answer = [&](std::uint64_t, std::uint64_t) {
      return row.stopAtReport && r.progress.reports + 1 >= row.stopAtReport ? -1L : 0L;
    };
    Lines lines = r.Run(row.paths);
    Lines copied;
    for (auto& l : lines)
      if (l.rfind("copied ", 0) == 0) copied.push_back(l);
    EXPECT_EQ(row.copied, copied) << row.name;
    EXPECT_EQ(row.told, r.failures.told) << row.name << ": a failed file is told once, a Cancel never";
    auto has = [&](const char* what) { return std::count(lines.begin(), lines.end(), what); };
    EXPECT_EQ(row.started ? 1 : 0, r.log.Count("started ")) << row.name;
    EXPECT_EQ(row.started ? 1 : 0, has("finished")) << row.name << ": CopyFinished only after CopyStarted";
    EXPECT_EQ(1, has("closed")) << row.name << ": the window always closes";
    EXPECT_EQ(1, has("released")) << row.name << ": the drop is released exactly once";
    EXPECT_EQ("released", lines.back()) << row.name;
    EXPECT_EQ(row.connects && !row.paths.empty() ? 1 : 0, has("rapi down"))
        << row.name << ": a bracket is closed only when it was opened";
    if (row.stopAtReport || !row.told.empty()) {
      EXPECT_EQ(0, std::count_if(lines.begin(), lines.end(),
                                 [](auto& l) { return l.rfind("put C:\\a\\three", 0) == 0; }))
          << row.name << ": nothing after the cancelled or failed file is tried";
    }
  }
}

TEST(DropCopy, RoadFollowsThePeerAddress) {
  EXPECT_TRUE(CopyGoesThroughActiveSync(net::MakeIp(127, 0, 0, 1)));
  EXPECT_FALSE(CopyGoesThroughActiveSync(net::MakeIp(127, 0, 0, 2)));
  EXPECT_FALSE(CopyGoesThroughActiveSync(net::MakeIp(169, 254, 2, 1)));
  EXPECT_FALSE(CopyGoesThroughActiveSync(net::MakeIp(192, 168, 0, 10)));
}

// --- the frame's copy events ---------------------------------------------------------------

struct FakeFrame final : CopyRunHandler::Frame {
  FakeFrame() { wait.log = &log; }
  Lines log;
  FakeWait wait;
  void AcceptDrops(bool a) override { log.push_back(a ? "accept" : "refuse"); }
  void RunOnHandset(const std::u16string& p) override { log.push_back("run " + Narrow(p)); }
};

TEST(CopyRunHandler, RunsTheOnlyFileOfADropAfterItsWait) {
  struct Row {
    const char* name;
    std::intptr_t files;
    int dropFileRun;
    Lines log;
  };
  const Row rows[] = {
      {"one file", 1, 1, {"refuse", "wait 500", "run \\My Pictures\\photo.jpg", "accept"}},
      {"two files", 2, 1, {"refuse", "accept"}},
      {"run switched off", 1, 0, {"refuse", "accept"}},
      {"run set to 2", 1, 2, {"refuse", "accept"}},
  };
  for (const Row& row : rows) {
    FakeFrame f;
    CopyRunHandler h(f, f.wait);
    h.OnCopyStarted(row.files);
    EXPECT_EQ(row.files, h.CopyRunFlag());
    h.OnFileCopied(u"\\My Pictures\\photo.jpg", row.dropFileRun);
    h.OnCopyFinished();
    EXPECT_EQ(0, h.CopyRunFlag());
    EXPECT_EQ(row.log, f.log) << row.name;
  }
  FakeFrame f;
  CopyRunHandler h(f, f.wait);
  h.OnFileCopied(u"\\a.txt", 1);
  EXPECT_TRUE(f.log.empty()) << "a FileCopied outside a copy runs nothing";
}

// --- the runner ----------------------------------------------------------------------------

TEST(DropCopyRunner, RefusesASecondDropAndStopsACopyThatWaitsOnTheWindow) {
  CopyLog log;
  FakeEvents events(log);
  FakeProgress progress(log);
  FakeFailures failures(log);
  FakeBridge bridge(log);
  bridge.sizes[u"C:\\a\\one.txt"] = 1 << 20;
  plat::ManualResetEvent inReport, release;
  progress.logReports = false;
  progress.answer = [&](std::uint64_t, std::uint64_t) {
    inReport.Set();
    release.Wait();  // the UI thread is busy elsewhere
    return 0L;
  };
  DropCopyRunner runner;
  auto job = std::make_unique<DropCopyJob>(std::make_unique<FakeDrop>(log, std::vector<std::u16string>{u"C:\\a\\one.txt"}),
                                           events, progress, FolderFor, failures);
  job->bridge = &bridge;
  ASSERT_TRUE(runner.Start(std::move(job), RapiCopyThread));
  ASSERT_TRUE(inReport.Wait(10000));
  EXPECT_TRUE(runner.Busy());

  auto second = std::make_unique<DropCopyJob>(std::make_unique<FakeDrop>(log, std::vector<std::u16string>{u"C:\\b"}),
                                              events, progress, FolderFor, failures);
  EXPECT_FALSE(runner.Start(std::move(second), RapiCopyThread));
  EXPECT_EQ(1, log.Count("released")) << "the refused drop is released at once";

  FakeWait pump;
  std::thread ui([&] {
    while (pump.pumps == 0) std::this_thread::yield();
    release.Set();  // the pump answers the report that waits
  });
  runner.Stop(&pump);
  ui.join();
  EXPECT_FALSE(runner.Busy());
  EXPECT_EQ(2, log.Count("released"));
  EXPECT_EQ(0, log.Count("copied")) << "an abandoned copy reports no copied file";
  EXPECT_EQ(0, log.Count("finished")) << "nor any other event";
  EXPECT_EQ(1, log.Count("rapi down")) << "but closes its bridge session";
}

TEST(DropCopyRunner, ADropAfterCopyFinishedWaitsForTheThreadToCloseItsWindow) {
  CopyLog log;
  FakeEvents events(log);
  FakeProgress progress(log);
  FakeFailures failures(log);
  FakeBridge bridge(log);
  bridge.sizes[u"C:\\a\\one.txt"] = 10;
  plat::ManualResetEvent closing, closeAnswered;
  progress.logReports = false;
  progress.onClose = [&] {
    closing.Set();
    closeAnswered.Wait();  // WM_COMMAND IDOK waits for the UI thread
  };
  auto make = [&] {
    auto job = std::make_unique<DropCopyJob>(
        std::make_unique<FakeDrop>(log, std::vector<std::u16string>{u"C:\\a\\one.txt"}), events, progress, FolderFor, failures);
    job->bridge = &bridge;
    return job;
  };
  DropCopyRunner runner;
  ASSERT_TRUE(runner.Start(make(), RapiCopyThread));
  ASSERT_TRUE(closing.Wait(10000));
  EXPECT_FALSE(runner.Busy()) << "past CopyFinished a drop is accepted";
  EXPECT_TRUE(runner.Running());
  EXPECT_FALSE(runner.Start(make(), RapiCopyThread)) << "but not started beside the old thread";

  FakeWait pump;
  std::thread ui([&] {
    while (pump.pumps == 0) std::this_thread::yield();
    closeAnswered.Set();
  });
  runner.WaitFinishing(&pump);
  ui.join();
  EXPECT_FALSE(runner.Running());
  progress.onClose = nullptr;
  ASSERT_TRUE(runner.Start(make(), RapiCopyThread));
  while (runner.Running()) std::this_thread::yield();
  runner.Stop(&pump);
  EXPECT_EQ(2, log.Count("copied")) << "the old copy and the new one";
  EXPECT_EQ(3, log.Count("released"));
}

}  // namespace
}  // namespace kestrin
