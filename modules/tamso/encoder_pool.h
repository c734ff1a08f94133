// Pictures encoded on several threads at once and handed back in the order they came in.
//
// Each worker thread has an encoder of its own, made on that thread by the factory (an encoder
// may tie itself to the thread that first uses it). A fixed number of pictures is in the pool at
// any time (the workers' and two more), each in a buffer of its own: Submit copies the picture in,
// and a full pool takes no more until the oldest is taken, so memory stays bounded and a caller
// that hands in pictures faster than the pool encodes them is held back (the recorder then drops
// pictures, as it does for a slow writer). One thread (the recorder's writer) calls Submit and
// TakeOldest.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrin::tamso {

class PictureEncoder;

class EncoderPool {
 public:
  using Factory = std::function<std::unique_ptr<PictureEncoder>()>;

  // The threads for this machine: as many as it has cores, at most 8.
  static int ThreadsForThisMachine();

  EncoderPool(Factory factory, int threads, int width, int height);
  ~EncoderPool();
  EncoderPool(const EncoderPool&) = delete;
  EncoderPool& operator=(const EncoderPool&) = delete;

  // Copies the picture (width x height, 5-6-5, rows bottom-up) and queues it; false, taking
  // nothing, when the pool is full (take the oldest first).
  bool Submit(const std::uint16_t* pixels);
  // Pictures submitted and not yet taken.
  std::size_t InFlight() const;
  bool Full() const;
  // The oldest picture not yet taken, once it is encoded: `ok` false when the encoder failed on
  // it. With wait false, false when the oldest is still being encoded; with wait true it waits
  // for it. False when nothing is in flight. The data stays valid until the next Submit or
  // TakeOldest.
  bool TakeOldest(bool wait, bool* ok, const std::uint8_t** data, std::uint32_t* bytes);
  int Threads() const { return int(workers_.size()); }

 private:
  struct Job {
    std::vector<std::uint16_t> pixels;
    std::vector<std::uint8_t> out;
    bool done = false;
    bool ok = false;
  };

  void Work(Factory factory);

  const int width_;
  const int height_;
  mutable std::mutex m_;
  std::condition_variable workReady_;  // a job to encode, or the end
  std::condition_variable jobDone_;    // a job finished, or a buffer came free
  std::vector<std::unique_ptr<Job>> jobs_;  // every buffer; the lists below point into it
  std::vector<Job*> free_;
  std::deque<Job*> order_;    // submitted, oldest first, until taken
  std::deque<Job*> waiting_;  // submitted, not yet picked up by a worker
  Job* taken_ = nullptr;      // the job TakeOldest handed out last
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace kestrin::tamso
