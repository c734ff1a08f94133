#include "brelt/transfers.h"

#include "platform/files.h"
#include "platform/input_file.h"
#include "platform/output_file.h"

namespace kestrin {
namespace {

constexpr int kMaxDepth = 64;  // a link loop on the handset must not recurse for ever

std::u16string Why(const std::u16string& what, const std::u16string& reason) {
  return what + u": " + reason;
}

bool PullFile(Road& road, const std::u16string& remote, const RemoteEntry& e, const std::u16string& local,
              CopyObserver& observer, std::u16string* error) {
  observer.OnFile(e.name, e.size);
  std::u16string partial = local + kPartialSuffix;
  plat::OutputFile out;
  if (!out.Create(partial)) {
    *error = Why(local, u"cannot be written (is the folder writable?)");
    return false;
  }
  bool ok = road.Fetch(remote, e.size,
                       [&](const void* d, std::size_t n) { return out.Write(d, n); },
                       [&](std::uint64_t done, std::uint64_t total) { return observer.OnProgress(done, total); });
  bool closed = out.Close();
  if (ok && !closed) ok = false;
  if (ok && !plat::MoveReplacing(partial, local)) {
    plat::DeleteFilePath(partial);
    *error = Why(local, u"could not be put in place");
    return false;
  }
  if (!ok) {
    plat::DeleteFilePath(partial);
    std::u16string why = road.Error();
    *error = Why(e.name, why.empty() ? u"the copy did not finish" : why);
  }
  return ok;
}

bool Pull(Road& road, const std::u16string& remoteFolder, const std::vector<RemoteEntry>& items,
          const std::u16string& localFolder, CopyObserver& observer, std::u16string* error, int depth) {
  if (depth > kMaxDepth) {
    *error = Why(remoteFolder, u"folders nest too deep");
    return false;
  }
  for (const RemoteEntry& e : items) {
    std::u16string remote = JoinRemote(remoteFolder, e.name);
    std::u16string local = plat::JoinPath(localFolder, DesktopName(e.name));
    if (e.folder) {
      if (!plat::MakeFolder(local)) {
        *error = Why(local, u"could not be made");
        return false;
      }
      std::vector<RemoteEntry> inner;
      if (!road.List(remote, &inner)) {
        *error = Why(remote, road.Error());
        return false;
      }
      if (!Pull(road, remote, inner, local, observer, error, depth + 1)) return false;
    } else if (!PullFile(road, remote, e, local, observer, error)) {
      return false;
    }
  }
  return true;
}

std::u16string LocalLeaf(const std::u16string& path) {
  std::size_t cut = path.find_last_of(u"\\/");
  return cut == std::u16string::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::u16string DesktopName(std::u16string_view name) {
  std::u16string out;
  for (char16_t c : name) {
    bool bad = c < 0x20 || c == u'\\' || c == u'/' || c == u':' || c == u'*' || c == u'?' || c == u'"' ||
               c == u'<' || c == u'>' || c == u'|';
    out += bad ? u'_' : c;
  }
  while (!out.empty() && (out.back() == u'.' || out.back() == u' ')) out.pop_back();
  return out.empty() ? std::u16string(u"_") : out;
}

bool PullItems(Road& road, const std::u16string& remoteFolder, const std::vector<RemoteEntry>& items,
               const std::u16string& localFolder, CopyObserver& observer, std::u16string* error) {
  return Pull(road, remoteFolder, items, localFolder, observer, error, 0);
}

bool PushFiles(Road& road, const std::vector<std::u16string>& localFiles, const std::u16string& remoteFolder,
               CopyObserver& observer, std::u16string* error) {
  for (const std::u16string& path : localFiles) {
    std::u16string name = LocalLeaf(path);
    plat::InputFile in;
    if (!in.Open(path)) {
      *error = Why(path, plat::DirectoryExists(path) ? u"is a folder; only files can be copied to the handset"
                                                     : u"cannot be read");
      return false;
    }
    std::uint64_t size = in.Size();
    observer.OnFile(name, size);
    std::u16string remote = JoinRemote(remoteFolder, name);
    bool ok = road.Store(remote, size, [&](void* d, std::size_t cap) { return in.Read(d, cap); },
                         [&](std::uint64_t done, std::uint64_t total) { return observer.OnProgress(done, total); });
    if (!ok) {
      std::u16string why = road.Error();
      road.Delete(remote);  // no half file on the handset under the real name
      *error = Why(name, why.empty() ? u"the copy did not finish" : why);
      return false;
    }
  }
  return true;
}

bool DeleteItem(Road& road, const std::u16string& path, bool folder, std::u16string* error) {
  if (!folder) {
    if (road.Delete(path)) return true;
    *error = Why(path, road.Error());
    return false;
  }
  std::vector<RemoteEntry> inner;
  if (!road.List(path, &inner)) {
    *error = Why(path, road.Error());
    return false;
  }
  for (const RemoteEntry& e : inner)
    if (!DeleteItem(road, JoinRemote(path, e.name), e.folder && !e.link, error)) return false;
  if (road.RemoveFolder(path)) return true;
  *error = Why(path, road.Error());
  return false;
}

}  // namespace kestrin
