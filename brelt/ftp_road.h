// FtpRoad: the handset's files over its FTP service (transfer/ftp_browse.h). The connection is
// opened at the first operation and again after a cancel or a lost connection.
#pragma once

#include <memory>
#include <mutex>

#include "brelt/road.h"
#include "transfer/ftp_browse.h"

namespace kestrin {

class FtpRoad final : public Road {
 public:
  FtpRoad(std::u16string host, std::uint16_t port, std::u16string user, std::u16string password);
  ~FtpRoad() override;

  bool List(const std::u16string& folder, std::vector<RemoteEntry>* out) override;
  bool Fetch(const std::u16string& path, std::uint64_t total, const Sink& sink, const Progress& progress) override;
  bool Store(const std::u16string& path, std::uint64_t total, const Source& source, const Progress& progress) override;
  bool Delete(const std::u16string& path) override;
  bool MakeFolder(const std::u16string& path) override;
  bool RemoveFolder(const std::u16string& path) override;
  bool Rename(const std::u16string& from, const std::u16string& to) override;
  void Cancel() override;
  std::u16string Error() const override { return error_; }

  // The year of LIST dates without one comes from this clock (the desktop's local time).
  std::function<CivilTime()> now;

 private:
  // The open session, opening one when there is none (or the last one was cancelled or lost).
  FtpBrowseSession* Session();
  bool Done(bool ok);

  std::u16string host_, user_, password_;
  std::uint16_t port_;
  std::mutex lock_;  // guards session_ between the worker (which replaces it) and Cancel
  std::unique_ptr<FtpBrowseSession> session_;
  std::u16string error_;
};

}  // namespace kestrin
