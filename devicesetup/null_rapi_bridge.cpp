#include "devicesetup/null_rapi_bridge.h"

namespace kestrin {

bool NullRapiBridge::RapiConnect() { return false; }
bool NullRapiBridge::RapiDisconnect() { return true; }
std::uint32_t NullRapiBridge::GetRemoteMajorVersion() { return 0; }
bool NullRapiBridge::RemoteFileExists(std::u16string_view) { return false; }
bool NullRapiBridge::RapiFailed() { return false; }
void NullRapiBridge::SetProgressWindow(CopyProgressSink*) {}
int NullRapiBridge::PutFile(std::u16string_view, std::u16string_view, PutFileFault* fault) {
  if (fault) *fault = PutFileFault::HandsetRefused;  // there is no handset
  return kPutFileFailed;
}
int NullRapiBridge::ResetRemotePassword() { return 0; }
bool NullRapiBridge::DeleteRemoteFile(std::u16string_view) { return false; }
bool NullRapiBridge::CreateRemoteShortcut(std::u16string_view, std::u16string_view) { return false; }
std::u16string NullRapiBridge::GetRemoteSpecialFolder(int) { return {}; }
bool NullRapiBridge::CreateRemoteProcess(std::u16string_view, std::u16string_view) { return false; }

}  // namespace kestrin
