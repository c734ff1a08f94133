#include "devicesetup/rapi_library_win.h"

#include <string>

#include "platform/wide_text.h"
#include "session/session_events.h"

namespace kestrin {
namespace {

// Looked up in this order; the indexes below follow it.
constexpr const char* kEntryNames[CRapiLibrary::kEntryCount] = {
    "CeRapiInitEx",     "CeRapiUninit",       "CeGetVersionEx",         "CeGetFileAttributes",
    "CeRapiGetError",   "CeCreateFile",       "CeWriteFile",            "CeReadFile",
    "CeCloseHandle",    "CeDeleteFile",       "CeSHCreateShortcut",     "CeGetSpecialFolderPath",
    "CeCreateProcess",  "CeRegOpenKeyEx",     "CeRegCloseKey",          "CeRegDeleteValue"};

enum Entry {
  kInitEx, kUninit, kGetVersionEx, kGetFileAttributes, kGetError, kCreateFile, kWriteFile, kReadFile,
  kCloseHandle, kDeleteFile, kCreateShortcut, kGetSpecialFolderPath, kCreateProcess, kRegOpenKeyEx,
  kRegCloseKey, kRegDeleteValue
};

// The handset's version record: size, major, minor, build, platform, a 128-unit text.
struct VersionRecord {
  DWORD size;
  DWORD major;
  DWORD minor;
  DWORD build;
  DWORD platform;
  WCHAR csd[128];
};
static_assert(sizeof(VersionRecord) == 276);

using InitExFn = HRESULT(WINAPI*)(void*);
using VoidHrFn = HRESULT(WINAPI*)();
using VersionFn = BOOL(WINAPI*)(VersionRecord*);
using AttributesFn = DWORD(WINAPI*)(LPCWSTR);
using CreateFileFn = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
using WriteFileFn = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
using CloseHandleFn = BOOL(WINAPI*)(HANDLE);
using DeleteFileFn = BOOL(WINAPI*)(LPCWSTR);
using ShortcutFn = DWORD(WINAPI*)(LPWSTR, LPWSTR);
using FolderFn = DWORD(WINAPI*)(int, DWORD, LPWSTR);
using CreateProcessFn = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                                      LPVOID, LPWSTR, LPVOID, LPPROCESS_INFORMATION);
using RegOpenFn = LONG(WINAPI*)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
using RegCloseFn = LONG(WINAPI*)(HKEY);
using RegDeleteValueFn = LONG(WINAPI*)(HKEY, LPCWSTR);

constexpr std::int32_t kFail = std::int32_t(0x80004005u);

}  // namespace

CRapiLibrary::CRapiLibrary(DWORD uiThread, IWaitPump* pump) : uiThread_(uiThread), pump_(pump) {
  module_ = LoadLibraryW(L"rapi.dll");
  if (!module_) return;
  for (int i = 0; i < kEntryCount; ++i) entries_[i] = GetProcAddress(module_, kEntryNames[i]);
}

CRapiLibrary::~CRapiLibrary() {
  if (module_) FreeLibrary(module_);
}

template <typename Fn>
static Fn As(FARPROC p) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(p));
}

bool CRapiLibrary::HasRapiInitEx() const { return entries_[kInitEx] != nullptr; }

std::int32_t CRapiLibrary::CeRapiInitEx() {
  if (!entries_[kInitEx]) return kFail;
  init_ = InitRecord{};
  init_.size = sizeof(InitRecord);
  return As<InitExFn>(entries_[kInitEx])(&init_);
}

RemoteInitWait CRapiLibrary::WaitForRapiInit(std::uint32_t ms, std::int32_t* result, std::uint32_t* lastError) {
  HANDLE event = init_.event;
  const bool pumping = pump_ && GetCurrentThreadId() == uiThread_;
  const ULONGLONG end = GetTickCount64() + ms;
  for (;;) {
    ULONGLONG now = GetTickCount64();
    DWORD left = now >= end ? 0 : DWORD(end - now);
    DWORD r = pumping ? MsgWaitForMultipleObjectsEx(1, &event, left, QS_ALLINPUT, MWMO_INPUTAVAILABLE)
                      : WaitForSingleObject(event, left);
    if (r == WAIT_OBJECT_0) {
      *result = init_.result;
      return RemoteInitWait::Signalled;
    }
    if (r == WAIT_TIMEOUT) return RemoteInitWait::TimedOut;
    if (pumping && r == WAIT_OBJECT_0 + 1) {
      pump_->Pump();  // the window repaints and the tray answers while the handset is awaited
      continue;
    }
    *lastError = GetLastError();
    return RemoteInitWait::Failed;
  }
}

std::int32_t CRapiLibrary::CeRapiUninit() {
  return entries_[kUninit] ? As<VoidHrFn>(entries_[kUninit])() : kFail;
}

std::int32_t CRapiLibrary::CeRapiGetError() {
  return entries_[kGetError] ? As<VoidHrFn>(entries_[kGetError])() : kFail;
}

bool CRapiLibrary::CeGetVersionEx(std::uint32_t* major) {
  if (!entries_[kGetVersionEx]) return false;
  VersionRecord v{};
  v.size = sizeof v;
  if (!As<VersionFn>(entries_[kGetVersionEx])(&v)) return false;
  *major = v.major;
  return true;
}

std::uint32_t CRapiLibrary::CeGetFileAttributes(std::u16string_view path) {
  if (!entries_[kGetFileAttributes]) return kRemoteNoAttributes;
  return As<AttributesFn>(entries_[kGetFileAttributes])(plat::WideString(path).c_str());
}

RemoteHandle CRapiLibrary::CeCreateFile(std::u16string_view path) {
  if (!entries_[kCreateFile]) return kInvalidRemoteHandle;
  HANDLE h = As<CreateFileFn>(entries_[kCreateFile])(plat::WideString(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? kInvalidRemoteHandle : reinterpret_cast<RemoteHandle>(h);
}

bool CRapiLibrary::CeWriteFile(RemoteHandle file, const void* data, std::uint32_t size, std::uint32_t* written) {
  if (!entries_[kWriteFile]) return false;
  DWORD n = 0;
  BOOL ok = As<WriteFileFn>(entries_[kWriteFile])(reinterpret_cast<HANDLE>(file), data, size, &n, nullptr);
  *written = n;
  return ok != FALSE;
}

bool CRapiLibrary::CeCloseHandle(RemoteHandle file) {
  return entries_[kCloseHandle] && As<CloseHandleFn>(entries_[kCloseHandle])(reinterpret_cast<HANDLE>(file));
}

bool CRapiLibrary::CeDeleteFile(std::u16string_view path) {
  return entries_[kDeleteFile] && As<DeleteFileFn>(entries_[kDeleteFile])(plat::WideString(path).c_str());
}

std::uint32_t CRapiLibrary::CeSHCreateShortcut(std::u16string_view shortcut, std::u16string_view target) {
  if (!entries_[kCreateShortcut]) return 0;
  std::wstring s = plat::WideString(shortcut), t = plat::WideString(target);
  return As<ShortcutFn>(entries_[kCreateShortcut])(s.data(), t.data());
}

std::uint32_t CRapiLibrary::CeGetSpecialFolderPath(int folder, std::u16string* path) {
  if (!entries_[kGetSpecialFolderPath]) return 0;
  wchar_t buffer[kRemotePathUnits] = {};
  DWORD n = As<FolderFn>(entries_[kGetSpecialFolderPath])(folder, DWORD(kRemotePathUnits), buffer);
  if (n == 0 || n >= kRemotePathUnits) return 0;  // none, or more than the buffer holds
  buffer[kRemotePathUnits - 1] = 0;
  path->assign(plat::Utf16(buffer), wcsnlen(buffer, kRemotePathUnits));
  return n;
}

bool CRapiLibrary::CeCreateProcess(std::u16string_view program, std::u16string_view commandLine) {
  if (!entries_[kCreateProcess]) return false;
  PROCESS_INFORMATION info{};
  std::wstring p = plat::WideString(program), c = plat::WideString(commandLine);
  return As<CreateProcessFn>(entries_[kCreateProcess])(p.c_str(), c.empty() ? nullptr : c.c_str(), nullptr, nullptr,
                                                       FALSE, 0, nullptr, nullptr, nullptr, &info);
}

std::int32_t CRapiLibrary::CeRegOpenKeyEx(std::u16string_view subkey, RemoteHandle* key) {
  if (!entries_[kRegOpenKeyEx]) return ERROR_PROC_NOT_FOUND;
  HKEY k = nullptr;
  LONG r = As<RegOpenFn>(entries_[kRegOpenKeyEx])(HKEY_LOCAL_MACHINE, plat::WideString(subkey).c_str(), 0, 0, &k);
  *key = reinterpret_cast<RemoteHandle>(k);
  return r;
}

std::int32_t CRapiLibrary::CeRegCloseKey(RemoteHandle key) {
  if (!entries_[kRegCloseKey]) return ERROR_PROC_NOT_FOUND;
  return As<RegCloseFn>(entries_[kRegCloseKey])(reinterpret_cast<HKEY>(key));
}

std::int32_t CRapiLibrary::CeRegDeleteValue(RemoteHandle key, std::u16string_view name) {
  if (!entries_[kRegDeleteValue]) return ERROR_PROC_NOT_FOUND;
  return As<RegDeleteValueFn>(entries_[kRegDeleteValue])(reinterpret_cast<HKEY>(key), plat::WideString(name).c_str());
}

}  // namespace kestrin
