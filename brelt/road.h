// Road: how the file browser reaches the handset's files. Two kinds, chosen by the address as the
// drop copy chooses: the handset's FTP service (FtpRoad), or ActiveSync's remote API when the
// address is this computer's loopback (the handset reached through ActiveSync's forwarding).
//
// Paths are absolute with "/" ("/", "/My Documents/a.txt"). Every operation returns true or
// false; after false, Error() tells why in words. Operations run on one worker thread; Cancel may
// be called from any thread and ends the operation under way soon (it then fails with the text
// "Cancelled."); the next operation starts afresh.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transfer/remote_entry.h"

namespace kestrin {

class Road {
 public:
  using Progress = std::function<bool(std::uint64_t done, std::uint64_t total)>;
  using Sink = std::function<bool(const void* data, std::size_t size)>;
  using Source = std::function<long(void* data, std::size_t capacity)>;

  virtual ~Road() = default;
  virtual bool List(const std::u16string& folder, std::vector<RemoteEntry>* out) = 0;
  virtual bool Fetch(const std::u16string& path, std::uint64_t total, const Sink& sink,
                     const Progress& progress) = 0;
  virtual bool Store(const std::u16string& path, std::uint64_t total, const Source& source,
                     const Progress& progress) = 0;
  virtual bool Delete(const std::u16string& path) = 0;
  virtual bool MakeFolder(const std::u16string& path) = 0;
  virtual bool RemoveFolder(const std::u16string& path) = 0;
  virtual bool Rename(const std::u16string& from, const std::u16string& to) = 0;
  // Free bytes in the folder's store; false when the road cannot tell.
  virtual bool FreeSpace(const std::u16string& folder, std::uint64_t* bytes) { return false; }
  virtual void Cancel() = 0;
  virtual std::u16string Error() const = 0;
};

// "/a/b" + "c" = "/a/b/c"; the parent of "/a/b" is "/a", of "/a" and "/" is "/".
std::u16string JoinRemote(std::u16string_view folder, std::u16string_view name);
std::u16string ParentRemote(std::u16string_view path);
std::u16string LeafRemote(std::u16string_view path);

}  // namespace kestrin
