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

CRapiLibrary::CRapiLibrary(DWORD uiThread, WaitPump* pump)
    : module_(LoadLibraryW(L"rapi.dll")), uiThread_(uiThread), pump_(pump) {}

CRapiLibrary::~CRapiLibrary() = default;

template <typename Fn>
Fn CRapiLibrary::Find(int entry) const {
  return win::ProcAddress<Fn>(module_.get(), kEntryNames[entry]);
}

bool CRapiLibrary::HasRapiInitEx() const { return Find<InitExFn>(kInitEx) != nullptr; }

std::int32_t CRapiLibrary::CeRapiInitEx() {
  auto initEx = Find<InitExFn>(kInitEx);
  if (!initEx) return kFail;
  init_ = InitRecord{};
  init_.size = sizeof(InitRecord);
  return initEx(&init_);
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
  auto uninit = Find<VoidHrFn>(kUninit);
  return uninit ? uninit() : kFail;
}

std::int32_t CRapiLibrary::CeRapiGetError() {
  auto getError = Find<VoidHrFn>(kGetError);
  return getError ? getError() : kFail;
}

bool CRapiLibrary::CeGetVersionEx(std::uint32_t* major) {
  auto getVersion = Find<VersionFn>(kGetVersionEx);
  if (!getVersion) return false;
  VersionRecord v{};
  v.size = sizeof v;
  if (!getVersion(&v)) return false;
  *major = v.major;
  return true;
}

std::uint32_t CRapiLibrary::CeGetFileAttributes(std::u16string_view path) {
  auto attributes = Find<AttributesFn>(kGetFileAttributes);
  if (!attributes) return kRemoteNoAttributes;
  return attributes(plat::WideString(path).c_str());
}

RemoteHandle CRapiLibrary::CeCreateFile(std::u16string_view path) {
  auto createFile = Find<CreateFileFn>(kCreateFile);
  if (!createFile) return kInvalidRemoteHandle;
  HANDLE h = createFile(plat::WideString(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? kInvalidRemoteHandle : reinterpret_cast<RemoteHandle>(h);
}

bool CRapiLibrary::CeWriteFile(RemoteHandle file, const void* data, std::uint32_t size, std::uint32_t* written) {
  auto writeFile = Find<WriteFileFn>(kWriteFile);
  if (!writeFile) return false;
  DWORD n = 0;
  BOOL ok = writeFile(reinterpret_cast<HANDLE>(file), data, size, &n, nullptr);
  *written = n;
  return ok != FALSE;
}

bool CRapiLibrary::CeCloseHandle(RemoteHandle file) {
  auto closeHandle = Find<CloseHandleFn>(kCloseHandle);
  return closeHandle && closeHandle(reinterpret_cast<HANDLE>(file));
}

bool CRapiLibrary::CeDeleteFile(std::u16string_view path) {
  auto deleteFile = Find<DeleteFileFn>(kDeleteFile);
  return deleteFile && deleteFile(plat::WideString(path).c_str());
}

std::uint32_t CRapiLibrary::CeSHCreateShortcut(std::u16string_view shortcut, std::u16string_view target) {
  auto createShortcut = Find<ShortcutFn>(kCreateShortcut);
  if (!createShortcut) return 0;
  std::wstring s = plat::WideString(shortcut), t = plat::WideString(target);
  return createShortcut(s.data(), t.data());
}

std::uint32_t CRapiLibrary::CeGetSpecialFolderPath(int folder, std::u16string* path) {
  auto folderPath = Find<FolderFn>(kGetSpecialFolderPath);
  if (!folderPath) return 0;
  wchar_t buffer[kRemotePathUnits] = {};
  DWORD n = folderPath(folder, DWORD(kRemotePathUnits), buffer);
  if (n == 0 || n >= kRemotePathUnits) return 0;  // none, or more than the buffer holds
  buffer[kRemotePathUnits - 1] = 0;
  path->assign(plat::Utf16(buffer), wcsnlen(buffer, kRemotePathUnits));
  return n;
}

bool CRapiLibrary::CeCreateProcess(std::u16string_view program, std::u16string_view commandLine) {
  auto createProcess = Find<CreateProcessFn>(kCreateProcess);
  if (!createProcess) return false;
  PROCESS_INFORMATION info{};
  std::wstring p = plat::WideString(program), c = plat::WideString(commandLine);
  return createProcess(p.c_str(), c.empty() ? nullptr : c.c_str(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       nullptr, &info);
}

std::int32_t CRapiLibrary::CeRegOpenKeyEx(std::u16string_view subkey, RemoteHandle* key) {
  auto regOpen = Find<RegOpenFn>(kRegOpenKeyEx);
  if (!regOpen) return ERROR_PROC_NOT_FOUND;
  HKEY k = nullptr;
  LONG r = regOpen(HKEY_LOCAL_MACHINE, plat::WideString(subkey).c_str(), 0, 0, &k);
  *key = reinterpret_cast<RemoteHandle>(k);
  return r;
}

std::int32_t CRapiLibrary::CeRegCloseKey(RemoteHandle key) {
  auto regClose = Find<RegCloseFn>(kRegCloseKey);
  if (!regClose) return ERROR_PROC_NOT_FOUND;
  return regClose(reinterpret_cast<HKEY>(key));
}

std::int32_t CRapiLibrary::CeRegDeleteValue(RemoteHandle key, std::u16string_view name) {
  auto regDeleteValue = Find<RegDeleteValueFn>(kRegDeleteValue);
  if (!regDeleteValue) return ERROR_PROC_NOT_FOUND;
  return regDeleteValue(reinterpret_cast<HKEY>(key), plat::WideString(name).c_str());
}

}  // namespace kestrin
