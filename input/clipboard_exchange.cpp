#include "input/clipboard_exchange.h"

#include <limits>

#include "session/wire.h"

namespace kestrin {

ClipboardExchange::ClipboardExchange(IHandsetSender& out, IDesktopClipboard& clipboard, IOneShotTimer& timer)
    : out_(out), clipboard_(clipboard), timer_(timer) {}

void ClipboardExchange::Start(Operation op) {
  queue_.push_back(op);
  RunNext();
}

void ClipboardExchange::RunNext() {
  if (waiting_ || queue_.empty()) return;
  switch (queue_.front()) {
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
  waiting_ = true;
  timer_.Arm(kPauseMs);
}

void ClipboardExchange::OnTimer() {
  if (!waiting_ || queue_.empty()) return;
  Operation op = queue_.front();
  queue_.pop_front();
  waiting_ = false;
  out_.Send(op == Operation::Paste ? KV_PASTE : KV_GETCLIP, 0, 0);
  RunNext();
}

void ClipboardExchange::Cancel() {
  if (waiting_) timer_.Cancel();
  waiting_ = false;
  queue_.clear();
}

}  // namespace kestrin
