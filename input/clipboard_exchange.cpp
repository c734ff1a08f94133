#include "input/clipboard_exchange.h"

#include <limits>

#include "session/wire.h"

namespace kestrin {

ClipboardExchange::ClipboardExchange(HandsetSender& out, DesktopClipboard& clipboard, OneShotTimer& timer)
    : out_(out), clipboard_(clipboard), timer_(timer) {}

void ClipboardExchange::Start(Operation op) {
  Item item;
  item.op = op;
  queue_.push_back(std::move(item));
  RunNext();
}

void ClipboardExchange::QueuedInput::Send(std::uint16_t type, std::uint16_t param, std::uint32_t value) {
  if (!owner_.Busy()) return owner_.out_.Send(type, param, value);
  Item item;
  item.isOperation = false;
  item.type = type;
  item.param = param;
  item.value = value;
  owner_.queue_.push_back(std::move(item));
}

void ClipboardExchange::QueuedInput::SendWithPayload(std::uint16_t type, std::uint16_t param,
                                                     const std::uint8_t* payload, std::uint32_t size) {
  if (!owner_.Busy()) return owner_.out_.SendWithPayload(type, param, payload, size);
  Item item;
  item.isOperation = false;
  item.withPayload = true;
  item.type = type;
  item.param = param;
  item.value = size;
  item.payload.assign(payload, payload + size);
  owner_.queue_.push_back(std::move(item));
}

void ClipboardExchange::SendItem(const Item& item) {
  if (item.withPayload)
    out_.SendWithPayload(item.type, item.param, item.payload.data(), std::uint32_t(item.payload.size()));
  else
    out_.Send(item.type, item.param, item.value);
}

void ClipboardExchange::FirstStep(Operation op) {
  switch (op) {
    case Operation::Copy: out_.Send(KV_COPY, 0, 0); break;
    case Operation::Cut: out_.Send(KV_CUT, 0, 0); break;
    case Operation::Paste: {
      std::optional<std::vector<std::uint8_t>> block = clipboard_.ReadUnicodeTextBlock();
      if (block) {
        // A value is 32 bits; a block past that cannot be announced and goes as far as it can.
        std::size_t size = block->size();
        if (size > std::numeric_limits<std::uint32_t>::max()) size = std::numeric_limits<std::uint32_t>::max();
        out_.SendWithPayload(KV_CLIPTEXT, kClipFormatUnicodeText, block->data(), std::uint32_t(size));
      }
      break;
    }
  }
}

// Sends queued input up to the next operation, and starts that one.
void ClipboardExchange::RunNext() {
  while (!waiting_ && !queue_.empty()) {
    if (!queue_.front().isOperation) {
      Item item = std::move(queue_.front());
      queue_.pop_front();
      SendItem(item);
      continue;
    }
    FirstStep(queue_.front().op);
    waiting_ = true;
    timer_.Arm(kPauseMs);
  }
}

void ClipboardExchange::OnTimer() {
  if (!waiting_ || queue_.empty()) return;
  Operation op = queue_.front().op;
  queue_.pop_front();
  waiting_ = false;
  out_.Send(op == Operation::Paste ? KV_PASTE : KV_GETCLIP, 0, 0);
  RunNext();
}

void ClipboardExchange::Finish() {
  // Each operation's second step at once; the next one then starts and is finished the same way.
  while (waiting_) {
    timer_.Cancel();
    OnTimer();
  }
}

void ClipboardExchange::Cancel() {
  if (waiting_) timer_.Cancel();
  waiting_ = false;
  queue_.clear();
}

}  // namespace kestrin
