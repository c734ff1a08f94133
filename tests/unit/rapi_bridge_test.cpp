// The bridge's rules over a fake remote API: the session start's result codes, the copy's passes
// and reports, and the password reset, each checked against the list of entry points called.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "devicesetup/remote_api_bridge.h"
#include "platform/files.h"
#include "tests/support/narrow.h"

namespace kestrin {
namespace {

using Calls = std::vector<std::string>;

struct FakeApi : RemoteApi {
  Calls calls;
  bool hasInit = true;
  std::int32_t initResult = 0;
  RemoteInitWait wait = RemoteInitWait::Signalled;
  std::int32_t signalled = 0;
  std::uint32_t waitError = 0;
  std::int32_t rapiError = 0;
  bool versionOk = true;
  std::uint32_t major = 5;
  bool createOk = true;
  int failWriteAt = -1;  // the n-th write (from 0) fails
  int shortWriteAt = -1;  // the n-th write (from 0) takes one byte less and answers success
  int writes = 0;
  std::string handsetFile;  // what was written
  std::int32_t openKey = 0;
  std::int32_t deleteValue = 0;

  bool HasRapiInitEx() const override { return hasInit; }
  std::int32_t CeRapiInitEx() override {
    calls.push_back("init");
    return initResult;
  }
  RemoteInitWait WaitForRapiInit(std::uint32_t ms, std::int32_t* result, std::uint32_t* error) override {
    calls.push_back("wait " + std::to_string(ms));
    *result = signalled;
    *error = waitError;
    return wait;
  }
  std::int32_t CeRapiUninit() override {
    calls.push_back("uninit");
    return 0;
  }
  std::int32_t CeRapiGetError() override { return rapiError; }
  bool CeGetVersionEx(std::uint32_t* m) override {
    *m = major;
    return versionOk;
  }
  std::uint32_t CeGetFileAttributes(std::u16string_view path) override {
    calls.push_back("attributes " + Narrow(path));
    return path == u"\\Windows\\tarvo.exe" ? 0x20 : kRemoteNoAttributes;
  }
  RemoteHandle CeCreateFile(std::u16string_view path) override {
    calls.push_back("create " + Narrow(path));
    handsetFile.clear();
    return createOk ? 7 : kInvalidRemoteHandle;
  }
  bool CeWriteFile(RemoteHandle file, const void* data, std::uint32_t size, std::uint32_t* written) override {
    EXPECT_EQ(file, 7u);
    calls.push_back("write " + std::to_string(size));
    const int at = writes++;
    if (at == failWriteAt) return false;
    if (at == shortWriteAt && size > 0) --size;
    handsetFile.append(static_cast<const char*>(data), size);
    *written = size;
    return true;
  }
  bool CeCloseHandle(RemoteHandle file) override {
    calls.push_back("close " + std::to_string(file));
    return true;
  }
  bool CeDeleteFile(std::u16string_view path) override {
    calls.push_back("remove " + Narrow(path));
    handsetFile.clear();
    return true;
  }
  std::uint32_t CeSHCreateShortcut(std::u16string_view, std::u16string_view) override { return 0; }
  std::uint32_t CeGetSpecialFolderPath(int, std::u16string*) override { return 0; }
  bool CeCreateProcess(std::u16string_view, std::u16string_view) override { return false; }
  std::int32_t CeRegOpenKeyEx(std::u16string_view subkey, RemoteHandle* key) override {
    calls.push_back("open " + Narrow(subkey));
    *key = 9;
    return openKey;
  }
  std::int32_t CeRegCloseKey(RemoteHandle key) override {
    calls.push_back("closekey " + std::to_string(key));
    return 0;
  }
  std::int32_t CeRegDeleteValue(RemoteHandle key, std::u16string_view name) override {
    calls.push_back("delete " + std::to_string(key) + " " + Narrow(name));
    return deleteValue;
  }
};

TEST(RapiConnect, ResultCodesDecideAndAHalfStartedSessionIsEnded) {
  const std::int32_t kFail = std::int32_t(0x80004005u);
  struct Row {
    const char* name;
    bool hasInit;
    std::int32_t initResult;
    RemoteInitWait wait;
    std::int32_t signalled;
    std::uint32_t waitError;
    bool connected;
    Calls calls;
  } rows[] = {
      {"no library", false, 0, RemoteInitWait::Signalled, 0, 0, false, {}},
      {"start refused", true, kFail, RemoteInitWait::Signalled, 0, 0, false, {"init"}},
      {"handset answered", true, 0, RemoteInitWait::Signalled, 0, 0, true, {"init", "wait 4000"}},
      {"handset reported a failure", true, 0, RemoteInitWait::Signalled, kFail, 0, false,
       {"init", "wait 4000", "uninit"}},
      {"handset answered with another success code", true, 0, RemoteInitWait::Signalled, 1, 0, false,
       {"init", "wait 4000", "uninit"}},
      {"event never signalled", true, 0, RemoteInitWait::TimedOut, 0, 0, false, {"init", "wait 4000", "uninit"}},
      {"wait failed", true, 0, RemoteInitWait::Failed, 0, 6, false, {"init", "wait 4000", "uninit"}},
      // A failed wait without an error code still fails.
      {"wait failed without an error", true, 0, RemoteInitWait::Failed, 0, 0, false,
       {"init", "wait 4000", "uninit"}},
  };
  for (const Row& r : rows) {
    FakeApi api;
    api.hasInit = r.hasInit;
    api.initResult = r.initResult;
    api.wait = r.wait;
    api.signalled = r.signalled;
    api.waitError = r.waitError;
    CRapiBridge bridge(api);
    EXPECT_EQ(bridge.RapiConnect(), r.connected) << r.name;
    EXPECT_EQ(api.calls, r.calls) << r.name;
  }
}

TEST(RapiBridge, SmallOperationsAnswerFromTheirEntryPoints) {
  FakeApi api;
  CRapiBridge bridge(api);
  EXPECT_EQ(bridge.GetRemoteMajorVersion(), 5u);
  api.versionOk = false;
  EXPECT_EQ(bridge.GetRemoteMajorVersion(), 0u);  // not readable
  EXPECT_TRUE(bridge.RemoteFileExists(u"\\Windows\\tarvo.exe"));
  EXPECT_FALSE(bridge.RemoteFileExists(u"\\Windows\\other.exe"));
  EXPECT_FALSE(bridge.RapiFailed());
  api.rapiError = std::int32_t(0x80070005u);
  EXPECT_TRUE(bridge.RapiFailed());
  api.rapiError = 1;  // not negative: no failure
  EXPECT_FALSE(bridge.RapiFailed());
  EXPECT_TRUE(bridge.RapiDisconnect());
}

struct Reports : CopyProgressSink {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
  int stopAt = -1;  // answer non-zero to this report (from 0)
  long SendCopyProgress(std::uint64_t done, std::uint64_t total) override {
    got.emplace_back(done, total);
    return int(got.size()) - 1 == stopAt ? 1 : 0;
  }
};

class PutFileTest : public ::testing::Test {
 protected:
  std::u16string Local(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = char('a' + i % 26);
    // A name per test: the cases run side by side as processes of their own.
    path_ = ::testing::TempDir() + "putfile_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
            "_" + std::to_string(size) + ".bin";
    made_.push_back(path_);
    std::u16string p = plat::FromUtf8(path_);
    EXPECT_TRUE(plat::WriteWholeFile(p, bytes.data(), bytes.size()));
    content_ = bytes;
    return p;
  }
  void TearDown() override {
    for (const std::string& p : made_) std::remove(p.c_str());
  }
  std::string path_;
  std::vector<std::string> made_;  // removed after the test
  std::string content_;
  FakeApi api_;
  Reports reports_;
};

using Pairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

using Fault = RapiBridge::PutFileFault;

TEST_F(PutFileTest, PassesOf4096BytesEndWithAFinalWholeReport) {
  struct Row {
    std::size_t size;
    Pairs reports;
    Calls writes;
  } rows[] = {
      {0, {{0, 0}}, {"write 0"}},
      {8192, {{4096, 8192}, {8192, 8192}, {8192, 8192}}, {"write 4096", "write 4096", "write 0"}},
      {5000, {{4096, 5000}, {5000, 5000}, {5000, 5000}}, {"write 4096", "write 904", "write 0"}},
  };
  for (const Row& r : rows) {
    FakeApi api;
    Reports reports;
    CRapiBridge bridge(api);
    bridge.SetProgressWindow(&reports);
    std::u16string local = Local(r.size);
    Fault fault = Fault::Stopped;
    EXPECT_EQ(bridge.PutFile(local, u"\\My Documents\\a.bin", &fault), RapiBridge::kPutFileDone) << r.size;
    EXPECT_EQ(fault, Fault::None) << r.size;
    EXPECT_EQ(reports.got, r.reports) << r.size;
    Calls expected{"create \\My Documents\\a.bin"};
    expected.insert(expected.end(), r.writes.begin(), r.writes.end());
    expected.push_back("close 7");
    EXPECT_EQ(api.calls, expected) << r.size;
    EXPECT_EQ(api.handsetFile, content_) << r.size;
  }
}

// A write the handset refuses or takes in part (a full handset), and a stop asked by the
// receiver, fail the copy, and the cut copy is removed from the handset after it was closed.
TEST_F(PutFileTest, AFailedShortOrStoppedCopyFailsAndRemovesTheHandsetFile) {
  struct Row {
    const char* name;
    std::size_t size;
    int failWriteAt, shortWriteAt, stopAt;
    Fault fault;
    Pairs reports;
    Calls writes;
  } rows[] = {
      {"second write refused", 10000, 1, -1, -1, Fault::HandsetFull, {{4096, 10000}},
       {"write 4096", "write 4096"}},
      {"second write takes less", 10000, -1, 1, -1, Fault::HandsetFull, {{4096, 10000}},
       {"write 4096", "write 4096"}},
      {"last write takes less", 5000, -1, 1, -1, Fault::HandsetFull, {{4096, 5000}},
       {"write 4096", "write 904"}},
      {"stop on the first report", 10000, -1, -1, 0, Fault::Stopped, {{4096, 10000}}, {"write 4096"}},
      {"stop on the first report of a small file", 100, -1, -1, 0, Fault::Stopped, {{100, 100}},
       {"write 100"}},
  };
  for (const Row& r : rows) {
    FakeApi api;
    api.failWriteAt = r.failWriteAt;
    api.shortWriteAt = r.shortWriteAt;
    Reports reports;
    reports.stopAt = r.stopAt;
    CRapiBridge bridge(api);
    bridge.SetProgressWindow(&reports);
    Fault fault = Fault::None;
    EXPECT_EQ(bridge.PutFile(Local(r.size), u"\\a.bin", &fault), RapiBridge::kPutFileFailed) << r.name;
    EXPECT_EQ(fault, r.fault) << r.name;
    EXPECT_EQ(reports.got, r.reports) << r.name;
    Calls expected{"create \\a.bin"};
    expected.insert(expected.end(), r.writes.begin(), r.writes.end());
    expected.push_back("close 7");
    expected.push_back("remove \\a.bin");
    EXPECT_EQ(api.calls, expected) << r.name;
    EXPECT_TRUE(api.handsetFile.empty()) << r.name;
  }
}

TEST_F(PutFileTest, FilesThatCannotBeOpenedWriteNothing) {
  CRapiBridge bridge(api_);
  bridge.SetProgressWindow(&reports_);
  Fault fault = Fault::None;
  EXPECT_EQ(bridge.PutFile(plat::FromUtf8(::testing::TempDir() + "no-such-file.bin"), u"\\a.bin", &fault),
            RapiBridge::kPutFileFailed);
  EXPECT_EQ(fault, Fault::LocalUnopenable);
  EXPECT_TRUE(api_.calls.empty());
  api_.createOk = false;
  EXPECT_EQ(bridge.PutFile(Local(10), u"\\a.bin", &fault), RapiBridge::kPutFileFailed);
  EXPECT_EQ(fault, Fault::HandsetRefused);
  EXPECT_EQ(api_.calls, Calls{"create \\a.bin"});
  EXPECT_TRUE(reports_.got.empty());
}

TEST_F(PutFileTest, WithoutAReceiverNothingIsReported) {
  CRapiBridge bridge(api_);
  bridge.SetProgressWindow(&reports_);
  bridge.SetProgressWindow(nullptr);
  EXPECT_EQ(bridge.PutFile(Local(5000), u"\\a.bin", nullptr), RapiBridge::kPutFileDone);
  EXPECT_TRUE(reports_.got.empty());
  EXPECT_EQ(api_.handsetFile, content_);
}

// Sizes past 4 GiB are reported whole, not cut to their low 32 bits.
TEST_F(PutFileTest, TheTotalOfAFileLargerThan4GiBIsItsWholeSize) {
  path_ = ::testing::TempDir() + "putfile_sparse_" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
  made_.push_back(path_);
  std::remove(path_.c_str());
  const std::uint64_t size = (std::uint64_t(5) << 30) + 3;
  {
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fclose(f);
  }
  std::error_code ec;
  std::filesystem::resize_file(path_, size, ec);  // sparse where the file system allows
  if (ec) GTEST_SKIP() << "no room for a sparse file: " << ec.message();
  reports_.stopAt = 0;
  CRapiBridge bridge(api_);
  bridge.SetProgressWindow(&reports_);
  EXPECT_EQ(bridge.PutFile(plat::FromUtf8(path_), u"\\big.bin", nullptr), RapiBridge::kPutFileFailed);
  EXPECT_EQ(reports_.got, (Pairs{{4096, size}}));
}

TEST(ResetRemotePassword, OpensTheAgentKeyInItsOwnSession) {
  const std::int32_t kNotFound = 2;
  struct Row {
    const char* name;
    bool connects;
    std::int32_t openKey;
    std::int32_t deleteValue;
    int result;
    Calls calls;
  } rows[] = {
      {"no handset", false, 0, 0, 0, {"init", "wait 4000", "uninit"}},
      {"value removed", true, 0, 0, 1,
       {"init", "wait 4000", "open SOFTWARE\\Quenda\\Remote", "delete 9 Password", "closekey 9", "uninit"}},
      {"key without the value", true, 0, kNotFound, 1,
       {"init", "wait 4000", "open SOFTWARE\\Quenda\\Remote", "delete 9 Password", "closekey 9", "uninit"}},
      {"no agent key", true, kNotFound, 0, 0, {"init", "wait 4000", "open SOFTWARE\\Quenda\\Remote", "uninit"}},
  };
  for (const Row& r : rows) {
    FakeApi api;
    if (!r.connects) api.wait = RemoteInitWait::TimedOut;
    api.openKey = r.openKey;
    api.deleteValue = r.deleteValue;
    CRapiBridge bridge(api);
    EXPECT_EQ(bridge.ResetRemotePassword(), r.result) << r.name;
    EXPECT_EQ(api.calls, r.calls) << r.name;
  }
}

}  // namespace
}  // namespace kestrin
