// A real FTP server for native tests: pyftpdlib (Debian's python3-pyftpdlib) on 127.0.0.1 at a
// free port, user "admin" with the given password, rooted in a folder of the test's own.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/net.h"

namespace kestrin::testing_ftp {

class PyFtpServer {
 public:
  // Empty home: not started (pyftpdlib missing); Port() is then 0.
  PyFtpServer(const std::string& home, const std::string& password) {
    std::string py = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    if (std::system((py + " -c 'import pyftpdlib' >/dev/null 2>&1").c_str()) != 0) return;
    script_ = home + ".server.py";
    std::ofstream(script_) << "import logging, sys\n"
                              "from pyftpdlib.authorizers import DummyAuthorizer\n"
                              "from pyftpdlib.handlers import FTPHandler\n"
                              "from pyftpdlib.servers import FTPServer\n"
                              "logging.basicConfig(level=logging.WARNING)\n"
                              "auth = DummyAuthorizer()\n"
                              "auth.add_user('admin', sys.argv[2], sys.argv[1], perm='elradfmwMT')\n"
                              "FTPHandler.authorizer = auth\n"
                              "FTPHandler.auth_failed_timeout = 0.05\n"
                              "server = FTPServer(('127.0.0.1', 0), FTPHandler)\n"
                              "print(server.socket.getsockname()[1], flush=True)\n"
                              "server.serve_forever()\n";
    int out[2];
    if (::pipe(out) != 0) return;
    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execl(py.c_str(), py.c_str(), script_.c_str(), home.c_str(), password.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    pid_ = pid;
    std::string line;
    char c;
    while (net::WaitReadable(out[0], 10000) == net::WaitResult::Ready && ::read(out[0], &c, 1) == 1 && c != '\n')
      line += c;
    ::close(out[0]);
    port_ = static_cast<std::uint16_t>(std::atoi(line.c_str()));
  }
  ~PyFtpServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (!script_.empty()) std::remove(script_.c_str());
  }
  PyFtpServer(const PyFtpServer&) = delete;
  PyFtpServer& operator=(const PyFtpServer&) = delete;

  std::uint16_t Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::string script_;
};

}  // namespace kestrin::testing_ftp
