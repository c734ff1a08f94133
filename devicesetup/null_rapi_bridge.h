// The bridge of a desktop without the remote API: no session ever comes up, every operation
// returns its failure value and nothing else happens.
#pragma once

#include "transfer/rapi_bridge.h"

namespace kestrin {

class NullRapiBridge final : public RapiBridge {
 public:
  bool RapiConnect() override;
  bool RapiDisconnect() override;
  std::uint32_t GetRemoteMajorVersion() override;
  bool RemoteFileExists(std::u16string_view handsetPath) override;
  bool RapiFailed() override;
  void SetProgressWindow(CopyProgressSink* progress) override;
  int PutFile(std::u16string_view localPath, std::u16string_view handsetPath,
              PutFileFault* fault) override;
  int ResetRemotePassword() override;
  bool DeleteRemoteFile(std::u16string_view handsetPath) override;
  bool CreateRemoteShortcut(std::u16string_view shortcutPath, std::u16string_view target) override;
  std::u16string GetRemoteSpecialFolder(int folder) override;
  bool CreateRemoteProcess(std::u16string_view path, std::u16string_view commandLine) override;
};

}  // namespace kestrin
