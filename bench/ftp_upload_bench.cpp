// The upload's data path: FtpClient::SendFileData (1460-byte pieces, one wait and one progress
// report each) over a loopback connection, against the baseline of sending the same file over
// the same kind of connection in 64 KiB pieces with plain SendAll, in the same run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/input_file.h"
#include "platform/net.h"
#include "transfer/ftp_client.h"

namespace kestrin {
namespace {

constexpr std::size_t kFileSize = 8 << 20;

std::u16string BenchFile() {
  static const std::u16string path = [] {
    auto p = (std::filesystem::temp_directory_path() / "kestrin-ftp-upload-bench.bin").u16string();
    std::vector<std::uint8_t> data(kFileSize);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    plat::WriteWholeFile(p, data.data(), data.size());
    return p;
  }();
  return path;
}

// A loopback connection whose far end is drained by a thread.
class DrainedConnection {
 public:
  DrainedConnection() {
    net::Startup();
    net::Socket listener(net::CreateTcp());
    net::Bind(listener.get(), {net::kLoopback, 0});
    net::Listen(listener.get());
    net::Endpoint where;
    net::LocalAddress(listener.get(), &where);
    sender = TcpSocket(net::Socket(net::CreateTcp()));
    sender.Connect(SocketAddress::Make(where.ip, where.port), kInfinite);
    far_.reset(net::Accept(listener.get(), nullptr));
    drain_ = std::thread([this] {
      std::vector<char> buf(1 << 16);
      while (net::Recv(far_.get(), buf.data(), buf.size()) > 0) received += 1;
    });
  }
  ~DrainedConnection() {
    sender.Close();
    drain_.join();
    net::Cleanup();
  }

  TcpSocket sender;
  std::atomic<long> received{0};

 private:
  net::Socket far_;
  std::thread drain_;
};

struct CountingSink : CopyProgressSink {
  long reports = 0;
  long SendCopyProgress(std::uint64_t, std::uint64_t) override { return ++reports, 0; }
};

void BM_RawSendBaseline(benchmark::State& state) {
  std::u16string path = BenchFile();
  DrainedConnection c;
  std::vector<std::uint8_t> piece(1 << 16);
  for (auto _ : state) {
    plat::InputFile f;
    f.Open(path);
    long n;
    while ((n = f.Read(piece.data(), piece.size())) > 0)
      c.sender.SendAll(piece.data(), static_cast<std::size_t>(n), 5000);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFileSize);
}
BENCHMARK(BM_RawSendBaseline)->Unit(benchmark::kMillisecond);

void BM_SendFileData(benchmark::State& state) {
  std::u16string path = BenchFile();
  DrainedConnection c;
  FtpClient client;
  client.dataSocket = std::move(c.sender);
  CountingSink sink;
  client.progressWindow = &sink;
  for (auto _ : state) {
    plat::InputFile f;
    f.Open(path);
    benchmark::DoNotOptimize(client.SendFileData(f, kFileSize, u"\\bench.bin"));
  }
  c.sender = std::move(client.dataSocket);  // the connection closes it
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFileSize);
  state.counters["reports"] = static_cast<double>(sink.reports) / state.iterations();
}
BENCHMARK(BM_SendFileData)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrin

BENCHMARK_MAIN();
