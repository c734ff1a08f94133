#include "input/clipboard_exchange.h"

#include <gtest/gtest.h>

#include "input_test_sender.h"
#include "session/wire.h"

namespace kestrin {
namespace {

using testing_input::RecordingSender;
using testing_input::Sent;

class FakeClipboard final : public DesktopClipboard {
 public:
  std::optional<std::vector<std::uint8_t>> block = std::vector<std::uint8_t>{};
  int reads = 0;
  std::optional<std::vector<std::uint8_t>> ReadUnicodeTextBlock() override {
    ++reads;
    return block;
  }
};

class FakeTimer final : public OneShotTimer {
 public:
  std::vector<std::uint32_t> armed;
  bool running = false;
  void Arm(std::uint32_t ms) override {
    armed.push_back(ms);
    running = true;
  }
  void Cancel() override { running = false; }
};

class ClipboardExchangeTest : public ::testing::Test {
 protected:
  // The timer fires: what the owner does on WM_TIMER.
  void Fire() {
    ASSERT_TRUE(timer.running);
    timer.running = false;
    exchange.OnTimer();
  }
  RecordingSender out;
  FakeClipboard clipboard;
  FakeTimer timer;
  ClipboardExchange exchange{out, clipboard, timer};
};

TEST_F(ClipboardExchangeTest, CopyAndCutSendTwoMessages400msApart) {
  for (auto [op, first] : {std::pair{ClipboardExchange::Operation::Copy, KV_COPY},
                           std::pair{ClipboardExchange::Operation::Cut, KV_CUT}}) {
    out.sent.clear();
    timer.armed.clear();
    exchange.Start(op);
    EXPECT_EQ(out.sent, (std::vector<Sent>{{first, 0, 0, {}}}));
    EXPECT_EQ(timer.armed, (std::vector<std::uint32_t>{400}));
    EXPECT_TRUE(exchange.Busy());
    Fire();
    EXPECT_EQ(out.sent, (std::vector<Sent>{{first, 0, 0, {}}, {KV_GETCLIP, 0, 0, {}}}));
    EXPECT_FALSE(exchange.Busy());
    EXPECT_FALSE(timer.running);
  }
  EXPECT_EQ(clipboard.reads, 0);
}

TEST_F(ClipboardExchangeTest, PasteSendsTheWholeBlockThenPastes) {
  // "abc", its terminator and two bytes of allocation slack.
  std::vector<std::uint8_t> block = {'a', 0, 'b', 0, 'c', 0, 0, 0, 0xCD, 0xCD};
  clipboard.block = block;
  exchange.Start(ClipboardExchange::Operation::Paste);
  EXPECT_EQ(out.sent, (std::vector<Sent>{{KV_CLIPTEXT, 13, 10, block}}));
  EXPECT_EQ(timer.armed, (std::vector<std::uint32_t>{400}));
  Fire();
  ASSERT_EQ(out.sent.size(), 2u);
  EXPECT_EQ(out.sent[1], (Sent{KV_PASTE, 0, 0, {}}));
}

TEST_F(ClipboardExchangeTest, PasteWithoutTextOrWithoutClipboard) {
  clipboard.block = std::vector<std::uint8_t>{};  // no text: empty text goes
  exchange.Start(ClipboardExchange::Operation::Paste);
  Fire();
  clipboard.block.reset();  // cannot be opened: only the pause and the paste
  exchange.Start(ClipboardExchange::Operation::Paste);
  EXPECT_EQ(timer.armed.size(), 2u);
  Fire();
  EXPECT_EQ(out.sent, (std::vector<Sent>{{KV_CLIPTEXT, 13, 0, {}}, {KV_PASTE, 0, 0, {}}, {KV_PASTE, 0, 0, {}}}));
}

TEST_F(ClipboardExchangeTest, OperationsDuringAPauseRunInTurn) {
  clipboard.block = std::vector<std::uint8_t>{'x', 0, 0, 0};
  exchange.Start(ClipboardExchange::Operation::Copy);
  exchange.Start(ClipboardExchange::Operation::Paste);
  exchange.Start(ClipboardExchange::Operation::Cut);
  EXPECT_EQ(out.sent.size(), 1u);
  EXPECT_EQ(clipboard.reads, 0);  // the paste reads the clipboard when its turn comes
  Fire();
  Fire();
  Fire();
  std::vector<std::uint16_t> types;
  for (const Sent& s : out.sent) types.push_back(s.type);
  EXPECT_EQ(types, (std::vector<std::uint16_t>{KV_COPY, KV_GETCLIP, KV_CLIPTEXT, KV_PASTE, KV_CUT, KV_GETCLIP}));
  EXPECT_EQ(timer.armed, (std::vector<std::uint32_t>{400, 400, 400}));
  EXPECT_FALSE(exchange.Busy());
}

// Keys and clicks given during the pause go out behind the pending step, in the order given,
// and input after the last step goes out at once.
TEST_F(ClipboardExchangeTest, InputDuringThePauseWaitsForThePendingStep) {
  clipboard.block = std::vector<std::uint8_t>{'a', 0, 0, 0};
  HandsetSender& input = exchange.Input();
  input.Send(wire::kChar, 'x', 0);  // nothing pending: at once
  exchange.Start(ClipboardExchange::Operation::Paste);
  input.Send(wire::kChar, 'y', 0);
  input.SendWithPayload(KV_CLIPTEXT, 13, clipboard.block->data(), 4);
  exchange.Start(ClipboardExchange::Operation::Copy);
  input.Send(wire::kChar, 'z', 0);
  EXPECT_EQ(out.sent, (std::vector<Sent>{{wire::kChar, 'x', 0, {}}, {KV_CLIPTEXT, 13, 4, *clipboard.block}}));
  Fire();
  EXPECT_EQ(out.sent, (std::vector<Sent>{{wire::kChar, 'x', 0, {}},
                                         {KV_CLIPTEXT, 13, 4, *clipboard.block},
                                         {KV_PASTE, 0, 0, {}},
                                         {wire::kChar, 'y', 0, {}},
                                         {KV_CLIPTEXT, 13, 4, *clipboard.block},
                                         {KV_COPY, 0, 0, {}}}));
  Fire();
  ASSERT_EQ(out.sent.size(), 8u);
  EXPECT_EQ(out.sent[6], (Sent{KV_GETCLIP, 0, 0, {}}));
  EXPECT_EQ(out.sent[7], (Sent{wire::kChar, 'z', 0, {}}));
  EXPECT_FALSE(exchange.Busy());
  input.Send(wire::kChar, 'w', 0);
  EXPECT_EQ(out.sent.back(), (Sent{wire::kChar, 'w', 0, {}}));
}

// Going away during the pause: the pending step and everything queued behind it go out now.
TEST_F(ClipboardExchangeTest, FinishSendsWhatIsPendingAtOnce) {
  clipboard.block = std::vector<std::uint8_t>{'a', 0, 0, 0};
  exchange.Start(ClipboardExchange::Operation::Paste);
  exchange.Input().Send(wire::kChar, 'y', 0);
  exchange.Start(ClipboardExchange::Operation::Cut);
  exchange.Finish();
  EXPECT_EQ(out.sent, (std::vector<Sent>{{KV_CLIPTEXT, 13, 4, *clipboard.block},
                                         {KV_PASTE, 0, 0, {}},
                                         {wire::kChar, 'y', 0, {}},
                                         {KV_CUT, 0, 0, {}},
                                         {KV_GETCLIP, 0, 0, {}}}));
  EXPECT_FALSE(exchange.Busy());
  EXPECT_FALSE(timer.running);
}

TEST_F(ClipboardExchangeTest, CancelDropsWhatIsLeftAndAStrayTimerDoesNothing) {
  exchange.Start(ClipboardExchange::Operation::Copy);
  exchange.Start(ClipboardExchange::Operation::Paste);
  exchange.Cancel();
  EXPECT_FALSE(timer.running);
  EXPECT_FALSE(exchange.Busy());
  exchange.OnTimer();
  EXPECT_EQ(out.sent, (std::vector<Sent>{{KV_COPY, 0, 0, {}}}));
}

}  // namespace
}  // namespace kestrin
