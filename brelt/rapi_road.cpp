#include "brelt/rapi_road.h"

#include <string>

namespace kestrin {
namespace {

// "/My Documents/a" as the handset writes it: "\My Documents\a".
std::u16string HandsetPath(const std::u16string& path) {
  std::u16string out = path.empty() ? u"/" : path;
  for (auto& c : out)
    if (c == u'/') c = u'\\';
  return out;
}

std::u16string Number(std::uint32_t n) {
  std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

}  // namespace

CivilTime CivilFromFileTime(std::uint64_t fileTime) {
  if (fileTime == 0) return {};
  std::uint64_t seconds = fileTime / 10000000u;
  std::int64_t days = static_cast<std::int64_t>(seconds / 86400) - 134774;  // 1601 -> 1970
  std::uint32_t rest = static_cast<std::uint32_t>(seconds % 86400);
  // Days since 1970-01-01 to a civil date (H. Hinnant's algorithm).
  std::int64_t z = days + 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  return {year, month, day, int(rest / 3600), int(rest / 60 % 60), int(rest % 60)};
}

bool RapiRoad::Begin() {
  cancelled_ = false;
  error_.clear();
  if (files_.Start()) return true;
  error_ = u"The handset does not answer through ActiveSync.";
  return false;
}

bool RapiRoad::End(bool ok, const char16_t* what) {
  if (!ok && error_.empty())
    error_ = cancelled_ ? std::u16string(u"Cancelled.")
                        : std::u16string(what) + u" (handset error " + Number(files_.LastError()) + u").";
  files_.Stop();
  return ok;
}

bool RapiRoad::List(const std::u16string& folder, std::vector<RemoteEntry>* out) {
  out->clear();
  if (!Begin()) return false;
  std::vector<HandsetFindData> found;
  bool ok = files_.FindAll(HandsetPath(folder), &found);
  for (const auto& f : found) {
    RemoteEntry e;
    e.name = f.name;
    e.folder = (f.attributes & HandsetFiles::kDirectory) != 0;
    e.size = e.folder ? 0 : f.size;
    e.modified = CivilFromFileTime(f.lastWrite);
    e.utc = true;
    out->push_back(std::move(e));
  }
  return End(ok, u"The folder could not be listed");
}

bool RapiRoad::Fetch(const std::u16string& path, std::uint64_t total, const Sink& sink, const Progress& progress) {
  if (!Begin()) return false;
  HandsetFiles::Handle h = files_.OpenRead(HandsetPath(path));
  if (h == HandsetFiles::kNoHandle) return End(false, u"The file could not be opened");
  std::vector<std::uint8_t> buffer(kPiece);
  std::uint64_t done = 0;
  bool ok = true;
  for (;;) {
    if (cancelled_) { ok = false; break; }
    long n = files_.Read(h, buffer.data(), kPiece);
    if (n == 0) break;
    if (n < 0) {
      error_ = u"The file could not be read (handset error " + Number(files_.LastError()) + u").";
      ok = false;
      break;
    }
    if (!sink(buffer.data(), std::size_t(n))) {
      error_ = u"The file could not be written here (is the disk full?).";
      ok = false;
      break;
    }
    done += std::uint64_t(n);
    if (progress && !progress(done, total)) { cancelled_ = true; ok = false; break; }
  }
  files_.CloseFile(h);
  return End(ok, u"The file could not be read");
}

bool RapiRoad::Store(const std::u16string& path, std::uint64_t total, const Source& source,
                     const Progress& progress) {
  if (!Begin()) return false;
  HandsetFiles::Handle h = files_.Create(HandsetPath(path));
  if (h == HandsetFiles::kNoHandle) return End(false, u"The file could not be made on the handset");
  std::vector<std::uint8_t> buffer(kPiece);
  std::uint64_t done = 0;
  bool ok = true;
  for (;;) {
    if (cancelled_) { ok = false; break; }
    long n = source(buffer.data(), kPiece);
    if (n == 0) break;
    if (n < 0) { error_ = u"The file could not be read."; ok = false; break; }
    if (!files_.Write(h, buffer.data(), std::uint32_t(n))) {
      error_ = u"The handset did not take the file (handset error " + Number(files_.LastError()) + u"; is it full?).";
      ok = false;
      break;
    }
    done += std::uint64_t(n);
    if (progress && !progress(done, total)) { cancelled_ = true; ok = false; break; }
  }
  files_.CloseFile(h);
  // A file the handset holds only in part is no copy of it.
  if (!ok) files_.DeleteFile(HandsetPath(path));
  return End(ok, u"The file could not be written");
}

bool RapiRoad::Delete(const std::u16string& path) {
  return Begin() && End(files_.DeleteFile(HandsetPath(path)), u"The file could not be deleted");
}

bool RapiRoad::MakeFolder(const std::u16string& path) {
  return Begin() && End(files_.CreateFolder(HandsetPath(path)), u"The folder could not be made");
}

bool RapiRoad::RemoveFolder(const std::u16string& path) {
  return Begin() && End(files_.RemoveFolder(HandsetPath(path)), u"The folder could not be removed");
}

bool RapiRoad::Rename(const std::u16string& from, const std::u16string& to) {
  return Begin() && End(files_.Move(HandsetPath(from), HandsetPath(to)), u"The name could not be changed");
}

bool RapiRoad::FreeSpace(const std::u16string& folder, std::uint64_t* bytes) {
  if (!Begin()) return false;
  bool ok = files_.FreeSpace(HandsetPath(folder), bytes);
  files_.Stop();
  return ok;
}

}  // namespace kestrin
