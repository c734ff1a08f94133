// AppSettings: the program's settings, kept in Kestrin.ini (section "Varlo") beside the
// executable. The program's entry makes the one object and passes it down; fields carry the names
// of their ini keys and callers read and write them directly.
//
// Load reads every key, giving the default for a missing one (for numbers and booleans also for an
// empty value; an empty text stays empty), and fixes up values out of range. Fix-ups run only on
// load; values set at run time are not checked. Save writes a fixed subset; every other key keeps
// whatever the file holds.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin {

class PictureFolder;

// ActiveSync's auto-start entry for this program, kept by device setup.
class AutoStartEntry {
 public:
  virtual ~AutoStartEntry() = default;
  // Writes (on) or removes (off) the entry. False when the system refused (the key cannot be
  // opened, or the value cannot be written or removed); *why (when given) then says what was
  // refused and the system's reason.
  virtual bool Write(bool on, std::u16string* why) = 0;
};

// Stands in where no auto-start list exists: does nothing and succeeds.
class NoAutoStartEntry final : public AutoStartEntry {
 public:
  bool Write(bool, std::u16string*) override { return true; }
};

inline constexpr char16_t kSettingsSection[] = u"Varlo";
inline constexpr char16_t kSettingsFileName[] = u"Kestrin.ini";
// Texts are held as at most kSettingsTextMax characters (a 260-unit field with its terminator).
inline constexpr std::size_t kSettingsTextMax = 259;
inline constexpr std::uint32_t kActiveSyncAddress = 0x0102FEA9;  // 169.254.2.1
inline constexpr int kRecentAddressKeys = 5;
// The agent's factory password: the default of DefaultPassword.
inline constexpr char16_t kFactoryDefaultPassword[] = u"qzmvx";

class AppSettings {
 public:
  // Defaults only, bound to no file; the destructor writes nothing.
  AppSettings();
  // Loads iniPath; the destructor saves to it again. autoStart and pictures must outlive the
  // object; null means NoAutoStartEntry and TheSystemPictureFolder().
  explicit AppSettings(std::u16string iniPath, AutoStartEntry* autoStart = nullptr,
                       const PictureFolder* pictures = nullptr);
  virtual ~AppSettings();
  AppSettings(const AppSettings&) = delete;
  AppSettings& operator=(const AppSettings&) = delete;

  // Kestrin.ini in the folder of the executable.
  static std::u16string SettingsFilePath();

  // Resets every field to its default, then reads iniPath; a missing file gives the defaults.
  // Calls SetAutoConnect(true) when AutoConnect is true. Does not change the bound file.
  void Load(const std::u16string& iniPath);
  // Writes the saved keys to iniPath; false (and nothing more) when the file cannot be written.
  bool Save(const std::u16string& iniPath) const;
  // Save to the bound file; false when bound to none.
  bool Save() const;
  const std::u16string& BoundPath() const { return path_; }

  // Writes or removes the auto-start entry, then sets AutoConnect. Returns 1, or 0 (with
  // AutoConnect unchanged and the reason in *why) when the system refused the entry.
  int SetAutoConnect(bool on, std::u16string* why = nullptr);
  // Why the entry could not be written again at the last Load (AutoConnect stays as the file
  // says: it still connects at start); empty when it was, or when AutoConnect is off.
  const std::u16string& AutoStartRefusedAtLoad() const { return autoStartRefused_; }

  // SkinFile when it holds at least 4 characters.
  std::optional<std::u16string> SkinFileOrNone() const;
  // The folder mapped to exactly ext (letter case matters), or Default_DropFolder when there is
  // none or it is empty.
  std::u16string DropFolderFor(std::u16string_view ext) const;
  // Puts address at the front of recentAddresses, removing its first earlier copy; 0 is ignored.
  void AddRecentAddress(std::uint32_t address);

  int GetKeyInput() const { return KeyInput; }
  void SetKeyInput(int v) { KeyInput = v; }
  int GetKeySound() const { return KeySound; }
  void SetKeySound(int v) { KeySound = v; }
  int GetZoom() const { return Zoom; }
  void SetZoom(int v) { Zoom = v; }

  // Fields, named by their ini keys. Texts hold at most kSettingsTextMax characters when loaded.
  // Their defaults and load-time checks are the rows of the field table (settings.cpp), the one
  // place of each; every constructor starts from them. A value that fails its check loads as the
  // default unless the comment says otherwise.
  int MobileClient;                 // agent package: 0 by handset platform, 2 newer, else older
  bool TopMost;
  bool AutoConnect;
  bool ShowToolbar;
  int KeyInput;
  int KeySound;
  int Side;                         // above 2 loads as 0
  int Zoom;                         // percent; checked: 20..300
  int ZoomOnMaximized;              // percent; checked: 100..300
  int BackColor;                    // hexadecimal in the file
  std::u16string MobileName;
  std::u16string Default_DropFolder;
  std::u16string SkinFile;
  bool ScaleFilter;
  int ImageType;                    // checked: 1..4
  std::u16string ImageFolder;       // under 3 characters loads as the picture folder + separator
  int VideoType;                    // checked: 1..2
  bool ShowTapsInVideo;             // recordings mark each tap and stroke point (never written)
  int ConnectionTimeout;            // idle polls; checked: 0..100
  bool ConnectWithIP;
  std::uint32_t IP_Mobile;          // network byte order; dotted text in the file
  std::vector<std::uint32_t> recentAddresses;  // IP_Mobile0 .. IP_Mobile4
  int Port_Mobile;                  // checked: not 0
  int Port_Desktop;                 // checked: not 0
  int Version;                      // hexadecimal in the file; checked: not 0
  int Version_Mobile;               // hexadecimal in the file; agent version last seen
  std::map<std::u16string, std::u16string> dropFolders;  // extension -> handset folder
  int DropFileRun;
  bool ShowSkin;
  bool ShowMenu;
  bool activeSyncStart = false;     // set by the command line, never in the file
  int xpos;                         // checked: 0..2000
  int ypos;                         // checked: 0..2000
  int rotate;                       // checked: 0 or 1
  int rotateangle;                  // checked: 90 or 270
  // Keys of the installation, read on load and never written by the program:
  //   DefaultPassword      the agent's factory password (kFactoryDefaultPassword by default):
  //                        the default of the stored password and what Reset Password restores.
  //                        Empty loads as the default (an empty password can never log in).
  //   AgentFromAnyAddress  lets an agent connect in from any address; by default only loopback
  //                        and the ActiveSync link-local network (169.254.0.0/16) may, since the
  //                        listening road has no login.
  std::u16string DefaultPassword;
  bool AgentFromAnyAddress;
  // A shown session that ends other than by the user keeps its window, dimmed, and is tried
  // again (View > Keep Window When Disconnected); 0: the window hides.
  bool KeepWindowOnDisconnect;
  // The skin's close button has told once that the program keeps running in the tray.
  bool TrayHintShown;

 private:
  void ResetToDefaults();

  std::u16string path_;
  AutoStartEntry* autoStart_;
  const PictureFolder* pictures_;
  std::u16string autoStartRefused_;
};

// "a.b.c.d" to an address in network byte order (a in the lowest byte): four decimal numbers of
// 0 to 255 and nothing else but blanks around them (ParseTypedAddress without a port); 0 for any
// other text, so that a number out of range or trailing text never names another host.
std::uint32_t ParseAddress(std::u16string_view text);
// "%d.%d.%d.%d" of bits 0-7, 8-15, 16-23 and 24-31.
std::u16string FormatAddress(std::uint32_t address);

}  // namespace kestrin
