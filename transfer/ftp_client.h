// FtpClient: the small FTP client that uploads dropped files to the handset's file service.
//
// One control connection (port 21 by default), login with USER/PASS, binary uploads over an
// active-mode data connection that the server opens back to us, and a last status (a reply code
// and text, or one of the client's own codes below) kept for every reply and failure.
// Order of use: Connect, any number of StoreFile, Quit, then destruction. One thread uses a
// client; during an upload a short-lived accept thread takes the server's data connection.
//
// Arguments go out as 8-bit text (the low 8 bits of each UTF-16 unit, "\" sent as "/"). An
// argument that would hold CR, LF or NUL on the wire is refused before anything is sent, so that
// a file or folder name can never become a second command.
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
  FTP_COMMAND_COUNT
};
// The command's word ("" for index 0 and out of range).
std::string_view FtpCommandWord(int index);
bool FtpCommandTakesArgument(int index);  // 1-19 and 21
bool FtpCommandMayBeBare(int index);      // 18 and 20-30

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
};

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
  // From any thread: the upload under way and every later one fail soon (the wait for the
  // server's data connection ends at once, the next progress report stops the data). Used when
  // the program closes during a copy.
  void Abort();
  bool Aborted() const { return aborted_.load(); }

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
  // How long the server may take to open the data connection after PORT; then the upload fails.
  std::uint32_t dataAcceptTimeout = 30000;
  std::uint16_t port = 21;
  std::vector<std::uint8_t> replyBuffer;
  std::size_t replyLength = 0;
  bool connected = false;
  int transferType = kFtpTypeAscii;
  plat::ManualResetEvent acceptDone;
  int lastCode = 0;
  std::u16string lastText;
  CopyProgressSink* progressWindow = nullptr;
  std::u16string anonymousPassword = u"anonymous@";

 protected:
  // One receive on the control connection (TcpSocket::Receive's results); tests and the fuzz
  // target replace it to hand the reader its bytes in chosen pieces.
  virtual long ReceiveControl(void* buffer, std::size_t capacity) {
    return controlSocket.Receive(buffer, capacity, controlReceiveTimeout);
  }

 private:
  // The reply-reader's receive: the count, or 0 after setting the status (1000 or 1007).
  long ReceiveMore(std::size_t at);
  int SendLine(const std::string& line);
  void AcceptConnection();

  plat::Thread acceptThread_;
  net::SocketWaker acceptWaker_;
  int acceptError_ = 0;
  std::atomic<bool> aborted_{false};
};

}  // namespace kestrin
