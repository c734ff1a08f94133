#include "session/desk_conn.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "display/display_buffer.h"
#include "platform/net_options.h"
#include "session/pumped_join.h"

namespace kestrin {
namespace {

// While an update runs beside a receive that has to wait, the socket is watched in turns of this
// many milliseconds, so that the update's repaint follows soon after it is done.
constexpr int kPendingUpdatePollMs = 1;

// Image bytes of a screen, or -1 when a side is not positive or the size does not fit an i32.
std::int64_t ImageBytesFor(std::int64_t width, std::int64_t height, std::int64_t bitsPerPixel) {
  if (width <= 0 || height <= 0 || bitsPerPixel <= 0) return -1;
  if (width > std::numeric_limits<std::int32_t>::max() ||
      height > std::numeric_limits<std::int32_t>::max() ||
      bitsPerPixel > std::numeric_limits<std::int32_t>::max())
    return -1;
  std::int64_t pixels = width * height;  // both below 2^31: no overflow in 64 bits
  if (pixels > std::numeric_limits<std::int32_t>::max()) return -1;
  std::int64_t bytes = pixels * bitsPerPixel / 8;  // below 2^62
  if (bytes > std::numeric_limits<std::int32_t>::max()) return -1;
  return bytes;
}

}  // namespace

bool ContainsActiveSyncAddress(const std::vector<std::uint32_t>& addresses) {
  std::size_t n = addresses.size() < 16 ? addresses.size() : 16;
  for (std::size_t i = 0; i < n; ++i)
    if (addresses[i] == CDeskConn::kDesktopActiveSyncAddress) return true;
  return false;
}

void SystemSleeper::Sleep(std::uint32_t ms) { plat::SleepMs(ms); }

CDeskConn::CDeskConn(SessionEventSink& events, const DeskConnSettings& settings,
                     const SessionTiming& timing, Sleeper* sleeper)
    : events_(events),
      settings_(settings),
      timing_(timing),
      sleeper_(sleeper),
      display_(std::make_unique<DisplayBuffer>()),
      listener_(*this, kDefaultPort, settings.agentFromAnyAddress) {
  display_->SetRunner(&decodeWorkers_);
  if (!sleeper_) {
    static SystemSleeper systemSleeper;
    sleeper_ = &systemSleeper;
  }
}

CDeskConn::~CDeskConn() {
  Stop(nullptr);
}

void CDeskConn::SetAgentAddressFilter(std::function<bool(std::uint32_t)> filter) {
  listener_.SetAddressFilter(std::move(filter));
}

void CDeskConn::Notify(SessionEventCode code) {
  if (!stopping_.load()) events_.SessionEvent(code);
}

void CDeskConn::Adjust() {
  if (!stopping_.load()) events_.AdjustWindowSize();
}

// ---------------------------------------------------------------------------------------------
// Threads

// Runs work on a thread of its own while the UI thread keeps handling messages; inline without a
// UI wait.
void CDeskConn::RunBeside(const std::function<void()>& work) {
  if (!uiWait_) {
    work();
    return;
  }
  plat::Thread t;
  if (!t.Start(work, [this](std::string_view what) { OnThreadError(what, false); })) {
    work();
    return;
  }
  while (!t.Done().Wait(15)) uiWait_->Pump();
  t.Join();
}

void CDeskConn::ReapWorkers() {
  std::lock_guard<std::mutex> lock(workersMutex_);
  for (auto it = sessionThreads_.begin(); it != sessionThreads_.end();) {
    if ((*it)->Done().IsSet()) {
      (*it)->Join();
      it = sessionThreads_.erase(it);
    } else {
      ++it;
    }
  }
}

// What a thread's boundary caught: kept for whoever looks (tests, a debugger), and the session
// that thread ran is ended the way its own end would have.
void CDeskConn::OnThreadError(std::string_view what, bool sessionThread) {
  {
    std::lock_guard<std::mutex> lock(threadErrorMutex_);
    lastThreadError_.assign(what.begin(), what.end());
  }
  if (!sessionThread) return;
  std::lock_guard<std::mutex> session(sessionMutex_);
  Close();
}

std::string CDeskConn::LastThreadError() const {
  std::lock_guard<std::mutex> lock(threadErrorMutex_);
  return lastThreadError_;
}

bool CDeskConn::StartListen(int port) {
  StopListening(uiWait_);
  listener_.Start(port);
  return true;  // a failed bind leaves the listening road unavailable; connecting still works
}

void CDeskConn::StopListening(WaitPump* pump) {
  if (!listener_.Running()) return;
  pump = JoinPump(pump);
  listener_.AskStop();
  if (sessionFromListening_.load()) {
    // The listening road's session ends with its road.
    stopRequested_ = true;
    readAbort_ = true;
    std::lock_guard<std::recursive_mutex> lock(sendMutex_);
    net::SocketHandle s = socket_.load();
    if (s != net::kNoSocket) net::Shutdown(s);
  }
  listener_.FinishStop(pump);
}

bool CDeskConn::Ending() const { return stopping_.load(); }

bool CDeskConn::TakeAgent(net::SocketHandle s) {
  if (!Claim(s, true)) return false;
  StartSessionThread();
  return true;
}

void CDeskConn::AgentRefused(std::uint32_t ip) {
  if (!stopping_.load()) events_.AgentRefused(ip);
}

void CDeskConn::ListenerFailed(std::string_view what) { OnThreadError(what, false); }

// Runs the session of the socket just claimed on a thread of its own.
void CDeskConn::StartSessionThread() {
  ReapWorkers();
  auto w = std::make_unique<plat::Thread>();
  if (!w->Start([this] { SessionThread(); },
                [this](std::string_view what) { OnThreadError(what, true); })) {
    // No thread for it: the claimed socket goes as a session that could not open would.
    std::lock_guard<std::mutex> session(sessionMutex_);
    Close();
    return;
  }
  std::lock_guard<std::mutex> lock(workersMutex_);
  sessionThreads_.push_back(std::move(w));
}

// A join on the UI thread must keep handling sent messages: a worker may be inside a session
// event, waiting for the UI thread. Without a pump given, the UI wait stands in there.
WaitPump* CDeskConn::JoinPump(WaitPump* pump) const {
  if (pump) return pump;
  if (uiWait_ && std::this_thread::get_id() == uiThread_) return uiWait_;
  return nullptr;
}

void CDeskConn::Stop(WaitPump* pump) {
  if (stopped_) return;
  pump = JoinPump(pump);
  stopping_ = true;
  stopRequested_ = true;
  readAbort_ = true;
  stopWaker_.Wake();
  listener_.Wake();
  {
    // Wakes a session thread blocked on its socket; the thread closes the socket itself.
    std::lock_guard<std::recursive_mutex> lock(sendMutex_);
    net::SocketHandle s = socket_.load();
    if (s != net::kNoSocket) net::Shutdown(s);
  }
  listener_.Join(pump);
  std::vector<Worker> workers;
  {
    std::lock_guard<std::mutex> lock(workersMutex_);
    workers.swap(sessionThreads_);
  }
  for (Worker& w : workers) JoinPumped(w, pump);
  stopped_ = true;
}

// ---------------------------------------------------------------------------------------------
// Session

// The test that no session is open and the store of the new socket, as one step.
bool CDeskConn::Claim(net::SocketHandle s, bool fromListening) {
  if (stopping_.load()) return false;
  net::SocketHandle expected = net::kNoSocket;
  if (!socket_.compare_exchange_strong(expected, s)) return false;
  sessionFromListening_ = fromListening;
  ++sessionId_;
  readAbort_ = false;
  return true;
}

void CDeskConn::SessionThread() {
  // A session opens only once the previous one has finished closing (its Close may still be
  // closing the display buffer and telling the frame after it gave up the socket).
  std::lock_guard<std::mutex> session(sessionMutex_);
  int r = Open(socket_.load());
  if (r == kOpenOk) {
    Run();
    Close();
  } else {
    Close();
    if (r == kOpenVersionMismatch) Notify(VersionMismatch);
  }
}

int CDeskConn::Open(net::SocketHandle s) {
  stagePos_ = stageEnd_ = 0;  // nothing of an earlier session's stream
  stats_.Reset();
  net::SetNoDelay(s, true);
  // Every wait of the session is a wait for readiness (wakeable, bounded) followed by a call that
  // cannot block; a call is tried first and the wait taken only when it would block.
  net::SetNonBlocking(s, true);

  std::uint8_t bytes[kGreetingSize];
  if (ReceiveExact(bytes, sizeof bytes) != static_cast<long>(sizeof bytes)) return kOpenNoGreeting;
  DeviceGreeting g;
  switch (ValidateGreeting(bytes, &g)) {
    case GreetingResult::BadSize: return kOpenNoGreeting;
    case GreetingResult::VersionMismatch: return kOpenVersionMismatch;
    case GreetingResult::Valid: break;
  }
  {
    std::lock_guard<std::mutex> lock(greetingMutex_);
    greeting_ = g;
    screenWidth_ = g.width;
    screenHeight_ = g.height;
  }
  if (!stopping_.load()) events_.AgentVersionSeen(g.version);
  isSmartphone_ = g.smartphone;

  // Sizes come from the peer: refuse what is not a screen before allocating for it.
  std::int64_t w = static_cast<std::int32_t>(g.width);
  std::int64_t h = static_cast<std::int32_t>(g.height);
  std::int64_t bpp = static_cast<std::int32_t>(g.bitsPerPixel);
  if (ImageBytesFor(w, h, bpp) < 0) return kOpenNoDisplay;
  StartDecodeWorkers(ImageBytesFor(w, h, bpp));
  // Open takes the display's reader lock: no paint is reading the blocks it replaces.
  if (!display_->Open(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h),
                      static_cast<std::int32_t>(bpp)))
    return kOpenNoDisplay;
  SizeReceiveBuffer();
  connected_ = true;
  stopRequested_ = false;
  Notify(SessionOpened);
  return kOpenOk;
}

bool CDeskConn::Run() {
  SendHeader(KV_RESPONSE, RS_READY, 0);
  Notify(SessionRunning);
  Adjust();
  int idle = 0;
  // stopping_ too: an Open that succeeded just as Stop began has cleared stopRequested_.
  while (IsOpen() && !SessionStopAsked() && !stopping_.load()) {
    // The next header is taken at once when it is there; the wait comes only when it is not.
    std::uint8_t bytes[kHeaderSize];
    long got = TryReceive(bytes, kHeaderSize);
    if (got < 0) break;  // end of stream or error
    if (got == 0) {
      FinishScreen();  // nothing more to receive now: the update in hand is shown first
      if (WaitReadable()) continue;
      ++idle;
      sleeper_->Sleep(timing_.idlePauseMs);
      int timeout = settings_.connectionTimeout;
      if (timeout != 0 && idle > timeout) {
        if (SendHeader(KV_KEEPALIVE, 0, 0))
          idle = 0;
        else
          stopRequested_ = true;
      }
      continue;
    }
    idle = 0;
    if (static_cast<std::size_t>(got) < kHeaderSize &&
        ReceiveExact(bytes + got, kHeaderSize - got) != static_cast<long>(kHeaderSize - got))
      break;
    MessageHeader h = DecodeHeader(bytes);
    // Only a screen payload is received while the update before it is applied.
    if (h.type != KV_SCREEN) FinishScreen();
    switch (h.type) {
      case KV_SCREEN:
        if (!ReceiveScreen(h.param, h.value)) stopRequested_ = true;
        break;
      case KV_CLIPTEXT:
        ReceiveClipboardText(h.value);
        break;
      case KV_KEEPALIVE:
        if (h.param == 1) stopRequested_ = true;
        break;
      case KV_SCREENSIZE:
        if (!ResizeScreen(DecodeScreenSize(h.value))) stopRequested_ = true;
        break;
      default:
        break;  // KV_RESPONSE and unknown types: the next header follows at once
    }
  }
  FinishScreen();
  return true;
}

// KV_SCREENSIZE: the new size becomes the greeting's, and the display buffer is reopened at it
// when it differs. False when the session cannot go on with it (not a screen, or no display).
bool CDeskConn::ResizeScreen(ScreenSize size) {
  if (ImageBytesFor(size.width, size.height, static_cast<std::int32_t>(greeting_.bitsPerPixel)) < 0)
    return false;
  {
    std::lock_guard<std::mutex> lock(greetingMutex_);
    greeting_.width = static_cast<std::uint32_t>(size.width);
    greeting_.height = static_cast<std::uint32_t>(size.height);
    screenWidth_ = greeting_.width;
    screenHeight_ = greeting_.height;
  }
  if (size.width != display_->width() || size.height != display_->height()) {
    if (!ReopenDisplay(size.width, size.height)) return false;
    SizeReceiveBuffer();
  }
  Adjust();
  return true;
}

bool CDeskConn::ReopenDisplay(int width, int height) {
  int bpp = static_cast<std::int32_t>(greeting_.bitsPerPixel);
  display_->Close();
  StartDecodeWorkers(ImageBytesFor(width, height, bpp));
  return display_->Open(width, height, bpp);
}

// Helpers for the decode are worth their threads only where a delta can be large.
void CDeskConn::StartDecodeWorkers(std::int64_t imageBytes) {
  if (imageBytes >= std::int64_t(DisplayBuffer::kSplitBytes)) decodeWorkers_.Start();
}

bool CDeskConn::Close() {
  connected_ = false;
  net::SocketHandle s;
  {
    // Under the send lock: no sender is between reading the socket and using it.
    std::lock_guard<std::recursive_mutex> lock(sendMutex_);
    s = socket_.exchange(net::kNoSocket);
    sessionFromListening_ = false;
  }
  if (s != net::kNoSocket) {
    // At the program's end the desktop closes first, and an orderly close would leave the
    // connection in TIME_WAIT on the listening port, which for the port's exclusive use can keep
    // the next start of the program from listening; a reset leaves nothing behind.
    if (stopping_.load())
      net::AbortiveClose(s);
    else
      net::Close(s);
    Notify(SessionClosed);
  }
  display_->Close();
  decodeWorkers_.Stop();
  Adjust();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Connecting road

int CDeskConn::Connect(std::uint32_t ip, std::uint16_t port, std::u16string_view password) {
  if (stopping_.load()) return kConnectFailed;
  std::vector<std::uint8_t> login = EncodeLogin(password);
  net::SocketHandle s = net::kNoSocket;
  int result = kConnectFailed;
  int waitMs = static_cast<int>(timing_.loginWaitMs);
  RunBeside([&] {
    net::Socket sock(net::CreateTcp());
    if (!sock.IsValid() || !net::Connect(sock.get(), net::Endpoint{ip, port})) return;
    // Login: the password's code units in one send, then one receive of the reply.
    bool accepted = false;
    if (net::WaitWritable(sock.get(), waitMs) == net::WaitResult::Ready && !login.empty() &&
        net::Send(sock.get(), login.data(), login.size()) > 0 &&
        net::WaitReadable(sock.get(), waitMs) == net::WaitResult::Ready) {
      // The reply is looked at where it lies and only its own bytes are taken: the greeting may
      // already be behind it.
      std::uint8_t reply[kLoginReplyMax];
      long n = net::Peek(sock.get(), reply, sizeof reply);
      accepted = n > 0 && IsLoginAccepted(reply, static_cast<std::size_t>(n)) &&
                 net::Recv(sock.get(), reply, LoginReplyLength(reply, static_cast<std::size_t>(n))) > 0;
    }
    if (!accepted) {
      result = kConnectLoginRefused;
      return;
    }
    s = sock.release();
    result = kConnectOk;
  });
  if (result != kConnectOk) return result;
  if (!Claim(s, false)) {
    net::Close(s);
    return kConnectFailed;
  }
  StartSessionThread();
  return kConnectOk;
}

bool CDeskConn::Disconnect() {
  std::uint64_t session;
  {
    // The session the message goes to is the one to end: an agent that reconnects during the
    // pause opens another session, which this Disconnect leaves alone.
    std::lock_guard<std::recursive_mutex> lock(sendMutex_);
    session = sessionId_.load();
    if (!SendHeader(KV_DISCONNECT, 0, 0)) return false;
  }
  if (uiWait_)
    uiWait_->Wait(timing_.disconnectPauseMs);
  else
    sleeper_->Sleep(timing_.disconnectPauseMs);
  stopSession_ = session;
  return true;
}

// True when the session that is open has been asked to end, by itself or by Disconnect.
bool CDeskConn::SessionStopAsked() const {
  return stopRequested_.load() || stopSession_.load() == sessionId_.load();
}

bool CDeskConn::HasActiveSyncAddress() {
  std::string host = net::HostName();
  if (host.empty()) return false;
  return ContainsActiveSyncAddress(net::ResolveHost(host));
}

std::uint32_t CDeskConn::PeerAddress() {
  std::lock_guard<std::recursive_mutex> lock(sendMutex_);
  net::SocketHandle s = socket_.load();
  net::Endpoint peer;
  if (s == net::kNoSocket || !net::PeerAddress(s, &peer)) return 0;
  return peer.ip;
}

// Only the session thread moves the number; other threads may read it at any time.
bool CDeskConn::AcceptSequence(std::uint16_t sequence) {
  std::uint16_t last = lastSequence_.load();
  if (CheckSequence(sequence, &last) == SequenceResult::Gap) return false;
  lastSequence_ = last;
  return true;
}

DeviceGreeting CDeskConn::GreetingCopy() const {
  std::lock_guard<std::mutex> lock(greetingMutex_);
  return greeting_;
}

// ---------------------------------------------------------------------------------------------
// Transport

// Ends a session whose byte stream can no longer be trusted (part of a message went out). The
// session's own thread sees the shut-down socket and closes it.
void CDeskConn::BreakStream() {
  net::SocketHandle s = socket_.load();
  if (s != net::kNoSocket) net::Shutdown(s);
  stopRequested_ = true;
}

// With the send lock held. *broken when the stream can no longer be trusted: part of the bytes
// went out and the rest cannot follow, or the socket failed. A socket that does not become
// writable within readableWaitMs before the first byte is a time-out: -1, the stream still whole.
long CDeskConn::SendLocked(const void* data, std::size_t size, bool* broken) {
  *broken = false;
  net::SocketHandle s = socket_.load();
  if (s == net::kNoSocket) return 0;
  const std::uint8_t* p = static_cast<const std::uint8_t*>(data);
  std::size_t sent = 0;
  while (sent < size) {
    long r = net::Send(s, p + sent, size - sent);
    if (r > 0) {
      sent += static_cast<std::size_t>(r);
      stats_.CountSent(static_cast<std::size_t>(r));
      continue;
    }
    if (r < 0 && net::LastError() == net::kErrWouldBlock) {
      // No room now: wait for it (a slow reader that keeps reading gets the whole message).
      if (net::WaitWritable(s, static_cast<int>(timing_.readableWaitMs)) == net::WaitResult::Ready)
        continue;
      *broken = sent > 0;
      return -1;
    }
    *broken = true;
    return -1;
  }
  return static_cast<long>(sent);
}

long CDeskConn::SendBytes(const void* data, std::size_t size) {
  std::lock_guard<std::recursive_mutex> lock(sendMutex_);
  bool broken = false;
  long r = SendLocked(data, size, &broken);
  if (broken) BreakStream();
  return r;
}

bool CDeskConn::SendHeader(std::uint16_t type, std::uint16_t param, std::uint32_t value) {
  auto bytes = EncodeHeader(MessageHeader{type, param, value});
  return SendBytes(bytes.data(), bytes.size()) == static_cast<long>(kHeaderSize);
}

bool CDeskConn::SendPayloadMessage(std::uint16_t type, std::uint16_t param, const void* payload,
                                   std::uint32_t size) {
  std::lock_guard<std::recursive_mutex> lock(sendMutex_);
  if (!SendHeader(type, param, size)) return false;
  if (size == 0) return true;
  bool broken = false;
  long r = SendLocked(payload, size, &broken);
  if (r != static_cast<long>(size)) {
    // The header announced a payload that did not follow: the stream is out of step.
    BreakStream();
    return false;
  }
  return true;
}

bool CDeskConn::WaitReadable() {
  net::SocketHandle s = socket_.load();
  if (s == net::kNoSocket) return false;
  return stopWaker_.WaitReadable(s, static_cast<int>(timing_.readableWaitMs)) ==
         net::SocketWaker::Result::Ready;
}

long CDeskConn::ReceiveExact(void* buffer, std::size_t size) {
  net::SocketHandle s = socket_.load();
  if (s == net::kNoSocket) return -1;
  std::uint8_t* p = static_cast<std::uint8_t*>(buffer);
  std::size_t got = 0;
  while (got < size) {
    long r = ReceiveSome(s, p + got, size - got);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
      continue;
    }
    if (r == 0 || net::LastError() != net::kErrWouldBlock) return -1;
    // The update in hand is shown as soon as it is done, also while the rest of the next payload
    // is still on its way (on a slow link that can take a while). Until it is done the socket is
    // watched in short turns; waiting for the update instead would stop the receive that runs
    // beside it.
    int waitMs = static_cast<int>(timing_.readableWaitMs);
    if (screenPending_) {
      if (!display_->UpdateRunning())
        FinishScreen();
      else
        waitMs = std::min(waitMs, kPendingUpdatePollMs);
    }
    // Waits in turns of one readable wait, so that a peer that stalls inside a message cannot
    // hold the session once it has been asked to end.
    net::SocketWaker::Result w = stopWaker_.WaitReadable(s, waitMs);
    if (w == net::SocketWaker::Result::Woken || w == net::SocketWaker::Result::Failed) return -1;
    if (w == net::SocketWaker::Result::TimedOut && (readAbort_.load() || SessionStopAsked()))
      return -1;
  }
  return static_cast<long>(size);
}

// One receive that does not wait: the bytes taken (1 to size), 0 when nothing is there yet, -1 at
// the end of the stream or on an error.
long CDeskConn::TryReceive(void* buffer, std::size_t size) {
  net::SocketHandle s = socket_.load();
  if (s == net::kNoSocket) return -1;
  long r = ReceiveSome(s, static_cast<std::uint8_t*>(buffer), size);
  if (r > 0) return r;
  if (r < 0 && net::LastError() == net::kErrWouldBlock) return 0;
  return -1;
}

// One receive that does not wait, as net::Recv, through the staging block: bytes already staged
// first; with none, a part of at least the block's size (a large payload) is received straight
// into place, a smaller one through the block, which takes whatever else has arrived. Under Wine
// every receive costs several trips to the wine server, far more than copying a few kilobytes.
long CDeskConn::ReceiveSome(net::SocketHandle s, std::uint8_t* buffer, std::size_t size) {
  if (stagePos_ == stageEnd_) {
    ++receiveCalls_;
    if (size >= kStageBytes) {
      long r = net::Recv(s, buffer, size);
      if (r > 0) stats_.CountReceived(static_cast<std::size_t>(r));
      return r;
    }
    long r = net::Recv(s, stage_.data(), kStageBytes);
    if (r <= 0) return r;
    stats_.CountReceived(static_cast<std::size_t>(r));
    stagePos_ = 0;
    stageEnd_ = static_cast<std::size_t>(r);
  }
  std::size_t n = std::min(size, stageEnd_ - stagePos_);
  std::memcpy(buffer, stage_.data() + stagePos_, n);
  stagePos_ += n;
  return static_cast<long>(n);
}

// Room in the socket for two whole screens: the agent goes on sending the next update while this
// one is decoded.
void CDeskConn::SizeReceiveBuffer() {
  net::SocketHandle s = socket_.load();
  std::int64_t want = 2 * std::int64_t(display_->imageBytes()) + 2 * kHeaderSize;
  if (s != net::kNoSocket && want > 0)
    net::EnsureReceiveBuffer(s, static_cast<std::uint32_t>(std::min<std::int64_t>(want, 64 << 20)));
}

bool CDeskConn::ReceiveHeader(std::uint8_t header[kHeaderSize]) {
  return ReceiveExact(header, kHeaderSize) == static_cast<long>(kHeaderSize);
}

bool CDeskConn::ReceiveScreen(std::uint16_t sequence, std::uint32_t length) {
  // The payload goes straight into the receive buffer, which holds one whole screen; a longer
  // one cannot be a screen update and ends the session before a byte of it is read.
  if (!display_->IsOpen() || length > static_cast<std::uint32_t>(display_->imageBytes()))
    return false;
  // While it arrives, the update before it may still be applied (from the other receive block).
  if (length > 0 && ReceiveExact(display_->receiveBuffer(), length) != static_cast<long>(length))
    return false;
  FinishScreen();
  stats_.CountUpdate(length);
  display_->SetTimeUpdates(stats_.Timing());
  display_->BeginUpdate(sequence, length);
  screenPending_ = true;
  pendingSequence_ = sequence;
  return true;
}

// The end of the update ReceiveScreen began: the sequence rule and the repaint request follow it.
void CDeskConn::FinishScreen() {
  if (!screenPending_) return;
  screenPending_ = false;
  lastUpdate_ = display_->FinishUpdate();
  if (stats_.Timing()) stats_.AddDecodeMicros(display_->LastApplyMicros());
  events_.ScreenChanged(display_->LastChange());
  if (lastUpdate_ != UpdateResult::Applied || !AcceptSequence(pendingSequence_)) {
    // A gap, or a payload the display could not apply whole: the agent is asked for a full
    // image and the last sequence number stays.
    stats_.CountRefresh();
    SendHeader(KV_CONTROL, CTRL_REFRESH, 0);
  } else if (!stopping_.load()) {
    events_.ScreenAccepted(*display_);
    events_.InvalidateView();
  }
}

void CDeskConn::ReceiveClipboardText(std::uint32_t length) {
  if (length > kMaxClipboardBytes) {
    stopRequested_ = true;  // not read, not allocated: the stream cannot continue
    return;
  }
  clipBuffer_.assign(static_cast<std::size_t>(length) + 2, 0);
  if (length > 0 && ReceiveExact(clipBuffer_.data(), length) != static_cast<long>(length)) {
    stopRequested_ = true;
    return;
  }
  // The block is the text and two zero bytes; an odd last byte is a unit with a zero high byte.
  std::u16string text;
  text.reserve((length + 1) / 2);
  for (std::size_t i = 0; i < length; i += 2)
    text += char16_t(clipBuffer_[i] | clipBuffer_[i + 1] << 8);
  if (!stopping_.load()) events_.PutClipboardText(text);
}

}  // namespace kestrin
