// The file browser's copies and deletes over a Road: pulling files and folders (with their
// contents) into a desktop folder, pushing desktop files into a handset folder, and deleting
// folders with their contents.
//
// A pulled file is written under a temporary name beside its place ("name.part") and renamed
// only once every byte is in, so a cancelled or failed pull never leaves a short file under the
// real name; the temporary file is removed. A pushed file that fails half-way is deleted from
// the handset again. The first failure ends the job; *error then tells which file and why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "brelt/road.h"

namespace kestrin {

class CopyObserver {
 public:
  virtual ~CopyObserver() = default;
  // The file now being copied (its name) and how many bytes it has.
  virtual void OnFile(const std::u16string& name, std::uint64_t size) {}
  // Bytes of the current file so far: false stops the job (Cancel).
  virtual bool OnProgress(std::uint64_t done, std::uint64_t total) { return true; }
};

inline constexpr char16_t kPartialSuffix[] = u".part";

// A handset name as a desktop file name: characters Windows refuses (\ / : * ? " < > | and
// controls) become "_", and trailing dots and spaces go.
std::u16string DesktopName(std::u16string_view name);

// Pulls items (entries of remoteFolder) into localFolder; folders with their contents.
bool PullItems(Road& road, const std::u16string& remoteFolder, const std::vector<RemoteEntry>& items,
               const std::u16string& localFolder, CopyObserver& observer, std::u16string* error);
// Pushes desktop files into remoteFolder (an existing file of that name is replaced).
bool PushFiles(Road& road, const std::vector<std::u16string>& localFiles, const std::u16string& remoteFolder,
               CopyObserver& observer, std::u16string* error);
// Deletes a file, or a folder with everything in it.
bool DeleteItem(Road& road, const std::u16string& path, bool folder, std::u16string* error);

}  // namespace kestrin
