// The simulated link's settings file, rapisim.ini beside its rapi.dll: plain "[section]" and
// "key=value" lines (UTF-8; section and key names compared without regard to letter case; ';' and
// '#' start a comment line). The link re-reads it at every session start, so a test can attach or
// detach the handset between two commands.
//
//   [handset]
//   Folder=handset              the handset's file system (relative to the file's folder)
//   Registry=registry.txt       the handset's registry file (relative likewise)
//   MajorVersion=5              what CeGetVersionEx reports
//   Attached=1                  0: the session start reports a failure
//   InitDelayMs=0               pause before the initialisation event fires; -1: it never fires
//   RemoteError=0               1: CeRapiGetError reports a failure after the session is up
//   FreeBytes=-1                the store's room from each session start on (-1: no limit);
//                               writes past it fail as a full handset's do
//   ProgramsFolder=\Windows\Start Menu\Programs   special folder 2 (empty: none)
//   StartMenuFolder=\Windows\Start Menu           special folder 11 (empty: none)
//
//   [agent]                     read by handsim when the link starts it as the agent
//   DesktopHost=127.0.0.1       "-connect": the desktop's listening address and port
//   DesktopPort=1004
//   Listen=127.0.0.1:1004       no argument: where the agent listens for the desktop
//   ControlPort=0               the running agent's control port; "-exit" asks it to end there
//   Log=                        handsim's --log file
//   Options=                    more handsim options, separated by blanks
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace kestrin::rapisim {

class SimSettings {
 public:
  // Reads the file; a missing file gives an empty set (every Get answers its default).
  bool Load(const std::u16string& path);
  void Parse(std::string_view text);

  std::string Get(std::string_view section, std::string_view key, std::string_view fallback = "") const;
  long long GetInt(std::string_view section, std::string_view key, long long fallback) const;
  bool Has(std::string_view section, std::string_view key) const;

  // path as given when absolute, otherwise joined to the settings file's folder.
  std::u16string ResolvePath(std::string_view path) const;
  const std::u16string& Folder() const { return folder_; }

 private:
  std::map<std::string, std::map<std::string, std::string>> sections_;
  std::u16string folder_;
};

// The settings file's name, beside the simulated rapi.dll.
inline constexpr char16_t kSimSettingsFile[] = u"rapisim.ini";
// Set by the link for the agent it starts: the full path of the settings file.
inline constexpr char kSimSettingsVariable[] = "RAPISIM_INI";

}  // namespace kestrin::rapisim
