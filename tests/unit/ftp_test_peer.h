// A scripted FTP server for tests: one control connection on loopback, driven by a test's
// script on its own thread, for what a real server will not do.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/net.h"
#include "platform/net_options.h"

namespace kestrin::testing_ftp {

// One accepted control connection, driven by a test's script on its own thread.
class Peer {
 public:
  explicit Peer(net::Socket s) : s_(std::move(s)) {}
  void Send(std::string_view text) { net::Send(s_.get(), text.data(), text.size()); }
  // The next line without its CR LF; "<closed>" when the client closed or went silent for 5 s.
  std::string ReadLine() {
    std::string line;
    char c;
    while (net::WaitReadable(s_.get(), 5000) == net::WaitResult::Ready &&
           net::Recv(s_.get(), &c, 1) == 1) {
      if (c == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      line += c;
    }
    return "<closed>";
  }
  // Reads one command and answers it; the command line is kept.
  std::string Expect(std::string_view reply) {
    std::string line = ReadLine();
    lines.push_back(line);
    Send(reply);
    return line;
  }
  // USER, PASS, the three questions after login and FEAT (a server without features, so names
  // go out as Latin-1).
  void Login(std::string_view feat = "500 unknown\r\n") {
    Send("220 ready\r\n");
    Expect("331 password\r\n");
    Expect("230 in\r\n");
    Expect("214 help\r\n");
    Expect("215 UNIX\r\n");
    Expect("257 \"/\"\r\n");
    Expect(feat);
  }
  net::SocketHandle get() const { return s_.get(); }
  void Close() { s_.reset(); }
  void Reset() { net::AbortiveClose(s_.release()); }

  std::vector<std::string> lines;

 private:
  net::Socket s_;
};

class ScriptedServer {
 public:
  explicit ScriptedServer(std::function<void(Peer&)> script) {
    listener_.reset(net::CreateTcp());
    EXPECT_TRUE(net::Bind(listener_.get(), {net::kLoopback, 0}));
    EXPECT_TRUE(net::Listen(listener_.get()));
    net::Endpoint where;
    EXPECT_TRUE(net::LocalAddress(listener_.get(), &where));
    port = where.port;
    thread_ = std::thread([this, script] {
      if (net::WaitReadable(listener_.get(), 5000) != net::WaitResult::Ready) return;
      net::Endpoint peer;
      Peer p(net::Socket(net::Accept(listener_.get(), &peer)));
      script(p);
      lines = p.lines;
    });
  }
  ~ScriptedServer() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  std::uint16_t port = 0;
  std::vector<std::string> lines;

 private:
  net::Socket listener_;
  std::thread thread_;
};

// Concatenation by append: GCC 12 warns falsely (-Wrestrict) on chains of operator+.
template <typename Char>
std::basic_string<Char> Cat(std::initializer_list<std::basic_string_view<Char>> parts) {
  std::basic_string<Char> out;
  for (auto p : parts) out.append(p);
  return out;
}

// "PORT h1,h2,h3,h4,p1,p2" to the address it names.
inline net::Endpoint ParsePort(const std::string& line) {
  unsigned h[4], p[2];
  if (std::sscanf(line.c_str(), "PORT %u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &p[0],
                  &p[1]) != 6)
    return {};
  return {net::MakeIp(h[0], h[1], h[2], h[3]), static_cast<std::uint16_t>(p[0] << 8 | p[1])};
}


// Login, TYPE I, PORT; then the test's own handling of the STOR line and the data connection.
inline void UploadScript(Peer& p, const std::function<void(Peer&, net::Endpoint)>& onStore) {
  p.Login();
  p.Expect("200 type\r\n");
  std::string port = p.Expect("200 port\r\n");
  onStore(p, ParsePort(port));
}

}  // namespace kestrin::testing_ftp
