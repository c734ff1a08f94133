// The handsim program itself: its standard output, SIGUSR1 dumps and a clean stop on SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "png_reader.h"
#include "test_peer.h"

namespace kestrin::handsim {
namespace {

struct Child {
  pid_t pid = -1;
  int out = -1;  // its standard output
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
  }
  bool Start(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      std::vector<char*> argv;
      std::string exe = HANDSIM_EXE;
      argv.push_back(exe.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
    close(fds[1]);
    out = fds[0];
    return pid > 0;
  }
  // One line of standard output, waiting at most kWaitMs.
  std::string Line() {
    std::string line;
    char c;
    while (net::WaitReadable(out, test::kWaitMs) == net::WaitResult::Ready && read(out, &c, 1) == 1) {
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }
  // The exit code, polling for up to 30 s: on a loaded machine a sanitized child takes seconds to
  // end (its leak check at exit included).
  int Wait() {
    int status = 0;
    for (int i = 0; i < 3000; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -2;
  }
};

// Polls for up to 5 s.
bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    if (plat::FileExists(plat::FromUtf8(path))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(HandsimProcess, HelpAndBadOptions) {
  Child help;
  ASSERT_TRUE(help.Start({"--help"}));
  EXPECT_EQ(help.Line().rfind("usage: handsim", 0), 0u);
  EXPECT_EQ(help.Wait(), 0);
  Child bad;
  ASSERT_TRUE(bad.Start({"--no-such-option"}));
  EXPECT_EQ(bad.Wait(), 2);
}

TEST(HandsimProcess, PrintsItsPortsDumpsOnSigusr1AndStopsOnSigterm) {
  const std::string png = test::TempPath("screen.png");
  std::remove(png.c_str());
  Child c;
  ASSERT_TRUE(c.Start({"--listen", "127.0.0.1:0", "--control", "0", "--dump", png, "--clock", "10:00"}));
  std::string listening = c.Line(), control = c.Line();
  ASSERT_EQ(listening.rfind("handsim: listening on 127.0.0.1:", 0), 0u) << listening;
  ASSERT_EQ(control.rfind("handsim: control on 127.0.0.1:", 0), 0u) << control;
  const auto port = std::uint16_t(std::stoi(listening.substr(listening.rfind(':') + 1)));

  test::Peer p;
  ASSERT_TRUE(p.Connect(port));
  ASSERT_TRUE(p.Login(u"qzmvx"));
  ASSERT_TRUE(p.ReadGreeting());
  ASSERT_TRUE(p.NextScreen());

  kill(c.pid, SIGUSR1);
  ASSERT_TRUE(WaitForFile(png));
  auto bytes = plat::ReadWholeFile(plat::FromUtf8(png));
  ASSERT_TRUE(bytes);
  auto d = test::ReadStoredPng(*bytes);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->width, 240u);

  // The control channel answers too.
  test::Peer ctl;
  ASSERT_TRUE(ctl.Connect(std::uint16_t(std::stoi(control.substr(control.rfind(':') + 1)))));
  ASSERT_TRUE(ctl.SendBytes({'t', 'e', 'x', 't', ' ', 'h', 'i', '\n'}));
  auto answer = ctl.ReadSome(64);
  EXPECT_EQ(std::string(answer.begin(), answer.end()), "ok\n");

  std::remove(png.c_str());
  kill(c.pid, SIGTERM);
  EXPECT_EQ(c.Wait(), 0);
  EXPECT_TRUE(plat::FileExists(plat::FromUtf8(png))) << "a dump is written at exit";
  std::remove(png.c_str());
}

// Quiet prints nothing but the control port the system chose, which no one could learn otherwise.
TEST(HandsimProcess, QuietStillTellsTheControlPortItChose) {
  Child c;
  ASSERT_TRUE(c.Start({"--listen", "127.0.0.1:0", "--control", "0", "--quiet"}));
  const std::string control = c.Line();
  ASSERT_EQ(control.rfind("handsim: control on 127.0.0.1:", 0), 0u) << control;
  test::Peer ctl;
  ASSERT_TRUE(ctl.Connect(std::uint16_t(std::stoi(control.substr(control.rfind(':') + 1)))));
  ASSERT_TRUE(ctl.SendBytes({'q', 'u', 'i', 't', '\n'}));
  EXPECT_EQ(c.Wait(), 0);
}

}  // namespace
}  // namespace kestrin::handsim
