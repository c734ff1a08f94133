// Text between the desktop clipboard and the handset's: Copy and Cut act on the handset and fetch
// its clipboard back; Paste sends the desktop clipboard's text and pastes it there.
//
//   Copy:  KV_COPY,  400 ms, KV_GETCLIP   (the handset answers with KV_CLIPTEXT)
//   Cut:   KV_CUT,   400 ms, KV_GETCLIP
//   Paste: KV_CLIPTEXT 13 with the desktop's UTF-16 text block (its full block size, terminator
//          and slack included; value 0 and no payload when there is no text; not sent at all when
//          the clipboard cannot be opened), 400 ms, KV_PASTE
//
// The 400 ms pause does not block the caller: the exchange arms a one-shot timer and goes on in
// OnTimer. Operations asked for meanwhile queue up and run in order, each with its own pause, and
// so does input given meanwhile through Input() (keys, characters, clicks): it goes out after the
// pending step, so the handset sees the same sequence as if the UI had waited in turn. Finish
// sends what is still pending at once, before the session or the window goes away.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "input/handset_sender.h"

namespace kestrin {

class DesktopClipboard {
 public:
  virtual ~DesktopClipboard() = default;
  // The clipboard's UTF-16 text block, whole (its allocated size); an empty block when there is no
  // text; nullopt when the clipboard cannot be opened.
  virtual std::optional<std::vector<std::uint8_t>> ReadUnicodeTextBlock() = 0;
};

// A one-shot timer; when it fires the owner calls ClipboardExchange::OnTimer.
class OneShotTimer {
 public:
  virtual ~OneShotTimer() = default;
  virtual void Arm(std::uint32_t ms) = 0;
  virtual void Cancel() = 0;
};

class ClipboardExchange {
 public:
  static constexpr std::uint32_t kPauseMs = 400;
  enum class Operation { Copy, Cut, Paste };

  ClipboardExchange(HandsetSender& out, DesktopClipboard& clipboard, OneShotTimer& timer);
  ClipboardExchange(const ClipboardExchange&) = delete;
  ClipboardExchange& operator=(const ClipboardExchange&) = delete;

  void Start(Operation op);
  // The pause of the running operation is over.
  void OnTimer();
  // An operation is between its two steps, or waiting for its turn.
  bool Busy() const { return waiting_ || !queue_.empty(); }
  // The sender for input other than the clipboard's: straight out while nothing is pending,
  // otherwise queued behind what is.
  HandsetSender& Input() { return input_; }
  // Sends everything pending now, in order, without the pauses: the running operation's second
  // step, queued input, and queued operations (each with both steps back to back).
  void Finish();
  // Drops what has not run yet.
  void Cancel();

 private:
  struct Item {
    bool isOperation = true;
    Operation op = Operation::Copy;
    std::uint16_t type = 0, param = 0;  // input: a message,
    std::uint32_t value = 0;
    std::vector<std::uint8_t> payload;  // with its payload when it has one
    bool withPayload = false;
  };
  class QueuedInput final : public HandsetSender {
   public:
    explicit QueuedInput(ClipboardExchange& owner) : owner_(owner) {}
    void Send(std::uint16_t type, std::uint16_t param, std::uint32_t value) override;
    void SendWithPayload(std::uint16_t type, std::uint16_t param, const std::uint8_t* payload,
                         std::uint32_t size) override;

   private:
    ClipboardExchange& owner_;
  };

  void RunNext();
  void FirstStep(Operation op);
  void SendItem(const Item& item);

  HandsetSender& out_;
  DesktopClipboard& clipboard_;
  OneShotTimer& timer_;
  QueuedInput input_{*this};
  std::deque<Item> queue_;  // the front one is a running operation while waiting_
  bool waiting_ = false;
};

}  // namespace kestrin
