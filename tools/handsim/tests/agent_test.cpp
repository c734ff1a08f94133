#include "tools/handsim/agent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/files.h"
#include "png_reader.h"
#include "test_peer.h"
#include "tools/handsim/faults.h"
#include "tools/handsim/screen.h"

namespace kestrin::handsim {
namespace {

using test::Peer;

Options WithArgs(std::vector<std::string> args) {
  Options o;
  std::string error;
  std::vector<std::string> all = {"--listen", "127.0.0.1:0", "--clock", "09:41", "--fps", "200",
                                  "--greeting-delay", "20"};
  all.insert(all.end(), args.begin(), args.end());
  EXPECT_EQ(ParseResult::Run, ParseOptions(all, &o, &error)) << error;
  return o;
}

MessageHeader Input(std::uint16_t type, int x, int y) {
  return {type, std::uint16_t(x), std::uint32_t(std::uint16_t(y))};
}

std::vector<std::uint8_t> Utf16(std::u16string_view s) { return EncodeUtf16Le(s); }

// Connects, logs in and reads the greeting and the first key image.
void Open(Peer& p, const Agent& a, std::u16string_view password = u"qzmvx") {
  ASSERT_TRUE(p.Connect(a.listenPort()));
  ASSERT_TRUE(p.Login(password));
  ASSERT_TRUE(p.ReadGreeting());
  ASSERT_TRUE(p.Send({KV_RESPONSE, RS_READY, 0}));
  auto key = p.NextScreen();
  ASSERT_TRUE(key);
  ASSERT_EQ(key->header.param, 0);
}

std::string StatusField(Agent& a, const std::string& key) {
  std::string s = a.Command("status");
  std::size_t at = s.find("\"" + key + "\":");
  if (at == std::string::npos) return "";
  at += key.size() + 3;
  std::size_t end = s[at] == '"' ? s.find('"', at + 1) + 1 : s.find_first_of(",}", at);
  return s.substr(at, end - at);
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

bool HasLine(const std::vector<std::string>& lines, std::initializer_list<const char*> parts) {
  for (const std::string& l : lines) {
    bool all = true;
    for (const char* p : parts) all = all && l.find(p) != std::string::npos;
    if (all) return true;
  }
  return false;
}

TEST(HandsimAgent, ListeningRoadSendsGreetingKeyImageAndNumberedDeltas) {
  auto a = test::StartAgent(WithArgs({}));
  Peer p;
  ASSERT_TRUE(p.Connect(a->listenPort()));
  ASSERT_TRUE(p.Login(u"qzmvx"));
  auto g = p.ReadGreeting();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, 240u);
  EXPECT_EQ(g->height, 320u);
  EXPECT_EQ(g->bitsPerPixel, 16u);
  EXPECT_EQ(g->platform, "PocketPC");
  EXPECT_EQ(g->label, "Handsim");
  EXPECT_FALSE(g->smartphone);
  ASSERT_TRUE(p.Send({KV_RESPONSE, RS_READY, 0}));

  auto key = p.NextScreen();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->header.param, 0);
  EXPECT_LT(key->payload.size(), 4000u);
  EXPECT_EQ(p.Pixel(120, 1), color::kTitle);
  EXPECT_EQ(p.Pixel(45, 200), color::kDrawing);

  // A stroke comes back as delta 1 with the ink where it was drawn.
  p.Send(Input(wire::kLButtonDown, 30, 200));
  p.Send(Input(wire::kMouseMove, 45, 200));
  p.Send(Input(wire::kLButtonUp, 60, 200));
  auto d1 = p.NextScreen();
  ASSERT_TRUE(d1);
  EXPECT_EQ(d1->header.param, 1);
  // The three inputs may arrive in more than one read; wait until the whole stroke is in.
  while (p.Pixel(60, 200) != color::kInk) ASSERT_TRUE(p.NextScreen());
  EXPECT_EQ(p.Pixel(45, 200), color::kInk);

  p.Send({wire::kChar, u'x', 0});
  auto d2 = p.NextScreen();
  ASSERT_TRUE(d2);
  EXPECT_GT(d2->header.param, 1);

  // A refresh restarts the count with a key image.
  p.Send({KV_CONTROL, CTRL_REFRESH, 0});
  auto k2 = p.NextScreen();
  ASSERT_TRUE(k2);
  EXPECT_EQ(k2->header.param, 0);
  p.Send(Input(wire::kRButtonDown, 100, 250));
  auto d3 = p.NextScreen();
  ASSERT_TRUE(d3);
  EXPECT_EQ(d3->header.param, 1);
  EXPECT_EQ(p.Pixel(100, 250), color::kMark);
  EXPECT_EQ(p.gaps, 0);
}

TEST(HandsimAgent, WrongPasswordIsRefusedAndTheNextConnectionIsServed) {
  auto a = test::StartAgent(WithArgs({"--password", "letmein"}));
  {
    Peer p;
    ASSERT_TRUE(p.Connect(a->listenPort()));
    ASSERT_TRUE(p.SendBytes(EncodeLogin(u"qzmvx")));
    auto reply = p.ReadSome(kLoginReplyMax);
    ASSERT_FALSE(reply.empty());
    EXPECT_NE(reply[0], '2');
    EXPECT_TRUE(p.ClosedWithin());
  }
  Peer ok;
  Open(ok, *a, u"letmein");
}

TEST(HandsimAgent, ConnectingRoadSendsTheGreetingWithoutLoginFromTheBoundAddress) {
  test::Listener l;
  Options o = WithArgs({"--connect", "127.0.0.1:" + std::to_string(l.port), "--bind", "127.0.0.2", "--once"});
  auto a = test::StartAgent(o);
  net::Endpoint from;
  auto p = l.Accept(&from);
  ASSERT_TRUE(p);
  EXPECT_EQ(from.ip, net::MakeIp(127, 0, 0, 2));
  ASSERT_TRUE(p->ReadGreeting());
  auto key = p->NextScreen();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->header.param, 0);
  p->Send({KV_DISCONNECT, 0, 0});
  EXPECT_TRUE(p->ClosedWithin());
  EXPECT_EQ(a->Join(), 0);  // --once
}

TEST(HandsimAgent, ConnectingRoadRetriesUntilTheDesktopListens) {
  std::uint16_t port;
  {
    test::Listener probe;  // a port that was free a moment ago
    port = probe.port;
  }
  {
    Options o = WithArgs({"--connect", "127.0.0.1:" + std::to_string(port)});
    Agent once(o);
    EXPECT_EQ(once.Run(), 1);  // nobody listens and no retry: give up
  }
  auto a = test::StartAgent(WithArgs({"--connect", "127.0.0.1:" + std::to_string(port), "--retry", "20"}));
  net::Socket s(net::CreateTcp());
  ASSERT_TRUE(net::Bind(s.get(), {net::kLoopback, port}));
  ASSERT_TRUE(net::Listen(s.get(), 2));
  ASSERT_EQ(net::WaitReadable(s.get(), test::kWaitMs), net::WaitResult::Ready);
  Peer p(net::Socket(net::Accept(s.get(), nullptr)));
  ASSERT_TRUE(p.ReadGreeting());
}

TEST(HandsimAgent, RotationAnnouncesTheNewSizeAndSendsAKeyImage) {
  auto a = test::StartAgent(WithArgs({}));
  Peer p;
  Open(p, *a);
  p.Send({KV_CONTROL, CTRL_ROTATETOGGLE, 270});
  auto size = p.ReadUntil(KV_SCREENSIZE);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->header.value, EncodeScreenSize(320, 240));
  ASSERT_TRUE(p.Apply(*size));
  auto key = p.NextScreen();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->header.param, 0);
  EXPECT_EQ(p.display.width(), 320);
  EXPECT_EQ(p.Pixel(300, 1), color::kTitle);
  EXPECT_EQ(p.Pixel(300, 230), color::kDrawing);

  // CTRL_ROTATE to a landscape angle while landscape changes no size; a toggle goes back.
  p.Send({KV_CONTROL, CTRL_ROTATE, 90});
  p.Send({KV_CONTROL, CTRL_ROTATETOGGLE, 270});
  auto back = p.ReadUntil(KV_SCREENSIZE);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->header.value, EncodeScreenSize(240, 320));
  EXPECT_EQ(StatusField(*a, "angle"), "0");
}

TEST(HandsimAgent, ClipboardTravelsBothWays) {
  auto a = test::StartAgent(WithArgs({}));
  Peer p;
  Open(p, *a);
  ASSERT_EQ(a->Command("text hello world"), "ok");
  ASSERT_EQ(a->Command("select 6 11"), "ok");

  // Copy the selection, then fetch the handset clipboard.
  p.Send({KV_COPY, 0, 0});
  p.Send({KV_GETCLIP, 0, 0});
  auto clip = p.ReadUntil(KV_CLIPTEXT);
  ASSERT_TRUE(clip);
  EXPECT_EQ(DecodeUtf16Le(clip->payload.data(), clip->payload.size()), u"world");

  // Paste from the desktop: its block carries a terminator and slack, which are not text.
  std::vector<std::uint8_t> block = Utf16(u"abc");
  block.insert(block.end(), 6, 0);
  p.Send({KV_CLIPTEXT, kClipFormatUnicodeText, std::uint32_t(block.size())}, block);
  p.Send({KV_PASTE, 0, 0});
  p.Send({KV_GETCLIP, 0, 0});
  clip = p.ReadUntil(KV_CLIPTEXT);
  ASSERT_TRUE(clip);
  EXPECT_EQ(DecodeUtf16Le(clip->payload.data(), clip->payload.size()), u"abc");
  EXPECT_EQ(StatusField(*a, "text"), "\"hello abc\"");

  // Cut with nothing selected takes the whole line.
  p.Send({KV_CUT, 0, 0});
  p.Send({KV_GETCLIP, 0, 0});
  clip = p.ReadUntil(KV_CLIPTEXT);
  ASSERT_TRUE(clip);
  EXPECT_EQ(DecodeUtf16Le(clip->payload.data(), clip->payload.size()), u"hello abc");
  EXPECT_EQ(StatusField(*a, "text"), "\"\"");

  // The handset can push its clipboard unasked.
  ASSERT_EQ(a->Command("clip from the handset"), "ok");
  ASSERT_EQ(a->Command("sendclip"), "ok");
  clip = p.ReadUntil(KV_CLIPTEXT);
  ASSERT_TRUE(clip);
  EXPECT_EQ(DecodeUtf16Le(clip->payload.data(), clip->payload.size()), u"from the handset");
}

TEST(HandsimAgent, RunAndPasswordCommandsAndTheStateFile) {
  const std::string state = test::TempPath("state.txt");
  const std::string log = test::TempPath("log.jsonl");
  std::remove(state.c_str());
  {
    auto a = test::StartAgent(WithArgs({"--state", state, "--log", log}));
    Peer p;
    Open(p, *a);
    auto run = Utf16(u"\\Windows\\calc.exe");
    p.Send({wire::kCommand, CMD_RUN, std::uint32_t(run.size())}, run);
    auto shown = p.NextScreen();  // the notice changes the screen
    ASSERT_TRUE(shown);
    EXPECT_EQ(StatusField(*a, "notice"), "\"Run: \\\\Windows\\\\calc.exe\"");

    auto pwd = Utf16(PasswordCommandText(u"s3cret"));
    p.Send({wire::kCommand, CMD_PASSWORD, std::uint32_t(pwd.size())}, pwd);
    ASSERT_TRUE(p.NextScreen());
    EXPECT_EQ(StatusField(*a, "notice"), "\"Password changed\"");
    p.Send({KV_DISCONNECT, 0, 0});
    EXPECT_TRUE(p.ClosedWithin());

    Peer old;
    ASSERT_TRUE(old.Connect(a->listenPort()));
    EXPECT_FALSE(old.Login(u"qzmvx"));
    EXPECT_TRUE(old.ClosedWithin());
  }
  auto lines = ReadLines(log);
  EXPECT_TRUE(HasLine(lines, {"\"name\":\"WM_COMMAND\"", "\"param\":1", "\"redacted\":true"}));
  EXPECT_TRUE(HasLine(lines, {"\"event\":\"password_changed\"", "\"saved\":true"}));
  EXPECT_FALSE(HasLine(lines, {"73003300630072006500740"}));  // "s3cret" in UTF-16LE hex
  EXPECT_TRUE(HasLine(lines, {"\"event\":\"run\"", "calc.exe"}));
  EXPECT_TRUE(HasLine(lines, {"\"event\":\"login\"", "\"refused\""}));

  // A restart keeps the new password.
  auto again = test::StartAgent(WithArgs({"--state", state}));
  Peer p;
  Open(p, *again, u"s3cret");
  std::remove(state.c_str());
  std::remove(log.c_str());
}

TEST(HandsimAgent, HiddenViewPausesUpdatesAndKeepAlivesGetNoAnswer) {
  auto a = test::StartAgent(WithArgs({}));
  Peer p;
  Open(p, *a);
  p.Send({KV_CONTROL, CTRL_VIEWSTATE, 0});
  p.Send(Input(wire::kLButtonDown, 100, 150));
  p.Send(Input(wire::kLButtonUp, 100, 150));
  p.Send({KV_KEEPALIVE, 0, 0});
  p.Send({KV_GETCLIP, 0, 0});
  auto first = p.ReadMessage();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->header.type, KV_CLIPTEXT) << "nothing but the clipboard may come while paused";
  EXPECT_EQ(StatusField(*a, "paused"), "true");

  p.Send({KV_CONTROL, CTRL_VIEWSTATE, 2});
  auto d = p.NextScreen();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->header.param, 1);
  EXPECT_EQ(p.Pixel(100, 150), color::kInk);
}

TEST(HandsimAgent, AgentEndsTheSessionWithKeepAliveOne) {
  auto a = test::StartAgent(WithArgs({}));
  {
    Peer p;
    Open(p, *a);
    ASSERT_EQ(a->Command("end"), "ok");
    auto bye = p.ReadUntil(KV_KEEPALIVE);
    ASSERT_TRUE(bye);
    EXPECT_EQ(bye->header.param, 1);
  }
  auto b = test::StartAgent(WithArgs({"--end-after", "50"}));
  Peer p;
  Open(p, *b);
  auto bye = p.ReadUntil(KV_KEEPALIVE);
  ASSERT_TRUE(bye);
  EXPECT_EQ(bye->header.param, 1);
  EXPECT_TRUE(p.ClosedWithin());
}

TEST(HandsimAgent, BadDesktopInputIsSurvivedOrEndsTheSession) {
  auto a = test::StartAgent(WithArgs({}));
  {
    // An unknown type is ignored and the session goes on.
    Peer p;
    Open(p, *a);
    p.Send({0x4242, 1, 2});
    p.Send(Input(wire::kLButtonDown, 20, 100));
    auto d = p.NextScreen();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->header.param, 1);
    // A command text far beyond any real one ends the session rather than being buffered.
    p.Send({wire::kCommand, CMD_RUN, 1u << 30});
    EXPECT_TRUE(p.ClosedWithin());
  }
  Peer next;
  Open(next, *a);
}

TEST(HandsimAgent, GreetingFaultsForTheDesktopsOpenChecks) {
  struct Row {
    std::vector<std::string> args;
    std::size_t bytes;
    GreetingResult result;
  };
  const std::vector<Row> rows = {
      {{"--version", "0x07000200"}, 304, GreetingResult::VersionMismatch},
      {{"--greeting-size", "300"}, 304, GreetingResult::BadSize},
      {{"--greeting-cut", "100"}, 100, GreetingResult::Valid},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.args[0]);
    auto a = test::StartAgent(WithArgs(r.args));
    Peer p;
    ASSERT_TRUE(p.Connect(a->listenPort()));
    ASSERT_TRUE(p.Login(u"qzmvx"));
    auto g = p.Read(r.bytes);
    ASSERT_TRUE(g);
    if (r.bytes < kGreetingSize) {
      EXPECT_TRUE(p.ClosedWithin());
      continue;
    }
    DeviceGreeting dg;
    EXPECT_EQ(ValidateGreeting(g->data(), &dg), r.result);
  }
}

TEST(HandsimAgent, SmartphoneShowsSoftKeysThatLightUp) {
  auto a = test::StartAgent(WithArgs({"--platform", "Smartphone", "--size", "176x220", "--label", "Phone"}));
  Peer p;
  ASSERT_TRUE(p.Connect(a->listenPort()));
  ASSERT_TRUE(p.Login(u"qzmvx"));
  auto g = p.ReadGreeting();
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->smartphone);
  EXPECT_EQ(g->label, "Phone");
  ASSERT_TRUE(p.NextScreen());
  EXPECT_EQ(p.Pixel(88, 219), color::kSoftKeys);
  p.Send({wire::kKeyDown, 0x70, 0});
  p.Send({wire::kKeyUp, 0x70, 0});
  ASSERT_TRUE(p.NextScreen());
  EXPECT_EQ(p.Pixel(10, 219), color::kTextBox);
  EXPECT_EQ(StatusField(*a, "notice"), "\"Key: Soft1\"");
}

// Holds the agent thread inside a frame, once armed, until released.
class FrameGate {
 public:
  void Arm() {
    std::lock_guard<std::mutex> lock(m_);
    armed_ = true;
  }
  void Hook() {
    std::unique_lock<std::mutex> lock(m_);
    if (!armed_) return;
    armed_ = false;
    inside_ = true;
    cv_.notify_all();
    cv_.wait(lock, [this] { return released_; });
  }
  bool WaitInside() {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::milliseconds(test::kWaitMs), [this] { return inside_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool armed_ = false, inside_ = false, released_ = false;
};

// A handset's agent takes input while it draws: a message that comes in the middle of a frame is
// taken (and logged, with its time) at once, and acted on after the frame.
TEST(HandsimAgent, InputIsTakenWhileAFrameIsDrawn) {
  const std::string log = test::TempPath("frame-log.jsonl");
  FrameGate gate;
  net::Startup();
  auto a = std::make_unique<Agent>(WithArgs({"--log", log}));
  a->SetFrameHook([&gate] { gate.Hook(); });
  ASSERT_TRUE(a->Start()) << a->Error();
  struct Releaser {
    FrameGate& gate;
    ~Releaser() { gate.Release(); }  // before the agent is stopped, whatever failed
  } releaser{gate};
  Peer p;
  Open(p, *a);

  gate.Arm();
  p.Send({wire::kChar, u'x', 0});  // the screen changes: the next frame is drawn, and held
  ASSERT_TRUE(gate.WaitInside());
  p.Send(Input(wire::kRButtonDown, 100, 250));
  bool logged = false;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::kWaitMs);
       !logged && std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(std::chrono::milliseconds(5)))
    logged = HasLine(ReadLines(log), {"\"dir\":\"in\"", "\"name\":\"WM_RBUTTONDOWN\"", "\"param\":100"});
  EXPECT_TRUE(logged) << "the click waited for the frame";
  EXPECT_NE(p.Pixel(100, 250), color::kMark);

  gate.Release();
  while (p.Pixel(100, 250) != color::kMark) ASSERT_TRUE(p.NextScreen());
  EXPECT_EQ(p.gaps, 0);
  p.Send({KV_DISCONNECT, 0, 0});
  EXPECT_TRUE(p.ClosedWithin());
  a->Stop();
  a->Join();
  std::remove(log.c_str());
}

TEST(HandsimAgent, LogAndDumpShowWhatWasReceivedAndSent) {
  const std::string log = test::TempPath("log.jsonl");
  const std::string png = test::TempPath("screen.png");
  auto a = test::StartAgent(WithArgs({"--log", log, "--dump", png}));
  Peer p;
  Open(p, *a);
  p.Send(Input(wire::kLButtonDown, 30, 120));
  p.Send(Input(wire::kLButtonUp, 90, 160));
  while (p.Pixel(90, 160) != color::kInk) ASSERT_TRUE(p.NextScreen());
  ASSERT_EQ(a->Command("dump"), "ok " + png);

  auto bytes = plat::ReadWholeFile(plat::FromUtf8(png));
  ASSERT_TRUE(bytes);
  auto d = test::ReadStoredPng(*bytes);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->width, 240u);
  ASSERT_EQ(d->height, 320u);
  int mismatches = 0;
  for (int y = 0; y < 320; ++y)
    for (int x = 0; x < 240; ++x) {
      const std::uint8_t* rgb = &d->rgb[(std::size_t(y) * 240 + x) * 3];
      std::uint16_t v = std::uint16_t((rgb[0] >> 3) << 11 | (rgb[1] >> 2) << 5 | rgb[2] >> 3);
      mismatches += v != p.Pixel(x, y);
    }
  EXPECT_EQ(mismatches, 0) << "the dump must equal what the desktop decoded";

  p.Send({KV_DISCONNECT, 0, 0});
  ASSERT_TRUE(p.ClosedWithin());
  a->Stop();
  a->Join();
  auto lines = ReadLines(log);
  for (const std::string& l : lines) EXPECT_TRUE(l.size() > 2 && l.front() == '{' && l.back() == '}') << l;
  EXPECT_TRUE(HasLine(lines, {"\"event\":\"session_start\"", "\"road\":\"listen\""}));
  EXPECT_TRUE(HasLine(lines, {"\"event\":\"login\"", "\"accepted\"", "\"bytes\":10"}));
  EXPECT_TRUE(HasLine(lines, {"\"dir\":\"in\"", "\"name\":\"WM_LBUTTONDOWN\"", "\"param\":30", "\"value\":120"}));
  EXPECT_TRUE(HasLine(lines, {"\"dir\":\"in\"", "\"name\":\"KV_RESPONSE\"", "\"param\":3"}));
  EXPECT_TRUE(HasLine(lines, {"\"dir\":\"out\"", "\"name\":\"KV_SCREEN\"", "\"param\":0"}));
  EXPECT_TRUE(HasLine(lines, {"\"dir\":\"out\"", "\"name\":\"KV_SCREEN\"", "\"param\":1"}));
  EXPECT_TRUE(HasLine(lines, {"\"event\":\"session_end\"", "disconnected by the desktop"}));
  EXPECT_TRUE(HasLine(lines, {"\"event\":\"dump\"", "\"ok\":true"}));
  std::remove(log.c_str());
  std::remove(png.c_str());
}

// The bytes of every fault on the wire are exactly the ones MakeFault promises, at the promised
// point of the stream.
TEST(HandsimAgent, FaultsPutTheirBytesOnTheWire) {
  for (const FaultInfo& f : AllFaults()) {
    if (f.fault == Fault::SlowBytes) continue;
    SCOPED_TRACE(f.name);
    auto a = test::StartAgent(WithArgs({"--fault", f.name, "--seed", "5"}));
    Peer p;
    ASSERT_TRUE(p.Connect(a->listenPort()));
    ASSERT_TRUE(p.Login(u"qzmvx"));
    ASSERT_TRUE(p.ReadGreeting());
    if (f.fault != Fault::Garbage) {
      ASSERT_TRUE(p.NextScreen());
    }
    FaultBytes want = MakeFault(f.fault, 240, 320, 5);
    auto got = p.Read(want.bytes.size());
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, want.bytes);
    if (want.restoreSize) {
      auto size = p.ReadMessage();
      ASSERT_TRUE(size);
      EXPECT_EQ(size->header.type, KV_SCREENSIZE);
      EXPECT_EQ(size->header.value, EncodeScreenSize(240, 320));
    }
    if (want.resendImage) {
      auto key = p.ReadMessage();
      ASSERT_TRUE(key);
      EXPECT_EQ(key->header.type, KV_SCREEN);
      EXPECT_EQ(key->header.param, 0);
    }
    if (f.fault == Fault::UnknownType) {
      p.Send(Input(wire::kLButtonDown, 20, 100));
      auto d = p.ReadMessage();
      ASSERT_TRUE(d);
      EXPECT_EQ(d->header.type, KV_SCREEN);
      EXPECT_EQ(d->header.param, 1);
    }
  }
}

TEST(HandsimAgent, SlowBytesFaultSendsOneBytePerInterval) {
  auto a = test::StartAgent(WithArgs({"--fault", "slow-bytes", "--fault-interval", "20"}));
  Peer p;
  ASSERT_TRUE(p.Connect(a->listenPort()));
  ASSERT_TRUE(p.Login(u"qzmvx"));
  ASSERT_TRUE(p.ReadGreeting());
  auto start = std::chrono::steady_clock::now();
  auto header = p.Read(kHeaderSize);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(header);
  EXPECT_EQ(DecodeHeader(header->data()).type, KV_SCREEN);
  EXPECT_EQ(DecodeHeader(header->data()).param, 0);
  EXPECT_GE(took, std::chrono::milliseconds(7 * 20 - 10));  // 8 bytes, 7 intervals between them
  a->Stop();  // ends the dribble at once
  EXPECT_EQ(a->Join(), 0);
}

TEST(HandsimFaults, BytesDoWhatTheirNamesSay) {
  const int w = 240, h = 320;
  const std::uint32_t imageBytes = w * h * 2;
  auto payloadScan = [](const FaultBytes& f) {
    return ScanScreenRuns(f.bytes.data() + kHeaderSize, std::uint32_t(f.bytes.size() - kHeaderSize));
  };
  FaultBytes tooLong = MakeFault(Fault::ScreenTooLong, w, h, 1);
  EXPECT_GT(tooLong.header.value, imageBytes);
  EXPECT_EQ(tooLong.bytes.size(), kHeaderSize + tooLong.header.value);

  for (Fault f : {Fault::ScreenCutRun, Fault::ScreenCutLiteral}) {
    FaultBytes b = MakeFault(f, w, h, 1);
    EXPECT_LE(b.header.value, imageBytes);
    EXPECT_EQ(b.bytes.size(), kHeaderSize + b.header.value);
    EXPECT_FALSE(payloadScan(b).complete) << FaultName(f);
  }
  FaultBytes overflow = MakeFault(Fault::ScreenOverflow, w, h, 1);
  EXPECT_LE(overflow.header.value, imageBytes);
  EXPECT_TRUE(payloadScan(overflow).complete);
  EXPECT_GT(payloadScan(overflow).units, std::uint64_t(w) * h);

  struct SizeRow {
    Fault f;
    int w, h;
  };
  for (SizeRow r : {SizeRow{Fault::SizeZero, 0, 0}, SizeRow{Fault::SizeNegative, -w, -h},
                    SizeRow{Fault::SizeHuge, 32767, 32767}}) {
    FaultBytes b = MakeFault(r.f, w, h, 1);
    ASSERT_EQ(b.bytes.size(), kHeaderSize);
    EXPECT_EQ(b.header.type, KV_SCREENSIZE);
    ScreenSize s = DecodeScreenSize(b.header.value);
    EXPECT_EQ(s.width, r.w);
    EXPECT_EQ(s.height, r.h);
  }

  FaultBytes clip = MakeFault(Fault::ClipHuge, w, h, 1);
  EXPECT_EQ(clip.header.value, 0xFFFFFFF0u);
  EXPECT_EQ(clip.bytes.size(), kHeaderSize + 64);
  EXPECT_TRUE(clip.silenceAfter);

  FaultBytes unknown = MakeFault(Fault::UnknownType, w, h, 1);
  EXPECT_FALSE(HasPayload(unknown.header.type));
  EXPECT_EQ(unknown.header.value, 8u);
  EXPECT_EQ(DecodeHeader(unknown.bytes.data() + kHeaderSize), (MessageHeader{KV_KEEPALIVE, 0, 0}));

  FaultBytes stall = MakeFault(Fault::StallMidPayload, w, h, 1);
  EXPECT_LT(stall.bytes.size() - kHeaderSize, stall.header.value);
  EXPECT_TRUE(stall.silenceAfter);

  FaultBytes g1 = MakeFault(Fault::Garbage, w, h, 1), g2 = MakeFault(Fault::Garbage, w, h, 2);
  EXPECT_EQ(g1.bytes.size(), 4096u);
  EXPECT_EQ(g1.bytes, MakeFault(Fault::Garbage, w, h, 1).bytes);
  EXPECT_NE(g1.bytes, g2.bytes);
}

}  // namespace
}  // namespace kestrin::handsim

namespace kestrin::handsim {
namespace {

TEST(HandsimAgent, SequenceRestartsWithAKeyImageAfter65535) {
  // Only 0 may follow 65535, so the 65536th update after a key image is a key image again.
#ifdef _WIN32
  GTEST_SKIP() << "65536 round trips through Wine's socket layer take half a minute; the rule is the same natively";
#endif
  auto a = test::StartAgent(WithArgs({"--size", "16x16", "--animate", "--fps", "0"}));
  Peer p;
  Open(p, *a);
  std::uint16_t expected = 1;
  for (int i = 0; i < 65536; ++i) {
    auto m = p.ReadMessage();
    ASSERT_TRUE(m);
    ASSERT_EQ(m->header.type, KV_SCREEN);
    ASSERT_EQ(m->header.param, expected) << "update " << i;
    expected = std::uint16_t(expected + 1);  // 65535 + 1 wraps to the key image's 0
  }
  auto after = p.ReadMessage();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->header.param, 1);
}

}  // namespace
}  // namespace kestrin::handsim
