#include "devicesetup/remote_api_bridge.h"

#include "platform/input_file.h"

namespace kestrin {

bool CRapiBridge::RapiConnect() {
  if (!api_.HasRapiInitEx()) return false;
  std::int32_t result = api_.CeRapiInitEx();
  if (result < 0) return false;  // nothing was started
  std::int32_t signalled = 0;
  std::uint32_t error = 0;
  switch (api_.WaitForRapiInit(kInitWaitMs, &signalled, &error)) {
    case RemoteInitWait::Signalled: result = signalled; break;
    case RemoteInitWait::TimedOut: result = kInitTimedOut; break;
    case RemoteInitWait::Failed:
      // The platform's error as a result code. A failed wait that leaves no error code behind
      // must not read as success.
      if (std::int32_t(error) > 0) result = std::int32_t(0x80070000u | (error & 0xFFFFu));
      else result = error == 0 ? kRemoteFail : std::int32_t(error);
      break;
  }
  // A half-started session is ended. That includes a success code other than S_OK: false is
  // returned then too, and no caller would end the session it does not know it has.
  if (result != 0) api_.CeRapiUninit();
  return result == 0;
}

bool CRapiBridge::RapiDisconnect() {
  api_.CeRapiUninit();
  return true;
}

std::uint32_t CRapiBridge::GetRemoteMajorVersion() {
  std::uint32_t major = 0;
  return api_.CeGetVersionEx(&major) ? major : 0;
}

bool CRapiBridge::RemoteFileExists(std::u16string_view handsetPath) {
  return api_.CeGetFileAttributes(handsetPath) != kRemoteNoAttributes;
}

bool CRapiBridge::RapiFailed() { return api_.CeRapiGetError() < 0; }

int CRapiBridge::PutFile(std::u16string_view localPath, std::u16string_view handsetPath,
                         PutFileFault* fault) {
  PutFileFault why = PutFileFault::None;
  auto result = [&](PutFileFault f) {
    if (fault) *fault = f;
    return f == PutFileFault::None ? kPutFileDone : kPutFileFailed;
  };
  plat::InputFile local;
  if (!local.Open(std::u16string(localPath))) return result(PutFileFault::LocalUnopenable);
  const std::uint64_t total = local.Size();
  RemoteHandle remote = api_.CeCreateFile(handsetPath);
  if (remote == kInvalidRemoteHandle) return result(PutFileFault::HandsetRefused);

  unsigned char buffer[kPutFileChunk];
  std::uint64_t done = 0;
  for (;;) {
    long n = local.Read(buffer, sizeof buffer);
    if (n < 0) {
      why = PutFileFault::LocalReadFailed;
      break;
    }
    std::uint32_t written = 0;
    // A handset that takes fewer bytes than it was given is full, whatever the call answered.
    if (!api_.CeWriteFile(remote, buffer, std::uint32_t(n), &written) || written != std::uint32_t(n)) {
      why = PutFileFault::HandsetFull;
      break;
    }
    done += written;
    // The receiver may change between passes only through SetProgressWindow on its one writer.
    if (CopyProgressSink* p = progress_; p && p->SendCopyProgress(done, total) != 0) {
      why = PutFileFault::Stopped;
      break;
    }
    if (n == 0) {
      // The end came before (or after) the size the file had when it was opened.
      if (done != total) why = PutFileFault::LocalReadFailed;
      break;
    }
  }
  api_.CeCloseHandle(remote);
  // A cut copy would pass for the file: it goes.
  if (why != PutFileFault::None) api_.CeDeleteFile(handsetPath);
  return result(why);
}

int CRapiBridge::ResetRemotePassword() {
  if (!RapiConnect()) return 0;
  int result = 0;
  RemoteHandle key = kInvalidRemoteHandle;
  if (api_.CeRegOpenKeyEx(kAgentKey, &key) == 0) {
    api_.CeRegDeleteValue(key, kAgentPasswordValue);  // a missing value is no failure
    api_.CeRegCloseKey(key);
    result = 1;
  }
  RapiDisconnect();
  return result;
}

bool CRapiBridge::DeleteRemoteFile(std::u16string_view handsetPath) { return api_.CeDeleteFile(handsetPath); }

bool CRapiBridge::CreateRemoteShortcut(std::u16string_view shortcutPath, std::u16string_view target) {
  return api_.CeSHCreateShortcut(shortcutPath, target) != 0;
}

std::u16string CRapiBridge::GetRemoteSpecialFolder(int folder) {
  std::u16string path;
  if (api_.CeGetSpecialFolderPath(folder, &path) == 0) return {};
  return path;
}

bool CRapiBridge::CreateRemoteProcess(std::u16string_view path, std::u16string_view commandLine) {
  return api_.CeCreateProcess(path, commandLine);
}

}  // namespace kestrin
