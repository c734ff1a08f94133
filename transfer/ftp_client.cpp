#include "transfer/ftp_client.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/net.h"
#include "platform/net_half_close.h"

namespace kestrin {
namespace {

constexpr std::string_view kWords[FTP_COMMAND_COUNT] = {
    "",     "CWD",  "MKD",  "RMD",  "XMKD", "XRWD", "XCWD", "PASS", "PORT", "RETR", "TYPE",
    "USER", "MODE", "DELE", "STOR", "RNFR", "RNTO", "APPE", "NLST", "OPEN", "ABOR", "LIST",
    "PWD",  "XPWD", "PASV", "QUIT", "HELP", "SYST", "STOU", "NOOP", "CDUP", "FEAT", "OPTS"};

constexpr char16_t kConnectionClosedText[] = u"Connection closed by host.";
constexpr char16_t kInvalidResponseText[] = u"Invalid Server Response";
constexpr char16_t kInvalidFilenameText[] = u"Invalid filename argument";
constexpr char16_t kOpenFileErrorText[] = u"OpenFile error";
constexpr char16_t kNotConnectedText[] = u"Command requires an active connection.";
constexpr char16_t kThreadFailedText[] = u"Thread creation failed.";
constexpr char16_t kControlTimeoutText[] = u"Server timeout (on control).";
constexpr char16_t kStoppedText[] = u"Stopped.";

constexpr std::uint16_t kLingerSeconds = 10;

bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

int WaitMs(std::uint32_t ms) {
  if (ms == kInfinite) return -1;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A FEAT reply's feature lines start with a space; the feature's name is their first word.
bool ListsFeature(std::u16string_view reply, std::u16string_view feature) {
  std::size_t at = 0;
  while (at < reply.size()) {
    std::size_t end = reply.find(u'\n', at);
    if (end == std::u16string_view::npos) end = reply.size();
    std::u16string_view line = reply.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] != u' ') continue;
    std::size_t start = line.find_first_not_of(u' ');
    if (start == std::u16string_view::npos) continue;
    line = line.substr(start);
    std::size_t stop = line.find_first_of(u" \r");
    std::u16string_view word = line.substr(0, stop);
    if (word.size() != feature.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < word.size(); ++i) {
      char16_t c = word[i] >= u'a' && word[i] <= u'z' ? char16_t(word[i] - 32) : word[i];
      same &= c == feature[i];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace

std::string_view FtpCommandWord(int index) {
  if (index < 0 || index >= FTP_COMMAND_COUNT) return "";
  return kWords[index];
}

bool FtpCommandTakesArgument(int index) {
  return (index >= 1 && index <= 19) || index == 21 || index == FTP_OPTS;
}
bool FtpCommandMayBeBare(int index) { return index == 18 || (index >= 20 && index <= FTP_FEAT); }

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
  // The accept thread may be waiting on the listening socket: WaitDataConnection closes it
  // once that thread has been woken and joined.
  if (!acceptThread_.Running()) {
    dataSocket.Close();
    listenSocket.Close();
  }
  connected = false;
  transferType = kFtpTypeAscii;
  replyLength = 0;
}

int FtpClient::SendLine(const std::string& line) {
  if (stop_) {
    SetStatus(kFtpStopped, kStoppedText);
    CloseAll();
    return -1;
  }
  if (controlSocket.SendAll(line.data(), line.size(), controlSendTimeout) < 0) {
    SetSocketError(net::LastError());
    CloseAll();
    return -1;
  }
  StartReplyClock();
  return static_cast<int>(line.size());
}

FtpClient::SocketWait FtpClient::WaitSocket(net::SocketHandle s, bool write,
                                            std::uint32_t timeoutMs) {
  // In short slices with a look at the stop flag between them, rather than a wait on the socket
  // and a wake-up channel together, which Wine's socket server does not always survive when it
  // comes once per data piece.
  constexpr std::int64_t kSliceMs = 20;
  const std::int64_t until = timeoutMs == kInfinite ? INT64_MAX : NowMs() + timeoutMs;
  for (;;) {
    if (stop_) return SocketWait::Stopped;
    std::int64_t left = until - NowMs();
    if (left <= 0) return SocketWait::TimedOut;
    int slice = static_cast<int>(std::min(left, kSliceMs));
    net::WaitResult r = write ? net::WaitWritable(s, slice) : net::WaitReadable(s, slice);
    if (r == net::WaitResult::Ready) return SocketWait::Ready;
    if (r == net::WaitResult::Failed) return SocketWait::Failed;
  }
}

void FtpClient::StartReplyClock() {
  replyDeadline_ = NowMs() + static_cast<std::int64_t>(controlReplyTimeout);
}

bool FtpClient::PathHasNoDotSegments(std::u16string_view path) {
  std::size_t at = 0;
  for (;;) {
    std::size_t end = path.find_first_of(u"\\/", at);
    std::u16string_view part = path.substr(at, end == std::u16string_view::npos ? end : end - at);
    if (part == u"." || part == u"..") return false;
    if (end == std::u16string_view::npos) return true;
    at = end + 1;
  }
}

bool FtpClient::EncodeArgument(std::u16string_view argument, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < argument.size(); ++i) {
    char16_t unit = argument[i];
    if (unit == u'\r' || unit == u'\n' || unit == 0) {
      // Would end the command line early and start another one.
      SetStatus(kFtpInvalidFilename, kInvalidFilenameText);
      return false;
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      bool paired = unit <= 0xDBFF && i + 1 < argument.size() && argument[i + 1] >= 0xDC00 &&
                    argument[i + 1] <= 0xDFFF;
      if (!paired || !utf8Names) {
        SetStatus(kFtpNameNotStorable, kFtpNameNotStorableText);
        return false;
      }
      out->append(plat::ToUtf8(argument.substr(i, 2)));
      ++i;
      continue;
    }
    if (utf8Names) {
      out->append(plat::ToUtf8(argument.substr(i, 1)));
    } else if (unit <= 0xFF) {
      out->push_back(static_cast<char>(unit));
    } else {
      SetStatus(kFtpNameNotStorable, kFtpNameNotStorableText);
      return false;
    }
  }
  return true;
}

int FtpClient::SendBareCommand(int index) {
  if (!FtpCommandMayBeBare(index)) return -1;
  std::string line(FtpCommandWord(index));
  line += "\r\n";
  return SendLine(line);
}

int FtpClient::SendCommand(int index, std::u16string_view argument) {
  if (argument.empty() || !FtpCommandTakesArgument(index)) return 0;
  std::string bytes;
  if (!EncodeArgument(argument, &bytes)) return 0;
  std::replace(bytes.begin(), bytes.end(), '\\', '/');
  std::string line(FtpCommandWord(index));
  line += ' ';
  line += bytes;
  line += "\r\n";
  int n = SendLine(line);
  return n < 0 ? 0 : n;
}

long FtpClient::ReceiveControl(void* buffer, std::size_t capacity, std::uint32_t timeoutMs) {
  if (!controlSocket.IsValid()) {
    net::SetLastError(net::kErrBadSocket);
    return -1;
  }
  switch (WaitSocket(controlSocket.Handle(), false, timeoutMs)) {
    case SocketWait::Stopped: return kReceiveStopped;
    case SocketWait::TimedOut: return 0;
    case SocketWait::Failed: return -1;
    case SocketWait::Ready: break;
  }
  long n = net::Recv(controlSocket.Handle(), buffer, capacity);
  return n > 0 ? n : -1;  // 0: the server closed the connection
}

long FtpClient::ReceiveMore(std::size_t at) {
  if (at + kFtpPieceSize > replyBuffer.size()) replyBuffer.resize(replyBuffer.size() + kFtpPieceSize);
  // The silence allowed between two receives, within what is left of the reply's deadline.
  if (replyDeadline_ == 0) StartReplyClock();
  std::int64_t left = replyDeadline_ - NowMs();
  long n = 0;
  if (left > 0) {
    auto wait = static_cast<std::uint32_t>(std::min<std::int64_t>(left, controlReceiveTimeout));
    n = ReceiveControl(replyBuffer.data() + at, replyBuffer.size() - at, wait);
  }
  if (n == kReceiveStopped) {
    SetStatus(kFtpStopped, kStoppedText);
    CloseAll();
    return 0;
  }
  if (n < 0) {
    SetStatus(kFtpConnectionClosed, kConnectionClosedText);
    CloseAll();
    return 0;
  }
  if (n == 0) {
    // The reply may still come; read later, it would pass for the answer to the next command.
    SetStatus(kFtpControlTimeout, kControlTimeoutText);
    CloseAll();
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
  // A second reply to the same command (150, then 226) has the same time again.
  StartReplyClock();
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
  if (!controlSocket.Connect(controlPeer, controlConnectTimeout, &stop_)) {
    SetSocketError(net::LastError());
    controlSocket.ForceClose();
    return false;
  }
  controlSocket.SetOption(SocketOption::SendTimeout, controlSendTimeout);
  controlSocket.SetOption(SocketOption::ReceiveTimeout, controlReceiveTimeout);
  replyLength = 0;
  utf8Names = false;
  StartReplyClock();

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
  if (connected) AskFeatures();
  return connected;
}

void FtpClient::AskFeatures() {
  // The status stays the PWD reply's: these two only decide how names travel.
  int keptCode = lastCode;
  std::u16string keptText = lastText;
  if (SendBareCommand(FTP_FEAT) < 0) return;
  if (ReadReply() == 211 && ListsFeature(lastText, u"UTF8")) {
    if (SendCommand(FTP_OPTS, u"UTF8 ON") == 0) return;
    // Servers that speak UTF-8 all the time may refuse the OPTS; FEAT has said enough.
    if (ReadReply() <= 0) return;
    utf8Names = true;
  }
  if (connected) SetStatus(keptCode, keptText);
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
  switch (acceptWaker_.WaitReadable(listenSocket.Handle(), WaitMs(dataAcceptTimeout))) {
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
  if (stop_) acceptWaker_.Wake();  // an Interrupt or Abort before the reset still counts
  acceptError_ = 0;
  if (!acceptThread_.Start([this] { AcceptConnection(); },
                           [this](std::string_view) { acceptDone.Set(); })) {
    SetStatus(kFtpThreadFailed, kThreadFailedText);
    acceptDone.Set();
    listenSocket.Close();
    return false;
  }
  int code = ReadReply();
  storeStarted = code == 150 || code == 125;
  if (!storeStarted) {
    acceptWaker_.Wake();
    acceptThread_.Join();
    dataSocket.Close();
    listenSocket.Close();
    return false;
  }
  acceptDone.Wait();
  acceptThread_.Join();
  listenSocket.Close();
  if (acceptError_ == net::kErrInterrupted && stop_) {
    SetStatus(kFtpStopped, kStoppedText);
  } else if (acceptError_ != 0) {
    SetSocketError(acceptError_);
  }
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
    if (!SendData(block.data() + at, n)) break;
    at += n;
    sent += static_cast<std::uint64_t>(n);
    if (OnProgress(sent, size, remote) != 0) break;
    if (n < kFtpPieceSize) break;
  }
  return sent;
}

bool FtpClient::SendData(const std::uint8_t* data, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    switch (WaitSocket(dataSocket.Handle(), true, dataSendTimeout)) {
      case SocketWait::Stopped:
        SetStatus(kFtpStopped, kStoppedText);
        return false;
      case SocketWait::TimedOut:
        SetSocketError(net::kErrTimedOut);
        return false;
      case SocketWait::Failed:
        SetSocketError(net::LastError());
        return false;
      case SocketWait::Ready: break;
    }
    long n = net::Send(dataSocket.Handle(), data + done, length - done);
    if (n <= 0) {
      SetSocketError(net::LastError());
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool FtpClient::FinishData() {
  // The server closes its end once it has taken every byte; a reset means it threw some away.
  if (!net::ShutdownSend(dataSocket.Handle())) {
    // A connected socket refuses the shutdown only once the server has reset it.
    SetSocketError(net::kErrConnReset);
    return false;
  }
  // The close is waited for with short receive time-outs rather than a wait for readability:
  // Wine's socket server can fail an assertion when a half-closed socket that is waited on in
  // select's read and error sets sees the peer's close.
  constexpr std::uint32_t kSliceMs = 20;
  dataSocket.SetOption(SocketOption::ReceiveTimeout, kSliceMs);
  const std::int64_t deadline = NowMs() + static_cast<std::int64_t>(dataCloseTimeout);
  char sink[512];
  for (;;) {
    if (stop_) {
      SetStatus(kFtpStopped, kStoppedText);
      return false;
    }
    if (NowMs() >= deadline) {
      SetSocketError(net::kErrTimedOut);
      return false;
    }
    long n = net::Recv(dataSocket.Handle(), sink, sizeof sink);
    if (n == 0) return true;
    if (n > 0) continue;  // bytes on an upload's data connection mean nothing; the close counts
    int e = net::LastError();
    if (e == net::kErrTimedOut || e == net::kErrWouldBlock) continue;
    SetSocketError(e != 0 ? e : net::kErrConnReset);
    return false;
  }
}

int FtpClient::OnProgress(std::uint64_t done, std::uint64_t total, std::u16string_view) {
  if (stop_) return -1;
  if (!progressWindow) return 0;
  return progressWindow->SendCopyProgress(done, total) != 0 ? -1 : 0;
}

bool FtpClient::StoreFile(const std::u16string& local, std::u16string_view remote, int type) {
  ClearStatus();
  storeStarted = false;
  if (local.empty()) {
    SetStatus(kFtpInvalidFilename, kInvalidFilenameText);
    return false;
  }
  if (!connected || aborted_) {
    SetStatus(kFtpNotConnected, kNotConnectedText);
    return false;
  }
  // A name the server cannot hold as it is fails here, before anything is sent.
  std::string encoded;
  if (!remote.empty() && !EncodeArgument(remote, &encoded)) return false;
  if (!PathHasNoDotSegments(remote)) {
    SetStatus(kFtpNameNotStorable, kFtpNameNotStorableText);
    return false;
  }
  plat::InputFile file;
  if (!file.Open(local)) {
    SetStatus(kFtpOpenFileError, kOpenFileErrorText);
    return false;
  }
  // The whole 64-bit size: a file of 4 GiB or more must not pass as a short one.
  std::uint64_t size = file.Size();
  // In ASCII an upload would be changed on its way: a refused type fails it.
  if (!SetTransferType(type)) return false;
  if (!OpenDataConnection()) return false;
  int sentCommand = remote.empty() ? SendBareCommand(FTP_STOU) : SendCommand(FTP_STOR, remote);
  if (sentCommand <= 0) {
    listenSocket.Close();
    return false;
  }
  if (!WaitDataConnection()) return false;
  ClearStatus();  // from here a status is the data connection's failure
  std::uint64_t sent = SendFileData(file, size, remote);
  bool whole = sent == size && lastCode == 0 && FinishData();
  int dataCode = lastCode;
  std::u16string dataText = lastText;
  dataSocket.Close();
  file.Close();
  // A stop still reads the final reply (the connection then stays usable for a DELE); the reply
  // gets its time from here.
  bool stopped = stop_ && !aborted_;
  if (stopped) ClearInterrupt();
  StartReplyClock();
  if (stopped) {
    // Cancelled: the answer is only waited for so that the connection can remove the part sent;
    // it gets no more than the silence allowed between two receives.
    replyDeadline_ -= std::max<std::int64_t>(
        0, static_cast<std::int64_t>(controlReplyTimeout) - controlReceiveTimeout);
  }
  int code = ReadReply();
  if (stopped) {
    SetStatus(kFtpStopped, kStoppedText);
    return false;
  }
  if (code == 226 && !whole) {
    // The server says stored, but the data connection says otherwise.
    if (dataCode != 0) SetStatus(dataCode, dataText);
    return false;
  }
  return code == 226 && whole;
}

bool FtpClient::RemoveFile(std::u16string_view remote) {
  ClearStatus();
  if (!connected) {
    SetStatus(kFtpNotConnected, kNotConnectedText);
    return false;
  }
  if (SendCommand(FTP_DELE, remote) == 0) return false;
  return ReadReply() == 250;
}

void FtpClient::Interrupt() {
  stop_ = true;
  acceptWaker_.Wake();
}

void FtpClient::ClearInterrupt() {
  stop_ = false;
  if (aborted_) stop_ = true;  // an Abort meanwhile stays in force
}

void FtpClient::Abort() {
  aborted_ = true;
  stop_ = true;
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
