#include "config/settings.h"

#include <algorithm>

#include "config/address_text.h"
#include "config/ini_file.h"
#include "config/picture_folder.h"
#include "platform/files.h"

namespace kestrin {
namespace {

constexpr char16_t kMyDocuments[] = u"My Documents";
constexpr char16_t kRecentKeyPrefix[] = u"IP_Mobile";
constexpr std::size_t kDropTypesCapacity = 512;
constexpr std::size_t kExtensionsCapacity = 260;

// Load-time checks of numbers. Comparisons are unsigned where the rule is only an upper bound, so
// a negative number fails it too.
bool SideOk(int v) { return static_cast<unsigned>(v) <= 2; }
bool ZoomOk(int v) { return v >= 20 && v <= 300; }
bool ZoomOnMaximizedOk(int v) { return v >= 100 && v <= 300; }
bool ConnectionTimeoutOk(int v) { return static_cast<unsigned>(v) <= 100; }
bool ImageTypeOk(int v) { return v >= 1 && v <= 4; }
bool VideoTypeOk(int v) { return v >= 1 && v <= 2; }
bool NotZero(int v) { return v != 0; }
bool PositionOk(int v) { return v >= 0 && v <= 2000; }
bool RotateOk(int v) { return v == 0 || v == 1; }
bool RotateAngleOk(int v) { return v == 90 || v == 270; }

enum class Kind { Int, Hex, Bool, Text };

// One row per key: the field, how the file holds it, its default and its load-time check. The
// rows are the only place of the defaults: AppSettings() and Load both start from them.
struct Field {
  const char16_t* key;
  Kind kind;
  int AppSettings::*intField;
  bool AppSettings::*boolField;
  std::u16string AppSettings::*textField;
  int intDefault;
  const char16_t* textDefault;
  bool (*valid)(int) = nullptr;  // a number that fails it loads as invalidAs
  int invalidAs = 0;
  bool emptyAsDefault = false;   // an empty text loads as the default

  // A number that fails the check loads as v instead of the default.
  constexpr Field InvalidAs(int v) const {
    Field f = *this;
    f.invalidAs = v;
    return f;
  }
  constexpr Field EmptyAsDefault() const {
    Field f = *this;
    f.emptyAsDefault = true;
    return f;
  }
};

constexpr Field Int(const char16_t* key, int AppSettings::*f, int def, bool (*valid)(int) = nullptr) {
  return {key, Kind::Int, f, nullptr, nullptr, def, nullptr, valid, def};
}
constexpr Field Hex(const char16_t* key, int AppSettings::*f, int def, bool (*valid)(int) = nullptr) {
  return {key, Kind::Hex, f, nullptr, nullptr, def, nullptr, valid, def};
}
constexpr Field Bool(const char16_t* key, bool AppSettings::*f, bool def) {
  return {key, Kind::Bool, nullptr, f, nullptr, def ? 1 : 0, nullptr};
}
constexpr Field Text(const char16_t* key, std::u16string AppSettings::*f, const char16_t* def) {
  return {key, Kind::Text, nullptr, nullptr, f, 0, def};
}

// The plain fields, in load order. Load interleaves the keys that need more than one row (the
// auto-start entry, the picture folder, the drop folders, the addresses) at their places below.
const Field kFirstFields[] = {
    Hex(u"Version", &AppSettings::Version, 1, NotZero),
    Hex(u"Version_Mobile", &AppSettings::Version_Mobile, 0),
    Text(u"MobileName", &AppSettings::MobileName, u"Kestrin"),
    Int(u"Zoom", &AppSettings::Zoom, 100, ZoomOk),
    Int(u"ZoomOnMaximized", &AppSettings::ZoomOnMaximized, 200, ZoomOnMaximizedOk),
    Int(u"Side", &AppSettings::Side, 1, SideOk).InvalidAs(0),
    Bool(u"TopMost", &AppSettings::TopMost, true),
    Hex(u"BackColor", &AppSettings::BackColor, 0),
    Bool(u"ScaleFilter", &AppSettings::ScaleFilter, true),
    Int(u"ConnectionTimeout", &AppSettings::ConnectionTimeout, 2, ConnectionTimeoutOk),
    Int(u"KeyInput", &AppSettings::KeyInput, 1),
    Int(u"KeySound", &AppSettings::KeySound, 0),
    Int(u"ImageType", &AppSettings::ImageType, 1, ImageTypeOk),
    Int(u"VideoType", &AppSettings::VideoType, 1, VideoTypeOk),
    Text(u"ImageFolder", &AppSettings::ImageFolder, u""),
    // Read, never written: a choice made in the file.
    Bool(u"ShowTapsInVideo", &AppSettings::ShowTapsInVideo, false),
};
const Field kAutoConnectField = Bool(u"AutoConnect", &AppSettings::AutoConnect, true);
const Field kDropFields[] = {
    Int(u"DropFileRun", &AppSettings::DropFileRun, 1),
};
const Field kSkinFields[] = {
    Text(u"Default_DropFolder", &AppSettings::Default_DropFolder, kMyDocuments),
    Text(u"SkinFile", &AppSettings::SkinFile, u""),
    Bool(u"ShowSkin", &AppSettings::ShowSkin, false),
    Bool(u"ShowMenu", &AppSettings::ShowMenu, true),
};
const Field kConnectionFields[] = {
    Bool(u"ConnectWithIP", &AppSettings::ConnectWithIP, false),
    Int(u"Port_Mobile", &AppSettings::Port_Mobile, 1004, NotZero),
    Int(u"Port_Desktop", &AppSettings::Port_Desktop, 1004, NotZero),
    Int(u"xpos", &AppSettings::xpos, 100, PositionOk),
    Int(u"ypos", &AppSettings::ypos, 100, PositionOk),
    Bool(u"ShowToolbar", &AppSettings::ShowToolbar, true),
    Int(u"rotate", &AppSettings::rotate, 0, RotateOk),
    Int(u"rotateangle", &AppSettings::rotateangle, 270, RotateAngleOk),
    // Chooses the agent package at install; not among the keys the program writes.
    Int(u"MobileClient", &AppSettings::MobileClient, 0),
    // Keys of the installation, never written.
    Text(u"DefaultPassword", &AppSettings::DefaultPassword, kFactoryDefaultPassword).EmptyAsDefault(),
    Bool(u"AgentFromAnyAddress", &AppSettings::AgentFromAnyAddress, false),
    // A shown session that is lost keeps its window and comes back by itself.
    Bool(u"KeepWindowOnDisconnect", &AppSettings::KeepWindowOnDisconnect, false),
    Bool(u"TrayHintShown", &AppSettings::TrayHintShown, false),
};
// The keys Save writes, in order; the recent addresses follow them.
const char16_t* const kSavedKeys[] = {
    u"TopMost",     u"AutoConnect",    u"KeyInput",  u"KeySound",    u"Zoom",
    u"ZoomOnMaximized", u"ImageType",  u"VideoType", u"ImageFolder", u"Side",
    u"Version",     u"Version_Mobile", u"ShowSkin",  u"ShowMenu",    u"ShowToolbar",
    u"ScaleFilter", u"xpos",           u"ypos",      u"rotate",      u"KeepWindowOnDisconnect",
    u"TrayHintShown",
};

template <std::size_t N>
const Field* FindIn(const Field (&rows)[N], std::u16string_view key) {
  for (const Field& f : rows) {
    if (key == f.key) return &f;
  }
  return nullptr;
}

const Field& SavedField(std::u16string_view key) {
  if (key == kAutoConnectField.key) return kAutoConnectField;
  const Field* f = FindIn(kFirstFields, key);
  if (!f) f = FindIn(kSkinFields, key);
  if (!f) f = FindIn(kConnectionFields, key);
  return *f;  // every saved key has a row (settings_test checks the whole list)
}

void SetDefault(AppSettings& s, const Field& f) {
  switch (f.kind) {
    case Kind::Int:
    case Kind::Hex: s.*f.intField = f.intDefault; break;
    case Kind::Bool: s.*f.boolField = f.intDefault != 0; break;
    case Kind::Text: s.*f.textField = f.textDefault; break;
  }
}

void LoadField(AppSettings& s, IniFile& ini, const Field& f) {
  switch (f.kind) {
    case Kind::Int:
    case Kind::Hex: {
      int v = ini.GetInt(kSettingsSection, f.key, f.intDefault, f.kind == Kind::Hex ? 16 : 10);
      s.*f.intField = f.valid && !f.valid(v) ? f.invalidAs : v;
      break;
    }
    case Kind::Bool: s.*f.boolField = ini.GetBool(kSettingsSection, f.key, f.intDefault != 0); break;
    case Kind::Text: {
      std::u16string v = ini.GetString(kSettingsSection, f.key, f.textDefault);
      if (v.size() > kSettingsTextMax) v.resize(kSettingsTextMax);
      if (f.emptyAsDefault && v.empty()) v = f.textDefault;
      s.*f.textField = std::move(v);
      break;
    }
  }
}

bool SaveField(const AppSettings& s, IniFile& ini, const Field& f) {
  switch (f.kind) {
    case Kind::Int: return ini.WriteInt(kSettingsSection, f.key, s.*f.intField, 10);
    case Kind::Hex: return ini.WriteInt(kSettingsSection, f.key, s.*f.intField, 16);
    case Kind::Bool: return ini.WriteBool(kSettingsSection, f.key, s.*f.boolField);
    case Kind::Text: return ini.WriteString(kSettingsSection, f.key, std::u16string_view(s.*f.textField));
  }
  return false;
}

template <std::size_t N>
void LoadFields(AppSettings& s, IniFile& ini, const Field (&rows)[N]) {
  for (const Field& f : rows) LoadField(s, ini, f);
}

std::u16string RecentKey(int i) {
  return std::u16string(kRecentKeyPrefix) + static_cast<char16_t>(u'0' + i);
}

AutoStartEntry& NoEntry() {
  static NoAutoStartEntry none;
  return none;
}

}  // namespace

AppSettings::AppSettings() : autoStart_(&NoEntry()), pictures_(&TheSystemPictureFolder()) { ResetToDefaults(); }

AppSettings::AppSettings(std::u16string iniPath, AutoStartEntry* autoStart,
                         const PictureFolder* pictures)
    : autoStart_(autoStart ? autoStart : &NoEntry()),
      pictures_(pictures ? pictures : &TheSystemPictureFolder()) {
  path_ = std::move(iniPath);  // Load starts from the defaults
  Load(path_);
}

AppSettings::~AppSettings() {
  if (!path_.empty()) Save(path_);
}

std::u16string AppSettings::SettingsFilePath() {
  return plat::JoinPath(plat::ProgramFolder(), kSettingsFileName);
}

void AppSettings::ResetToDefaults() {
  for (const Field& f : kFirstFields) SetDefault(*this, f);
  SetDefault(*this, kAutoConnectField);
  for (const Field& f : kDropFields) SetDefault(*this, f);
  for (const Field& f : kSkinFields) SetDefault(*this, f);
  for (const Field& f : kConnectionFields) SetDefault(*this, f);
  // IP_Mobile and the recent addresses (IP_Mobile0 ..): the ActiveSync link's address.
  IP_Mobile = kActiveSyncAddress;
  recentAddresses.assign(kRecentAddressKeys, kActiveSyncAddress);
  dropFolders.clear();
}

void AppSettings::Load(const std::u16string& iniPath) {
  ResetToDefaults();
  IniFile ini(iniPath);
  ini.BeginBatch();
  const char16_t* S = kSettingsSection;

  LoadFields(*this, ini, kFirstFields);
  if (ImageFolder.size() < 3) {
    std::u16string pictures = pictures_->Path();
    if (!pictures.empty()) {
      if (pictures.back() != plat::kPathSeparator) pictures += plat::kPathSeparator;
      ImageFolder = std::move(pictures);
    }
  }

  LoadField(*this, ini, kAutoConnectField);
  autoStartRefused_.clear();
  if (AutoConnect) SetAutoConnect(true, &autoStartRefused_);

  LoadFields(*this, ini, kDropFields);
  for (const std::u16string& type : ini.GetList(S, u"DropFileType", kDropTypesCapacity, u",", true)) {
    std::vector<std::u16string> extensions = ini.GetList(S, type, kExtensionsCapacity, u",", true);
    std::u16string folder = ini.GetString(S, type + u"_DropFolder", kMyDocuments);
    if (folder.size() > kSettingsTextMax) folder.resize(kSettingsTextMax);
    for (std::u16string& ext : extensions) dropFolders[std::move(ext)] = folder;
  }

  LoadFields(*this, ini, kSkinFields);

  const std::u16string addressDefault = FormatAddress(kActiveSyncAddress);
  IP_Mobile = ParseAddress(ini.GetString(S, kRecentKeyPrefix, addressDefault));
  recentAddresses.clear();
  for (int i = 0; i < kRecentAddressKeys; ++i) {
    std::uint32_t a = ParseAddress(ini.GetString(S, RecentKey(i), addressDefault));
    if (a != 0) recentAddresses.push_back(a);
  }

  LoadFields(*this, ini, kConnectionFields);
}

bool AppSettings::Save(const std::u16string& iniPath) const {
  IniFile ini(iniPath);
  ini.BeginBatch();
  bool ok = true;
  for (const char16_t* key : kSavedKeys) ok = SaveField(*this, ini, SavedField(key)) && ok;
  int written = 0;
  for (std::uint32_t a : recentAddresses) {
    if (written == kRecentAddressKeys) break;
    if (a == 0) continue;
    ok = ini.WriteString(kSettingsSection, RecentKey(written++), std::u16string_view(FormatAddress(a))) && ok;
  }
  return ini.EndBatch() && ok;
}

bool AppSettings::Save() const { return !path_.empty() && Save(path_); }

int AppSettings::SetAutoConnect(bool on, std::u16string* why) {
  std::u16string reason;
  if (!autoStart_->Write(on, &reason)) {
    if (why) *why = reason.empty() ? u"The system refused the entry." : reason;
    return 0;
  }
  if (why) why->clear();
  AutoConnect = on;
  return 1;
}

std::optional<std::u16string> AppSettings::SkinFileOrNone() const {
  if (SkinFile.size() < 4) return std::nullopt;
  return SkinFile;
}

std::u16string AppSettings::DropFolderFor(std::u16string_view ext) const {
  auto it = dropFolders.find(std::u16string(ext));
  if (it == dropFolders.end() || it->second.empty()) return Default_DropFolder;
  return it->second;
}

void AppSettings::AddRecentAddress(std::uint32_t address) {
  if (address == 0) return;
  auto it = std::find(recentAddresses.begin(), recentAddresses.end(), address);
  if (it != recentAddresses.end()) recentAddresses.erase(it);
  recentAddresses.insert(recentAddresses.begin(), address);
}

std::uint32_t ParseAddress(std::u16string_view text) {
  TypedAddress parsed = ParseTypedAddress(text, false);
  return parsed.Ok() ? parsed.address : 0;
}

std::u16string FormatAddress(std::uint32_t a) {
  std::u16string out;
  for (int shift = 0; shift < 32; shift += 8) {
    if (shift) out += u'.';
    out += FormatIniInt(static_cast<int>((a >> shift) & 0xFF), 10);
  }
  return out;
}

}  // namespace kestrin
