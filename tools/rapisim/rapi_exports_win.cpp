// The simulated ActiveSync link: a rapi.dll that plays a handset over a folder of this desktop,
// for the tests and the run command (never shipped). It exports the remote-API entry points that
// Kestrin looks up, with the arguments and results Kestrin relies on, and reads its settings from
// rapisim.ini beside itself (see sim_settings.h) at every session start.
//
//   files        handset paths map into [handset] Folder; a path that climbs out is refused
//   free space   [handset] FreeBytes: the store's room from each session start on; a write past
//                it takes what fits and fails as a full handset's does (ERROR_DISK_FULL); a file
//                replaced or deleted gives its bytes back
//   registry     [handset] Registry, a small text file (handset_registry.h)
//   version      CeGetVersionEx reports [handset] MajorVersion (0: the call fails)
//   folders      special folders 2 and 11 from ProgramsFolder and StartMenuFolder
//   shortcuts    small text files: the target's length, '#', the quoted target
//   browsing     CeFindFirstFile/CeFindNextFile, CeReadFile, CeCreateDirectory,
//                CeRemoveDirectory, CeMoveFile and CeGetLastError act on that folder
//   processes    CeCreateProcess starts the handset file (the installed agent, handsim) on this
//                desktop with its argument, and RAPISIM_INI naming the settings file
//
// One handset session for the whole process, shared by the threads that start one (the UI thread
// and a copy thread may both hold it); it ends when the last of them ends it. Calls are
// serialised by one lock.
#include <windows.h>

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>
#include <string>

#include "platform/files.h"
#include "platform/wide_text.h"
#include "tools/rapisim/handset_paths.h"
#include "tools/rapisim/handset_registry.h"
#include "tools/rapisim/sim_settings.h"

using namespace kestrin;
using namespace kestrin::rapisim;

namespace {

// The caller's initialisation record: its size, then the event and the result that the link
// fills in (the platform's natural layout for this architecture).
struct InitRecord {
  DWORD size;
  HANDLE event;
  HRESULT result;
};

// The handset version record: its size, major, minor, build, platform, and a service-pack text.
struct VersionRecord {
  DWORD size;
  DWORD major;
  DWORD minor;
  DWORD build;
  DWORD platform;
  WCHAR csd[128];
};
static_assert(sizeof(VersionRecord) == 276);

constexpr HRESULT kNotConnected = HRESULT(0x8007048FL);  // the device is not connected
constexpr HRESULT kNotReady = HRESULT(0x80070015L);      // the device is not ready
constexpr HRESULT kFail = HRESULT(0x80004005L);

HMODULE g_self = nullptr;
std::recursive_mutex g_lock;

struct Link {
  SimSettings settings;
  std::u16string folder;    // the handset's file system
  std::u16string registry;  // the registry file
  bool up = false;          // the session is up (the initialisation succeeded)
  int holders = 0;          // session starts not yet ended
  HANDLE event = nullptr;
  std::vector<HANDLE> joined;  // the events of the starts that joined a session that was up
  HANDLE cancel = nullptr;  // ends a pending delayed initialisation
  HANDLE timer = nullptr;   // the thread that fires the initialisation event later
  InitRecord* record = nullptr;
  HRESULT pendingResult = S_OK;
  std::set<HANDLE> files;
  long long freeBytes = -1;  // the store's room; -1: no limit
  std::map<HKEY, std::string> keys;
  std::size_t nextKey = 1;
} g_link;

std::u16string Text(const wchar_t* s) { return s ? std::u16string(plat::Utf16(s)) : std::u16string(); }

std::u16string SettingsPath() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(g_self, buf, MAX_PATH);
  std::u16string path(plat::Utf16(buf), n);
  std::size_t cut = path.find_last_of(u"\\/");
  return (cut == std::u16string::npos ? std::u16string() : path.substr(0, cut + 1)) + kSimSettingsFile;
}

void MakeFolders(const std::u16string& path) {
  for (std::size_t i = 3; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == u'\\' || path[i] == u'/')
      CreateDirectoryW(plat::Wide(path.substr(0, i)), nullptr);
  }
}

// The size of a desktop file; -1 when there is none.
long long FileSize(const std::u16string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(plat::Wide(path), GetFileExInfoStandard, &data)) return -1;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
  return (long long)data.nFileSizeHigh << 32 | data.nFileSizeLow;
}

// A file's bytes return to the store when it is replaced or deleted.
void GiveBack(long long bytes) {
  if (g_link.freeBytes >= 0 && bytes > 0) g_link.freeBytes += bytes;
}

// The desktop path of a handset path, or nothing (the call then fails as for a missing file).
bool Map(const wchar_t* handsetPath, std::u16string* out) {
  if (!g_link.up || !handsetPath) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  auto mapped = MapHandsetPath(g_link.folder, plat::Utf16(handsetPath), u'\\');
  if (!mapped) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  *out = std::move(*mapped);
  return true;
}

// A delayed initialisation: fires the event after its delay unless the session was ended first.
// The thread owns its copies of the handles, so it never touches a closed one.
struct PendingInit {
  HANDLE cancel;
  HANDLE event;
  InitRecord* record;
  HRESULT result;
  DWORD delayMs;
};

DWORD WINAPI FireLater(void* param) {
  PendingInit* p = static_cast<PendingInit*>(param);
  if (WaitForSingleObject(p->cancel, p->delayMs) == WAIT_TIMEOUT) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    // Ended while this thread waited for the lock: the record is gone.
    if (WaitForSingleObject(p->cancel, 0) == WAIT_TIMEOUT) {
      p->record->result = p->result;
      g_link.up = p->result == S_OK;
      SetEvent(p->event);
    }
  }
  CloseHandle(p->cancel);
  CloseHandle(p->event);
  delete p;
  return 0;
}

// Under the lock: a pending initialisation will not fire any more.
void EndInitTimer() {
  if (g_link.cancel) {
    SetEvent(g_link.cancel);
    CloseHandle(g_link.cancel);
    g_link.cancel = nullptr;
  }
  if (g_link.timer) CloseHandle(g_link.timer);
  g_link.timer = nullptr;
}

void EndSession() {
  EndInitTimer();
  for (HANDLE h : g_link.files) CloseHandle(h);
  g_link.files.clear();
  g_link.keys.clear();
  if (g_link.event) CloseHandle(g_link.event);
  g_link.event = nullptr;
  for (HANDLE e : g_link.joined) CloseHandle(e);
  g_link.joined.clear();
  g_link.holders = 0;
  g_link.record = nullptr;
  g_link.up = false;
}

std::string RootName(HKEY root) {
  if (root == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  if (root == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  if (root == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
  if (root == HKEY_USERS) return "HKEY_USERS";
  return {};
}

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT WINAPI CeRapiInitEx(InitRecord* record) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (!record || record->size != sizeof(InitRecord)) return E_INVALIDARG;
  Link& l = g_link;
  if (l.up) {  // another thread's session is up: this one shares it
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    if (!event) return kFail;
    l.joined.push_back(event);
    record->event = event;
    record->result = S_OK;
    ++l.holders;
    return S_OK;
  }
  EndSession();
  l.holders = 1;
  l.settings.Load(SettingsPath());
  l.folder = l.settings.ResolvePath(l.settings.Get("handset", "Folder", "handset"));
  l.registry = l.settings.ResolvePath(l.settings.Get("handset", "Registry", "registry.txt"));
  l.freeBytes = l.settings.GetInt("handset", "FreeBytes", -1);
  MakeFolders(l.folder + u"\\Windows");

  l.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!l.event) return kFail;
  record->event = l.event;
  record->result = S_OK;
  l.record = record;
  l.pendingResult = l.settings.GetInt("handset", "Attached", 1) != 0 ? S_OK : kNotReady;
  long long delay = l.settings.GetInt("handset", "InitDelayMs", 0);
  if (delay < 0) return S_OK;  // the handset never answers
  if (delay == 0) {
    record->result = l.pendingResult;
    l.up = l.pendingResult == S_OK;
    SetEvent(l.event);
    return S_OK;
  }
  l.cancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto* pending = new PendingInit{nullptr, nullptr, record, l.pendingResult, DWORD(delay)};
  HANDLE self = GetCurrentProcess();
  DuplicateHandle(self, l.cancel, self, &pending->cancel, 0, FALSE, DUPLICATE_SAME_ACCESS);
  DuplicateHandle(self, l.event, self, &pending->event, 0, FALSE, DUPLICATE_SAME_ACCESS);
  l.timer = CreateThread(nullptr, 0, FireLater, pending, 0, nullptr);
  if (!l.timer) {
    CloseHandle(pending->cancel);
    CloseHandle(pending->event);
    delete pending;
  }
  return S_OK;
}

__declspec(dllexport) HRESULT WINAPI CeRapiUninit() {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (g_link.up && g_link.holders > 1) {
    --g_link.holders;
    return S_OK;
  }
  EndSession();
  return S_OK;
}

__declspec(dllexport) HRESULT WINAPI CeRapiGetError() {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (!g_link.up) return kNotConnected;
  return g_link.settings.GetInt("handset", "RemoteError", 0) != 0 ? kFail : S_OK;
}

__declspec(dllexport) BOOL WINAPI CeGetVersionEx(VersionRecord* info) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (!g_link.up || !info || info->size != sizeof(VersionRecord)) return FALSE;
  long long major = g_link.settings.GetInt("handset", "MajorVersion", 5);
  if (major <= 0) return FALSE;  // a handset whose version cannot be read
  info->major = DWORD(major);
  info->minor = 1;
  info->build = 1;
  info->platform = 3;
  info->csd[0] = 0;
  return TRUE;
}

__declspec(dllexport) DWORD WINAPI CeGetFileAttributes(const wchar_t* path) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  std::u16string p;
  if (!Map(path, &p)) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(plat::Wide(p));
}

__declspec(dllexport) HANDLE WINAPI CeCreateFile(const wchar_t* path, DWORD access, DWORD share,
                                                 SECURITY_ATTRIBUTES*, DWORD creation, DWORD flags,
                                                 HANDLE) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  std::u16string p;
  if (!Map(path, &p)) return INVALID_HANDLE_VALUE;
  const long long before = FileSize(p);
  HANDLE h = CreateFileW(plat::Wide(p), access, share, nullptr, creation, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  g_link.files.insert(h);
  if (creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING) GiveBack(before);
  return h;
}

__declspec(dllexport) BOOL WINAPI CeWriteFile(HANDLE file, const void* data, DWORD size, DWORD* written,
                                              OVERLAPPED*) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (written) *written = 0;
  if (!g_link.files.count(file)) return FALSE;
  DWORD n = 0;
  DWORD room = size;
  if (g_link.freeBytes >= 0 && (long long)size > g_link.freeBytes) room = DWORD(g_link.freeBytes);
  BOOL ok = room == 0 ? TRUE : WriteFile(file, data, room, &n, nullptr);
  if (g_link.freeBytes >= 0) g_link.freeBytes -= n;
  if (written) *written = n;
  if (ok && room < size) {
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  return ok;
}

__declspec(dllexport) BOOL WINAPI CeReadFile(HANDLE file, void* data, DWORD size, DWORD* read, OVERLAPPED*) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (read) *read = 0;
  if (!g_link.files.count(file)) return FALSE;
  DWORD n = 0;
  BOOL ok = ReadFile(file, data, size, &n, nullptr);
  if (read) *read = n;
  return ok;
}

__declspec(dllexport) BOOL WINAPI CeCloseHandle(HANDLE file) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (!g_link.files.erase(file)) return FALSE;
  return CloseHandle(file);
}

__declspec(dllexport) BOOL WINAPI CeDeleteFile(const wchar_t* path) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  std::u16string p;
  if (!Map(path, &p)) return FALSE;
  const long long before = FileSize(p);
  if (!DeleteFileW(plat::Wide(p))) return FALSE;
  GiveBack(before);
  return TRUE;
}

__declspec(dllexport) DWORD WINAPI CeSHCreateShortcut(const wchar_t* shortcut, const wchar_t* target) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  std::u16string p;
  if (!target || !Map(shortcut, &p)) return FALSE;
  std::string t = plat::ToUtf8(plat::Utf16(target));
  std::string body = std::to_string(t.size() + 2) + "#\"" + t + "\"";
  return plat::WriteWholeFile(p, body.data(), body.size()) ? TRUE : FALSE;
}

__declspec(dllexport) DWORD WINAPI CeGetSpecialFolderPath(int folder, DWORD size, wchar_t* buffer) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (!g_link.up || !buffer || size == 0) return 0;
  std::string path;
  if (folder == 2) path = g_link.settings.Get("handset", "ProgramsFolder", "\\Windows\\Start Menu\\Programs");
  else if (folder == 11) path = g_link.settings.Get("handset", "StartMenuFolder", "\\Windows\\Start Menu");
  if (path.empty()) return 0;
  std::u16string text = plat::FromUtf8(path);
  if (text.size() + 1 > size) return 0;
  std::u16string mapped;
  if (!Map(plat::Wide(text), &mapped)) return 0;
  MakeFolders(mapped);  // the handset's folders exist
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  return DWORD(text.size());
}

__declspec(dllexport) BOOL WINAPI CeCreateProcess(const wchar_t* program, const wchar_t* commandLine,
                                                  SECURITY_ATTRIBUTES*, SECURITY_ATTRIBUTES*, BOOL, DWORD,
                                                  void*, wchar_t*, void*, PROCESS_INFORMATION* info) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  std::u16string p;
  if (!Map(program, &p)) return FALSE;
  DWORD attributes = GetFileAttributesW(plat::Wide(p));
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  std::u16string line = u"\"" + p + u"\"";
  std::u16string argument = Text(commandLine);
  if (!argument.empty()) line += u" " + argument;

  // This process's environment with RAPISIM_INI naming the settings file.
  std::u16string env;
  const std::u16string name = plat::FromUtf8(kSimSettingsVariable) + u"=";
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* e = block; *e; e += wcslen(e) + 1) {
      std::u16string entry = Text(e);
      if (_wcsnicmp(e, plat::Wide(name), name.size()) != 0) env += entry + u'\0';
    }
    FreeEnvironmentStringsW(block);
  }
  env += name + SettingsPath() + u'\0';
  env += u'\0';

  std::u16string folder = p.substr(0, p.find_last_of(u'\\'));
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  std::wstring mutableLine(line.begin(), line.end());
  BOOL ok = CreateProcessW(plat::Wide(p), mutableLine.data(), nullptr, nullptr, FALSE,
                           CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
                           const_cast<char16_t*>(env.c_str()), plat::Wide(folder), &si, &pi);
  if (!ok) return FALSE;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // The handles would be the handset's; only the ids mean something on both sides.
  if (info) {
    *info = PROCESS_INFORMATION{};
    info->dwProcessId = pi.dwProcessId;
    info->dwThreadId = pi.dwThreadId;
  }
  return TRUE;
}

__declspec(dllexport) LONG WINAPI CeRegOpenKeyEx(HKEY root, const wchar_t* subkey, DWORD, REGSAM, HKEY* key) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (key) *key = nullptr;
  if (!g_link.up) return ERROR_NOT_READY;
  std::string name = RootName(root);
  if (name.empty() || !key) return ERROR_INVALID_HANDLE;
  std::string sub = subkey ? plat::ToUtf8(plat::Utf16(subkey)) : std::string();
  if (!sub.empty()) name += "\\" + sub;
  HandsetRegistry registry(g_link.registry);
  registry.Reload();
  if (!registry.KeyExists(name)) return ERROR_FILE_NOT_FOUND;
  HKEY handle = reinterpret_cast<HKEY>(0x1000 + 8 * g_link.nextKey++);
  g_link.keys[handle] = name;
  *key = handle;
  return ERROR_SUCCESS;
}

__declspec(dllexport) LONG WINAPI CeRegCloseKey(HKEY key) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  return g_link.keys.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

__declspec(dllexport) LONG WINAPI CeRegDeleteValue(HKEY key, const wchar_t* value) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  auto it = g_link.keys.find(key);
  if (it == g_link.keys.end()) return ERROR_INVALID_HANDLE;
  HandsetRegistry registry(g_link.registry);
  return registry.DeleteValue(it->second, value ? plat::ToUtf8(plat::Utf16(value)) : std::string())
             ? ERROR_SUCCESS
             : ERROR_FILE_NOT_FOUND;
}

// The remote API's find record, filled from the desktop's.
struct CeFindData {
  DWORD attributes;
  FILETIME created, accessed, written;
  DWORD sizeHigh, sizeLow;
  DWORD oid;
  WCHAR name[MAX_PATH];
};

std::set<HANDLE> g_finds;
DWORD g_lastError = 0;

void Fill(const WIN32_FIND_DATAW& w, CeFindData* d) {
  *d = CeFindData{};
  d->attributes = w.dwFileAttributes;
  d->created = w.ftCreationTime;
  d->accessed = w.ftLastAccessTime;
  d->written = w.ftLastWriteTime;
  d->sizeHigh = w.nFileSizeHigh;
  d->sizeLow = w.nFileSizeLow;
  std::memcpy(d->name, w.cFileName, sizeof d->name);
}

// Keeps the desktop's error of a failed call for CeGetLastError.
BOOL Told(BOOL ok) {
  g_lastError = ok ? 0 : GetLastError();
  return ok;
}

__declspec(dllexport) HANDLE WINAPI CeFindFirstFile(const wchar_t* pattern, CeFindData* data) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  // The folder is mapped; the last name may hold the wildcards * and ?, which Map refuses.
  std::u16string full = Text(pattern);
  std::size_t cut = full.find_last_of(u"\\/");
  std::u16string leaf = cut == std::u16string::npos ? full : full.substr(cut + 1);
  std::u16string folder = cut == std::u16string::npos ? std::u16string() : full.substr(0, cut);
  if (folder.empty()) folder = u"\\";
  std::u16string p;
  if (!data || leaf.empty() || leaf == u".." || !Map(plat::Wide(folder), &p)) {
    g_lastError = data && leaf.empty() ? ERROR_INVALID_NAME : GetLastError();
    return INVALID_HANDLE_VALUE;
  }
  p += u"\\" + leaf;
  WIN32_FIND_DATAW w;
  HANDLE h = FindFirstFileW(plat::Wide(p), &w);
  if (h == INVALID_HANDLE_VALUE) {
    g_lastError = GetLastError();
    return h;
  }
  g_finds.insert(h);
  Fill(w, data);
  return h;
}

__declspec(dllexport) BOOL WINAPI CeFindNextFile(HANDLE find, CeFindData* data) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (!g_finds.count(find) || !data) return Told(FALSE);
  WIN32_FIND_DATAW w;
  if (!Told(FindNextFileW(find, &w))) return FALSE;
  Fill(w, data);
  return TRUE;
}

__declspec(dllexport) BOOL WINAPI CeFindClose(HANDLE find) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (!g_finds.erase(find)) return FALSE;
  return FindClose(find);
}

__declspec(dllexport) BOOL WINAPI CeCreateDirectory(const wchar_t* path, SECURITY_ATTRIBUTES*) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  std::u16string p;
  if (!Map(path, &p)) return Told(FALSE);
  return Told(CreateDirectoryW(plat::Wide(p), nullptr));
}

__declspec(dllexport) BOOL WINAPI CeRemoveDirectory(const wchar_t* path) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  std::u16string p;
  if (!Map(path, &p)) return Told(FALSE);
  return Told(RemoveDirectoryW(plat::Wide(p)));
}

__declspec(dllexport) BOOL WINAPI CeMoveFile(const wchar_t* from, const wchar_t* to) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  std::u16string a, b;
  if (!Map(from, &a) || !Map(to, &b)) return Told(FALSE);
  return Told(MoveFileW(plat::Wide(a), plat::Wide(b)));
}

__declspec(dllexport) DWORD WINAPI CeGetLastError() {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  return g_lastError;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_self = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

}  // extern "C"
