// RapiBridge: the desktop's road to the handset outside the agent's own protocol, through
// ActiveSync's remote API (installing, starting and stopping the agent, removing its stored
// password, copying dropped files when the handset is attached through ActiveSync).
//
// Calling order: a caller brackets its handset work with RapiConnect ... RapiDisconnect, and
// calls RapiDisconnect only after a RapiConnect that returned true. Every other operation except
// SetProgressWindow and ResetRemotePassword (which makes its own bracket) runs inside such a
// bracket. Callers never keep a bracket open across commands.
//
// Threads: the UI thread (device setup, the connection manager, Reset Password) and the
// ActiveSync copy thread each make their own bracket; the bridge has no lock. Only one copy runs
// at a time, so SetProgressWindow has one writer.
//
// Without the remote API (no ActiveSync on this desktop) RapiConnect is false and every other
// operation returns its failure value; nothing else happens.
//
// Handset paths are absolute UTF-16 texts with backslashes ("\Windows\tarvo.exe").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "transfer/copy_progress_sink.h"

namespace kestrin {

// The handset's special folders used for the agent's shortcut.
inline constexpr int kHandsetProgramsFolder = 2;    // Programs folder of the start menu
inline constexpr int kHandsetStartMenuFolder = 11;  // Start Menu folder

class RapiBridge {
 public:
  static constexpr int kPutFileDone = 0;
  static constexpr int kPutFileFailed = 1;  // see PutFileFault for why
  static constexpr std::size_t kPutFileChunk = 4096;  // bytes per pass, one report per pass

  // Why a PutFile returned kPutFileFailed.
  enum class PutFileFault {
    None,             // the copy ran to its end
    LocalUnopenable,  // the desktop file could not be opened; nothing was written
    HandsetRefused,   // the handset file could not be created; nothing was written
    LocalReadFailed,  // reading the desktop file failed part way
    HandsetFull,      // a write failed or took fewer bytes than it was given
    Stopped,          // the progress receiver asked to stop
  };

  virtual ~RapiBridge() = default;

  // Starts a remote-API session with the handset: true when it is up. Waits at most 4000 ms for
  // the handset to answer; a half-started session is ended before false is returned.
  virtual bool RapiConnect() = 0;
  // Ends the session; always true.
  virtual bool RapiDisconnect() = 0;

  // The handset's operating-system major version; 0 when it cannot be read. 5 and above is the
  // newer handset platform.
  virtual std::uint32_t GetRemoteMajorVersion() = 0;
  // True when the handset has a file (or folder) at handsetPath.
  virtual bool RemoteFileExists(std::u16string_view handsetPath) = 0;
  // True when the remote API reports a failure (a negative result code) for the last call.
  virtual bool RapiFailed() = 0;

  // The receiver of PutFile's reports (called on the copying thread, which waits for the answer);
  // null for none (PutFile then reports nothing).
  virtual void SetProgressWindow(CopyProgressSink* progress) = 0;
  // Copies the local file to handsetPath (an existing handset file is replaced), 4096 bytes per
  // pass. After each pass, progress gets (bytes written so far, the whole size); the last pass
  // reads nothing and reports (total, total) once more. Sizes are 64-bit throughout.
  // kPutFileDone when every byte of the file reached the handset; otherwise kPutFileFailed, with
  // *fault (when given) saying why. A copy that fails or is stopped after the handset file was
  // created removes that file again, so no cut copy stays under the file's name.
  virtual int PutFile(std::u16string_view localPath, std::u16string_view handsetPath,
                      PutFileFault* fault) = 0;

  // Makes its own bracket: removes the value "Password" under HKEY_LOCAL_MACHINE
  // "SOFTWARE\Quenda\Remote" on the handset, after which the agent uses its default password.
  // 1 when the key could be opened (whether the value existed or not), 0 otherwise.
  virtual int ResetRemotePassword() = 0;

  // The handset operations of agent setup; inside a bracket.
  // Deletes a handset file; true when it was deleted.
  virtual bool DeleteRemoteFile(std::u16string_view handsetPath) = 0;
  // Makes a shortcut at shortcutPath that starts target; true when it was made.
  virtual bool CreateRemoteShortcut(std::u16string_view shortcutPath,
                                    std::u16string_view target) = 0;
  // The path of a handset special folder (kHandsetProgramsFolder, kHandsetStartMenuFolder);
  // empty when the handset gives none.
  virtual std::u16string GetRemoteSpecialFolder(int folder) = 0;
  // Starts a handset program with commandLine (empty for none); true when the remote API
  // accepted the start. Whether the program then runs is not known here.
  virtual bool CreateRemoteProcess(std::u16string_view path, std::u16string_view commandLine) = 0;
};

}  // namespace kestrin
