// CRapiBridge: the bridge's rules over the remote-API entry points (RemoteApi): the session start
// with its 4000 ms wait and result-code rules, the copy in 4096-byte passes with its progress
// reports, the password reset, and the small handset operations. See rapi_bridge.h for the
// contract; this class adds no state beyond the progress receiver.
#pragma once

#include "transfer/rapi_bridge.h"
#include "devicesetup/remote_api.h"

namespace kestrin {

class CRapiBridge final : public RapiBridge {
 public:
  static constexpr std::uint32_t kInitWaitMs = 4000;
  static constexpr std::int32_t kInitTimedOut = std::int32_t(0x800705B4u);  // the time-out error
  static constexpr char16_t kAgentKey[] = u"SOFTWARE\\Quenda\\Remote";
  static constexpr char16_t kAgentPasswordValue[] = u"Password";

  explicit CRapiBridge(RemoteApi& api) : api_(api) {}

  bool RapiConnect() override;
  bool RapiDisconnect() override;
  std::uint32_t GetRemoteMajorVersion() override;
  bool RemoteFileExists(std::u16string_view handsetPath) override;
  bool RapiFailed() override;
  void SetProgressWindow(CopyProgressSink* progress) override { progress_ = progress; }
  int PutFile(std::u16string_view localPath, std::u16string_view handsetPath,
              PutFileFault* fault) override;
  int ResetRemotePassword() override;
  bool DeleteRemoteFile(std::u16string_view handsetPath) override;
  bool CreateRemoteShortcut(std::u16string_view shortcutPath, std::u16string_view target) override;
  std::u16string GetRemoteSpecialFolder(int folder) override;
  bool CreateRemoteProcess(std::u16string_view path, std::u16string_view commandLine) override;

 private:
  RemoteApi& api_;
  CopyProgressSink* progress_ = nullptr;
};

}  // namespace kestrin
