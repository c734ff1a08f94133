// CDeskConn: the desktop end of the session with the handset agent.
//
// Two roads lead to a session. On the listening road (agent_listener.h) the agent connects to
// Port_Desktop (no login) and the listener hands it over; CDeskConn starts a session thread for it.
// On the connecting road Connect logs in to the agent and starts a session thread. Either way the
// session opens (greeting, display buffer), runs the receive loop, and closes.
//
// Threads and shared state:
//   - Sending is allowed from any thread. Every message (a header and its payload) is written under
//     one send lock, so nothing from another thread comes between its parts; a caller that builds
//     a message from SendHeader + SendBytes holds LockSend() across both, or uses
//     SendPayloadMessage.
//   - Claiming the socket for a new session is one atomic step, so the two roads never both win.
//     The session socket is closed only by the session's own thread, inside the send lock; other
//     threads end a session by asking (stopRequested, a wake-up) and never close it themselves.
//   - The display buffer is reopened and closed only under its writer lock; the UI thread reads
//     it under its reader lock. Screen updates are applied without the lock.
//   - While a large screen is open the session runs decode workers (decode_workers.h): a large
//     update is applied on them while the session thread receives the next payload into the
//     display buffer's other receive block. The update's sequence rule and repaint request follow
//     when it is done: before the next update begins, before any other message is handled, and
//     before the session thread waits for the socket (in the middle of a payload too).
//   - Sessions never overlap: a new session opens only after the previous one has fully closed.
//   - Stop (and the destructor) wakes both threads, waits for them and joins them. No event is
//     sent once Stop has begun.
//
// Lengths from the peer are bounded: a screen payload larger than the receive buffer, clipboard
// text over kMaxClipboardBytes, or a screen size that is not positive or whose image does not fit
// 31 bits ends the session before anything is read or allocated for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/net.h"
#include "platform/socket_wake.h"
#include "platform/thread.h"
#include "session/agent_listener.h"
#include "session/decode_workers.h"
#include "session/session_events.h"
#include "session/stream_stats.h"
#include "session/wire.h"

namespace kestrin {

class DisplayBuffer;
enum class UpdateResult;

// The session's durations. The defaults are the product's; tests shorten them.
struct SessionTiming {
  std::uint32_t readableWaitMs = 3000;    // WaitReadable, and each wait for writability
  std::uint32_t idlePauseMs = 10;         // after an empty wait
  std::uint32_t loginWaitMs = 1500;       // each of the two login waits
  std::uint32_t disconnectPauseMs = 1000; // inside Disconnect
};

// What the session takes from the program's settings, copied at construction.
struct DeskConnSettings {
  int connectionTimeout = 2;       // empty waits before a keep-alive; 0 sends none
  int desktopPort = 1004;          // the listening road's port (StartListen())
  bool agentFromAnyAddress = false;  // the initial SetAcceptAnyAgentAddress
};

// Open results.
inline constexpr int kOpenOk = 0;
inline constexpr int kOpenNoGreeting = 1;        // not received, or of bad size
inline constexpr int kOpenVersionMismatch = 2;
inline constexpr int kOpenNoDisplay = 4;         // display buffer not opened (bad or huge size)
// Connect results.
inline constexpr int kConnectOk = 0;
inline constexpr int kConnectFailed = 1;         // no socket, no connection, or a session open
inline constexpr int kConnectLoginRefused = 14;

// True when one of the first 16 addresses is 169.254.2.2, the desktop's end of an ActiveSync
// network link.
bool ContainsActiveSyncAddress(const std::vector<std::uint32_t>& addresses);

class CDeskConn : private AgentArrivals {
 public:
  static constexpr std::uint16_t kDefaultPort = 1004;
  static constexpr std::uint32_t kMaxClipboardBytes = 16u << 20;
  static constexpr std::uint32_t kDesktopActiveSyncAddress = 0x0202FEA9;  // 169.254.2.2

  // events must outlive the object. sleeper null means the platform's sleep.
  CDeskConn(SessionEventSink& events, const DeskConnSettings& settings,
            const SessionTiming& timing = {}, Sleeper* sleeper = nullptr);
  ~CDeskConn() override;
  CDeskConn(const CDeskConn&) = delete;
  CDeskConn& operator=(const CDeskConn&) = delete;

  // The UI thread's wait: Connect and Disconnect wait through it (so the window keeps repainting),
  // and Stop keeps handling sent messages through it. Null blocks the calling thread instead.
  // The thread that sets it is the UI thread: a join there (Stop, StartListen, the destructor)
  // always pumps through it.
  void SetUiWait(WaitPump* wait) {
    uiWait_ = wait;
    uiThread_ = std::this_thread::get_id();
  }
  // Lets agents connect in from any address, not only from IsLocalAgentAddress ones. Starts as
  // the settings' agentFromAnyAddress; read at each accept.
  void SetAcceptAnyAgentAddress(bool any) { listener_.SetAcceptAnyAddress(any); }
  // Replaces the address rule of the listening road (tests).
  void SetAgentAddressFilter(std::function<bool(std::uint32_t ip)> filter);

  // --- the listening road (UI thread) ---
  // Binds every local address on port (0 picks a free one) and starts the listening thread; a
  // listening thread that runs is ended first. A port in use is tried again every 500 ms until it
  // is free. Always true: a failed bind leaves the listening road unavailable, and the connecting
  // road still works.
  bool StartListen(int port);
  // StartListen on the settings' desktopPort.
  bool StartListen() { return StartListen(settings_.desktopPort); }
  // The port the listening socket is bound to; 0 when not listening.
  std::uint16_t ListeningPort() const { return listener_.BoundPort(); }
  int listenPort() const { return listener_.Port(); }
  // True once the listening socket is bound, within timeoutMs (tests: a port that was in use).
  bool WaitListening(int timeoutMs) { return listener_.WaitBound(timeoutMs); }

  // --- the connecting road (UI thread) ---
  // Connects to ip:port (network byte order, host order), logs in with password and starts a
  // session thread. kConnectOk, kConnectFailed or kConnectLoginRefused. With a UI wait set the
  // connection and login run beside the UI thread while it keeps handling messages.
  int Connect(std::uint32_t ip, std::uint16_t port, std::u16string_view password);
  // Sends KV_DISCONNECT; on success waits disconnectPauseMs and asks the session it was sent to
  // to end (it closes on its own thread within one readable wait); a session opened meanwhile is
  // not touched. False, changing nothing, when the send failed.
  bool Disconnect();

  // --- the session's steps (session thread; public for the session's tests) ---
  void SessionThread();
  int Open(net::SocketHandle s);
  bool Run();
  bool Close();

  // --- transport ---
  bool SendHeader(std::uint16_t type, std::uint16_t param, std::uint32_t value);
  // The count sent, 0 when no session is open, -1 when the socket did not become writable within
  // readableWaitMs or the send failed. All bytes go out or none count: a send that fails (after
  // part of the bytes went out, or at all) leaves the stream broken, and the session is then
  // shut down. A wait for writability that runs out before anything was sent changes nothing.
  long SendBytes(const void* data, std::size_t size);
  // A header and its payload (value = size) as one message; a payload that cannot follow its
  // header shuts the session down.
  bool SendPayloadMessage(std::uint16_t type, std::uint16_t param, const void* payload,
                          std::uint32_t size);
  // Holds the send lock (recursive) for a message built from several calls.
  std::unique_lock<std::recursive_mutex> LockSend() {
    return std::unique_lock<std::recursive_mutex>(sendMutex_);
  }

  // Receives exactly 8 bytes (TCP may deliver a header in parts).
  bool ReceiveHeader(std::uint8_t header[kHeaderSize]);
  // Receives exactly size bytes: size on success, -1 on error, end of stream or stop.
  long ReceiveExact(void* buffer, std::size_t size);
  bool ReceiveScreen(std::uint16_t sequence, std::uint32_t length);
  void FinishScreen();
  void ReceiveClipboardText(std::uint32_t length);
  // True when the session socket is readable within readableWaitMs.
  bool WaitReadable();

  // --- state, readable from any thread ---
  bool IsOpen() const { return socket_.load() != net::kNoSocket; }
  bool IsConnected() const { return connected_.load() && IsOpen(); }
  bool StopRequested() const { return stopRequested_.load(); }
  // Counts the sessions begun (sockets claimed): names the one that is open, or was last.
  std::uint64_t SessionNumber() const { return sessionId_.load(); }
  // This computer holds 169.254.2.2 (host name lookup, first 16 addresses).
  static bool HasActiveSyncAddress();
  // The handset's IPv4 address as this computer sees it; 0 without a session.
  std::uint32_t PeerAddress();
  // The open (or last) session came in on the listening road: the agent connected to us.
  bool FromListening() const { return sessionFromListening_.load(); }

  // The greeting of the current (or last) session; width and height follow KV_SCREENSIZE. The
  // reference is for the UI thread's plain reads while a session runs (width, height, the
  // smartphone flag); GreetingCopy gives a consistent copy at any time, texts included.
  const DeviceGreeting& deviceGreeting() const { return greeting_; }
  DeviceGreeting GreetingCopy() const;
  // The handset screen's width and height as last reported (greeting, then KV_SCREENSIZE); for
  // any thread, each read whole.
  std::uint32_t ScreenWidth() const { return screenWidth_.load(); }
  std::uint32_t ScreenHeight() const { return screenHeight_.load(); }
  bool isSmartphone() const { return isSmartphone_.load(); }
  DisplayBuffer& display() { return *display_; }

  // The last accepted KV_SCREEN sequence number. It outlives sessions (one object per process,
  // so one number for the process): a new session goes on from where the last one stopped.
  std::uint16_t LastScreenSequence() const { return lastSequence_.load(); }

  // Ends the listening thread and any session thread and joins them; the session socket is
  // closed by its own thread. The waiting UI thread keeps handling sent messages (a worker may be
  // inside an event call at that moment): through pump, or without one on the thread that set the
  // UI wait, through that. Idempotent; the destructor calls Stop(nullptr).
  void Stop(WaitPump* pump = nullptr);
  // What the error boundary of one of the session's threads last caught ("" when none): that
  // thread's session was ended as if the agent had gone.
  std::string LastThreadError() const;
  // The receive calls made on session sockets so far (for tests and benchmarks).
  std::uint64_t ReceiveCalls() const { return receiveCalls_.load(); }
  // The stream's figures, from zero at each session's greeting.
  StreamStats& Stats() { return stats_; }

 private:
  // Each session thread: the program's one thread type. Its error boundary ends the session and
  // keeps what was thrown (LastThreadError).
  using Worker = std::unique_ptr<plat::Thread>;

  // What the listening road hands over (listening thread).
  bool Ending() const override;
  bool TakeAgent(net::SocketHandle s) override;
  void AgentRefused(std::uint32_t ip) override;
  void ListenerFailed(std::string_view what) override;

  bool Claim(net::SocketHandle s, bool fromListening);
  bool AcceptSequence(std::uint16_t sequence);
  long TryReceive(void* buffer, std::size_t size);
  long ReceiveSome(net::SocketHandle s, std::uint8_t* buffer, std::size_t size);
  void SizeReceiveBuffer();
  void Notify(SessionEventCode code);
  void Adjust();
  long SendLocked(const void* data, std::size_t size, bool* broken);
  void BreakStream();
  bool ResizeScreen(ScreenSize size);
  bool ReopenDisplay(int width, int height);
  void StartDecodeWorkers(std::int64_t imageBytes);
  void StopListening(WaitPump* pump);
  WaitPump* JoinPump(WaitPump* pump) const;
  bool SessionStopAsked() const;
  void ReapWorkers();
  void StartSessionThread();
  void RunBeside(const std::function<void()>& work);
  void OnThreadError(std::string_view what, bool sessionThread);

  SessionEventSink& events_;
  DeskConnSettings settings_;
  SessionTiming timing_;
  Sleeper* sleeper_;
  WaitPump* uiWait_ = nullptr;
  std::thread::id uiThread_;

  std::atomic<net::SocketHandle> socket_{net::kNoSocket};
  std::atomic<bool> connected_{false};
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> readAbort_{false};   // a stalled read may give up (Disconnect, Stop)
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> sessionId_{0};    // counts claimed sockets: names the open session
  std::atomic<std::uint64_t> stopSession_{0};  // the session Disconnect asked to end
  bool stopped_ = false;

  mutable std::mutex greetingMutex_;  // held by the session thread while it writes greeting_
  DeviceGreeting greeting_;
  std::atomic<std::uint32_t> screenWidth_{0}, screenHeight_{0};
  std::atomic<bool> isSmartphone_{false};
  // Lent to display_ for large deltas; running while a session with a large screen is open.
  DecodeWorkers decodeWorkers_;
  std::unique_ptr<DisplayBuffer> display_;
  UpdateResult lastUpdate_{};  // of the last finished update
  bool screenPending_ = false;  // an update ReceiveScreen began and FinishScreen has not ended
  std::uint16_t pendingSequence_ = 0;
  std::atomic<std::uint16_t> lastSequence_{0};
  std::vector<std::uint8_t> clipBuffer_;
  // Bytes received ahead of the message being read (session thread): every receive takes what
  // the socket holds, up to the block, so that one call brings several small messages.
  static constexpr std::size_t kStageBytes = 64 << 10;
  std::vector<std::uint8_t> stage_ = std::vector<std::uint8_t>(kStageBytes);
  std::size_t stagePos_ = 0, stageEnd_ = 0;
  std::atomic<std::uint64_t> receiveCalls_{0};
  StreamStats stats_;

  std::recursive_mutex sendMutex_;
  std::mutex sessionMutex_;   // held from Open to the end of Close
  std::mutex workersMutex_;
  mutable std::mutex threadErrorMutex_;
  std::string lastThreadError_;  // what the last thread's error boundary caught
  net::SocketWaker stopWaker_;    // wakes session waits at Stop
  std::atomic<bool> sessionFromListening_{false};  // the open session came in on the listening road
  std::vector<Worker> sessionThreads_;
  AgentListener listener_;      // the listening road; hands its agents to TakeAgent
};

}  // namespace kestrin
