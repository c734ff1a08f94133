// HandsetFiles over ActiveSync's rapi.dll, loaded by name when the object is made (no link-time
// dependency). Without the library, or without one of its functions, every call fails.
#pragma once

#include <windows.h>

#include "brelt/handset_files.h"
#include "platform/win_handles.h"

namespace kestrin {

class CRapiFiles final : public HandsetFiles {
 public:
  // library: the remote API's DLL, by name (searched as the system searches) or by path.
  explicit CRapiFiles(const wchar_t* library = L"rapi.dll");
  ~CRapiFiles() override;
  CRapiFiles(const CRapiFiles&) = delete;
  CRapiFiles& operator=(const CRapiFiles&) = delete;
  bool Loaded() const { return static_cast<bool>(module_); }

  bool Start() override;
  void Stop() override;
  bool FindAll(const std::u16string& folder, std::vector<HandsetFindData>* out) override;
  Handle OpenRead(const std::u16string& path) override;
  Handle Create(const std::u16string& path) override;
  long Read(Handle h, void* data, std::uint32_t size) override;
  bool Write(Handle h, const void* data, std::uint32_t size) override;
  bool CloseFile(Handle h) override;
  bool DeleteFile(const std::u16string& path) override;
  bool CreateFolder(const std::u16string& path) override;
  bool RemoveFolder(const std::u16string& path) override;
  bool Move(const std::u16string& from, const std::u16string& to) override;
  bool FreeSpace(const std::u16string& folder, std::uint64_t* bytes) override;
  std::uint32_t LastError() override;

 private:
  template <typename Fn>
  Fn Entry(const char* name) const {
    return win::ProcAddress<Fn>(module_.get(), name);
  }
  win::Module module_;
  bool started_ = false;
};

}  // namespace kestrin
