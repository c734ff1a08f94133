#include "modules/tamso/encoder_pool.h"

#include <algorithm>
#include <cstring>

#include "modules/tamso/avi_sink.h"

namespace kestrin::tamso {

int EncoderPool::ThreadsForThisMachine() {
  unsigned n = std::thread::hardware_concurrency();
  return int(std::clamp(n, 1u, 8u));
}

EncoderPool::EncoderPool(Factory factory, int threads, int width, int height) : width_(width), height_(height) {
  threads = std::max(1, threads);
  const std::size_t pixels = std::size_t(width) * std::size_t(height);
  for (int i = 0; i < threads + 2; ++i) {
    jobs_.push_back(std::make_unique<Job>());
    jobs_.back()->pixels.resize(pixels);
    free_.push_back(jobs_.back().get());
  }
  for (int i = 0; i < threads; ++i) workers_.emplace_back([this, factory] { Work(factory); });
}

EncoderPool::~EncoderPool() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stopping_ = true;
  }
  workReady_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void EncoderPool::Work(Factory factory) {
  std::unique_ptr<PictureEncoder> encoder = factory();
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    workReady_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) return;  // stopping, nothing left to encode
    Job* job = waiting_.front();
    waiting_.pop_front();
    lock.unlock();
    const std::uint8_t* data = nullptr;
    std::uint32_t bytes = 0;
    bool ok = encoder && encoder->Encode(job->pixels.data(), width_, height_, &data, &bytes);
    if (ok) job->out.assign(data, data + bytes);
    lock.lock();
    job->ok = ok;
    job->done = true;
    jobDone_.notify_all();
  }
}

bool EncoderPool::Submit(const std::uint16_t* pixels) {
  Job* job;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (taken_) {
      free_.push_back(taken_);
      taken_ = nullptr;
    }
    if (free_.empty()) return false;
    job = free_.back();
    free_.pop_back();
  }
  std::memcpy(job->pixels.data(), pixels, job->pixels.size() * 2);
  job->done = false;
  job->ok = false;
  {
    std::lock_guard<std::mutex> lock(m_);
    order_.push_back(job);
    waiting_.push_back(job);
  }
  workReady_.notify_one();
  return true;
}

bool EncoderPool::Full() const {
  std::lock_guard<std::mutex> lock(m_);
  return free_.empty() && !taken_;
}

std::size_t EncoderPool::InFlight() const {
  std::lock_guard<std::mutex> lock(m_);
  return order_.size();
}

bool EncoderPool::TakeOldest(bool wait, bool* ok, const std::uint8_t** data, std::uint32_t* bytes) {
  std::unique_lock<std::mutex> lock(m_);
  if (taken_) {
    free_.push_back(taken_);
    taken_ = nullptr;
  }
  if (order_.empty()) return false;
  if (!order_.front()->done) {
    if (!wait) return false;
    jobDone_.wait(lock, [this] { return order_.front()->done; });
  }
  taken_ = order_.front();
  order_.pop_front();
  *ok = taken_->ok;
  *data = taken_->out.data();
  *bytes = std::uint32_t(taken_->out.size());
  return true;
}

}  // namespace kestrin::tamso
