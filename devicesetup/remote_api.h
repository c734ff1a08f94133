// RemoteApi: the remote-API library's entry points as the bridge calls them, one method per
// function, in portable types. The Win32 shell implements it over rapi.dll, loaded by name
// (rapi_library_win.h); the tests implement it with a fake handset.
//
// An entry that is missing (no library, or the library lacks the function) answers its failure
// value: false, 0xFFFFFFFF for attributes, kInvalidRemoteHandle for files, a negative result code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrin {

using RemoteHandle = std::uintptr_t;  // a handset file or registry key, opaque here
inline constexpr RemoteHandle kInvalidRemoteHandle = ~RemoteHandle(0);
inline constexpr std::uint32_t kRemoteNoAttributes = 0xFFFFFFFFu;
inline constexpr std::int32_t kRemoteFail = std::int32_t(0x80004005u);  // E_FAIL
inline constexpr std::size_t kRemotePathUnits = 260;  // buffer of a handset folder path

enum class RemoteInitWait { Signalled, TimedOut, Failed };

class RemoteApi {
 public:
  virtual ~RemoteApi() = default;

  // Whether CeRapiInitEx was found; without it no session can start.
  virtual bool HasRapiInitEx() const = 0;
  // CeRapiInitEx with a fresh initialisation record (its size, then an empty event and result).
  virtual std::int32_t CeRapiInitEx() = 0;
  // Waits at most ms for the event of that record. Signalled: *result = the record's result code.
  // Failed: *lastError = the platform's last error of the wait. A wait on the UI thread keeps
  // handling the window's messages.
  virtual RemoteInitWait WaitForRapiInit(std::uint32_t ms, std::int32_t* result,
                                         std::uint32_t* lastError) = 0;
  virtual std::int32_t CeRapiUninit() = 0;
  virtual std::int32_t CeRapiGetError() = 0;

  // CeGetVersionEx on a 276-byte version record; true and *major on success.
  virtual bool CeGetVersionEx(std::uint32_t* major) = 0;
  virtual std::uint32_t CeGetFileAttributes(std::u16string_view path) = 0;

  // CeCreateFile(path, GENERIC_WRITE, FILE_SHARE_READ, no security, CREATE_ALWAYS,
  // FILE_ATTRIBUTE_NORMAL, no template).
  virtual RemoteHandle CeCreateFile(std::u16string_view path) = 0;
  virtual bool CeWriteFile(RemoteHandle file, const void* data, std::uint32_t size,
                           std::uint32_t* written) = 0;
  virtual bool CeCloseHandle(RemoteHandle file) = 0;
  virtual bool CeDeleteFile(std::u16string_view path) = 0;

  virtual std::uint32_t CeSHCreateShortcut(std::u16string_view shortcut, std::u16string_view target) = 0;
  // The folder's path into *path (at most kRemotePathUnits units with the terminator); its length,
  // 0 when the handset gives none.
  virtual std::uint32_t CeGetSpecialFolderPath(int folder, std::u16string* path) = 0;
  // CeCreateProcess(program, commandLine or none when empty, no attributes, no inheritance, flags
  // 0, no environment, no current folder, no start-up information, a zeroed process record).
  virtual bool CeCreateProcess(std::u16string_view program, std::u16string_view commandLine) = 0;

  // CeRegOpenKeyEx(HKEY_LOCAL_MACHINE, subkey, options 0, access 0, key): 0 on success.
  virtual std::int32_t CeRegOpenKeyEx(std::u16string_view subkey, RemoteHandle* key) = 0;
  virtual std::int32_t CeRegCloseKey(RemoteHandle key) = 0;
  virtual std::int32_t CeRegDeleteValue(RemoteHandle key, std::u16string_view name) = 0;
};

}  // namespace kestrin
