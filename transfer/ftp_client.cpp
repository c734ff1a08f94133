#include "transfer/ftp_client.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/net.h"

namespace kestrin {
namespace {

constexpr std::string_view kWords[FTP_COMMAND_COUNT] = {
    "",     "CWD",  "MKD",  "RMD",  "XMKD", "XRWD", "XCWD", "PASS", "PORT", "RETR", "TYPE",
    "USER", "MODE", "DELE", "STOR", "RNFR", "RNTO", "APPE", "NLST", "OPEN", "ABOR", "LIST",
    "PWD",  "XPWD", "PASV", "QUIT", "HELP", "SYST", "STOU", "NOOP", "CDUP"};

constexpr char16_t kConnectionClosedText[] = u"Connection closed by host.";
constexpr char16_t kInvalidResponseText[] = u"Invalid Server Response";
constexpr char16_t kInvalidFilenameText[] = u"Invalid filename argument";
constexpr char16_t kOpenFileErrorText[] = u"OpenFile error";
constexpr char16_t kNotConnectedText[] = u"Command requires an active connection.";
constexpr char16_t kThreadFailedText[] = u"Thread creation failed.";
constexpr char16_t kControlTimeoutText[] = u"Server timeout (on control).";

constexpr std::uint16_t kLingerSeconds = 10;

bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

int WaitMs(std::uint32_t ms) {
  if (ms == kInfinite) return -1;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

std::string_view FtpCommandWord(int index) {
  if (index < 0 || index >= FTP_COMMAND_COUNT) return "";
  return kWords[index];
}

bool FtpCommandTakesArgument(int index) { return (index >= 1 && index <= 19) || index == 21; }
bool FtpCommandMayBeBare(int index) { return index == 18 || (index >= 20 && index <= 30); }

std::u16string FtpSocketErrorText(int error) {
  switch (error) {
    case 0: return u"No error!";
    case 10004: return u"Socket call interupted.";
    case 10013: return u"Access denied.";
    case 10037: return u"Socket call in already in progress.";
    case 10038: return u"Not a socket.";
    case 10049: return u"Unable to contact name server.";
    case 10050: return u"Network is down.";
    case 10054: return u"Connection reset by peer.";
    case 10057: return u"Not connected.";
    case 10060: return u"Operation timed out.";
    case 10061: return u"Connection refused.";
    case 10064: return u"Host is down.";
    case 10065: return u"Host is unreachable.";
    case 10093: return u"Socket Library not initialied.";
    case 11001: return u"The host name was not found.";
    default: {
      char text[40];
      std::snprintf(text, sizeof text, "Unknown Error: %d\n", error);
      return std::u16string(text, text + std::strlen(text));
    }
  }
}

FtpClient::FtpClient() : replyBuffer(kFtpPieceSize) {}

FtpClient::~FtpClient() {
  if (acceptThread_.Running()) acceptWaker_.Wake();
  acceptThread_.Join();
  CloseAll();
}

void FtpClient::SetStatus(int code, std::u16string_view text) {
  lastCode = code;
  lastText.assign(text.substr(0, kFtpMaxStatusText));
}

void FtpClient::ClearStatus() {
  lastCode = 0;
  lastText.clear();
}

void FtpClient::SetSocketError(int error) { SetStatus(kFtpSocketError, FtpSocketErrorText(error)); }

void FtpClient::CloseAll() {
  controlSocket.Close();
  dataSocket.Close();
  listenSocket.Close();
  connected = false;
  transferType = kFtpTypeAscii;
  replyLength = 0;
}

int FtpClient::SendLine(const std::string& line) {
  if (controlSocket.SendAll(line.data(), line.size(), controlSendTimeout) < 0) {
    SetSocketError(net::LastError());
    CloseAll();
    return -1;
  }
  return static_cast<int>(line.size());
}

int FtpClient::SendBareCommand(int index) {
  if (!FtpCommandMayBeBare(index)) return -1;
  std::string line(FtpCommandWord(index));
  line += "\r\n";
  return SendLine(line);
}

int FtpClient::SendCommand(int index, std::u16string_view argument) {
  if (argument.empty() || !FtpCommandTakesArgument(index)) return 0;
  std::string line(FtpCommandWord(index));
  line += ' ';
  for (char16_t unit : argument) {
    auto byte = static_cast<char>(unit & 0xFF);
    if (byte == '\\') byte = '/';
    if (byte == '\r' || byte == '\n' || byte == '\0') {
      // Would end the command line early and start another one.
      SetStatus(kFtpInvalidFilename, kInvalidFilenameText);
      return 0;
    }
    line += byte;
  }
  line += "\r\n";
  int n = SendLine(line);
  return n < 0 ? 0 : n;
}

long FtpClient::ReceiveMore(std::size_t at) {
  if (at + kFtpPieceSize > replyBuffer.size()) replyBuffer.resize(replyBuffer.size() + kFtpPieceSize);
  long n = ReceiveControl(replyBuffer.data() + at, replyBuffer.size() - at);
  if (n < 0) {
    SetStatus(kFtpConnectionClosed, kConnectionClosedText);
    CloseAll();
    return 0;
  }
  if (n == 0) {
    SetStatus(kFtpControlTimeout, kControlTimeoutText);
    return 0;
  }
  replyLength += static_cast<std::size_t>(n);
  return n;
}

int FtpClient::ReadReply() {
  lastCode = 0;
  const auto* buf = replyBuffer.data();

  // The code and the byte after it. A reply may arrive a byte at a time, so receive until four
  // bytes are held, unless what is held already cannot start a code.
  for (;;) {
    buf = replyBuffer.data();
    bool bad = false;
    for (std::size_t i = 0; i < replyLength && i < 3; ++i) bad |= !IsDigit(buf[i]);
    if (bad || replyLength >= 4) break;
    if (ReceiveMore(replyLength) == 0) return 0;
  }
  buf = replyBuffer.data();
  int code = -1;
  if (replyLength >= 3 && IsDigit(buf[0]) && IsDigit(buf[1]) && IsDigit(buf[2]))
    code = (buf[0] - '0') * 100 + (buf[1] - '0') * 10 + (buf[2] - '0');
  if (code < 100 || code >= 600) {
    SetStatus(kFtpInvalidResponse, kInvalidResponseText);
    CloseAll();
    return -1;
  }

  // The reply ends with the line feed of the first line that starts with the same three digits
  // and a space; "ddd-" lines continue it.
  std::size_t lineStart = 0;
  std::size_t scanned = 0;
  std::size_t end = 0;
  for (;;) {
    buf = replyBuffer.data();
    const std::uint8_t* from = buf + std::max(lineStart, scanned);
    const void* lf = std::memchr(from, '\n', replyLength - static_cast<std::size_t>(from - buf));
    if (lf) {
      std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - buf);
      if (at - lineStart >= 4 && std::memcmp(buf + lineStart, buf, 3) == 0 &&
          buf[lineStart + 3] == ' ') {
        end = at + 1;
        break;
      }
      lineStart = at + 1;
      scanned = lineStart;
      continue;
    }
    scanned = replyLength;
    if (replyLength >= kFtpMaxReplyBytes) {
      SetStatus(kFtpInvalidResponse, kInvalidResponseText);
      CloseAll();
      return -1;
    }
    if (ReceiveMore(replyLength) == 0) return 0;
  }

  buf = replyBuffer.data();
  std::u16string text(buf, buf + std::min(end, kFtpMaxStatusText));
  SetStatus(code, text);
  OnReply(code, lastText);
  // What followed the reply is the start of the next one.
  std::memmove(replyBuffer.data(), buf + end, replyLength - end);
  replyLength -= end;
  return code;
}

bool FtpClient::Connect(std::u16string_view host, std::u16string_view user,
                        std::u16string_view password) {
  ClearStatus();
  if (connected) return false;

  std::string name;
  for (char16_t unit : host.substr(0, 255)) name += static_cast<char>(unit & 0xFF);
  std::uint32_t ip = 0;
  if (!net::ParseIp(name, &ip)) {
    SocketAddress found = TcpSocket::Resolve(name, port);
    if (found.family == 0) {
      SetSocketError(net::LastError());
      return false;
    }
    ip = found.address;
  }
  if (ip == 0) return false;
  controlPeer = SocketAddress::Make(ip, port);

  if (!controlSocket.Create()) {
    SetSocketError(net::LastError());
    return false;
  }
  controlSocket.SetOption(SocketOption::Linger, kLingerSeconds);
  if (!controlSocket.Connect(controlPeer, controlConnectTimeout)) {
    SetSocketError(net::LastError());
    controlSocket.ForceClose();
    return false;
  }
  controlSocket.SetOption(SocketOption::SendTimeout, controlSendTimeout);
  controlSocket.SetOption(SocketOption::ReceiveTimeout, controlReceiveTimeout);
  replyLength = 0;

  // A refused login closes the connection rather than leaving it open until destruction.
  if (ReadReply() != 220) {
    CloseAll();
    return false;
  }
  if (SendCommand(FTP_USER, user.empty() ? std::u16string_view(u"anonymous") : user) == 0) {
    CloseAll();
    return false;
  }
  int code = ReadReply();
  if (code == 331) {
    std::u16string_view pass = password.empty() ? std::u16string_view(anonymousPassword) : password;
    if (SendCommand(FTP_PASS, pass) == 0) {
      CloseAll();
      return false;
    }
    code = ReadReply();
  }
  if (code != 230) {
    CloseAll();
    return false;
  }
  connected = true;
  transferType = kFtpTypeAscii;

  for (int bare : {FTP_HELP, FTP_SYST, FTP_PWD}) {
    if (SendBareCommand(bare) < 0) break;
    ReadReply();
  }
  return connected;
}

bool FtpClient::SetTransferType(int type) {
  if (!connected) return false;
  if (type == transferType) return true;
  const char16_t* letter;
  switch (type) {
    case kFtpTypeAscii: letter = u"A"; break;
    case kFtpTypeBinary: letter = u"I"; break;
    case kFtpTypeEbcdic: letter = u"E"; break;
    default: return false;
  }
  if (SendCommand(FTP_TYPE, letter) == 0) return false;
  if (ReadReply() != 200) return false;
  // Taken only once the server agreed, so that a refused type is asked for again next time.
  transferType = type;
  return true;
}

bool FtpClient::OpenDataConnection() {
  listenSocket.Close();
  if (!listenSocket.Create()) {
    SetSocketError(net::LastError());
    return false;
  }
  listenSocket.SetOption(SocketOption::Linger, kLingerSeconds);

  // Listen on the address the server already reaches us at, not on every address.
  SocketAddress local;
  if (!controlSocket.GetLocalAddress(&local)) {
    SetSocketError(net::LastError());
    listenSocket.Close();
    return false;
  }
  dataAddress = SocketAddress::Make(local.address, 0);
  if (!listenSocket.Bind(dataAddress) || !listenSocket.GetLocalAddress(&dataAddress) ||
      !listenSocket.Listen()) {
    SetSocketError(net::LastError());
    listenSocket.Close();
    return false;
  }
  if (dataAddress.address == 0) dataAddress.address = local.address;

  std::uint32_t a = dataAddress.address;
  std::uint16_t p = dataAddress.HostPort();
  char text[64];
  std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d,%d", int(a & 0xFF), int(a >> 8 & 0xFF),
                int(a >> 16 & 0xFF), int(a >> 24 & 0xFF), int(p >> 8), int(p & 0xFF));
  std::u16string argument(text, text + std::strlen(text));
  if (SendCommand(FTP_PORT, argument) > 0 && ReadReply() == 200) return true;
  listenSocket.Close();
  return false;
}

void FtpClient::AcceptConnection() {
  // Runs on the accept thread while the client's thread reads the reply to STOR; it reports
  // through acceptError_ only, which the client's thread reads after joining.
  switch (acceptWaker_.WaitReadable(listenSocket.handle(), WaitMs(dataAcceptTimeout))) {
    case net::SocketWaker::Result::Woken: acceptError_ = net::kErrInterrupted; break;
    case net::SocketWaker::Result::TimedOut: acceptError_ = net::kErrTimedOut; break;
    case net::SocketWaker::Result::Failed: {
      int e = net::LastError();
      acceptError_ = e != 0 ? e : net::kErrBadSocket;
      break;
    }
    case net::SocketWaker::Result::Ready:
      if (!listenSocket.Accept(&dataSocket, &dataPeer)) {
        acceptError_ = net::LastError();
        break;
      }
      dataSocket.SetOption(SocketOption::Linger, kLingerSeconds);
      dataSocket.SetOption(SocketOption::SendTimeout, dataSendTimeout);
      dataSocket.SetOption(SocketOption::ReceiveTimeout, dataReceiveTimeout);
      if (dataPeer.address != controlPeer.address) {
        dataSocket.ForceClose();  // only the server we talk to may send us data
        acceptError_ = 10013;     // WSAEACCES
      }
      break;
  }
  acceptDone.Set();
}

bool FtpClient::WaitDataConnection() {
  acceptDone.Reset();
  acceptWaker_.Reset();
  if (aborted_) acceptWaker_.Wake();  // an Abort before the reset still counts
  acceptError_ = 0;
  if (!acceptThread_.Start([this] { AcceptConnection(); },
                           [this](std::string_view) { acceptDone.Set(); })) {
    SetStatus(kFtpThreadFailed, kThreadFailedText);
    acceptDone.Set();
    listenSocket.Close();
    return false;
  }
  int code = ReadReply();
  if (code != 150 && code != 125) {
    acceptWaker_.Wake();
    acceptThread_.Join();
    dataSocket.Close();
    listenSocket.Close();
    return false;
  }
  acceptDone.Wait();
  acceptThread_.Join();
  listenSocket.Close();
  if (acceptError_ != 0) SetSocketError(acceptError_);
  return dataSocket.IsValid();
}

std::uint64_t FtpClient::SendFileData(plat::InputFile& file, std::uint64_t size,
                                      std::u16string_view remote) {
  // The file is read ahead in large blocks (one read for 44 pieces) and sent in 1460-byte
  // pieces, each followed by its report: the pieces and reports are the same as reading 1460
  // bytes at a time, with a fraction of the reads.
  constexpr std::size_t kReadAhead = kFtpPieceSize * 44;
  std::vector<std::uint8_t> block(kReadAhead);
  std::size_t held = 0, at = 0;
  bool fileEnded = false;
  std::uint64_t sent = 0;
  for (;;) {
    if (held - at < kFtpPieceSize && !fileEnded) {
      std::memmove(block.data(), block.data() + at, held - at);
      held -= at;
      at = 0;
      while (held < kReadAhead) {
        long r = file.Read(block.data() + held, kReadAhead - held);
        if (r <= 0) {  // the end, or a failed read (counted as the end)
          fileEnded = true;
          break;
        }
        held += static_cast<std::size_t>(r);
      }
    }
    std::size_t n = std::min(kFtpPieceSize, held - at);
    if (n == 0) break;
    if (dataSocket.SendAll(block.data() + at, n, dataSendTimeout) < 0) {
      SetSocketError(net::LastError());
      break;
    }
    at += n;
    sent += static_cast<std::uint64_t>(n);
    if (OnProgress(sent, size, remote) != 0) break;
    if (n < kFtpPieceSize) break;
  }
  return sent;
}

int FtpClient::OnProgress(std::uint64_t done, std::uint64_t total, std::u16string_view) {
  if (aborted_) return -1;
  if (!progressWindow) return 0;
  return progressWindow->SendCopyProgress(done, total) != 0 ? -1 : 0;
}

bool FtpClient::StoreFile(const std::u16string& local, std::u16string_view remote, int type) {
  ClearStatus();
  if (local.empty()) {
    SetStatus(kFtpInvalidFilename, kInvalidFilenameText);
    return false;
  }
  if (!connected || aborted_) {
    SetStatus(kFtpNotConnected, kNotConnectedText);
    return false;
  }
  plat::InputFile file;
  if (!file.Open(local)) {
    SetStatus(kFtpOpenFileError, kOpenFileErrorText);
    return false;
  }
  // The whole 64-bit size: a file of 4 GiB or more must not pass as a short one.
  std::uint64_t size = file.Size();
  SetTransferType(type);
  if (!OpenDataConnection()) return false;
  int sentCommand = remote.empty() ? SendBareCommand(FTP_STOU) : SendCommand(FTP_STOR, remote);
  if (sentCommand <= 0) {
    listenSocket.Close();
    return false;
  }
  if (!WaitDataConnection()) return false;
  std::uint64_t sent = SendFileData(file, size, remote);
  dataSocket.Close();
  file.Close();
  return ReadReply() == 226 && sent == size;
}

void FtpClient::Abort() {
  aborted_ = true;
  acceptWaker_.Wake();
}

bool FtpClient::Quit() {
  ClearStatus();
  if (!connected) return true;
  if (SendBareCommand(FTP_QUIT) > 0) ReadReply();
  listenSocket.Close();
  dataSocket.Close();
  controlSocket.Close();
  connected = false;
  replyLength = 0;
  return true;
}

}  // namespace kestrin
