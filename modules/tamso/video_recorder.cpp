#include "modules/tamso/video_recorder.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kestrin::tamso {

std::uint64_t SteadyMicrosClock::NowMicros() {
  return std::uint64_t(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

void FitPicture(const std::uint16_t* source, int sw, int sh, std::uint16_t* target, int width, int height) {
  const std::size_t all = std::size_t(width) * std::size_t(height);
  if (sw == width && sh == height) {
    std::memcpy(target, source, all * 2);
    return;
  }
  std::fill(target, target + all, std::uint16_t(0));
  // The largest size with the source's proportions that fits: width * sh against height * sw.
  int fw = width, fh = height;
  if (std::int64_t(width) * sh > std::int64_t(height) * sw) {
    fw = int(std::max<std::int64_t>(1, std::int64_t(height) * sw / sh));
  } else {
    fh = int(std::max<std::int64_t>(1, std::int64_t(width) * sh / sw));
  }
  const int left = (width - fw) / 2;
  const int bottom = (height - fh) / 2;
  for (int y = 0; y < fh; ++y) {
    const std::uint16_t* row = source + std::size_t(std::int64_t(y) * sh / fh) * std::size_t(sw);
    std::uint16_t* out = target + std::size_t(bottom + y) * std::size_t(width) + std::size_t(left);
    for (int x = 0; x < fw; ++x) out[x] = row[std::size_t(std::int64_t(x) * sw / fw)];
  }
}

VideoRecorder::VideoRecorder(std::unique_ptr<VideoSink> sink, int width, int height, MicrosClock& clock,
                             int slotsPerSecond, int poolPictures)
    : sink_(std::move(sink)),
      width_(width),
      height_(height),
      clock_(clock),
      slotsPerSecond_(std::uint64_t(std::max(1, slotsPerSecond))),
      startMicros_(clock.NowMicros()) {
  const std::size_t bytes = std::size_t(width) * std::size_t(height) * 2;
  for (int i = 0; i < std::max(2, poolPictures); ++i) {
    auto p = std::make_unique<Picture>();
    p->bytes.resize(bytes);
    free_.push_back(std::move(p));
  }
  fitted_.resize(std::size_t(width) * std::size_t(height));
  writer_ = std::thread([this] { WriterLoop(); });
}

VideoRecorder::~VideoRecorder() { End(); }

std::uint64_t VideoRecorder::SlotNow() {
  std::uint64_t now = clock_.NowMicros();
  std::uint64_t elapsed = now > startMicros_ ? now - startMicros_ : 0;
  return elapsed * slotsPerSecond_ / 1000000u;
}

std::uint64_t VideoRecorder::SlotEndMicros(std::uint64_t slot) const {
  return startMicros_ + ((slot + 1) * 1000000u + slotsPerSecond_ - 1) / slotsPerSecond_;
}

void VideoRecorder::Append(int width, int height, const void* pixels) {
  if (!pixels || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
    std::lock_guard<std::mutex> lock(m_);
    ++stats_.rejected;
    return;
  }
  const std::uint64_t slot = SlotNow();
  const std::size_t bytes = std::size_t(width) * std::size_t(height) * 2;
  PicturePtr p;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (stopping_) return;
    ++stats_.appended;
    if (!free_.empty()) {
      p = std::move(free_.back());
      free_.pop_back();
    } else if (!queue_.empty() && queue_.back()->slot == slot) {
      p = std::move(queue_.back());
      queue_.pop_back();
      ++stats_.superseded;
    } else {
      ++stats_.dropped;
      return;
    }
  }
  if (p->bytes.size() != bytes) p->bytes.resize(bytes);  // only after a size change
  std::memcpy(p->bytes.data(), pixels, bytes);
  p->width = width;
  p->height = height;
  p->slot = slot;
  bool wake;
  {
    std::lock_guard<std::mutex> lock(m_);
    queue_.push_back(std::move(p));
    wake = writerIdle_;
  }
  // A writer in its timed wait (it holds a picture) looks at the queue when the slot ends; only
  // an idle one needs waking, which spares the caller a system call on most pictures.
  if (wake) wake_.notify_one();
}

void VideoRecorder::Release(PicturePtr picture) {
  std::lock_guard<std::mutex> lock(m_);
  free_.push_back(std::move(picture));
}

void VideoRecorder::Emit(PicturePtr picture) {
  // A picture stamped in a slot already written (its slot ended while it was queued) takes the
  // next one.
  std::uint64_t slot = std::max<std::uint64_t>(picture->slot, std::uint64_t(lastSlot_ + 1));
  bool failed;
  {
    std::lock_guard<std::mutex> lock(m_);
    failed = stats_.sinkFailed;
  }
  bool ok = true;
  std::uint64_t written = 0;
  if (!failed) {
    const std::uint16_t* pixels = reinterpret_cast<const std::uint16_t*>(picture->bytes.data());
    if (picture->width != width_ || picture->height != height_) {
      FitPicture(pixels, picture->width, picture->height, fitted_.data(), width_, height_);
      pixels = fitted_.data();
    }
    if (lastSlot_ < 0) {
      // The first picture: it shows from the start.
      ok = sink_->WritePicture(pixels) && (slot == 0 || sink_->WriteEmpty(slot));
    } else {
      std::uint64_t gap = slot - std::uint64_t(lastSlot_) - 1;
      ok = (gap == 0 || sink_->WriteEmpty(gap)) && sink_->WritePicture(pixels);
    }
    written = slot - std::uint64_t(lastSlot_);
    lastSlot_ = std::int64_t(slot);
  }
  Release(std::move(picture));
  std::lock_guard<std::mutex> lock(m_);
  if (!failed) {
    if (ok) {
      ++stats_.pictures;
      stats_.slots += written;
    } else {
      stats_.sinkFailed = true;
    }
  }
}

void VideoRecorder::WriterLoop() {
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    if (!queue_.empty()) {
      PicturePtr next = std::move(queue_.front());
      queue_.pop_front();
      if (pending_ && next->slot <= pending_->slot) {
        ++stats_.superseded;  // the last picture of a slot wins
        free_.push_back(std::move(pending_));
        pending_ = std::move(next);
      } else if (pending_) {
        PicturePtr out = std::move(pending_);
        pending_ = std::move(next);
        lock.unlock();
        Emit(std::move(out));
        lock.lock();
      } else {
        pending_ = std::move(next);
      }
      continue;
    }
    if (stopping_) break;
    if (pending_) {
      // Write the pending picture once its slot is over.
      std::uint64_t now = clock_.NowMicros();
      std::uint64_t end = SlotEndMicros(pending_->slot);
      if (now >= end) {
        lock.unlock();
        Emit(std::move(pending_));
        lock.lock();
        continue;
      }
      auto wait = std::chrono::microseconds(std::clamp<std::uint64_t>(end - now, 1000, 100000));
      wake_.wait_for(lock, wait);
    } else {
      writerIdle_ = true;
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      writerIdle_ = false;
    }
  }
  lock.unlock();
  if (pending_) Emit(std::move(pending_));
}

bool VideoRecorder::End() {
  {
    std::lock_guard<std::mutex> lock(m_);
    if (ended_) return endResult_;
    ended_ = true;
    stopping_ = true;
  }
  wake_.notify_all();
  if (writer_.joinable()) writer_.join();
  std::lock_guard<std::mutex> lock(m_);
  bool ok = !stats_.sinkFailed;
  if (ok && lastSlot_ >= 0) {
    // Empty slots up to the one that runs now: the recording lasts as long as it ran.
    std::uint64_t now = SlotNow();
    if (now > std::uint64_t(lastSlot_)) {
      ok = sink_->WriteEmpty(now - std::uint64_t(lastSlot_));
      if (ok) stats_.slots += now - std::uint64_t(lastSlot_);
      lastSlot_ = std::int64_t(now);
    }
  }
  ok = sink_->Finish() && ok;
  if (!ok) stats_.sinkFailed = true;
  endResult_ = ok;
  return ok;
}

RecorderStats VideoRecorder::Stats() const {
  std::lock_guard<std::mutex> lock(m_);
  return stats_;
}

}  // namespace kestrin::tamso
