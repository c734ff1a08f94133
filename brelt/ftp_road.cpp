/*
 * Carries out file operations on the handset through one FTP session, opened on demand, and
 * handles the slash-separated paths. Each operation gets the session from Session(), makes its
 * call and passes the outcome through Done(), which keeps the session's error text on failure. The
 * lock is not held during the operation itself, so Cancel() can reach a running transfer from
 * another thread.
 */
#include "brelt/ftp_road.h"

namespace kestrin {

// Adds a slash only where folder lacks one: "/" and "a" give "/a", "/x" and "a" give "/x/a". An
// empty folder counts as the root.
std::u16string JoinRemote(std::u16string_view folder, std::u16string_view name) {
  std::u16string out(folder);
  if (out.empty() || out.back() != u'/') out += u'/';
  out += name;
  return out;
}

// Trailing slashes go first, so "/a/b/" gives "/a". "/a", "/" and a path without a slash all give
// "/".
std::u16string ParentRemote(std::u16string_view path) {
  while (path.size() > 1 && path.back() == u'/') path.remove_suffix(1);
  std::size_t cut = path.find_last_of(u'/');
  if (cut == std::u16string_view::npos || cut == 0) return u"/";
  return std::u16string(path.substr(0, cut));
}

// "/a/b/" gives "b", a path without a slash comes back whole, and "/" gives an empty string.
std::u16string LeafRemote(std::u16string_view path) {
  while (path.size() > 1 && path.back() == u'/') path.remove_suffix(1);
  std::size_t cut = path.find_last_of(u'/');
  return std::u16string(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
}

FtpRoad::FtpRoad(std::u16string host, std::uint16_t port, std::u16string user, std::u16string password)
    : host_(std::move(host)), user_(std::move(user)), password_(std::move(password)), port_(port) {}

FtpRoad::~FtpRoad() = default;

FtpBrowseSession* FtpRoad::Session() {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (session_ && session_->IsOpen() && !session_->Cancelled()) return session_.get();
  }
  auto fresh = std::make_unique<FtpBrowseSession>();
  FtpBrowseSession* s = fresh.get();
  {
    std::lock_guard<std::mutex> g(lock_);
    // Stored before Open, so that Cancel() can reach a login still under way. The old session is
    // destroyed here under the lock, which ends the life of pointers from earlier calls.
    session_ = std::move(fresh);
  }
  if (!s->Open(host_, port_, user_, password_)) {
    error_ = u"Could not log in to the handset's file service at " + host_ + u": " + s->Error();
    return nullptr;
  }
  return s;
}

bool FtpRoad::Done(bool ok) {
  if (!ok) {
    std::lock_guard<std::mutex> g(lock_);
    error_ = session_ ? session_->Error() : u"Not connected.";
  }
  return ok;
}

bool FtpRoad::List(const std::u16string& folder, std::vector<RemoteEntry>* out) {
  FtpBrowseSession* s = Session();
  // When Session() gives null, Done() is not reached and the login message stays in error_.
  return s && Done(s->List(folder, now ? now() : CivilTime{}, out));
}

bool FtpRoad::Fetch(const std::u16string& path, std::uint64_t total, const Sink& sink, const Progress& progress) {
  FtpBrowseSession* s = Session();
  return s && Done(s->Fetch(path, total, sink, progress));
}

bool FtpRoad::Store(const std::u16string& path, std::uint64_t total, const Source& source,
                    const Progress& progress) {
  FtpBrowseSession* s = Session();
  return s && Done(s->Store(path, total, source, progress));
}

bool FtpRoad::Delete(const std::u16string& path) {
  FtpBrowseSession* s = Session();
  return s && Done(s->Delete(path));
}

bool FtpRoad::MakeFolder(const std::u16string& path) {
  FtpBrowseSession* s = Session();
  return s && Done(s->MakeFolder(path));
}

bool FtpRoad::RemoveFolder(const std::u16string& path) {
  FtpBrowseSession* s = Session();
  return s && Done(s->RemoveFolder(path));
}

bool FtpRoad::Rename(const std::u16string& from, const std::u16string& to) {
  FtpBrowseSession* s = Session();
  return s && Done(s->Rename(from, to));
}

// The cancelled session stays in place; the next operation's Session() sees Cancelled() and
// replaces it.
void FtpRoad::Cancel() {
  std::lock_guard<std::mutex> g(lock_);
  if (session_) session_->Cancel();
}

}  // namespace kestrin
