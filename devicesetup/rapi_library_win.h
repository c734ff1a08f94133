// The remote-API library of ActiveSync, rapi.dll, loaded by name (no link-time dependency): the
// sixteen entry points the bridge may call, each looked up by its name when it is called. When the
// library is missing every entry answers its failure value; so does a missing function.
// Loaded once per process by the composition root; freed when the object goes.
#pragma once

#include <windows.h>

#include <cstdint>

#include "devicesetup/remote_api.h"
#include "platform/win_handles.h"

namespace kestrin {

class CRapiLibrary final : public RemoteApi {
 public:
  // uiThread: the thread whose waits keep handling messages (through pump); 0 for none.
  CRapiLibrary(DWORD uiThread = 0, class WaitPump* pump = nullptr);
  ~CRapiLibrary() override;
  CRapiLibrary(const CRapiLibrary&) = delete;
  CRapiLibrary& operator=(const CRapiLibrary&) = delete;

  bool Loaded() const { return static_cast<bool>(module_); }

  bool HasRapiInitEx() const override;
  std::int32_t CeRapiInitEx() override;
  RemoteInitWait WaitForRapiInit(std::uint32_t ms, std::int32_t* result, std::uint32_t* lastError) override;
  std::int32_t CeRapiUninit() override;
  std::int32_t CeRapiGetError() override;
  bool CeGetVersionEx(std::uint32_t* major) override;
  std::uint32_t CeGetFileAttributes(std::u16string_view path) override;
  RemoteHandle CeCreateFile(std::u16string_view path) override;
  bool CeWriteFile(RemoteHandle file, const void* data, std::uint32_t size, std::uint32_t* written) override;
  bool CeCloseHandle(RemoteHandle file) override;
  bool CeDeleteFile(std::u16string_view path) override;
  std::uint32_t CeSHCreateShortcut(std::u16string_view shortcut, std::u16string_view target) override;
  std::uint32_t CeGetSpecialFolderPath(int folder, std::u16string* path) override;
  bool CeCreateProcess(std::u16string_view program, std::u16string_view commandLine) override;
  std::int32_t CeRegOpenKeyEx(std::u16string_view subkey, RemoteHandle* key) override;
  std::int32_t CeRegCloseKey(RemoteHandle key) override;
  std::int32_t CeRegDeleteValue(RemoteHandle key, std::u16string_view name) override;

  static constexpr int kEntryCount = 16;

 private:
  // The initialisation record the library fills in: its size, then the event and the result
  // (the platform's layout for this architecture).
  struct InitRecord {
    DWORD size;
    HANDLE event;
    HRESULT result;
  };

  // The entry's function in the library as Fn; null when either is missing.
  template <typename Fn>
  Fn Find(int entry) const;

  win::Module module_;
  InitRecord init_{};
  DWORD uiThread_;
  WaitPump* pump_;
};

}  // namespace kestrin
