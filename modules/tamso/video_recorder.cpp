#include "modules/tamso/video_recorder.h"

#include <algorithm>
#include <limits>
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
  const std::uint16_t* pixels = reinterpret_cast<const std::uint16_t*>(picture->bytes.data());
  if (picture->width != width_ || picture->height != height_) {
    FitPicture(pixels, picture->width, picture->height, fitted_.data(), width_, height_);
    pixels = fitted_.data();
  }
  EmitPixels(pixels, picture->slot);
  Release(std::move(picture));
}

void VideoRecorder::EmitPixels(const std::uint16_t* pixels, std::uint64_t stamped) {
  // A picture stamped in a slot already written (its slot ended while it was queued) takes the
  // next one.
  const std::uint64_t slot = std::max<std::uint64_t>(stamped, std::uint64_t(lastSlot_ + 1));
  std::vector<TapMark> marks;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (stats_.sinkFailed) return;
    // Marks that ran out before this slot are done with.
    marks_.erase(std::remove_if(marks_.begin(), marks_.end(),
                                [&](const TapMark& t) { return t.slot + kMarkSlots <= slot; }),
                 marks_.end());
    for (TapMark& t : marks_)
      if (t.slot <= slot) {
        marks.push_back(t);
        t.shown = true;
      }
  }
  const std::size_t all = std::size_t(width_) * std::size_t(height_);
  if (pixels != last_.data()) last_.assign(pixels, pixels + all);
  const std::uint16_t* out = last_.data();
  if (!marks.empty()) {
    marked_.assign(last_.begin(), last_.end());
    for (const TapMark& t : marks) DrawTapMark(marked_.data(), width_, height_, t.x, t.y);
    out = marked_.data();
  }
  bool ok;
  if (lastSlot_ < 0) {
    // The first picture: it shows from the start.
    ok = sink_->WritePicture(out) && (slot == 0 || sink_->WriteEmpty(slot));
  } else {
    std::uint64_t gap = slot - std::uint64_t(lastSlot_) - 1;
    ok = (gap == 0 || sink_->WriteEmpty(gap)) && sink_->WritePicture(out);
  }
  const std::uint64_t written = slot - std::uint64_t(lastSlot_);
  lastSlot_ = std::int64_t(slot);
  std::lock_guard<std::mutex> lock(m_);
  if (ok) {
    ++stats_.pictures;
    stats_.slots += written;
  } else {
    stats_.sinkFailed = true;
  }
}

void VideoRecorder::Mark(int x, int y) {
  const std::uint64_t slot = SlotNow();
  {
    std::lock_guard<std::mutex> lock(m_);
    if (stopping_) return;
    marks_.push_back({x, y, slot});
    // The slot it lands in shows it, and the slot after its last takes it away again.
    refresh_.insert(slot);
    refresh_.insert(slot + kMarkSlots);
  }
  wake_.notify_one();
}

std::uint64_t VideoRecorder::SlotStartMicros(std::uint64_t slot) const {
  return startMicros_ + (slot * 1000000u + slotsPerSecond_ - 1) / slotsPerSecond_;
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
    // A slot where a tap mark comes or goes: the picture shown then, written again with the
    // marks of that slot (unless a picture of its own was written there or after it).
    std::uint64_t refreshAt = UINT64_MAX;
    if (!refresh_.empty() && lastSlot_ >= 0) {
      const std::uint64_t r = *refresh_.begin();
      if (std::int64_t(r) <= lastSlot_) {
        refresh_.erase(refresh_.begin());
        // A mark that came in after its slot was written shows from the next one.
        if (std::any_of(marks_.begin(), marks_.end(), [](const TapMark& t) { return !t.shown; }))
          refresh_.insert(std::uint64_t(lastSlot_ + 1));
        continue;
      }
      if (SlotNow() >= r) {
        if (pending_ && pending_->slot <= r) {
          PicturePtr out = std::move(pending_);
          lock.unlock();
          Emit(std::move(out));
          lock.lock();
        } else {
          refresh_.erase(refresh_.begin());
          lock.unlock();
          EmitPixels(last_.data(), r);
          lock.lock();
        }
        continue;
      }
      refreshAt = SlotStartMicros(r);
    }
    if (stopping_) break;
    const std::uint64_t events = refresh_.size() + marks_.size();
    auto woken = [&] { return stopping_ || !queue_.empty() || refresh_.size() + marks_.size() != events; };
    if (pending_) {
      // Write the pending picture once its slot is over.
      std::uint64_t now = clock_.NowMicros();
      std::uint64_t end = std::min(SlotEndMicros(pending_->slot), refreshAt);
      if (now >= SlotEndMicros(pending_->slot)) {
        lock.unlock();
        Emit(std::move(pending_));
        lock.lock();
        continue;
      }
      auto wait = std::chrono::microseconds(std::clamp<std::uint64_t>(end > now ? end - now : 0, 1000, 100000));
      wake_.wait_for(lock, wait);
    } else if (sink_->Pending() || refreshAt != UINT64_MAX) {
      // Pictures still being encoded elsewhere are written as they come back, a few at a time;
      // a mark's slot is waited for.
      std::uint64_t now = clock_.NowMicros();
      std::uint64_t wait = sink_->Pending() ? 10000 : 100000;
      if (refreshAt != UINT64_MAX) wait = std::min(wait, refreshAt > now ? refreshAt - now : 0);
      writerIdle_ = true;
      wake_.wait_for(lock, std::chrono::microseconds(std::max<std::uint64_t>(wait, 1000)), woken);
      writerIdle_ = false;
      if (sink_->Pending()) {
        lock.unlock();
        bool ok = sink_->Flush();
        lock.lock();
        if (!ok) stats_.sinkFailed = true;
      }
    } else {
      writerIdle_ = true;
      wake_.wait(lock, woken);
      writerIdle_ = false;
    }
  }
  lock.unlock();
  if (pending_) Emit(std::move(pending_));
}

void DrawTapMark(std::uint16_t* pixels, int width, int height, int x, int y) {
  // A disc of light over the picture, half see-through, with a darker rim so that it shows on
  // light screens too. y counts from the top; the rows are bottom-up.
  const int radius = std::max(6, std::min(width, height) / 24);
  const int rim = std::max(1, radius / 5);
  for (int dy = -radius; dy <= radius; ++dy) {
    const int row = height - 1 - (y + dy);
    if (row < 0 || row >= height) continue;
    for (int dx = -radius; dx <= radius; ++dx) {
      const int col = x + dx;
      const int d2 = dx * dx + dy * dy;
      if (col < 0 || col >= width || d2 > radius * radius) continue;
      std::uint16_t& p = pixels[std::size_t(row) * std::size_t(width) + std::size_t(col)];
      int r = p >> 11, g = (p >> 5) & 0x3F, b = p & 0x1F;
      if (d2 >= (radius - rim) * (radius - rim)) {
        r /= 2, g /= 2, b /= 2;  // the rim: half as bright
      } else {
        r = (r + 31) / 2, g = (g + 63) / 2, b = (b + 31) / 2;  // the inside: half way to white
      }
      p = std::uint16_t(r << 11 | g << 5 | b);
    }
  }
}

// Empty slots up to the one before `nowSlot`, and the last picture again in that one: the
// recording lasts as long as it ran, and readers that end at the last picture end there.
bool VideoRecorder::WriteTail(std::uint64_t nowSlot) {
  if (lastSlot_ < 0 || nowSlot <= std::uint64_t(lastSlot_)) return true;
  const std::uint64_t gap = nowSlot - std::uint64_t(lastSlot_) - 1;
  if (gap && !sink_->WriteEmpty(gap)) return false;
  if (!sink_->WritePicture(last_.data())) return false;
  stats_.slots += gap + 1;
  ++stats_.pictures;
  lastSlot_ = std::int64_t(nowSlot);
  return true;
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
  bool ok = !stats_.sinkFailed && WriteTail(SlotNow());
  ok = sink_->Finish() && ok;
  if (!ok) {
    stats_.sinkFailed = true;
    stats_.slotsKept = sink_->SlotsKept();
    stats_.systemError = sink_->SystemError();
  } else {
    stats_.slotsKept = stats_.slots;
  }
  endResult_ = ok;
  return ok;
}

RecorderStats VideoRecorder::Stats() const {
  std::lock_guard<std::mutex> lock(m_);
  return stats_;
}

}  // namespace kestrin::tamso
