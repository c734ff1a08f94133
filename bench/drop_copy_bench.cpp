// Copy throughput of one dropped 256 MiB file over each road, on loopback, against the raw
// loopback ceiling for the same bytes measured in the same run.
//
//   BM_RawLoopback/65536   the file read and sent in 64 KiB pieces over a drained connection
//   BM_RawLoopback/1460    the same in the FTP road's 1460-byte pieces (the cost of the pieces)
//   BM_FtpRoad             the whole FtpCopyThread: login, TYPE, PORT, STOR, the data connection
//                          back to the desktop, 1460-byte pieces with one report each, 226, QUIT,
//                          against a small FTP server in this process that drains the upload
//   BM_FtpRoadPyftpdlib    the same against pyftpdlib (a real server; Python limits it)
//   BM_ActiveSyncRoad      the whole RapiCopyThread with a bridge that moves PutFile's 4096-byte
//                          passes over a loopback connection (the remote API's writes stand-in)
//
// Every report crosses threads the way the product's does: a synchronous hand-over to the window's
// thread, which waits for it and answers before the copier goes on, with the progress window's own
// arithmetic, which redraws only when the picture changes. The counters give the reports and
// the redraws per copy.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "transfer/rapi_bridge.h"
#include "platform/files.h"
#include "platform/input_file.h"
#include "platform/net.h"
#include "platform/thread.h"
#include "transfer/copy_progress_math.h"
#include "transfer/drop_copy.h"

namespace kestrin {
namespace {

constexpr std::uint64_t kFileSize = 256ull << 20;

// The dropped file, named by its Windows path inside a scratch folder so that the drop's texts
// come out as on Windows.
const std::u16string& DroppedFile() {
  static const std::u16string path = [] {
    auto dir = std::filesystem::temp_directory_path() / "kestrin-drop-bench";
    std::filesystem::create_directories(dir);
    auto p = (dir / "C:\\Data\\big.bin").u16string();
    if (!std::filesystem::exists(p) || std::filesystem::file_size(p) != kFileSize) {
      std::vector<std::uint8_t> data(kFileSize);
      for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 7 + (i >> 12));
      plat::WriteWholeFile(p, data.data(), data.size());
    }
    // Read once, so that every road starts with the file in the page cache.
    plat::InputFile f;
    f.Open(p);
    std::vector<std::uint8_t> buf(1 << 20);
    while (f.Read(buf.data(), buf.size()) > 0) {
    }
    return p;
  }();
  return path;
}

// Reads a connection to its end on a thread of its own.
class Drain {
 public:
  explicit Drain(net::SocketHandle s) : s_(s) {
    thread_ = std::thread([this] {
      std::vector<char> buf(1 << 16);
      long n;
      while ((n = net::Recv(s_.get(), buf.data(), buf.size())) > 0) bytes += std::uint64_t(n);
    });
  }
  ~Drain() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  std::atomic<std::uint64_t> bytes{0};

 private:
  net::Socket s_;
  std::thread thread_;
};

struct Pair {
  net::Socket sender;
  std::unique_ptr<Drain> drain;
};

Pair LoopbackPair() {
  net::Socket listener(net::CreateTcp());
  net::Bind(listener.get(), {net::kLoopback, 0});
  net::Listen(listener.get());
  net::Endpoint where;
  net::LocalAddress(listener.get(), &where);
  Pair p;
  p.sender.reset(net::CreateTcp());
  net::Connect(p.sender.get(), where);
  p.drain = std::make_unique<Drain>(net::Accept(listener.get(), nullptr));
  return p;
}

bool SendAll(net::SocketHandle s, const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    long k = net::Send(s, data, n);
    if (k <= 0) return false;
    data += k;
    n -= std::size_t(k);
  }
  return true;
}

// The progress window's side: a thread standing for the window's, that answers every report with
// the window's arithmetic and counts how often the picture changed.
class ProgressUi final : public CopyProgressWindow {
 public:
  // filtered: as the product's window (only reports that change the picture cross threads);
  // otherwise every report is a message.
  explicit ProgressUi(bool filtered) : filtered_(filtered) {
    ui_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(m_);
      for (;;) {
        cv_.wait(lock, [this] { return asked_ || quit_; });
        if (quit_) return;
        answer_ = Answer(done_, total_);
        asked_ = false;
        answered_ = true;
        cv_.notify_all();
      }
    });
  }
  ~ProgressUi() override {
    {
      std::lock_guard<std::mutex> lock(m_);
      quit_ = true;
    }
    cv_.notify_all();
    ui_.join();
  }
  void SetFileCount(std::uint32_t n) override {
    state_.SetFileCount(n);
    if (filtered_) filter_.NewTexts();
  }
  void SetCurrentFile(std::uint32_t i, std::u16string_view name, std::u16string_view from,
                      std::u16string_view to) override {
    state_.SetCurrentFile(i, name, from, to);
    if (filtered_) filter_.NewTexts();
  }
  long SendCopyProgress(std::uint64_t done, std::uint64_t total) override {
    ++reports;
    long answer = 0;
    if (filtered_ && !filter_.NeedsWindow(done, total, &answer)) return answer;
    ++sent;
    // As a sent message: the copier waits until the window's thread has answered.
    std::unique_lock<std::mutex> lock(m_);
    done_ = done;
    total_ = total;
    asked_ = true;
    answered_ = false;
    cv_.notify_all();
    cv_.wait(lock, [this] { return answered_; });
    return answer_;
  }
  void Close() override {}

  std::uint64_t reports = 0, sent = 0, redraws = 0;

 private:
  bool filtered_;
  ProgressSendFilter filter_;
  CopyProgressState state_;
  CopyProgressPicture drawn_;
  std::thread ui_;
  std::mutex m_;
  std::condition_variable cv_;
  bool asked_ = false, answered_ = false, quit_ = false;
  std::uint64_t done_ = 0, total_ = 0;
  long answer_ = 0;

  // On the window's thread: the progress window's arithmetic, redrawing when the picture changes.
  long Answer(std::uint64_t done, std::uint64_t total) {
    if (state_.OnReport(done, total) != 0) return -1;
    CopyProgressPicture p = MakeCopyProgressPicture(state_);
    if (!(p == drawn_)) {
      drawn_ = std::move(p);
      ++redraws;
    }
    return 0;
  }
};

struct NoEvents final : CopyEvents {
  int copied = 0;
  void CopyStarted(std::uint32_t) override {}
  void FileCopied(const std::u16string&) override { ++copied; }
  void CopyFinished() override {}
};

class OneFile final : public DropList {
 public:
  std::uint32_t Count() override { return 1; }
  bool Path(std::uint32_t, std::u16string* out) override { return *out = DroppedFile(), true; }
};

std::u16string Folder(std::u16string_view) { return u"My Documents"; }

// A small FTP server that takes uploads in active mode and throws the data away.
class DrainFtpServer {
 public:
  DrainFtpServer() {
    listener_.reset(net::CreateTcp());
    net::Bind(listener_.get(), {net::kLoopback, 0});
    net::Listen(listener_.get());
    net::Endpoint e;
    net::LocalAddress(listener_.get(), &e);
    port = e.port;
    thread_ = std::thread([this] { Serve(); });
  }
  ~DrainFtpServer() {
    stop_ = true;
    net::Shutdown(listener_.get());
    listener_.reset();
    thread_.join();
  }
  std::uint16_t port = 0;
  std::atomic<std::uint64_t> stored{0};

 private:
  void Serve() {
    while (!stop_) {
      net::Socket c(net::Accept(listener_.get(), nullptr));
      if (!c.IsValid()) return;
      Session(c.get());
    }
  }
  static void Reply(net::SocketHandle c, const char* line) {
    SendAll(c, reinterpret_cast<const std::uint8_t*>(line), std::strlen(line));
  }
  void Session(net::SocketHandle c) {
    Reply(c, "220 ready\r\n");
    std::string buf;
    char chunk[512];
    net::Endpoint data{};
    for (;;) {
      std::size_t eol;
      while ((eol = buf.find("\r\n")) == std::string::npos) {
        long n = net::Recv(c, chunk, sizeof chunk);
        if (n <= 0) return;
        buf.append(chunk, std::size_t(n));
      }
      std::string line = buf.substr(0, eol);
      buf.erase(0, eol + 2);
      std::string word = line.substr(0, line.find(' '));
      if (word == "USER") Reply(c, "331 password\r\n");
      else if (word == "PASS") Reply(c, "230 in\r\n");
      else if (word == "TYPE") Reply(c, "200 type\r\n");
      else if (word == "PWD") Reply(c, "257 \"/\"\r\n");
      else if (word == "PORT") {
        unsigned a, b, cc, d, p1, p2;
        std::sscanf(line.c_str() + 5, "%u,%u,%u,%u,%u,%u", &a, &b, &cc, &d, &p1, &p2);
        data = {net::MakeIp(a, b, cc, d), std::uint16_t(p1 << 8 | p2)};
        Reply(c, "200 port\r\n");
      } else if (word == "STOR") {
        Reply(c, "150 sending\r\n");
        net::Socket d(net::CreateTcp());
        net::Connect(d.get(), data);
        Drain drain(d.release());
        drain.Join();
        stored += drain.bytes;
        Reply(c, "226 done\r\n");
      } else if (word == "QUIT") {
        Reply(c, "221 bye\r\n");
        return;
      } else {
        Reply(c, "200 ok\r\n");
      }
    }
  }

  net::Socket listener_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

void RawLoopback(benchmark::State& state) {
  const std::size_t piece = std::size_t(state.range(0));
  const std::u16string& path = DroppedFile();
  std::vector<std::uint8_t> buf(piece);
  for (auto _ : state) {
    Pair p = LoopbackPair();
    plat::InputFile f;
    f.Open(path);
    long n;
    while ((n = f.Read(buf.data(), buf.size())) > 0) SendAll(p.sender.get(), buf.data(), std::size_t(n));
    net::Shutdown(p.sender.get());
    p.drain->Join();
    if (p.drain->bytes != kFileSize) state.SkipWithError("short copy");
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * kFileSize));
}
BENCHMARK(RawLoopback)->Arg(65536)->Arg(1460)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// whole: after each copy, whether the server holds the whole file.
void RunFtp(benchmark::State& state, std::uint16_t port, const std::function<bool()>& whole) {
  ProgressUi ui(state.range(0) != 0);
  NoEvents events;
  NullFailureSink failures;
  for (auto _ : state) {
    DropCopyJob job(std::make_unique<OneFile>(), events, ui, Folder, failures);
    job.handsetAddress = net::kLoopback;
    job.password = u"qzmvx";
    job.ftpPort = port;
    FtpCopyThread(job);
    if (!whole()) state.SkipWithError("short copy");
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * kFileSize));
  state.counters["reports"] = double(ui.reports) / double(state.iterations());
  state.counters["sent"] = double(ui.sent) / double(state.iterations());
  state.counters["redraws"] = double(ui.redraws) / double(state.iterations());
}

void FtpRoad(benchmark::State& state) {
  DrainFtpServer server;
  std::uint64_t last = 0;
  RunFtp(state, server.port, [&] {
    std::uint64_t now = server.stored.load();
    return std::exchange(last, now) + kFileSize == now;
  });
}
// Arg 1: the product's window (reports that change nothing answered on the copy thread);
// Arg 0: every report sent across threads.
BENCHMARK(FtpRoad)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

#ifndef _WIN32
// pyftpdlib from Debian's python3-pyftpdlib, writing into a scratch folder.
void FtpRoadPyftpdlib(benchmark::State& state) {
  auto home = std::filesystem::temp_directory_path() / "kestrin-drop-bench-ftp";
  std::filesystem::create_directories(home / "My Documents");
  auto script = home.string() + ".py";
  {
    std::FILE* f = std::fopen(script.c_str(), "w");
    std::fputs("import sys, logging\nfrom pyftpdlib.authorizers import DummyAuthorizer\n"
               "from pyftpdlib.handlers import FTPHandler\nfrom pyftpdlib.servers import FTPServer\n"
               "logging.basicConfig(level=logging.ERROR)\na = DummyAuthorizer()\n"
               "a.add_user('admin', 'qzmvx', sys.argv[1], perm='elradfmw')\nFTPHandler.authorizer = a\n"
               "s = FTPServer(('127.0.0.1', 0), FTPHandler)\nprint(s.socket.getsockname()[1], flush=True)\n"
               "s.serve_forever()\n", f);
    std::fclose(f);
  }
  int out[2];
  if (::pipe(out) != 0 || ::access("/usr/bin/python3", X_OK) != 0 ||
      std::system("/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null") != 0) {
    state.SkipWithError("python3-pyftpdlib is not installed");
    return;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::execl("/usr/bin/python3", "/usr/bin/python3", script.c_str(), home.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  char line[32] = {};
  for (std::size_t i = 0; i + 1 < sizeof line && ::read(out[0], line + i, 1) == 1 && line[i] != '\n'; ++i) {
  }
  ::close(out[0]);
  auto target = home / "My Documents" / "big.bin";
  RunFtp(state, std::uint16_t(std::atoi(line)), [&] {
    std::error_code ec;
    bool whole = std::filesystem::file_size(target, ec) == kFileSize && !ec;
    std::filesystem::remove(target, ec);
    return whole;
  });
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  std::filesystem::remove_all(home);
  std::remove(script.c_str());
}
BENCHMARK(FtpRoadPyftpdlib)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
#endif

// The bridge's PutFile as the remote API runs it: 4096-byte passes, one report each and a final
// (total, total); its writes go over a loopback connection, as the link's would.
class LoopbackBridge final : public RapiBridge {
 public:
  bool RapiConnect() override {
    pair_ = LoopbackPair();
    return true;
  }
  bool RapiDisconnect() override {
    net::Shutdown(pair_.sender.get());
    pair_.drain->Join();
    written += pair_.drain->bytes;
    pair_ = {};
    return true;
  }
  void SetProgressWindow(CopyProgressSink* p) override { progress_ = p; }
  int PutFile(std::u16string_view local, std::u16string_view, PutFileFault* fault) override {
    if (fault) *fault = PutFileFault::None;
    plat::InputFile f;
    if (!f.Open(std::u16string(local))) return kPutFileFailed;
    const std::uint64_t total = f.Size();
    std::uint8_t buf[kPutFileChunk];
    std::uint64_t done = 0;
    for (;;) {
      long n = f.Read(buf, sizeof buf);
      if (n < 0 || !SendAll(pair_.sender.get(), buf, std::size_t(n))) break;
      done += std::uint64_t(n);
      if (progress_ && progress_->SendCopyProgress(done, total) != 0) return kPutFileFailed;
      if (n == 0) break;
    }
    return kPutFileDone;
  }
  std::uint32_t GetRemoteMajorVersion() override { return 5; }
  bool RemoteFileExists(std::u16string_view) override { return false; }
  bool RapiFailed() override { return false; }
  int ResetRemotePassword() override { return 0; }
  bool DeleteRemoteFile(std::u16string_view) override { return false; }
  bool CreateRemoteShortcut(std::u16string_view, std::u16string_view) override { return false; }
  std::u16string GetRemoteSpecialFolder(int) override { return {}; }
  bool CreateRemoteProcess(std::u16string_view, std::u16string_view) override { return false; }

  std::uint64_t written = 0;

 private:
  Pair pair_;
  CopyProgressSink* progress_ = nullptr;
};

void ActiveSyncRoad(benchmark::State& state) {
  ProgressUi ui(state.range(0) != 0);
  NoEvents events;
  LoopbackBridge bridge;
  NullFailureSink failures;
  for (auto _ : state) {
    std::uint64_t before = bridge.written;
    DropCopyJob job(std::make_unique<OneFile>(), events, ui, Folder, failures);
    job.bridge = &bridge;
    RapiCopyThread(job);
    if (bridge.written - before != kFileSize) state.SkipWithError("short copy");
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * kFileSize));
  state.counters["reports"] = double(ui.reports) / double(state.iterations());
  state.counters["sent"] = double(ui.sent) / double(state.iterations());
  state.counters["redraws"] = double(ui.redraws) / double(state.iterations());
}
BENCHMARK(ActiveSyncRoad)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

struct Sockets {
  Sockets() {
    net::Startup();
    DroppedFile();  // made before the first measurement
  }
  ~Sockets() {
    net::Cleanup();
    std::error_code ec;  // the 256 MiB scratch file goes with the run
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / "kestrin-drop-bench", ec);
  }
} g_sockets;

}  // namespace
}  // namespace kestrin

BENCHMARK_MAIN();
