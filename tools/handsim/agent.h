// The simulated handset agent: the agent's side of the desktop protocol over one TCP connection
// per session, on either road.
//
// Listening road: accept, read the login line (whatever arrives within a short time), answer
// "200 OK" when it is the password and "500 Login refused" (then close) when not, then send the
// greeting. Connecting road: connect to the desktop and send the greeting with no login. Then:
// a key image (sequence 0) at once and after every CTRL_REFRESH, XOR deltas numbered 1, 2, 3 ...
// when the screen changed, at most --fps per second; input messages edit the screen, clipboard
// and command messages act on the handset state; KV_DISCONNECT ends the session.
//
// Threads: everything runs on the thread that calls Run (the agent thread), except that while a
// session's loop runs, its socket is read on a thread of its own (the reader), as a handset's
// agent takes input while its screen is drawn: each message is logged (and so stamped) as it
// arrives, also in the middle of a frame, and queued for the agent thread, which acts on it
// between frames. Other threads reach the agent thread through Command (queued and run on the
// agent thread), Stop, and the signal-safe SignalDump/SignalStop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net.h"
#include "platform/socket_wake.h"
#include "session/wire.h"
#include "tools/handsim/event_log.h"
#include "tools/handsim/options.h"
#include "tools/handsim/password_store.h"
#include "tools/handsim/screen.h"

namespace kestrin::handsim {

// Replies to the login line.
inline constexpr char kLoginAccepted[] = "200 OK\r\n";
inline constexpr char kLoginRefused[] = "500 Login refused\r\n";
// Largest payloads accepted from the desktop; a larger one ends the session.
inline constexpr std::uint32_t kMaxClipBytes = 16u << 20;
inline constexpr std::uint32_t kMaxCommandBytes = 64u << 10;

class Agent {
 public:
  explicit Agent(Options options);
  ~Agent();
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  // Opens the log and, on the listening road, the listening socket (so listenPort() is known).
  // False with Error() when either fails.
  bool Prepare();
  std::uint16_t listenPort() const { return boundPort_; }
  const std::string& Error() const { return error_; }

  // Runs on the calling thread until Stop, "quit", --once, or the end of the connecting road.
  // Returns the exit code: 0, 1 when the connecting road could not connect, 2 when Prepare failed.
  int Run();
  // Prepare and Run on a thread of the agent's own.
  bool Start();
  void Stop();
  // Waits for the thread that Start made; returns Run's exit code.
  int Join();

  // A control command (see --help); waits up to timeoutMs for the agent thread's answer.
  std::string Command(const std::string& line, int timeoutMs = 5000);

  // Safe from a signal handler: only an atomic store and a write to the wake pipe.
  void SignalDump();
  void SignalStop();

  // For tests: called on the agent thread in the middle of every frame (rendered, not yet sent).
  void SetFrameHook(std::function<void()> hook) { frameHook_ = std::move(hook); }

 private:
  struct Session;

  void Post(std::function<void()> task);
  void DrainQueue();
  // Sleeps up to ms, running queued commands meanwhile; false when stopping.
  bool Pause(int ms);
  // Sleeps up to ms without running queued commands; false when stopping.
  bool SleepUnlessStopped(int ms);
  std::string Execute(const std::string& line);
  std::string StatusJson() const;

  void RunSession(net::Socket socket, const net::Endpoint& peer);
  bool Login(Session& s);
  bool SendGreeting(Session& s);
  void Loop(Session& s);
  void Linger(Session& s, int ms);

  // A message from the desktop as the reader took it, or the end of the stream.
  struct Incoming {
    MessageHeader header{};
    std::vector<std::uint8_t> payload;
    bool end = false;
    std::string endReason;
  };
  void ReadLoop(Session& s);
  void Deliver(std::vector<Incoming>& batch);
  // Agent thread: acts on what the reader took, in order.
  void DrainInbox(Session& s);
  // Agent thread: waits up to us for a queued command or message, a stop or a dump request.
  void WaitForWork(std::uint64_t us);
  void HandleMessage(Session& s, const MessageHeader& h, const std::uint8_t* payload);
  void HandleControl(Session& s, std::uint16_t code, std::uint32_t value);
  void HandleCommand(Session& s, std::uint16_t code, const std::uint8_t* payload, std::size_t size);

  bool SendRaw(Session& s, const std::uint8_t* data, std::size_t size);
  bool SendMessage(Session& s, const MessageHeader& h, const std::uint8_t* payload = nullptr,
                   std::size_t size = 0);
  bool SendFrame(Session& s);
  bool AnnounceSize(Session& s);
  void ApplyFault(Session& s, Fault f);
  void EndSession(Session& s, std::string reason, bool sayKeepAlive);

  void UpdateClock();
  bool Dump(const std::string& path);
  std::uint64_t NowMs() const;

  Options opt_;
  EventLog log_;
  HandsetScreen screen_;
  PasswordStore passwords_;
  std::u16string clipboard_;
  int keySound_ = 0;
  int keyInput_ = 0;
  int timeoutSetting_ = 0;
  std::uint64_t nextClockCheckMs_ = 0;

  // The image last sent to the desktop (bottom row first), and its size.
  std::vector<std::uint16_t> sent_;
  int sentWidth_ = 0;
  int sentHeight_ = 0;

  std::string error_;
  bool prepared_ = false;
  bool netStarted_ = false;
  net::Socket listen_;
  std::uint16_t boundPort_ = 0;
  net::SocketWaker waker_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> dumpRequested_{false};
  std::atomic<net::SocketHandle> activeSocket_{net::kNoSocket};

  std::mutex queueMutex_;
  std::condition_variable queueCv_;
  std::deque<std::function<void()>> queue_;
  std::deque<Incoming> inbox_;          // under queueMutex_
  std::atomic<bool> readerStop_{false};
  Session* reading_ = nullptr;          // the session whose reader runs; agent thread only
  std::function<void()> frameHook_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  int exitCode_ = 0;

  Session* session_ = nullptr;  // the running session; agent thread only
  std::uint64_t sessions_ = 0;
  std::uint64_t keyImages_ = 0;
  std::uint64_t deltas_ = 0;
};

}  // namespace kestrin::handsim
