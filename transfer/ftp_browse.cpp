/*
 * Runs file operations for one thread over a single FTP control connection. Open logs in and finds
 * out what the server supports, and must succeed before the other operations can. Simple
 * operations send one command and check its reply code in Command; listings and transfers go
 * through OpenData, move their bytes, and end in FinishData. Each reply must be read before the
 * next command goes out, so a transfer that breaks off closes the connection. Failures leave their
 * text in error_, and a cancel from another thread replaces that text.
 */
#include "transfer/ftp_browse.h"

#include <climits>
#include <cstring>

#include "platform/files.h"
#include "platform/net.h"
#include "transfer/ftp_listing.h"

namespace kestrin {
namespace {

constexpr std::size_t kDataPiece = 256 * 1024;
constexpr char16_t kCancelledText[] = u"Cancelled.";

// Caps the value, since a larger one would not fit an int: 3000000000 becomes 2147483647.
int WaitMs(std::uint32_t ms) { return ms > INT_MAX ? INT_MAX : static_cast<int>(ms); }

// The reply text as the server sent it (FtpClient keeps its bytes one per unit), without the
// line ends.
std::u16string ReplyText(const std::u16string& kept) {
  std::string bytes;
  // Each unit goes back to the byte it came from, so that a character sent as several UTF-8 bytes
  // is decoded as one.
  for (char16_t u : kept) bytes += static_cast<char>(u & 0xFF);
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
  return plat::FromUtf8(bytes);
}

}  // namespace

FtpBrowseSession::FtpBrowseSession() = default;

FtpBrowseSession::~FtpBrowseSession() { Close(); }

bool FtpBrowseSession::Fail(std::u16string text) {
  // A cancel shows up as a broken wait or a lost socket, so once it is set it outranks the
  // caller's reason.
  error_ = cancelled_ ? std::u16string(kCancelledText) : std::move(text);
  return false;
}

// A plain refusal such as 550 keeps the connection open for the next command. CloseAll leaves
// lastText alone, so the text can still be read after it.
bool FtpBrowseSession::FailReply() {
  // A reply that did not come in time leaves the connection out of step: close it.
  if (client_.lastCode == kFtpControlTimeout || client_.lastCode == 0) client_.CloseAll();
  std::u16string text = ReplyText(client_.lastText);
  if (text.empty()) text = u"The server did not answer.";
  return Fail(text);
}

bool FtpBrowseSession::Open(std::u16string_view host, std::uint16_t port, std::u16string_view user,
                            std::u16string_view password) {
  error_.clear();
  // Nothing resets cancelled_, so a cancelled session cannot be opened again.
  if (cancelled_) return Fail(u"");
  client_.port = port;
  client_.controlConnectTimeout = 5000;
  client_.controlReceiveTimeout = replyTimeoutMs;
  client_.dataSendTimeout = dataTimeoutMs;
  client_.dataReceiveTimeout = dataTimeoutMs;
  client_.dataAcceptTimeout = dataTimeoutMs;
  if (!client_.Connect(host, user, password)) {
    std::u16string why = ReplyText(client_.lastText);
    return Fail(why.empty() ? u"The login was refused." : why);
  }
  // FEAT: one feature per line of the reply, each starting with a space.
  mlsd_ = utf8_ = false;
  if (Send("FEAT", u"") && client_.ReadReply() == 211) {
    std::u16string text = client_.lastText;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t lf = text.find(u'\n', at);
      std::u16string line = text.substr(at, lf == std::u16string::npos ? std::u16string::npos : lf - at);
      at = lf == std::u16string::npos ? text.size() : lf + 1;
      while (!line.empty() && (line.back() == u'\r' || line.back() == u' ')) line.pop_back();
      std::size_t start = line.find_first_not_of(u' ');
      if (start == 0 || start == std::u16string::npos) continue;  // the reply's own lines
      // Without a second space find gives npos, and substr then takes the rest of the line: " MLST
      // type*;size*;" and " MLST" both give MLST.
      std::u16string word = line.substr(start, line.find(u' ', start) - start);
      for (auto& c : word) c = (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
      // Servers announce MLSD through the MLST feature line; MLSD has no line of its own.
      if (word == u"MLST") mlsd_ = preferMlsd;
      if (word == u"UTF8") utf8_ = true;
    }
  }
  // A server that refuses FEAT is still usable, with both flags false; only a lost connection
  // fails here.
  if (!client_.connected) return FailReply();
  if (utf8_ && Send("OPTS", u"UTF8 ON")) client_.ReadReply();  // 501 from some servers: no harm
  if (!client_.connected || !client_.SetTransferType(kFtpTypeBinary)) return FailReply();
  return true;
}

void FtpBrowseSession::Close() {
  // QUIT waits for a reply, which a cancelled session must not do.
  if (client_.connected && !cancelled_) client_.Quit();
  client_.CloseAll();
}

void FtpBrowseSession::Cancel() {
  // Set before the two wake-ups, so that the operation they interrupt already sees the flag and
  // reports the cancel.
  cancelled_ = true;
  waker_.Wake();
  client_.Abort();
}

bool FtpBrowseSession::Send(std::string_view word, std::u16string_view argument) {
  if (!client_.connected) return Fail(u"Not connected to the handset.");
  std::string line(word);
  if (!argument.empty()) {
    std::string bytes = EncodeFtpName(argument);
    // The length 3 is given because the set holds a NUL, which would otherwise end it. A line
    // break in a name would start a second command.
    if (bytes.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      return Fail(u"The name holds a line break, which FTP cannot send.");
    line += ' ';
    line += bytes;
  }
  line += "\r\n";
  if (client_.controlSocket.SendAll(line.data(), line.size(), client_.controlSendTimeout) < 0) {
    // Part of the line may have gone out, so the next command could not start cleanly.
    client_.CloseAll();
    return Fail(u"The connection to the handset was lost.");
  }
  return true;
}

bool FtpBrowseSession::Command(std::string_view word, std::u16string_view argument,
                               std::initializer_list<int> wanted) {
  error_.clear();
  if (cancelled_) return Fail(u"");
  if (!Send(word, argument)) return false;
  int code = client_.ReadReply();
  for (int w : wanted)
    if (code == w) return true;
  return FailReply();
}

bool FtpBrowseSession::OpenData(std::string_view word, std::u16string_view argument) {
  error_.clear();
  if (cancelled_) return Fail(u"");
  if (!client_.connected) return Fail(u"Not connected to the handset.");
  // The listening socket and its PORT come before the command, because the server connects back
  // once it accepts the command. WaitDataConnection then reads the preliminary reply and takes
  // that connection.
  if (!client_.OpenDataConnection()) return FailReply();
  if (!Send(word, argument)) {
    client_.listenSocket.Close();
    return false;
  }
  if (!client_.WaitDataConnection()) {
    client_.dataSocket.Close();
    return FailReply();
  }
  return true;
}

bool FtpBrowseSession::ReadData(const Sink& sink, std::uint64_t total, const Progress& progress) {
  std::vector<std::uint8_t> buffer(kDataPiece);
  std::uint64_t done = 0;
  net::SocketHandle s = client_.dataSocket.Handle();
  for (;;) {
    switch (waker_.WaitReadable(s, WaitMs(dataTimeoutMs))) {
      case net::SocketWaker::Result::Ready: break;
      case net::SocketWaker::Result::TimedOut: return Fail(u"The handset stopped sending.");
      // Covers a failed wait and also the wake-up from Cancel, whose text Fail puts in place of
      // this one.
      default: return Fail(u"The connection to the handset was lost.");
    }
    long n = net::Recv(s, buffer.data(), buffer.size());
    // The server marks the end of the data by closing the connection. total is only passed on to
    // progress and is not compared with done.
    if (n == 0) return true;
    if (n < 0) return Fail(u"The connection to the handset was lost.");
    if (!sink(buffer.data(), static_cast<std::size_t>(n))) return Fail(u"");
    done += static_cast<std::uint64_t>(n);
    if (progress && !progress(done, total)) return Fail(kCancelledText);
  }
}

// After the data: the data connection closed, then the server's final reply (226 or 250).
bool FtpBrowseSession::FinishData(bool dataOk) {
  // On an upload this close tells the server that the file has ended, so it must come before the
  // wait for the final reply.
  client_.dataSocket.Close();
  if (!dataOk) {
    // The server still owes the transfer's reply; the connection is out of step.
    client_.CloseAll();
    return false;
  }
  int code = client_.ReadReply();
  if (code == 226 || code == 250) return true;
  return FailReply();
}

bool FtpBrowseSession::List(std::u16string_view folder, const CivilTime& now, std::vector<RemoteEntry>* out) {
  out->clear();
  // LIST takes its argument as options on some servers; MLSD never does.
  if (!OpenData(mlsd_ ? "MLSD" : "LIST", folder)) return false;
  std::string bytes;
  bool ok = ReadData([&](const void* d, std::size_t n) {
    // The limit is 268435456 bytes (256 MiB), checked before the piece is added.
    if (bytes.size() + n > (std::size_t(256) << 20)) return false;  // no listing is this long
    bytes.append(static_cast<const char*>(d), n);
    return true;
  }, 0, nullptr);
  // The refusal by the sink above is the one failure that leaves error_ empty; other reasons are
  // kept.
  if (!ok && error_.empty()) Fail(u"The listing is too long.");
  if (!FinishData(ok)) return false;
  *out = ParseFtpListing(bytes, mlsd_ ? FtpListingStyle::Mlsd : FtpListingStyle::List, now);
  return true;
}

bool FtpBrowseSession::Fetch(std::u16string_view path, std::uint64_t total, const Sink& sink,
                             const Progress& progress) {
  if (!OpenData("RETR", path)) return false;
  bool ok = ReadData([&](const void* d, std::size_t n) {
    if (sink(d, n)) return true;
    Fail(u"The file could not be written here (is the disk full?).");
    return false;
  }, total, progress);
  return FinishData(ok);
}

bool FtpBrowseSession::Store(std::u16string_view path, std::uint64_t total, const Source& source,
                             const Progress& progress) {
  if (!OpenData("STOR", path)) return false;
  std::vector<std::uint8_t> buffer(kDataPiece);
  std::uint64_t done = 0;
  bool ok = true;
  for (;;) {
    if (cancelled_) {
      ok = Fail(u"");
      break;
    }
    long n = source(buffer.data(), buffer.size());
    // An empty source ends here at once with ok still true, which stores an empty file.
    if (n == 0) break;
    if (n < 0) {
      ok = Fail(u"The file could not be read.");
      break;
    }
    if (client_.dataSocket.SendAll(buffer.data(), static_cast<std::size_t>(n), dataTimeoutMs) < 0) {
      ok = Fail(u"The handset stopped taking the file.");
      break;
    }
    done += static_cast<std::uint64_t>(n);
    if (progress && !progress(done, total)) {
      ok = Fail(kCancelledText);
      break;
    }
  }
  // After a failure this closes the session, and the part already sent may stay on the server;
  // removing it takes a new session.
  return FinishData(ok);
}

bool FtpBrowseSession::Delete(std::u16string_view path) { return Command("DELE", path, {250}); }
bool FtpBrowseSession::MakeFolder(std::u16string_view path) { return Command("MKD", path, {257, 250}); }
bool FtpBrowseSession::RemoveFolder(std::u16string_view path) { return Command("RMD", path, {250}); }

bool FtpBrowseSession::Rename(std::u16string_view from, std::u16string_view to) {
  // 350 means the server waits for the new name, so RNTO is sent only after it.
  return Command("RNFR", from, {350}) && Command("RNTO", to, {250});
}

bool FtpBrowseSession::Size(std::u16string_view path, std::uint64_t* size) {
  if (!Command("SIZE", path, {213})) return false;
  std::u16string text = ReplyText(client_.lastText);
  std::uint64_t v = 0;
  bool any = false;
  // Skips the code and its space: "213 1234" is read from index 4, and v goes 1, 12, 123, 1234.
  for (std::size_t i = 4; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    v = v * 10 + (text[i] - u'0');
    any = true;
  }
  if (!any) return Fail(u"The server gave no size.");
  *size = v;
  return true;
}

}  // namespace kestrin
