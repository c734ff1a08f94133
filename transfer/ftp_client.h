// FtpClient: the small FTP client that uploads dropped files to the handset's file service.
//
// One control connection (port 21 by default), login with USER/PASS, binary uploads over an
// active-mode data connection that the server opens back to us, and a last status (a reply code
// and text, or one of the client's own codes below) kept for every reply and failure.
// Order of use: Connect, any number of StoreFile, Quit, then destruction. One thread uses a
// client; during an upload a short-lived accept thread takes the server's data connection.
//
// Names: after login the client asks FEAT. When the server lists UTF8 it sends OPTS UTF8 ON (a
// refusal does no harm: FEAT is the signal) and arguments go out as UTF-8; otherwise only
// arguments whose units are all <= 0xFF go out, as Latin-1 bytes, and any other argument is
// refused with kFtpNameNotStorable before anything is sent. Either way each unit is sent as
// itself, so no name can gain a "/" or a "." it did not have, and two names never meet on one
// file. "\" is sent as "/". An argument that would hold CR, LF or NUL on the wire is refused
// before anything is sent, so that a file or folder name can never become a second command.
//
// Time limits: every reply has an overall deadline (controlReplyTimeout) from its command,
// however slowly its bytes trickle in, besides the silence allowed between two receives
// (controlReceiveTimeout). A reply that misses either ends the connection, so that a late reply
// is never read as the answer to the next command. Interrupt (Cancel) and Abort (the program
// closing) end every wait at once: connecting, a reply, the wait for the data connection, a send.
//
// The end of an upload is checked: after the last byte the client shuts down its sending side
// and waits (dataCloseTimeout) for the server's orderly close; a reset, a time-out or a close
// before every byte was taken fails the upload whatever the server answers after it. A refused
// TYPE fails it too.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input_file.h"
#include "platform/socket_wake.h"
#include "platform/thread.h"
#include "transfer/copy_progress_sink.h"
#include "transfer/tcp_socket.h"

namespace kestrin {

// Command table indexes.
enum FtpCommand : int {
  FTP_NONE = 0,
  FTP_CWD, FTP_MKD, FTP_RMD, FTP_XMKD, FTP_XRWD, FTP_XCWD, FTP_PASS, FTP_PORT, FTP_RETR, FTP_TYPE,
  FTP_USER, FTP_MODE, FTP_DELE, FTP_STOR, FTP_RNFR, FTP_RNTO, FTP_APPE, FTP_NLST, FTP_OPEN,
  FTP_ABOR, FTP_LIST, FTP_PWD, FTP_XPWD, FTP_PASV, FTP_QUIT, FTP_HELP, FTP_SYST, FTP_STOU,
  FTP_NOOP, FTP_CDUP,
  FTP_FEAT, FTP_OPTS,  // beyond the handset's own table: asked to learn how names travel
  FTP_COMMAND_COUNT
};
// The command's word ("" for index 0 and out of range).
std::string_view FtpCommandWord(int index);
bool FtpCommandTakesArgument(int index);  // 1-19, 21 and 32 (OPTS)
bool FtpCommandMayBeBare(int index);      // 18 and 20-31 (FEAT)

// The client's own status codes.
enum : int {
  kFtpConnectionClosed = 1000,  // "Connection closed by host."
  kFtpInvalidResponse = 1001,   // "Invalid Server Response"
  kFtpSocketError = 1002,       // the socket error text
  kFtpInvalidFilename = 1003,   // "Invalid filename argument" (also a refused argument)
  kFtpOpenFileError = 1004,     // "OpenFile error"
  kFtpNotConnected = 1005,      // "Command requires an active connection."
  kFtpThreadFailed = 1006,      // "Thread creation failed."
  kFtpControlTimeout = 1007,    // "Server timeout (on control)."
  kFtpNameNotStorable = 1008,   // "this name cannot be stored on the handset"
  kFtpStopped = 1009,           // "Stopped." (Interrupt or Abort)
};

inline constexpr char16_t kFtpNameNotStorableText[] = u"this name cannot be stored on the handset";

enum : int { kFtpTypeAscii = 0, kFtpTypeBinary = 1, kFtpTypeEbcdic = 2 };

inline constexpr std::size_t kFtpPieceSize = 1460;        // data pieces and reply-buffer steps
inline constexpr std::size_t kFtpMaxReplyBytes = 64 * 1024;  // a longer reply ends the connection
inline constexpr std::size_t kFtpMaxStatusText = 2047;

// The text of a platform socket error number ("Unknown Error: %d\n" for unlisted ones).
std::u16string FtpSocketErrorText(int error);

class FtpClient {
 public:
  FtpClient();
  virtual ~FtpClient();
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  // host: dotted IPv4 text or a host name. An empty user logs in as "anonymous"; an empty
  // password sends anonymousPassword. True when logged in.
  bool Connect(std::u16string_view host, std::u16string_view user, std::u16string_view password);
  // Uploads local as remote (STOR; STOU when remote is empty) in the given transfer type. True
  // when the whole file was sent and the server answered 226.
  bool StoreFile(const std::u16string& local, std::u16string_view remote, int type);
  bool Quit();
  // DELE remote: true when the server answered 250. For a file whose upload failed or was
  // cancelled after the server began to store it.
  bool RemoveFile(std::u16string_view remote);

  // From any thread: the operation under way ends at once (StoreFile false, Connect false) with
  // kFtpStopped; a reply being read ends the connection, a data transfer under way is closed
  // and its final reply still read. Stays in force until ClearInterrupt. Used by Cancel.
  void Interrupt();
  void ClearInterrupt();
  // From any thread: as Interrupt, for good: this and every later operation fail at once. Used
  // when the program closes during a copy.
  void Abort();
  bool Aborted() const { return aborted_.load(); }
  bool StopRequested() const { return stop_.load(); }

  // The bytes an argument goes out as (without "\" turned into "/"): false with the status
  // set when it cannot go: kFtpNameNotStorable for a unit the server's names cannot carry (or a
  // lone surrogate), kFtpInvalidFilename for CR, LF or NUL.
  bool EncodeArgument(std::u16string_view argument, std::string* out);
  // True when no "\"- or "/"-separated part of the path is "." or "..".
  static bool PathHasNoDotSegments(std::u16string_view path);

  // Bytes sent so far of total: 0 go on, -1 stop. Reports to progressWindow when it is set.
  virtual int OnProgress(std::uint64_t done, std::uint64_t total, std::u16string_view remote);
  // Called with every complete reply; nothing here.
  virtual void OnReply(int code, std::u16string_view text) {}

  // Internal operations, public for tests.
  int SendBareCommand(int index);  // byte count, or -1
  int SendCommand(int index, std::u16string_view argument);  // byte count, or 0
  int ReadReply();  // the code; 0 on a time-out or a closed connection; -1 on an invalid reply
  bool SetTransferType(int type);
  bool OpenDataConnection();
  bool WaitDataConnection();
  std::uint64_t SendFileData(plat::InputFile& file, std::uint64_t size, std::u16string_view remote);
  void CloseAll();
  void SetSocketError(int error);
  void SetStatus(int code, std::u16string_view text);
  void ClearStatus();

  SocketAddress dataAddress;
  SocketAddress controlPeer;
  SocketAddress dataPeer;
  TcpSocket controlSocket, listenSocket, dataSocket;
  std::uint32_t controlConnectTimeout = 2000;
  std::uint32_t controlSendTimeout = 2000;
  std::uint32_t controlReceiveTimeout = 2000;
  std::uint32_t dataSendTimeout = 2000;
  std::uint32_t dataReceiveTimeout = 2000;
  // A whole reply, from its command (or, for an upload's final reply, from the end of the data).
  std::uint32_t controlReplyTimeout = 10000;
  // How long the server may take to close the data connection after our last byte.
  std::uint32_t dataCloseTimeout = 10000;
  // How long the server may take to open the data connection after PORT; then the upload fails.
  std::uint32_t dataAcceptTimeout = 30000;
  std::uint16_t port = 21;
  std::vector<std::uint8_t> replyBuffer;
  std::size_t replyLength = 0;
  bool connected = false;
  int transferType = kFtpTypeAscii;
  bool utf8Names = false;    // FEAT listed UTF8: names go out as UTF-8
  bool storeStarted = false; // the last StoreFile got 150/125: the server began to store it
  plat::ManualResetEvent acceptDone;
  int lastCode = 0;
  std::u16string lastText;
  CopyProgressSink* progressWindow = nullptr;
  std::u16string anonymousPassword = u"anonymous@";

 protected:
  static constexpr long kReceiveStopped = -2;
  // One receive on the control connection, waiting at most timeoutMs: the count, 0 on a
  // time-out, -1 when the connection failed or was closed, kReceiveStopped when Interrupt or
  // Abort ended the wait. Tests and the fuzz target replace it to hand the reader its bytes in
  // chosen pieces.
  virtual long ReceiveControl(void* buffer, std::size_t capacity, std::uint32_t timeoutMs);

 private:
  // The reply-reader's receive: the count, or 0 after setting the status (1000 or 1007).
  long ReceiveMore(std::size_t at);
  int SendLine(const std::string& line);
  void AcceptConnection();
  void StartReplyClock();
  enum class SocketWait { Ready, TimedOut, Failed, Stopped };
  // Waits until s is readable (or writable), at most timeoutMs; Stopped as soon as Interrupt or
  // Abort is in force.
  SocketWait WaitSocket(net::SocketHandle s, bool write, std::uint32_t timeoutMs);
  void AskFeatures();
  // Sends all of data on dataSocket, each wait cut short by a stop: false with the status set.
  bool SendData(const std::uint8_t* data, std::size_t length);
  // After the last byte: half-close and wait for the server's orderly close.
  bool FinishData();

  plat::Thread acceptThread_;
  net::SocketWaker acceptWaker_;
  int acceptError_ = 0;
  std::atomic<bool> aborted_{false};
  std::atomic<bool> stop_{false};  // Interrupt or Abort in force
  std::int64_t replyDeadline_ = 0;  // steady-clock ms
};

}  // namespace kestrin
