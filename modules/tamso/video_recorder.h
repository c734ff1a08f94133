// One recording: pictures handed in by the caller's thread, stamped with the recorder's own
// clock, and written on a fixed time base by a writer thread of its own.
//
// Append (the caller's thread, the UI thread in the product) stamps the picture with its slot
// (slotsPerSecond slots per second from the start), copies it into a free buffer of a small
// pool and queues it; that is all it does, so it costs about one copy of the picture. When no
// buffer is free, a queued picture of the same slot is overwritten (the last one of a slot wins
// anyway); otherwise the picture is dropped and counted. The caller never waits for the writer.
//
// The writer keeps the newest picture of the slot that runs and writes it once a later slot has
// a picture or the slot is over; slots without a picture become empty slots, which a player
// shows as the picture before. The first picture also covers the slots before it, and at the end
// the last slot carries the last picture again, so that the recording lasts from the start to
// the end in every reader (some stop at the last picture and drop the empty slots after it). A
// picture of another size than the recorded one is fitted into it (below).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace kestrin::tamso {

// Where the writer puts the slots: pictures of the recorded size in the 5-6-5 layout of the
// screen (rows bottom-up, width * 2 bytes apart), and runs of empty slots.
class VideoSink {
 public:
  virtual ~VideoSink() = default;
  virtual bool WritePicture(const std::uint16_t* pixels) = 0;
  virtual bool WriteEmpty(std::uint64_t slots) = 0;
  // Ends the file; nothing is written after it.
  virtual bool Finish() = 0;
  // After a failed write: the slots the file holds whole, and the system's error code of the
  // failure (0 when not known).
  virtual std::uint64_t SlotsKept() const { return 0; }
  // A sink that writes some pictures later (encoded elsewhere) says so; Flush writes what is
  // ready without waiting.
  virtual bool Pending() const { return false; }
  virtual bool Flush() { return true; }
  virtual std::uint32_t SystemError() const { return 0; }
};

// Microseconds from any fixed point, never going back.
class MicrosClock {
 public:
  virtual ~MicrosClock() = default;
  virtual std::uint64_t NowMicros() = 0;
};

class SteadyMicrosClock final : public MicrosClock {
 public:
  std::uint64_t NowMicros() override;
};

// A picture of width x height fitted into the recorded size: scaled by the same factor on both
// axes (nearest sample) so that the whole picture shows, centred, the rest black. Equal sizes
// copy unchanged.
void FitPicture(const std::uint16_t* source, int sourceWidth, int sourceHeight, std::uint16_t* target, int width,
                int height);

// The mark of a tap at (x, y) (from the top left) on a picture of 5-6-5, rows bottom-up: a small
// disc, half way to white inside, with a darker rim.
void DrawTapMark(std::uint16_t* pixels, int width, int height, int x, int y);

struct RecorderStats {
  std::uint64_t appended = 0;    // pictures handed to Append
  std::uint64_t superseded = 0;  // replaced by a later picture of the same slot
  std::uint64_t dropped = 0;     // no buffer free: the writer was behind
  std::uint64_t rejected = 0;    // a size the recorder does not take (not positive, or too large)
  std::uint64_t pictures = 0;    // slots written with a picture
  std::uint64_t slots = 0;       // slots written in all
  bool sinkFailed = false;       // a write failed; nothing was written after it
  std::uint64_t slotsKept = 0;   // after End: slots the file holds (all of them unless a write failed)
  std::uint32_t systemError = 0; // after a failed write: the system's code for it, when known
};

class VideoRecorder {
 public:
  static constexpr int kMaxSide = 8192;
  static constexpr std::uint64_t kMarkSlots = 10;

  // Starts the writer thread; the recording's time starts now.
  VideoRecorder(std::unique_ptr<VideoSink> sink, int width, int height, MicrosClock& clock, int slotsPerSecond = 30,
                int poolPictures = 4);
  ~VideoRecorder();
  VideoRecorder(const VideoRecorder&) = delete;
  VideoRecorder& operator=(const VideoRecorder&) = delete;

  // width x height pixels of 5-6-5, rows bottom-up and width * 2 bytes apart.
  void Append(int width, int height, const void* pixels);
  // A tap at (x, y) of the picture (pixels from the top left): the pictures of this slot and
  // the next kMarkSlots - 1 show a tap mark there (DrawTapMark). Any thread.
  void Mark(int x, int y);
  // Writes what is pending, empty slots up to the slot that runs now, and ends the file. Further
  // calls do nothing; the result is that of the first.
  bool End();

  RecorderStats Stats() const;
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  struct Picture {
    std::vector<std::uint8_t> bytes;
    int width = 0;
    int height = 0;
    std::uint64_t slot = 0;
  };
  using PicturePtr = std::unique_ptr<Picture>;

  std::uint64_t SlotNow();
  std::uint64_t SlotEndMicros(std::uint64_t slot) const;
  void WriterLoop();
  void Emit(PicturePtr picture);
  void Release(PicturePtr picture);
  void EmitPixels(const std::uint16_t* pixels, std::uint64_t stamped);
  std::uint64_t SlotStartMicros(std::uint64_t slot) const;
  bool WriteTail(std::uint64_t nowSlot);

  struct TapMark {
    int x;
    int y;
    std::uint64_t slot;  // the first slot that shows it
    bool shown = false;  // a picture with it was written
  };

  std::unique_ptr<VideoSink> sink_;
  const int width_;
  const int height_;
  MicrosClock& clock_;
  const std::uint64_t slotsPerSecond_;
  const std::uint64_t startMicros_;

  mutable std::mutex m_;
  std::condition_variable wake_;
  std::vector<PicturePtr> free_;
  std::deque<PicturePtr> queue_;
  bool stopping_ = false;
  bool writerIdle_ = false;  // waiting without a picture: a new one must wake it
  bool ended_ = false;
  bool endResult_ = false;
  RecorderStats stats_;
  std::vector<TapMark> marks_;
  std::set<std::uint64_t> refresh_;  // slots where a mark comes or goes

  // Writer thread only.
  PicturePtr pending_;
  std::int64_t lastSlot_ = -1;  // the last slot written
  std::vector<std::uint16_t> fitted_;
  std::vector<std::uint16_t> last_;    // the last picture written (without marks), for the last slot
  std::vector<std::uint16_t> marked_;  // the same with the tap marks of its slot
  std::thread writer_;
};

}  // namespace kestrin::tamso
