// The desktop's copy of the handset screen: the image, the block a KV_SCREEN payload is received
// into, the decoded last delta, and the bitmap description that tells a drawing call what the
// image is. Also the RGB565 channel functions and the decoder of the run-length screen code.
//
// Threads: Open, Close and ApplyUpdate (BeginUpdate, FinishUpdate) run on the session thread; a
// large update runs on the runner's threads between BeginUpdate and FinishUpdate, and a large
// delta's decode is split over them. Paint and capture read the blocks on the UI thread while
// holding a DisplayBuffer::ReadLock; Open and Close take the same lock, so a block is never
// released or replaced under a reader (and they wait for an update still running). Updates do
// not take it: a paint that overlaps an update may show it half applied, and the repaint after
// it fixes that.
//
// Besides the one receive block of the data model, a buffer that can split its decode has a
// second one, so that the next payload can arrive while the last is applied.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "display/changed_area.h"
#include "display/parallel_runner.h"
#include "display/rgb565.h"
#include "display/scaler.h"

namespace kestrin {

// What a walk over an encoded payload found without writing anything.
struct ScreenRunsScan {
  std::uint64_t units = 0;  // 16-bit units the whole records decode to
  bool complete = true;     // false when the payload ends inside a record
};

// The screen code: records of a control byte C, then either one u16 repeated (C & 0x7F) + 2 times
// (bit 7 set) or C literal u16 values (bit 7 clear). No header, count or terminator.
ScreenRunsScan ScanScreenRuns(const std::uint8_t* source, std::uint32_t length);

// Decodes `length` bytes of `source` into `target`, which holds `targetBytes` bytes (whole 16-bit
// units only). Decoding stops before the first record that the payload cuts short or that does
// not fit in the target; nothing is read past the payload or written past the target. Returns
// the number of bytes written (twice the units).
std::uint32_t DecodeScreenRuns(const std::uint8_t* source, std::uint32_t length, std::uint8_t* target,
                               std::uint32_t targetBytes);

// Where the screen content of a KV_SCREEN payload went.
enum class UpdateResult {
  Applied,    // the whole payload was decoded and applied
  Truncated,  // malformed: it ends inside a record or decodes past the image. The records before
              // the bad one were applied, as if the payload ended there (a delta still XORs the
              // whole image); the caller should ask for a full image and repaint
  Dropped,    // longer than the image: it cannot be in the receive block; nothing was read or
              // changed, and the caller should ask for a full image
  NotOpen,    // no blocks
};

class DisplayBuffer {
 public:
  static constexpr std::size_t kInfoHeaderBytes = 40;
  static constexpr std::size_t kHeaderBytes = 40 + 256 * 4;
  // Caps on what a peer may ask for: any side above this, or an image above kMaxImageBytes, makes
  // Open fail.
  static constexpr std::int32_t kMaxSide = 8192;
  static constexpr std::int64_t kMaxImageBytes = std::int64_t{64} << 20;

  DisplayBuffer();
  ~DisplayBuffer();
  DisplayBuffer(const DisplayBuffer&) = delete;
  DisplayBuffer& operator=(const DisplayBuffer&) = delete;

  // With a runner: payloads of a delta from kSplitBytes up are decoded on several threads, and
  // BeginUpdate applies payloads from kOverlapBytes up on the runner's task thread (on a screen
  // whose image reaches kSplitBytes).
  //
  // Threads are paid for only where they pay. Under Wine at 1440x3040, with updates 16 ms apart
  // (the helpers asleep between them), a split cost about 1.4 ms more processor time than the
  // serial decode even where it saved no time at all, and it saved less time than it cost up to
  // about 1.7 MB of whole-screen motion (a serial decode of 2 ms); handing a decode to the task
  // thread cost about 0.4 ms and gains only when the next payload is already arriving. Below
  // these sizes the session thread decodes on its own (a 1440x3040 screen with a moving square
  // sends about 220 KB a frame).
  static constexpr std::uint32_t kSplitBytes = 2 * 1024 * 1024;
  static constexpr std::uint32_t kOverlapBytes = 1024 * 1024;

  // Threads for the decode of large updates (null: none), and the payload sizes from which they
  // are used. Takes effect at the next Open, which sizes the work areas for runner->Threads();
  // the runner must outlive the buffer's use of it (until Close). Called on the session thread.
  void SetRunner(ParallelRunner* runner, std::uint32_t splitBytes = kSplitBytes,
                 std::uint32_t overlapBytes = kOverlapBytes) {
    runner_ = runner;
    splitBytes_ = splitBytes;
    overlapBytes_ = overlapBytes;
  }

  // Sizes the buffer for a screen: stores the size, fills the header and allocates pixels,
  // receiveBuffer and deltaBuffer zero-filled (a black screen). False, with the buffer left
  // closed, when a side or the depth is not positive, the depth is not 8, 16, 24 or 32 (rows
  // must be whole bytes apart), the size passes the caps, or a block cannot be allocated. Takes
  // the reader lock.
  bool Open(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel);
  // Releases every block (scaledBuffer and the scaler's work areas included). Width, height and
  // header keep their values. Takes the reader lock. Closing a closed buffer does nothing.
  void Close();

  // Applies the first `length` bytes of receiveBuffer. Sequence 0 is a key image: the decoded
  // units replace the first units of pixels. Any other sequence is a delta: the decoded units go
  // to deltaBuffer and the whole image is XORed with deltaBuffer (units the payload does not
  // reach keep the previous delta and take part as well). One pass over the payload: a malformed
  // one is applied up to its first bad record (Truncated).
  UpdateResult ApplyUpdate(std::uint16_t sequence, std::uint32_t length);

  // ApplyUpdate in two halves, so that the next payload can be received while one is applied.
  // BeginUpdate starts applying the first `length` bytes of receiveBuffer: a payload of at least
  // the overlap size goes to the runner's task thread, and receiveBuffer() is then the
  // second receive block (the two take turns); a smaller one is applied at once. FinishUpdate
  // waits for the update BeginUpdate started and gives its result; LastChange() is its after
  // that. One update at a time: each BeginUpdate is followed by FinishUpdate before the next
  // update, Open or Close (which wait for it themselves).
  void BeginUpdate(std::uint16_t sequence, std::uint32_t length);
  UpdateResult FinishUpdate();
  // True while the update BeginUpdate started still runs (FinishUpdate would wait).
  bool UpdateRunning() const { return running_ && !runner_->TaskDone(); }
  // The pixels the last ApplyUpdate changed (every pixel it may have changed, perhaps a few
  // more): the whole screen for a key image, the bands of rows a delta's XOR reached, with the
  // columns the changes in each band reach; empty when nothing changed or nothing was applied.
  // Read on the session thread, after ApplyUpdate.
  const ChangedArea& LastChange() const { return lastChange_; }
  // While set, each update's decode is timed: LastApplyMicros() is the last one's, read on the
  // session thread after FinishUpdate or ApplyUpdate. Off, no clock is read.
  void SetTimeUpdates(bool on) { timeUpdates_ = on; }
  std::uint32_t LastApplyMicros() const { return lastApplyMicros_; }

  bool IsOpen() const { return pixels_ != nullptr; }
  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  std::int32_t bitsPerPixel() const { return bitsPerPixel_; }
  // width * height * bitsPerPixel / 8.
  std::int32_t imageBytes() const { return imageBytes_; }
  // Bytes from one row of pixels to the next (packed rows, no padding).
  std::size_t RowBytes() const;

  // The 40-byte bitmap information header (bottom-up, bit fields at 16 bits per pixel) and room
  // for 256 colour entries, of which entries 0-2 hold the RGB565 masks at 16 bits per pixel.
  const std::uint8_t* header() const { return header_.data(); }
  const std::uint8_t* pixels() const { return pixels_.get(); }
  const std::uint8_t* deltaBuffer() const { return delta_.get(); }
  // The session reads a KV_SCREEN payload of at most imageBytes bytes straight into this block
  // (the one no update is reading: see BeginUpdate).
  std::uint8_t* receiveBuffer() { return receive_.get(); }
  // The filtered scaler's output, or null before the first filtered draw.
  const std::uint8_t* scaledBuffer() const { return scaled_.get(); }

  // Held by every reader of the blocks (paint, capture) and by Open and Close.
  class ReadLock {
   public:
    explicit ReadLock(const DisplayBuffer& buffer) : lock_(buffer.readers_) {}

   private:
    std::unique_lock<std::mutex> lock_;
  };

  // For Draw (on the UI thread, under the reader lock): scaledBuffer grown to at least `bytes`
  // (never below imageBytes), zero-filled when first allocated; null when it cannot be had.
  std::uint16_t* EnsureScaledBuffer(std::size_t bytes);
  // For Draw: the scaler's cached contribution lists and intermediate image.
  ScaleWorkspace& Workspace() { return workspace_; }

 private:
  struct FreeDeleter {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  using Block = std::unique_ptr<std::uint8_t, FreeDeleter>;

  void ReleaseBlocks();
  UpdateResult Apply(std::uint16_t sequence, std::uint32_t length, const std::uint8_t* src);
  static void ApplyPending(void* self);

  Block pixels_;
  Block receive_;
  Block delta_;
  Block scaled_;
  std::size_t scaledBytes_ = 0;
  std::int32_t imageBytes_ = 0;
  std::array<std::uint8_t, kHeaderBytes> header_{};
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t bitsPerPixel_ = 0;

  // One bit per 32-unit chunk of deltaBuffer (in 64-bit words): clear means the chunk is known to
  // be all zero, so a delta can skip its zero runs without losing what deltaBuffer must hold
  // (display_update.h).
  Block deltaDirty_;
  std::size_t deltaChunks_ = 0;

  // For the split decode: each part's copy of the chunk bits.
  ParallelRunner* runner_ = nullptr;
  std::uint32_t splitBytes_ = kSplitBytes;
  std::uint32_t overlapBytes_ = kOverlapBytes;
  Block dirtyCopies_;
  unsigned splitParts_ = 0;
  // The update between BeginUpdate and FinishUpdate; spare_ is the receive block it reads while
  // receive_ takes the next payload.
  Block spare_;
  bool running_ = false;  // on the runner's task thread
  bool begun_ = false;
  std::uint16_t pendingSequence_ = 0;
  std::uint32_t pendingLength_ = 0;
  UpdateResult pendingResult_ = UpdateResult::NotOpen;

  ChangedArea lastChange_;
  bool timeUpdates_ = false;
  std::uint32_t lastApplyMicros_ = 0;
  ScaleWorkspace workspace_;
  mutable std::mutex readers_;
};

}  // namespace kestrin
