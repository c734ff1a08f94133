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
// OnTimer. Operations asked for meanwhile queue up and run in order, each with its own pause, so
// the handset sees the same sequence as if each had waited in turn.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "input/handset_sender.h"

namespace kestrin {

class IDesktopClipboard {
 public:
  virtual ~IDesktopClipboard() = default;
  // The clipboard's UTF-16 text block, whole (its allocated size); an empty block when there is no
  // text; nullopt when the clipboard cannot be opened.
  virtual std::optional<std::vector<std::uint8_t>> ReadUnicodeTextBlock() = 0;
};

// A one-shot timer; when it fires the owner calls ClipboardExchange::OnTimer.
class IOneShotTimer {
 public:
  virtual ~IOneShotTimer() = default;
  virtual void Arm(std::uint32_t ms) = 0;
  virtual void Cancel() = 0;
};

class ClipboardExchange {
 public:
  static constexpr std::uint32_t kPauseMs = 400;
  enum class Operation { Copy, Cut, Paste };

  ClipboardExchange(IHandsetSender& out, IDesktopClipboard& clipboard, IOneShotTimer& timer);
  ClipboardExchange(const ClipboardExchange&) = delete;
  ClipboardExchange& operator=(const ClipboardExchange&) = delete;

  void Start(Operation op);
  // The pause of the running operation is over.
  void OnTimer();
  // An operation is between its two steps, or waiting for its turn.
  bool Busy() const { return waiting_ || !queue_.empty(); }
  // Drops what has not run yet (the window is going away).
  void Cancel();

 private:
  void RunNext();

  IHandsetSender& out_;
  IDesktopClipboard& clipboard_;
  IOneShotTimer& timer_;
  std::deque<Operation> queue_;  // the front one is running while waiting_
  bool waiting_ = false;
};

}  // namespace kestrin
