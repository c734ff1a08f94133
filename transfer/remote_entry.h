// RemoteEntry: one file or folder of a handset folder listing, as both roads (FTP and the remote
// API) report it, and the civil time its modification time is given in.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

namespace kestrin {

// A date and time as a listing gives it: no time zone of its own (see RemoteEntry::utc). A zero
// year means unknown.
struct CivilTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool Known() const { return year != 0; }
  friend bool operator==(const CivilTime&, const CivilTime&) = default;
  friend bool operator<(const CivilTime& a, const CivilTime& b) {
    return std::tie(a.year, a.month, a.day, a.hour, a.minute, a.second) <
           std::tie(b.year, b.month, b.day, b.hour, b.minute, b.second);
  }
};

struct RemoteEntry {
  std::u16string name;       // the name within its folder, never "." or ".."
  bool folder = false;
  bool link = false;         // a symbolic link (its size is the link's own)
  bool sizeKnown = true;
  std::uint64_t size = 0;    // bytes; 0 for folders
  CivilTime modified;        // unknown when the listing gave none
  bool utc = false;          // modified is in UTC (MLSD, the remote API); otherwise the server's local time
  friend bool operator==(const RemoteEntry&, const RemoteEntry&) = default;
};

}  // namespace kestrin
