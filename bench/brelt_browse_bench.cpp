// The file browser's FTP road against curl, on the same pyftpdlib server on loopback in the same
// run: a listing of 10,000 entries (login, listing, parse; curl logs in and lists with LIST) and
// the pull of a 100 MiB file into a file (curl -o). Each side makes its own connection per
// iteration. Compare brelt_* with curl_* of the same size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../tests/unit/pyftpd_server.h"
#include "platform/net.h"
#include "platform/output_file.h"
#include "transfer/ftp_browse.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;

struct World {
  fs::path root = fs::temp_directory_path() / "kestrin-brelt-bench";
  std::unique_ptr<testing_ftp::PyFtpServer> server;
  World() {
    net::Startup();
    fs::remove_all(root);
    fs::create_directories(root / "home" / "ten");
    for (int i = 0; i < 10000; ++i) std::ofstream(root / "home" / "ten" / ("file number " + std::to_string(i) + ".txt")) << i;
    std::string block(1 << 20, 'x');
    std::ofstream big(root / "home" / "big.bin", std::ios::binary);
    for (int i = 0; i < 100; ++i) big.write(block.data(), std::streamsize(block.size()));
    big.close();
    server = std::make_unique<testing_ftp::PyFtpServer>((root / "home").string(), "pw");
  }
  ~World() {
    server.reset();
    fs::remove_all(root);
  }
  std::string Url(const std::string& path) const {
    return "ftp://admin:pw@127.0.0.1:" + std::to_string(server->Port()) + path;
  }
};

World& TheWorld() {
  static World w;
  return w;
}

bool HaveCurl() { return std::system("curl --version >/dev/null 2>&1") == 0; }

void brelt_list_10000(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    FtpBrowseSession s;
    std::vector<RemoteEntry> list;
    if (!s.Open(u"127.0.0.1", w.server->Port(), u"admin", u"pw") || !s.List(u"/ten", {2030, 1, 1}, &list) ||
        list.size() != 10000) {
      state.SkipWithError("the listing failed");
      break;
    }
    s.Close();
  }
}

void curl_list_10000(benchmark::State& state) {
  World& w = TheWorld();
  if (!HaveCurl()) state.SkipWithError("curl is not installed");
  std::string cmd = "curl -s -o /dev/null " + w.Url("/ten/");
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
}

void brelt_pull_100mib(benchmark::State& state) {
  World& w = TheWorld();
  std::u16string out = (w.root / "pulled.bin").u16string();
  for (auto _ : state) {
    FtpBrowseSession s;
    plat::OutputFile f;
    if (!f.Create(out) || !s.Open(u"127.0.0.1", w.server->Port(), u"admin", u"pw") ||
        !s.Fetch(u"/big.bin", 100 << 20, [&](const void* d, std::size_t n) { return f.Write(d, n); }, nullptr)) {
      state.SkipWithError("the pull failed");
      break;
    }
    f.Close();
    s.Close();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * (100 << 20));
}

void curl_pull_100mib(benchmark::State& state) {
  World& w = TheWorld();
  if (!HaveCurl()) state.SkipWithError("curl is not installed");
  std::string cmd = "curl -s -o '" + (w.root / "curl.bin").string() + "' " + w.Url("/big.bin");
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * (100 << 20));
}

BENCHMARK(curl_list_10000)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(brelt_list_10000)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(curl_pull_100mib)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(brelt_pull_100mib)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

}  // namespace
}  // namespace kestrin

BENCHMARK_MAIN();
