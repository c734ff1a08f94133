// A second real FTP server for native tests: Debian's vsftpd, unpacked into build/vsftpd by
// scripts/fetch-vsftpd.sh, in the foreground on 127.0.0.1 at a free port, rooted (chrooted) in a
// folder of the test's own, names in UTF-8. The one login "admin" is a virtual user admitted by a
// PAM service of the server's own (any password); that file in /etc/pam.d goes with the server.
// vsftpd starts only as root (PAM, chroot); WhyNot() says why it did not start.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/net.h"

namespace kestrin::testing_ftp {

class VsftpdServer {
 public:
  explicit VsftpdServer(const std::string& home) {
    namespace fs = std::filesystem;
    std::string exe = std::string(KESTRIN_SOURCE_DIR) + "/build/vsftpd/usr/sbin/vsftpd";
    if (::geteuid() != 0) {
      why_not_ = "vsftpd starts only as root (its PAM login and chroot)";
      return;
    }
    if (::access(exe.c_str(), X_OK) != 0) {
      why_not_ = "vsftpd is not unpacked (scripts/fetch-vsftpd.sh)";
      return;
    }
    dir_ = home + ".vsftpd";
    fs::remove_all(dir_);
    fs::create_directories(dir_ + "/empty");
    std::random_device rd;
    pam_ = "/etc/pam.d/kestrin-unit-vsftpd-" + std::to_string(rd()) + std::to_string(::getpid());
    std::ofstream(dir_ + "/users") << "admin\n";
    std::ofstream(pam_) << "auth required pam_listfile.so item=user sense=allow onerr=fail file=" << dir_
                        << "/users\nauth required pam_permit.so\naccount required pam_permit.so\n";
    port_ = FreePort();
    std::ofstream(dir_ + "/vsftpd.conf")
        << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << port_
        << "\nbackground=NO\nanonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\n"
           "guest_enable=YES\nguest_username=root\nvirtual_use_local_privs=YES\nchroot_local_user=YES\n"
           "allow_writeable_chroot=YES\nlocal_root="
        << home << "\nlocal_umask=022\npam_service_name=" << pam_.substr(pam_.rfind('/') + 1)
        << "\nsecure_chroot_dir=" << dir_
        << "/empty\nseccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\nconnect_from_port_20=NO\n"
           "utf8_filesystem=YES\ntcp_wrappers=NO\nsyslog_enable=NO\nxferlog_enable=NO\n"
           "delay_failed_login=0\ndelay_successful_login=0\n";
    pid_t pid = ::fork();
    if (pid == 0) {
      ::execl(exe.c_str(), exe.c_str(), (dir_ + "/vsftpd.conf").c_str(), nullptr);
      ::_exit(127);
    }
    pid_ = pid;
    // Listening once its greeting arrives.
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        why_not_ = "vsftpd ended at its start";
        break;
      }
      if (Greets()) return;
      ::usleep(20000);
    }
    if (why_not_.empty()) why_not_ = "vsftpd did not greet";
  }
  ~VsftpdServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (!pam_.empty()) std::remove(pam_.c_str());
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  VsftpdServer(const VsftpdServer&) = delete;
  VsftpdServer& operator=(const VsftpdServer&) = delete;

  std::uint16_t Port() const { return why_not_.empty() ? port_ : 0; }
  const std::string& WhyNot() const { return why_not_; }

 private:
  bool Greets() const {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(port_);
    char c = 0;
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              net::WaitReadable(s, 2000) == net::WaitResult::Ready && ::recv(s, &c, 1, 0) == 1 && c == '2';
    ::close(s);
    return ok;
  }
  static sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }
  static std::uint16_t FreePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(0);
    socklen_t n = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
  }

  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::string dir_, pam_, why_not_;
};

}  // namespace kestrin::testing_ftp
