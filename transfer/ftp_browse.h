// FtpBrowseSession: the file-browsing operations over one FTP control connection (listing,
// fetching, storing, deleting, renaming, making and removing folders), built on FtpClient's login,
// replies and active-mode data connections.
//
// After the login it asks FEAT: MLSD is used for listings when the server lists MLST, LIST with
// the listing parser otherwise; when it lists UTF8 it is sent "OPTS UTF8 ON" (a refusal does no
// harm: FEAT already said the names are UTF-8). Names go out as UTF-8 (ftp_listing.h keeps the
// bytes of names that are not), paths are absolute with "/" ("/My Documents/a.txt").
//
// Every operation returns true or false; after false, Error() tells why in words (the server's
// reply, or the client's own text). Cancel, from any thread, ends the operation under way at
// once, including a wait for a stalled server, and closes the connection: Cancelled() is then
// true and a new session must be opened. One thread runs the operations.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/socket_wake.h"
#include "transfer/ftp_client.h"
#include "transfer/remote_entry.h"

namespace kestrin {

class FtpBrowseSession {
 public:
  // Bytes moved so far of total (0 when unknown): false stops the transfer.
  using Progress = std::function<bool(std::uint64_t done, std::uint64_t total)>;
  // Where fetched bytes go: false stops the transfer (a failed write).
  using Sink = std::function<bool(const void* data, std::size_t size)>;
  // Where stored bytes come from: the count read, 0 at the end, -1 on a failed read.
  using Source = std::function<long(void* data, std::size_t capacity)>;

  FtpBrowseSession();
  ~FtpBrowseSession();
  FtpBrowseSession(const FtpBrowseSession&) = delete;
  FtpBrowseSession& operator=(const FtpBrowseSession&) = delete;

  // host: dotted IPv4 text or a host name. True when logged in.
  bool Open(std::u16string_view host, std::uint16_t port, std::u16string_view user,
            std::u16string_view password);
  void Close();
  bool IsOpen() const { return client_.connected; }

  // The entries of folder, without "." and "..". now gives the year of LIST dates without one.
  bool List(std::u16string_view folder, const CivilTime& now, std::vector<RemoteEntry>* out);
  // RETR: the file's bytes to sink. total: its size when known (for the reports), else 0.
  bool Fetch(std::u16string_view path, std::uint64_t total, const Sink& sink, const Progress& progress);
  // STOR: replaces a file of that name.
  bool Store(std::u16string_view path, std::uint64_t total, const Source& source, const Progress& progress);
  bool Delete(std::u16string_view path);
  bool MakeFolder(std::u16string_view path);
  bool RemoveFolder(std::u16string_view path);
  bool Rename(std::u16string_view from, std::u16string_view to);
  // SIZE: the size in bytes (64-bit), false when the server gives none.
  bool Size(std::u16string_view path, std::uint64_t* size);

  void Cancel();
  bool Cancelled() const { return cancelled_.load(); }

  std::u16string Error() const { return error_; }
  bool UsesMlsd() const { return mlsd_; }
  bool Utf8() const { return utf8_; }

  // Waits of the control connection for one reply line, and of the data connection for the next
  // bytes; a server silent for longer fails the operation.
  std::uint32_t replyTimeoutMs = 15000;
  std::uint32_t dataTimeoutMs = 15000;
  // False: LIST even when the server has MLSD (set before Open).
  bool preferMlsd = true;

 private:
  class Client : public FtpClient {
   public:
    int OnProgress(std::uint64_t, std::uint64_t, std::u16string_view) override { return 0; }
  };

  // Sends "WORD argument" (the argument as UTF-8); false when it cannot be sent or the argument
  // holds CR, LF or NUL.
  bool Send(std::string_view word, std::u16string_view argument);
  // Sends the command and reads its reply: true when the code is one of the wanted ones.
  bool Command(std::string_view word, std::u16string_view argument, std::initializer_list<int> wanted);
  // PORT, the command, and the server's data connection.
  bool OpenData(std::string_view word, std::u16string_view argument);
  bool ReadData(const Sink& sink, std::uint64_t total, const Progress& progress);
  bool FinishData(bool dataOk);
  bool Fail(std::u16string text);
  bool FailReply();

  Client client_;
  net::SocketWaker waker_;
  std::atomic<bool> cancelled_{false};
  bool mlsd_ = false;
  bool utf8_ = false;
  std::u16string error_;
};

}  // namespace kestrin
