#include "tools/handsim/agent.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <future>
#include <sstream>

#include "platform/files.h"
#include "platform/net_half_close.h"
#include "platform/thread.h"
#include "tools/handsim/frame_pacer.h"
#include "tools/handsim/png_writer.h"
#include "tools/handsim/rle_encoder.h"

namespace kestrin::handsim {
namespace {

std::uint64_t NowUs() {
  using namespace std::chrono;
  return std::uint64_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string Endpoint(const net::Endpoint& e) { return net::FormatIp(e.ip) + ":" + std::to_string(e.port); }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

// The text of a UTF-16LE block up to its first NUL (the desktop sends the terminator and the
// slack of its clipboard block along).
std::u16string TextUpToNul(const std::uint8_t* p, std::size_t size) {
  std::u16string t = DecodeUtf16Le(p, size);
  std::size_t nul = t.find(u'\0');
  if (nul != std::u16string::npos) t.resize(nul);
  return t;
}

ScreenConfig MakeScreenConfig(const Options& o) {
  ScreenConfig c;
  c.width = o.width;
  c.height = o.height;
  c.smartphone = EqualsNoCase(o.platform, "Smartphone");
  c.label = o.label;
  c.animate = o.animate;
  return c;
}

}  // namespace

struct Agent::Session {
  net::Socket socket;
  std::uint64_t number = 0;
  std::uint64_t startMs = 0;
  std::vector<std::uint16_t> frame;    // the image being drawn
  std::vector<std::uint16_t> scratch;  // XOR differences
  std::vector<std::uint8_t> out;       // header + encoded payload
  bool haveImage = false;              // sent_ holds what the desktop has
  bool needKey = true;
  std::uint16_t sequence = 0;          // of the last update sent
  bool paused = false;
  bool silenced = false;
  bool slow = false;
  bool ended = false;
  bool firstKeySent = false;
  std::string endReason;
  int lingerMs = 0;
  FramePacer pacer{0};
};

Agent::Agent(Options options)
    : opt_(std::move(options)),
      screen_(MakeScreenConfig(opt_)),
      passwords_(opt_.password, plat::FromUtf8(opt_.statePath), plat::FromUtf8(opt_.registryPath)) {}

Agent::~Agent() {
  Stop();
  if (thread_.joinable()) thread_.join();
  listen_.reset();
  if (netStarted_) net::Cleanup();
}

std::uint64_t Agent::NowMs() const { return plat::TickCount64(); }

bool Agent::Prepare() {
  if (prepared_) return true;
  if (!netStarted_) netStarted_ = net::Startup();
  if (!opt_.logPath.empty() && !log_.Open(opt_.logPath)) {
    error_ = "cannot create the log file " + opt_.logPath;
    return false;
  }
  if (opt_.road == Road::Listen) {
    listen_.reset(net::CreateTcp());
    if (!listen_.IsValid() || !net::Bind(listen_.get(), {opt_.listenIp, opt_.listenPort}) ||
        !net::Listen(listen_.get(), 4)) {
      error_ = "cannot listen on " + Endpoint({opt_.listenIp, opt_.listenPort}) + " (error " +
               std::to_string(net::LastError()) + ")";
      listen_.reset();
      return false;
    }
    net::Endpoint local;
    net::LocalAddress(listen_.get(), &local);
    boundPort_ = local.port;
    log_.Event("listening", "\"address\":" + JsonString(Endpoint({opt_.listenIp, boundPort_})));
  }
  prepared_ = true;
  return true;
}

bool Agent::Start() {
  if (!Prepare()) return false;
  running_ = true;
  thread_ = std::thread([this] {
    exitCode_ = Run();
    running_ = false;
  });
  return true;
}

void Agent::Stop() {
  stop_ = true;
  net::SocketHandle s = activeSocket_.load();
  if (s != net::kNoSocket) net::Shutdown(s);
  waker_.Wake();
  queueCv_.notify_all();
}

int Agent::Join() {
  if (thread_.joinable()) thread_.join();
  return exitCode_;
}

void Agent::SignalDump() {
  dumpRequested_ = true;
  waker_.Wake();
}

void Agent::SignalStop() {
  stop_ = true;
  net::SocketHandle s = activeSocket_.load();
  if (s != net::kNoSocket) net::Shutdown(s);
  waker_.Wake();
}

// --- command queue ---------------------------------------------------------------------------

void Agent::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.push_back(std::move(task));
  }
  queueCv_.notify_all();
  waker_.Wake();
}

void Agent::DrainQueue() {
  for (;;) {
    // The desktop's messages that came before a command are acted on before it, so that a
    // command sent after the log shows a message sees what the message did.
    if (reading_) DrainInbox(*reading_);
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      if (queue_.empty()) break;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
  if (dumpRequested_.exchange(false) && !opt_.dumpPath.empty()) Dump(opt_.dumpPath);
}

bool Agent::Pause(int ms) {
  const std::uint64_t until = NowMs() + std::uint64_t(std::max(ms, 0));
  for (;;) {
    waker_.Reset();
    DrainQueue();
    if (stop_) return false;
    std::uint64_t now = NowMs();
    if (now >= until) return true;
    std::unique_lock<std::mutex> lock(queueMutex_);
    queueCv_.wait_for(lock, std::chrono::milliseconds(std::min<std::uint64_t>(until - now, 100)),
                      [this] { return !queue_.empty() || stop_ || dumpRequested_; });
  }
}

bool Agent::SleepUnlessStopped(int ms) {
  // Runs no queued command: a command's message must not land in the middle of this one.
  std::unique_lock<std::mutex> lock(queueMutex_);
  queueCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
  return !stop_;
}

std::string Agent::Command(const std::string& line, int timeoutMs) {
  if (!running_) return "error handsim is not running";
  auto promise = std::make_shared<std::promise<std::string>>();
  std::future<std::string> answer = promise->get_future();
  Post([this, line, promise] { promise->set_value(Execute(line)); });
  if (answer.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready)
    return "error no answer in time";
  return answer.get();
}

std::string Agent::StatusJson() const {
  std::ostringstream j;
  j << "{\"session\":" << (session_ ? "true" : "false") << ",\"sessions\":" << sessions_
    << ",\"width\":" << screen_.width() << ",\"height\":" << screen_.height()
    << ",\"angle\":" << screen_.Angle() << ",\"paused\":" << (session_ && session_->paused ? "true" : "false")
    << ",\"text\":" << JsonString(plat::ToUtf8(screen_.Text()))
    << ",\"clipboard\":" << JsonString(plat::ToUtf8(clipboard_))
    << ",\"notice\":" << JsonString(screen_.Notice()) << ",\"keyImages\":" << keyImages_
    << ",\"deltas\":" << deltas_ << ",\"sequence\":" << (session_ ? session_->sequence : 0)
    << ",\"keySound\":" << keySound_ << ",\"keyInput\":" << keyInput_
    << ",\"connectionTimeout\":" << timeoutSetting_ << "}";
  return j.str();
}

std::string Agent::Execute(const std::string& line) {
  std::string cmd = line, arg;
  std::size_t sp = line.find(' ');
  if (sp != std::string::npos) {
    cmd = line.substr(0, sp);
    arg = line.substr(sp + 1);
  }
  if (cmd == "status") return "ok " + StatusJson();
  if (cmd == "animate") {
    if (arg != "0" && arg != "1") return "error animate 0|1";
    screen_.SetAnimate(arg == "1");
    return "ok";
  }
  if (cmd == "dump") {
    std::string path = arg.empty() ? opt_.dumpPath : arg;
    if (path.empty()) return "error no dump file";
    return Dump(path) ? "ok " + path : "error cannot write " + path;
  }
  if (cmd == "clip") {
    clipboard_ = plat::FromUtf8(arg);
    return "ok";
  }
  if (cmd == "text") {
    screen_.SetText(plat::FromUtf8(arg));
    return "ok";
  }
  if (cmd == "select") {
    std::istringstream in(arg);
    std::size_t b = 0, e = 0;
    if (!(in >> b >> e)) return "error select BEGIN END";
    screen_.Select(b, e);
    return "ok";
  }
  if (cmd == "quit") {
    stop_ = true;
    if (session_) EndSession(*session_, "quit", false);
    return "ok";
  }
  if (!session_) return "error no session";
  Session& s = *session_;
  if (cmd == "end") {
    EndSession(s, "ended by handsim", true);
    return "ok";
  }
  if (cmd == "sendclip") {
    auto bytes = EncodeUtf16Le(clipboard_);
    return SendMessage(s, {KV_CLIPTEXT, kClipFormatUnicodeText, std::uint32_t(bytes.size())}, bytes.data(),
                       bytes.size())
               ? "ok"
               : "error send failed";
  }
  if (cmd == "refresh") {
    s.needKey = true;
    return "ok";
  }
  if (cmd == "fault") {
    Fault f;
    if (!ParseFault(arg, &f)) return "error unknown fault " + arg;
    ApplyFault(s, f);
    return "ok";
  }
  return "error unknown command " + cmd;
}

// --- roads -----------------------------------------------------------------------------------

int Agent::Run() {
  if (!Prepare()) return 2;
  int code = 0;
  if (opt_.road == Road::Listen) {
    while (!stop_) {
      auto r = waker_.WaitReadable(listen_.get(), 1000);
      if (r == net::SocketWaker::Result::Woken) {
        waker_.Reset();
        DrainQueue();
        continue;
      }
      if (r != net::SocketWaker::Result::Ready) continue;
      net::Endpoint peer;
      net::SocketHandle s = net::Accept(listen_.get(), &peer);
      if (s == net::kNoSocket) continue;
      RunSession(net::Socket(s), peer);
      if (opt_.once) break;
    }
  } else {
    while (!stop_) {
      net::Socket s(net::CreateTcp());
      std::vector<std::uint32_t> ips = net::ResolveHost(opt_.connectHost);
      net::Endpoint remote{ips.empty() ? 0 : ips.front(), opt_.connectPort};
      bool ok = s.IsValid() && !ips.empty() &&
                (!opt_.haveBind || net::Bind(s.get(), {opt_.bindIp, 0}, false)) &&
                net::Connect(s.get(), remote);
      if (ok) {
        RunSession(std::move(s), remote);
        if (opt_.once || opt_.retryMs < 0) break;
      } else {
        log_.Event("connect_failed", "\"address\":" + JsonString(opt_.connectHost + ":" +
                                                                  std::to_string(opt_.connectPort)) +
                                         ",\"error\":" + std::to_string(net::LastError()));
        if (opt_.retryMs < 0) {
          error_ = "cannot connect to " + opt_.connectHost + ":" + std::to_string(opt_.connectPort);
          code = 1;
          break;
        }
      }
      if (!Pause(opt_.retryMs)) break;
    }
  }
  waker_.Reset();
  DrainQueue();
  if (!opt_.dumpPath.empty()) Dump(opt_.dumpPath);
  log_.Event("exit", "\"code\":" + std::to_string(code));
  return code;
}

void Agent::RunSession(net::Socket socket, const net::Endpoint& peer) {
  Session s;
  s.socket = std::move(socket);
  s.number = ++sessions_;
  s.startMs = NowMs();
  net::SetNoDelay(s.socket.get(), true);
  activeSocket_ = s.socket.get();
  net::Endpoint local;
  net::LocalAddress(s.socket.get(), &local);
  log_.Event("session_start", "\"session\":" + std::to_string(s.number) + ",\"road\":\"" +
                                  (opt_.road == Road::Listen ? "listen" : "connect") +
                                  "\",\"peer\":" + JsonString(Endpoint(peer)) +
                                  ",\"local\":" + JsonString(Endpoint(local)));
  // Commands that talk to the desktop see the session only once the greeting is out.
  bool go = true;
  if (opt_.road == Road::Listen) {
    go = Login(s) && Pause(opt_.greetingDelayMs);
  }
  if (go && !s.ended) go = SendGreeting(s);
  session_ = &s;
  if (go && !s.ended) Loop(s);
  if (s.lingerMs > 0) Linger(s, s.lingerMs);
  if (s.endReason.empty()) s.endReason = stop_ ? "stopped" : "closed";
  session_ = nullptr;
  activeSocket_ = net::kNoSocket;
  log_.Event("session_end", "\"session\":" + std::to_string(s.number) + ",\"reason\":" + JsonString(s.endReason));
}

bool Agent::Login(Session& s) {
  // The login line has no delimiter: take what arrives within a second, then whatever follows it
  // without a pause.
  std::vector<std::uint8_t> line;
  std::uint8_t buf[512];
  int wait = 1000;
  while (line.size() < sizeof buf) {
    auto r = waker_.WaitReadable(s.socket.get(), wait);
    if (r == net::SocketWaker::Result::Woken) {
      waker_.Reset();
      DrainQueue();
      if (stop_) return false;
      continue;
    }
    if (r != net::SocketWaker::Result::Ready) break;
    long n = net::Recv(s.socket.get(), buf, sizeof buf - line.size());
    if (n <= 0) break;
    line.insert(line.end(), buf, buf + n);
    wait = 50;
  }
  const bool accepted = !line.empty() && line.size() % 2 == 0 && passwords_.Matches(line.data(), line.size());
  std::fill(line.begin(), line.end(), 0);
  log_.Event("login", std::string("\"result\":\"") + (accepted ? "accepted" : "refused") +
                          "\",\"bytes\":" + std::to_string(line.size()));
  const char* reply = accepted ? kLoginAccepted : kLoginRefused;
  if (!SendRaw(s, reinterpret_cast<const std::uint8_t*>(reply), std::strlen(reply))) return false;
  if (!accepted) {
    s.endReason = "login refused";
    Linger(s, 2000);
    return false;
  }
  return true;
}

bool Agent::SendGreeting(Session& s) {
  DeviceGreeting g;
  g.size = opt_.greetingSize;
  g.version = opt_.version;
  g.width = std::uint32_t(screen_.width());
  g.height = std::uint32_t(screen_.height());
  g.bitsPerPixel = 16;
  g.platform = opt_.platform;
  g.label = opt_.label;
  auto bytes = EncodeGreeting(g);
  std::size_t n = opt_.greetingCut >= 0 ? std::size_t(opt_.greetingCut) : bytes.size();
  log_.Event("greeting", "\"size\":" + std::to_string(g.size) + ",\"version\":" + std::to_string(g.version) +
                             ",\"width\":" + std::to_string(g.width) + ",\"height\":" +
                             std::to_string(g.height) + ",\"bitsPerPixel\":16,\"platform\":" +
                             JsonString(g.platform) + ",\"label\":" + JsonString(g.label) +
                             ",\"bytes\":" + std::to_string(n));
  if (!SendRaw(s, bytes.data(), n)) return false;
  if (n < bytes.size()) {
    s.endReason = "greeting cut";
    Linger(s, 2000);
    return false;
  }
  return true;
}

void Agent::Linger(Session& s, int ms) {
  // End the sending side, then read until the desktop closes too (or ms pass): closing at once
  // with unread input would reset the connection and could cost the desktop what it has not read.
  net::ShutdownSend(s.socket.get());
  const std::uint64_t until = NowMs() + std::uint64_t(ms);
  std::uint8_t buf[4096];
  for (;;) {
    std::uint64_t now = NowMs();
    if (now >= until || stop_) break;
    auto r = waker_.WaitReadable(s.socket.get(), int(until - now));
    if (r == net::SocketWaker::Result::Woken) {
      waker_.Reset();
      continue;
    }
    if (r != net::SocketWaker::Result::Ready) break;
    if (net::Recv(s.socket.get(), buf, sizeof buf) <= 0) break;
  }
  s.ended = true;
}

// --- the session loop ------------------------------------------------------------------------

void Agent::Loop(Session& s) {
  s.startMs = NowMs();  // --end-after counts from the greeting
  s.pacer = FramePacer(opt_.fps > 0 ? 1000000u / std::uint64_t(opt_.fps) : 0);
  readerStop_ = false;
  reading_ = &s;
  std::thread reader([this, &s] { ReadLoop(s); });
  for (Fault f : opt_.faults)
    if (f == Fault::SlowBytes || f == Fault::Garbage) ApplyFault(s, f);

  while (!s.ended && !stop_) {
    DrainQueue();
    if (s.ended || stop_) break;
    UpdateClock();
    std::uint64_t nowMs = NowMs();
    std::uint64_t nextExpiry = screen_.Tick(nowMs);
    if (opt_.endAfterMs >= 0 && nowMs >= s.startMs + std::uint64_t(opt_.endAfterMs)) {
      EndSession(s, "ended by handsim after " + std::to_string(opt_.endAfterMs) + " ms", true);
      break;
    }

    const bool wantFrame = !s.silenced && !s.paused && (s.needKey || screen_.Dirty());
    std::uint64_t nowUs = NowUs();
    if (wantFrame && s.pacer.Due(nowUs)) {
      s.pacer.Sent(nowUs);
      if (!SendFrame(s)) break;
      if (!s.firstKeySent && s.haveImage) {
        s.firstKeySent = true;
        for (Fault f : opt_.faults)
          if (f != Fault::SlowBytes && f != Fault::Garbage) ApplyFault(s, f);
      }
      if (!opt_.dumpPath.empty() && opt_.dumpEvery > 0 && (keyImages_ + deltas_) % std::uint64_t(opt_.dumpEvery) == 0)
        Dump(opt_.dumpPath);
      continue;
    }

    // Sleep until the next frame is due, a notice expires, the session is to end, or a second
    // has passed (for the clock), unless a message or a command comes first.
    std::uint64_t waitUs = 1000000;
    if (wantFrame) waitUs = std::min<std::uint64_t>(waitUs, s.pacer.WaitUs(nowUs));
    if (nextExpiry != UINT64_MAX) waitUs = std::min(waitUs, nextExpiry > nowMs ? (nextExpiry - nowMs) * 1000 : 0);
    if (opt_.endAfterMs >= 0) {
      std::uint64_t end = s.startMs + std::uint64_t(opt_.endAfterMs);
      waitUs = std::min(waitUs, end > nowMs ? (end - nowMs) * 1000 : 0);
    }
    WaitForWork(waitUs);
  }
  // The waker stays woken for the reader's end; the next wait on it resets it.
  readerStop_ = true;
  waker_.Wake();
  reader.join();
  reading_ = nullptr;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    inbox_.clear();
  }
  if (stop_ && s.endReason.empty()) s.endReason = "stopped";
}

void Agent::WaitForWork(std::uint64_t us) {
  std::unique_lock<std::mutex> lock(queueMutex_);
  queueCv_.wait_for(lock, std::chrono::microseconds(us),
                    [this] { return !queue_.empty() || !inbox_.empty() || stop_ || dumpRequested_; });
}

// The reader: the only one to receive on the session's socket while the loop runs, and the only
// one to wait on the waker then (a wake for the agent thread is passed on to its condition).
void Agent::ReadLoop(Session& s) {
  std::vector<std::uint8_t> rx(64 * 1024);
  std::size_t used = 0;
  std::vector<Incoming> batch;
  auto finish = [&](std::string reason) {
    Incoming e;
    e.end = true;
    e.endReason = std::move(reason);
    batch.push_back(std::move(e));
    Deliver(batch);
  };
  for (;;) {
    auto r = waker_.WaitReadable(s.socket.get(), -1);
    if (r == net::SocketWaker::Result::Woken) {
      if (readerStop_) return;
      waker_.Reset();
      if (readerStop_) return;
      Deliver(batch);  // nothing to hand over: wakes the agent thread for what woke the waker
      continue;
    }
    if (r == net::SocketWaker::Result::Failed) return finish("wait failed");
    if (r != net::SocketWaker::Result::Ready) continue;
    if (used == rx.size()) rx.resize(rx.size() * 2);
    long n = net::Recv(s.socket.get(), rx.data() + used, rx.size() - used);
    if (n <= 0) return finish(n == 0 ? "peer closed" : "receive failed");
    used += std::size_t(n);
    std::size_t pos = 0;
    bool last = false;
    while (!last && used - pos >= kHeaderSize) {
      MessageHeader h = DecodeHeader(rx.data() + pos);
      std::size_t payload = HasPayload(h.type) ? h.value : 0;
      const std::uint32_t cap = h.type == KV_CLIPTEXT ? kMaxClipBytes : kMaxCommandBytes;
      if (payload > cap) {
        log_.Received(h, nullptr, 0);
        return finish(std::string(MessageName(h.type)) + " payload of " + std::to_string(payload) +
                      " bytes refused");
      }
      if (used - pos - kHeaderSize < payload) {
        // Wait for the rest; make room for the whole message.
        if (rx.size() < kHeaderSize + payload) rx.resize(kHeaderSize + payload);
        break;
      }
      const std::uint8_t* p = rx.data() + pos + kHeaderSize;
      log_.Received(h, p, payload);
      Incoming m;
      m.header = h;
      m.payload.assign(p, p + payload);
      batch.push_back(std::move(m));
      pos += kHeaderSize + payload;
      last = h.type == KV_DISCONNECT;  // the session ends with it: nothing after it is read
    }
    if (last) return Deliver(batch);
    if (pos > 0) {
      std::memmove(rx.data(), rx.data() + pos, used - pos);
      used -= pos;
    }
    Deliver(batch);
  }
}

void Agent::Deliver(std::vector<Incoming>& batch) {
  {
    // Under the lock even when empty, so that the agent thread cannot miss the notification
    // between testing its condition and waiting.
    std::lock_guard<std::mutex> lock(queueMutex_);
    for (Incoming& m : batch) inbox_.push_back(std::move(m));
  }
  batch.clear();
  queueCv_.notify_all();
}

void Agent::DrainInbox(Session& s) {
  std::deque<Incoming> taken;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (inbox_.empty()) return;
    taken.swap(inbox_);
  }
  for (Incoming& m : taken) {
    if (s.ended) break;
    if (m.end) {
      if (s.endReason.empty()) s.endReason = stop_ ? "stopped" : m.endReason;
      s.ended = true;
      break;
    }
    HandleMessage(s, m.header, m.payload.data());
  }
}

void Agent::HandleMessage(Session& s, const MessageHeader& h, const std::uint8_t* p) {
  const int x = std::int16_t(h.param);
  const int y = std::int16_t(h.value & 0xFFFF);
  switch (h.type) {
    case KV_RESPONSE:
    case KV_KEEPALIVE:  // the desktop's keep-alives get no answer
      break;
    case KV_DISCONNECT:
      s.endReason = "disconnected by the desktop";
      s.ended = true;
      break;
    case KV_CONTROL: HandleControl(s, h.param, h.value); break;
    case KV_COPY:
      clipboard_ = screen_.CopyText();
      screen_.ShowTimedNotice("Copied " + std::to_string(clipboard_.size()) + " characters", NowMs() + kKeyNoticeMs);
      break;
    case KV_CUT:
      clipboard_ = screen_.CutText();
      screen_.ShowTimedNotice("Cut " + std::to_string(clipboard_.size()) + " characters", NowMs() + kKeyNoticeMs);
      break;
    case KV_GETCLIP: {
      auto bytes = EncodeUtf16Le(clipboard_);
      SendMessage(s, {KV_CLIPTEXT, kClipFormatUnicodeText, std::uint32_t(bytes.size())}, bytes.data(), bytes.size());
      break;
    }
    case KV_CLIPTEXT: clipboard_ = TextUpToNul(p, h.value); break;
    case KV_PASTE: screen_.Insert(clipboard_); break;
    case wire::kKeyDown: screen_.KeyDown(h.param, NowMs()); break;
    case wire::kKeyUp: screen_.KeyUp(h.param); break;
    case wire::kChar: screen_.Char(char16_t(h.param)); break;
    case wire::kCommand: HandleCommand(s, h.param, p, h.value); break;
    case wire::kLButtonDown: screen_.PointerDown(x, y); break;
    case wire::kMouseMove: screen_.PointerMove(x, y); break;
    case wire::kLButtonUp: screen_.PointerUp(x, y); break;
    case wire::kRButtonDown: screen_.RightClick(x, y); break;
    case wire::kMouseWheel: screen_.Wheel(std::int16_t(h.param)); break;
    default: break;  // unknown: logged only
  }
}

void Agent::HandleControl(Session& s, std::uint16_t code, std::uint32_t value) {
  switch (code) {
    case CTRL_VIEWSTATE:
      // 0: not watched, stop sending; 2: watched again. 1 (the pointer handed over) leaves the
      // updates as they are.
      if (value == 0) s.paused = true;
      if (value == 2) s.paused = false;
      break;
    case CTRL_KEYSOUND: keySound_ = int(value); break;
    case CTRL_KEYINPUT: keyInput_ = int(value); break;
    case CTRL_TIMEOUT: timeoutSetting_ = int(value); break;
    case CTRL_ROTATE:
      if (screen_.SetAngle(int(value))) AnnounceSize(s);
      break;
    case CTRL_ROTATETOGGLE:
      if (screen_.ToggleRotation(int(value))) AnnounceSize(s);
      break;
    case CTRL_REFRESH: s.needKey = true; break;
    default: break;
  }
}

void Agent::HandleCommand(Session& s, std::uint16_t code, const std::uint8_t* p, std::size_t size) {
  std::u16string text = DecodeUtf16Le(p, size);
  if (code == CMD_RUN) {
    screen_.ShowNotice("Run: " + AsciiText(text));
    log_.Event("run", "\"text\":" + JsonString(plat::ToUtf8(text)));
  } else if (code == CMD_PASSWORD) {
    static constexpr std::u16string_view kPrefix = u"PWD:";
    if (text.size() > kPrefix.size() && std::u16string_view(text).substr(0, kPrefix.size()) == kPrefix) {
      bool saved = passwords_.Set(std::u16string_view(text).substr(kPrefix.size()));
      screen_.ShowNotice(saved ? "Password changed" : "Password changed (not saved)");
      log_.Event("password_changed", std::string("\"saved\":") + (saved ? "true" : "false"));
    } else {
      screen_.ShowNotice("Password not changed");
      log_.Event("password_refused");
    }
    std::fill(text.begin(), text.end(), u'\0');
  }
}

// --- sending ---------------------------------------------------------------------------------

bool Agent::SendRaw(Session& s, const std::uint8_t* data, std::size_t size) {
  if (s.ended) return false;
  std::size_t done = 0;
  while (done < size) {
    std::size_t chunk = s.slow ? 1 : size - done;
    long n = net::Send(s.socket.get(), data + done, chunk);
    if (n <= 0) {
      if (s.endReason.empty()) s.endReason = "send failed";
      s.ended = true;
      return false;
    }
    done += std::size_t(n);
    if (s.slow && done < size && !SleepUnlessStopped(opt_.faultIntervalMs)) {
      s.ended = true;
      return false;
    }
  }
  return true;
}

bool Agent::SendMessage(Session& s, const MessageHeader& h, const std::uint8_t* payload, std::size_t size) {
  if (s.silenced) return false;
  // Header and payload leave in one send, so the desktop's 8-byte header read gets them whole.
  s.out.resize(kHeaderSize + size);
  auto hb = EncodeHeader(h);
  std::memcpy(s.out.data(), hb.data(), kHeaderSize);
  if (size) std::memcpy(s.out.data() + kHeaderSize, payload, size);
  log_.Sent(h, size);
  return SendRaw(s, s.out.data(), s.out.size());
}

bool Agent::AnnounceSize(Session& s) {
  s.needKey = true;
  return SendMessage(s, {KV_SCREENSIZE, 0, EncodeScreenSize(screen_.width(), screen_.height())});
}

bool Agent::SendFrame(Session& s) {
  const int w = screen_.width(), h = screen_.height();
  const std::size_t units = std::size_t(w) * std::size_t(h);
  const std::size_t imageBytes = units * 2;
  if (s.frame.size() != units) {
    s.frame.assign(units, 0);
    s.scratch.assign(units, 0);
  }
  if (sentWidth_ != w || sentHeight_ != h || sent_.size() != units) {
    sent_.assign(units, 0);
    sentWidth_ = w;
    sentHeight_ = h;
    s.haveImage = false;
    s.needKey = true;
  }
  screen_.Render(s.frame.data());
  if (frameHook_) frameHook_();

  // After 65535 only 0 is accepted, so the count restarts with a key image.
  bool key = s.needKey || !s.haveImage || s.sequence == 0xFFFF;
  if (!key && std::memcmp(s.frame.data(), sent_.data(), imageBytes) == 0) return true;  // nothing changed

  if (s.out.size() < kHeaderSize + MaxEncodedSize(units)) s.out.resize(kHeaderSize + MaxEncodedSize(units));
  std::size_t size = 0;
  if (!key) {
    size = EncodeDeltaRuns(s.frame.data(), sent_.data(), units, s.scratch.data(), s.out.data() + kHeaderSize);
    if (size > imageBytes) key = true;  // does not fit the desktop's buffer; try a key image
  }
  if (key) {
    // An image with almost no equal neighbours loses a unit in every 129 to fit; s.frame then
    // holds what the desktop will show, and the next delta puts those units right.
    bool lossy = false;
    size = EncodeScreenRunsToFit(s.frame.data(), units, s.out.data() + kHeaderSize, &lossy);
    if (size > imageBytes) {  // a one-pixel screen: nothing fits
      log_.Event("frame_too_large", "\"bytes\":" + std::to_string(size));
      return true;
    }
    if (lossy) screen_.MarkDirty();
  }
  const std::uint16_t sequence = key ? 0 : std::uint16_t(s.sequence + 1);
  MessageHeader hdr{KV_SCREEN, sequence, std::uint32_t(size)};
  auto hb = EncodeHeader(hdr);
  std::memcpy(s.out.data(), hb.data(), kHeaderSize);
  log_.Sent(hdr, size);
  if (!SendRaw(s, s.out.data(), kHeaderSize + size)) return false;
  s.sequence = sequence;
  s.needKey = false;
  s.haveImage = true;
  sent_.swap(s.frame);
  (key ? keyImages_ : deltas_)++;
  return true;
}

void Agent::ApplyFault(Session& s, Fault f) {
  if (s.silenced) return;  // an earlier fault broke the stream for good
  log_.Event("fault", "\"name\":" + JsonString(FaultName(f)));
  if (f == Fault::SlowBytes) {
    s.slow = true;
    return;
  }
  FaultBytes fb = MakeFault(f, screen_.width(), screen_.height(), opt_.seed);
  if (fb.hasHeader) log_.Sent(fb.header, fb.bytes.size() - kHeaderSize);
  if (!SendRaw(s, fb.bytes.data(), fb.bytes.size())) return;
  if (fb.silenceAfter) s.silenced = true;
  if (fb.restoreSize) AnnounceSize(s);
  if (fb.resendImage) s.needKey = true;
}

void Agent::EndSession(Session& s, std::string reason, bool sayKeepAlive) {
  if (s.ended) return;
  s.endReason = std::move(reason);
  if (sayKeepAlive) {
    bool silenced = s.silenced;
    s.silenced = false;
    if (SendMessage(s, {KV_KEEPALIVE, 1, 0})) s.lingerMs = 3000;  // lingered once the loop is left
    s.silenced = silenced;
  }
  s.ended = true;
}

// --- screen odds and ends --------------------------------------------------------------------

void Agent::UpdateClock() {
  if (!opt_.clock.empty()) {
    screen_.SetClock(opt_.clock);
    return;
  }
  // The minute changes at most once a second's check away; localtime is not cheap enough for
  // every turn of a loop that may run thousands of times a second.
  const std::uint64_t now = NowMs();
  if (now < nextClockCheckMs_) return;
  nextClockCheckMs_ = now + 1000;
  static std::mutex localtimeMutex;
  std::time_t t = std::time(nullptr);
  char buf[8] = "--:--";
  {
    std::lock_guard<std::mutex> lock(localtimeMutex);
    if (const std::tm* tm = std::localtime(&t)) std::strftime(buf, sizeof buf, "%H:%M", tm);
  }
  screen_.SetClock(buf);
}

bool Agent::Dump(const std::string& path) {
  std::vector<std::uint8_t> png;
  if (session_ && session_->haveImage && sentWidth_ == screen_.width() && sentHeight_ == screen_.height()) {
    png = EncodePng(sent_.data(), sentWidth_, sentHeight_);
  } else {
    // No session, or nothing sent at this size yet: the screen as it would be sent now.
    std::vector<std::uint16_t> image(std::size_t(screen_.width()) * std::size_t(screen_.height()));
    bool dirty = screen_.Dirty();
    screen_.Render(image.data());
    if (dirty) screen_.MarkDirty();
    png = EncodePng(image.data(), screen_.width(), screen_.height());
  }
  bool ok = plat::WriteWholeFile(plat::FromUtf8(path), png.data(), png.size());
  log_.Event("dump", "\"file\":" + JsonString(path) + ",\"ok\":" + (ok ? "true" : "false"));
  return ok;
}

}  // namespace kestrin::handsim
