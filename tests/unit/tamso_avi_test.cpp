// The video module's writer, read back by a small AVI reader of the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <chrono>
#include <string>
#include <vector>

#include "modules/tamso/avi_sink.h"
#include "modules/tamso/avi_writer.h"
#include "modules/tamso/byte_file.h"
#include "modules/tamso/video_recorder.h"

namespace kestrin::tamso {
namespace {

std::uint32_t Rd32(const std::vector<std::uint8_t>& b, std::uint64_t at) {
  if (at + 4 > b.size()) return 0;
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}
std::uint64_t Rd64(const std::vector<std::uint8_t>& b, std::uint64_t at) {
  return Rd32(b, at) | std::uint64_t(Rd32(b, at + 4)) << 32;
}
std::string Tag(const std::vector<std::uint8_t>& b, std::uint64_t at) {
  return at + 4 <= b.size() ? std::string(reinterpret_cast<const char*>(b.data() + at), 4) : std::string("????");
}

// What a player finds in a file: the slots through the OpenDML index (each entry checked against
// the chunk it points at), the counts of the headers, the segments.
struct AviReading {
  std::uint32_t width = 0, height = 0, rate = 0, scale = 0;
  std::uint32_t strhLength = 0, dmlhFrames = 0, avihFrames = 0;
  std::vector<std::uint32_t> slotSizes;            // through the super index, in order
  std::vector<std::vector<std::uint8_t>> pictures;  // the non-empty slots' data
  std::vector<std::string> segments;               // "AVI " then "AVIX"...
  std::size_t legacyEntries = 0;                   // idx1 entries (0 when there is none)
  bool indexMatchesChunks = true;
  bool sizesWithinFile = true;
};

AviReading Read(const std::vector<std::uint8_t>& b) {
  AviReading r;
  // Segments.
  std::uint64_t pos = 0;
  while (pos + 12 <= b.size() && Tag(b, pos) == "RIFF") {
    r.segments.push_back(Tag(b, pos + 8));
    std::uint64_t size = Rd32(b, pos + 4);
    if (pos + 8 + size > b.size()) r.sizesWithinFile = false;
    if (r.segments.size() == 1) {
      // idx1 after the first movi list.
      std::uint64_t p = pos + 12;
      while (p + 8 <= pos + 8 + size && p + 8 <= b.size()) {
        std::uint32_t cs = Rd32(b, p + 4);
        if (Tag(b, p) == "idx1") r.legacyEntries = cs / 16;
        p += 8 + cs + (cs & 1);
      }
    }
    pos += 8 + size + (size & 1);
  }
  // Header fields at their places (found by tag).
  auto find = [&](const char* tag) -> std::uint64_t {
    for (std::uint64_t i = 0; i + 4 <= std::min<std::size_t>(b.size(), 70000); ++i)
      if (std::memcmp(b.data() + i, tag, 4) == 0) return i;
    return 0;
  };
  std::uint64_t avih = find("avih"), strh = find("strh"), strf = find("strf"), dmlh = find("dmlh"), indx = find("indx");
  r.avihFrames = Rd32(b, avih + 8 + 16);
  r.scale = Rd32(b, strh + 8 + 20);
  r.rate = Rd32(b, strh + 8 + 24);
  r.strhLength = Rd32(b, strh + 8 + 32);
  r.width = Rd32(b, strf + 8 + 4);
  r.height = Rd32(b, strf + 8 + 8);
  r.dmlhFrames = Rd32(b, dmlh + 8);
  std::uint32_t inUse = Rd32(b, indx + 8 + 4);
  for (std::uint32_t i = 0; i < inUse; ++i) {
    std::uint64_t e = indx + 8 + 24 + 16 * std::uint64_t(i);
    std::uint64_t ix = Rd64(b, e);
    std::uint32_t duration = Rd32(b, e + 12);
    if (Tag(b, ix) != "ix00") {
      r.indexMatchesChunks = false;
      break;
    }
    std::uint32_t n = Rd32(b, ix + 8 + 4);
    std::uint64_t base = Rd64(b, ix + 8 + 12);
    if (n != duration) r.indexMatchesChunks = false;
    for (std::uint32_t k = 0; k < n; ++k) {
      std::uint64_t data = base + Rd32(b, ix + 32 + 8 * std::uint64_t(k));
      std::uint32_t size = Rd32(b, ix + 32 + 8 * std::uint64_t(k) + 4) & 0x7FFFFFFF;
      if (data < 8 || Tag(b, data - 8) != "00dc" || Rd32(b, data - 4) != size || data + size > b.size()) {
        r.indexMatchesChunks = false;
        continue;
      }
      r.slotSizes.push_back(size);
      if (size) r.pictures.emplace_back(b.begin() + std::ptrdiff_t(data), b.begin() + std::ptrdiff_t(data + size));
    }
  }
  return r;
}

std::vector<std::uint16_t> Picture(int w, int h, std::uint16_t seed) {
  std::vector<std::uint16_t> p(std::size_t(w) * std::size_t(h));
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = std::uint16_t(seed * 31 + i * 7);
  return p;
}

std::vector<std::uint8_t> Bytes(const std::vector<std::uint16_t>& p) {
  std::vector<std::uint8_t> b(p.size() * 2);
  std::memcpy(b.data(), p.data(), b.size());
  return b;
}

TEST(AviWriter, PicturesAndEmptySlotsReadBackThroughTheIndex) {
  auto file = std::make_unique<MemoryFile>();
  MemoryFile* mem = file.get();
  AviLimits limits;
  limits.entriesPerChunkIndex = 5;  // several index chunks
  auto sink = AviSink::Create(std::move(file), std::make_unique<Rgb565Encoder>(), 8, 4, limits);
  ASSERT_TRUE(sink);
  auto a = Picture(8, 4, 1), b = Picture(8, 4, 2);
  ASSERT_TRUE(sink->WritePicture(a.data()));
  ASSERT_TRUE(sink->WriteEmpty(12));  // across index chunks in one call
  ASSERT_TRUE(sink->WritePicture(b.data()));
  ASSERT_TRUE(sink->Finish());

  AviReading r = Read(mem->Bytes());
  EXPECT_TRUE(r.indexMatchesChunks);
  EXPECT_TRUE(r.sizesWithinFile);
  EXPECT_EQ(r.segments, (std::vector<std::string>{"AVI "}));
  EXPECT_EQ((std::vector<std::uint32_t>{r.width, r.height, r.rate, r.scale}), (std::vector<std::uint32_t>{8, 4, 30, 1}));
  EXPECT_EQ(r.strhLength, 14u);
  EXPECT_EQ(r.dmlhFrames, 14u);
  EXPECT_EQ(r.avihFrames, 14u);
  EXPECT_EQ(r.legacyEntries, 14u);
  ASSERT_EQ(r.slotSizes.size(), 14u);
  EXPECT_EQ(r.slotSizes.front(), 64u);
  EXPECT_EQ(r.slotSizes[5], 0u);
  ASSERT_EQ(r.pictures.size(), 2u);
  EXPECT_EQ(r.pictures[0], Bytes(a));
  EXPECT_EQ(r.pictures[1], Bytes(b));
  EXPECT_EQ(mem->Bytes().size() % 2, 0u);
}

TEST(AviWriter, OddWidthsArePaddedToWholeWordsPerRow) {
  auto file = std::make_unique<MemoryFile>();
  MemoryFile* mem = file.get();
  auto sink = AviSink::Create(std::move(file), std::make_unique<Rgb565Encoder>(), 3, 2);
  auto p = Picture(3, 2, 5);
  ASSERT_TRUE(sink->WritePicture(p.data()));
  sink->Finish();
  AviReading r = Read(mem->Bytes());
  ASSERT_EQ(r.pictures.size(), 1u);
  ASSERT_EQ(r.pictures[0].size(), 16u);  // two rows of 6 bytes, each padded to 8
  EXPECT_EQ(0, std::memcmp(r.pictures[0].data(), p.data(), 6));
  EXPECT_EQ(0, std::memcmp(r.pictures[0].data() + 8, p.data() + 3, 6));
}

TEST(AviWriter, LargeRecordingsContinueInFurtherSegments) {
  auto file = std::make_unique<MemoryFile>();
  MemoryFile* mem = file.get();
  AviLimits limits;
  limits.segmentBytes = 20000;  // about six pictures per segment
  limits.superIndexEntries = 64;
  auto sink = AviSink::Create(std::move(file), std::make_unique<Rgb565Encoder>(), 40, 40, limits);
  std::vector<std::vector<std::uint8_t>> written;
  for (int i = 0; i < 30; ++i) {
    auto p = Picture(40, 40, std::uint16_t(i));
    written.push_back(Bytes(p));
    ASSERT_TRUE(sink->WritePicture(p.data()));
    ASSERT_TRUE(sink->WriteEmpty(2));
  }
  ASSERT_TRUE(sink->Finish());
  AviReading r = Read(mem->Bytes());
  EXPECT_TRUE(r.indexMatchesChunks);
  EXPECT_TRUE(r.sizesWithinFile);
  ASSERT_GE(r.segments.size(), 5u);
  EXPECT_EQ(r.segments[0], "AVI ");
  for (std::size_t i = 1; i < r.segments.size(); ++i) EXPECT_EQ(r.segments[i], "AVIX");
  EXPECT_EQ(r.strhLength, 90u);
  EXPECT_EQ(r.dmlhFrames, 90u);
  EXPECT_LT(r.avihFrames, 90u);  // the first segment's own
  EXPECT_EQ(r.legacyEntries, r.avihFrames);
  EXPECT_EQ(r.pictures, written);
  // Every segment stays within its limit.
  std::uint64_t pos = 0;
  const auto& b = mem->Bytes();
  while (pos + 8 <= b.size()) {
    std::uint32_t size = Rd32(b, pos + 4);
    EXPECT_LE(size + 8u, limits.segmentBytes);
    pos += 8 + size;
  }
  EXPECT_EQ(pos, b.size());
}

// A disk that takes `budget` bytes of appends and then nothing: the file a dying process leaves,
// cut anywhere, even inside a chunk.
class DyingFile final : public ByteFile {
 public:
  explicit DyingFile(std::uint64_t budget) : budget_(budget) {}
  bool Append(const void* data, std::size_t bytes) override {
    if (dead_) return false;
    if (inner_.Size() + bytes > budget_) {
      inner_.Append(data, std::size_t(budget_ - inner_.Size()));
      dead_ = true;
      return false;
    }
    return inner_.Append(data, bytes);
  }
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t bytes) override {
    return !dead_ && inner_.WriteAt(offset, data, bytes);
  }
  std::uint64_t Size() const override { return inner_.Size(); }
  bool Close() override { return true; }
  const std::vector<std::uint8_t>& Bytes() const { return inner_.Bytes(); }

 private:
  MemoryFile inner_;
  std::uint64_t budget_;
  bool dead_ = false;
};

TEST(AviWriter, AFileCutAnywhereStillReadsToItsLastWholeChunk) {
  // A reference run tells how big the whole file gets.
  auto run = [](ByteFile& file) {
    AviWriter w;
    AviLimits limits;
    limits.segmentBytes = 9000;
    limits.entriesPerChunkIndex = 4;
    limits.superIndexEntries = 100;
    Rgb565Encoder enc;
    if (!w.Open(file, enc.Format(20, 20), limits)) return std::uint64_t{0};
    for (int i = 0; i < 40; ++i) {
      auto p = Picture(20, 20, std::uint16_t(i));
      if (!w.WriteFrame(p.data(), 800) || !w.WriteEmpty(std::uint64_t(i % 3))) break;
    }
    return w.Slots();
  };
  MemoryFile whole;
  ASSERT_EQ(run(whole), 79u);
  const std::uint64_t total = whole.Size();
  for (std::uint64_t cut : {std::uint64_t(40000), total / 7, total / 3 + 5, total / 2 + 801, total - 3}) {
    SCOPED_TRACE(cut);
    DyingFile file(cut);
    std::uint64_t slots = run(file);
    AviReading r = Read(file.Bytes());
    EXPECT_TRUE(r.indexMatchesChunks);
    // The counts never claim more than the index holds, and lag it by at most the chunk whose
    // write was cut.
    EXPECT_EQ(r.slotSizes.size(), r.strhLength);
    EXPECT_LE(r.strhLength, slots);
    EXPECT_GE(r.strhLength + 3, slots);
    EXPECT_GT(r.strhLength, 0u);
    // The pictures found are the first ones written, whole.
    for (std::size_t i = 0; i < r.pictures.size(); ++i) EXPECT_EQ(r.pictures[i], Bytes(Picture(20, 20, std::uint16_t(i))));
  }
}

// --- the recorder ----------------------------------------------------------------------------

class FakeClock final : public MicrosClock {
 public:
  std::atomic<std::uint64_t> now{1000000};
  std::uint64_t NowMicros() override { return now.load(); }
  void At(std::uint64_t msFromStart) { now = 1000000 + msFromStart * 1000; }
};

// Logs what reaches it: "P<first pixel>" and "E<slots>"; can hold the writer in WritePicture.
class LogSink final : public VideoSink {
 public:
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> log;
    bool hold = false;
    bool holding = false;
  };
  explicit LogSink(Shared& s) : s_(s) {}
  bool WritePicture(const std::uint16_t* pixels) override {
    std::unique_lock<std::mutex> lock(s_.m);
    s_.log.push_back("P" + std::to_string(pixels[0]));
    s_.holding = true;
    s_.cv.notify_all();
    s_.cv.wait(lock, [this] { return !s_.hold; });
    s_.holding = false;
    return true;
  }
  bool WriteEmpty(std::uint64_t n) override {
    std::lock_guard<std::mutex> lock(s_.m);
    s_.log.push_back("E" + std::to_string(n));
    return true;
  }
  bool Finish() override {
    std::lock_guard<std::mutex> lock(s_.m);
    s_.log.push_back("end");
    return true;
  }

 private:
  Shared& s_;
};

TEST(VideoRecorderTimeBase, SlotsFollowTheClockAndTheLastPictureOfASlotWins) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::uint16_t>> frames;  // (ms from start, first pixel)
    int endMs;
    std::vector<std::string> expected;
  } cases[] = {
      {"two in slot 0, one in slot 3", {{0, 1}, {10, 2}, {100, 3}}, 200, {"P2", "E2", "P3", "E2", "P3", "end"}},
      {"first picture late covers the start", {{100, 7}}, 100, {"P7", "E3", "end"}},
      {"one per slot", {{0, 1}, {34, 2}, {67, 3}}, 67, {"P1", "P2", "P3", "end"}},
      {"a still minute ends on its picture", {{0, 9}}, 60000, {"P9", "E1799", "P9", "end"}},
      {"nothing recorded", {}, 500, {"end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    LogSink::Shared shared;
    VideoRecorder rec(std::make_unique<LogSink>(shared), 2, 1, clock, 30, 8);
    for (auto [ms, value] : c.frames) {
      clock.At(std::uint64_t(ms));
      std::uint16_t px[2] = {value, 0};
      rec.Append(2, 1, px);
    }
    clock.At(std::uint64_t(c.endMs));
    ASSERT_TRUE(rec.End());
    EXPECT_EQ(shared.log, c.expected);
    std::uint64_t slots = c.frames.empty() ? 0 : std::uint64_t(c.endMs) * 30 / 1000 + 1;
    EXPECT_EQ(rec.Stats().slots, slots);
  }
}

TEST(VideoRecorderQueue, ABusyWriterCostsDroppedFramesNotWaits) {
  FakeClock clock;
  LogSink::Shared shared;
  VideoRecorder rec(std::make_unique<LogSink>(shared), 2, 1, clock, 30, 2);
  {
    std::lock_guard<std::mutex> lock(shared.m);
    shared.hold = true;
  }
  std::uint16_t px[2] = {1, 0};
  rec.Append(2, 1, px);
  clock.At(40);  // slot 0 is over: the writer writes picture 1 and is held there
  {
    std::unique_lock<std::mutex> lock(shared.m);
    shared.cv.wait(lock, [&] { return shared.holding; });
  }
  px[0] = 2;
  rec.Append(2, 1, px);  // slot 1: the last free buffer
  px[0] = 3;
  rec.Append(2, 1, px);  // slot 1 again: takes the queued picture's place
  clock.At(70);
  px[0] = 4;
  rec.Append(2, 1, px);  // slot 2: no buffer, dropped
  RecorderStats s = rec.Stats();
  EXPECT_EQ(s.appended, 4u);
  EXPECT_EQ(s.superseded, 1u);
  EXPECT_EQ(s.dropped, 1u);
  {
    std::lock_guard<std::mutex> lock(shared.m);
    shared.hold = false;
  }
  shared.cv.notify_all();
  ASSERT_TRUE(rec.End());
  EXPECT_EQ(shared.log, (std::vector<std::string>{"P1", "P3", "P3", "end"}));
}

TEST(VideoRecorderFit, OtherSizesAreFittedWholeAndCentred) {
  // 4 x 2 into 2 x 4: scaled to 2 x 1, one black row below and two above (rows bottom-up).
  const std::uint16_t wide[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::uint16_t out[8];
  FitPicture(wide, 4, 2, out, 2, 4);
  EXPECT_EQ(std::vector<std::uint16_t>(out, out + 8), (std::vector<std::uint16_t>{0, 0, 1, 3, 0, 0, 0, 0}));
  // 1 x 2 into 4 x 4: doubled to 2 x 4, centred across.
  const std::uint16_t tall[2] = {7, 9};
  std::uint16_t big[16];
  FitPicture(tall, 1, 2, big, 4, 4);
  EXPECT_EQ(std::vector<std::uint16_t>(big, big + 16),
            (std::vector<std::uint16_t>{0, 7, 7, 0, 0, 7, 7, 0, 0, 9, 9, 0, 0, 9, 9, 0}));
  // The recorder hands the sink the recorded size whatever arrives.
  FakeClock clock;
  LogSink::Shared shared;
  VideoRecorder rec(std::make_unique<LogSink>(shared), 2, 4, clock, 30, 4);
  rec.Append(4, 2, wide);
  rec.Append(0, 5, wide);
  rec.Append(9000, 1, wide);
  ASSERT_TRUE(rec.End());
  EXPECT_EQ(rec.Stats().rejected, 2u);
  EXPECT_EQ(shared.log, (std::vector<std::string>{"P0", "end"}));  // bottom-left pixel of the fitted picture
}


// --- the encoder pool, a full disk, tap marks ----------------------------------------------------

// Encodes a picture as its own bytes, slower for some pictures than for others, and notes the
// threads it ran on.
class SlowCopyEncoder final : public PictureEncoder {
 public:
  struct Shared {
    std::mutex m;
    std::set<std::thread::id> threads;
  };
  explicit SlowCopyEncoder(Shared& s) : s_(s) {}
  AviFormat Format(int width, int height) const override { return Rgb565Encoder().Format(width, height); }
  bool Encode(const std::uint16_t* pixels, int width, int height, const std::uint8_t** data,
              std::uint32_t* bytes) override {
    {
      std::lock_guard<std::mutex> lock(s_.m);
      s_.threads.insert(std::this_thread::get_id());
    }
    // Earlier pictures take longer, so that later ones finish first.
    std::this_thread::sleep_for(std::chrono::milliseconds((12 - pixels[0] % 12) * 2));
    if (pixels[0] == 5) return false;  // one picture the encoder cannot take
    out_.assign(reinterpret_cast<const std::uint8_t*>(pixels),
                reinterpret_cast<const std::uint8_t*>(pixels) + std::size_t(width) * std::size_t(height) * 2);
    *data = out_.data();
    *bytes = std::uint32_t(out_.size());
    return true;
  }

 private:
  Shared& s_;
  std::vector<std::uint8_t> out_;
};

TEST(AviSinkPool, PicturesFinishedOutOfOrderAreWrittenInSlotOrder) {
  auto file = std::make_unique<MemoryFile>();
  MemoryFile* mem = file.get();
  SlowCopyEncoder::Shared shared;
  auto sink = AviSink::CreatePooled(
      std::move(file), [&] { return std::unique_ptr<PictureEncoder>(new SlowCopyEncoder(shared)); }, 4, 4, 2);
  ASSERT_TRUE(sink);
  std::vector<std::uint32_t> expectedSizes;
  std::vector<std::vector<std::uint8_t>> expectedPictures;
  for (std::uint16_t i = 0; i < 12; ++i) {
    std::vector<std::uint16_t> p(8, i);
    ASSERT_TRUE(sink->WritePicture(p.data()));
    if (i == 5) {
      expectedSizes.push_back(0);  // not encoded: an empty slot, the picture before shows on
    } else {
      expectedSizes.push_back(16);
      expectedPictures.push_back(Bytes(p));
    }
    if (i % 3 == 0) {
      ASSERT_TRUE(sink->WriteEmpty(2));
      expectedSizes.insert(expectedSizes.end(), {0, 0});
    }
  }
  ASSERT_TRUE(sink->Finish());
  AviReading r = Read(mem->Bytes());
  EXPECT_TRUE(r.indexMatchesChunks);
  EXPECT_EQ(r.slotSizes, expectedSizes);
  EXPECT_EQ(r.pictures, expectedPictures);
  EXPECT_GT(shared.threads.size(), 1u) << "encoded on several threads";
}

TEST(VideoRecorderDisk, AFullDiskEndsTheRecordingWithTheSlotsTheFileKeeps) {
  // A reference run tells how big the file gets; the disk then fills half way through it.
  auto run = [](std::uint64_t budget, std::vector<std::uint8_t>* bytes) {
    auto file = std::make_unique<DyingFile>(budget);
    DyingFile* dying = file.get();
    FakeClock clock;
    auto sink = AviSink::Create(std::move(file), std::make_unique<Rgb565Encoder>(), 64, 64);
    if (!sink) return std::make_pair(false, RecorderStats{});
    VideoRecorder rec(std::move(sink), 64, 64, clock, 30, 64);  // room for every picture: none dropped
    for (int i = 0; i < 40; ++i) {
      clock.At(std::uint64_t(i) * 100);  // one picture every three slots
      auto p = Picture(64, 64, std::uint16_t(i));
      rec.Append(64, 64, p.data());
    }
    clock.At(4500);
    bool whole = rec.End();
    *bytes = dying->Bytes();
    RecorderStats s = rec.Stats();
    return std::make_pair(whole, s);
  };
  std::vector<std::uint8_t> full, cut;
  auto [whole, all] = run(UINT64_MAX, &full);
  ASSERT_TRUE(whole);
  EXPECT_EQ(all.slotsKept, all.slots);
  auto [cutWhole, part] = run(full.size() / 2, &cut);
  EXPECT_FALSE(cutWhole);
  EXPECT_TRUE(part.sinkFailed);
  AviReading r = Read(cut);
  EXPECT_TRUE(r.indexMatchesChunks);
  EXPECT_GT(part.slotsKept, 10u);
  EXPECT_LT(part.slotsKept, all.slots);
  EXPECT_EQ(part.slotsKept, r.slotSizes.size()) << "the length told is the length the file plays";
}

TEST(VideoRecorderMarks, ATapShowsForTenSlotsOnTheRecordingOnly) {
  FakeClock clock;
  LogSink::Shared shared;
  VideoRecorder rec(std::make_unique<LogSink>(shared), 16, 16, clock, 30, 4);
  auto waitLog = [&](std::size_t n) {
    std::unique_lock<std::mutex> lock(shared.m);
    return shared.cv.wait_for(lock, std::chrono::seconds(10), [&] { return shared.log.size() >= n; });
  };
  std::vector<std::uint16_t> black(256, 0);
  const std::vector<std::uint16_t> given = black;
  rec.Append(16, 16, black.data());
  clock.At(40);      // slot 1
  rec.Mark(0, 15);   // the bottom-left pixel, which the log shows
  ASSERT_TRUE(waitLog(2));
  clock.At(100);     // slot 3: a new picture, still marked
  rec.Append(16, 16, black.data());
  clock.At(400);     // slot 12: the mark ran out at slot 11
  ASSERT_TRUE(waitLog(4));
  ASSERT_TRUE(rec.End());
  const std::string marked = "P" + std::to_string(0x7BEF);  // half way to white
  EXPECT_EQ(shared.log, (std::vector<std::string>{"P0", marked, "E1", marked, "E7", "P0", "P0", "end"}));
  EXPECT_EQ(black, given) << "the caller's picture is not drawn on";
  std::vector<std::uint16_t> p(256, 0);
  DrawTapMark(p.data(), 16, 16, 8, 8);
  EXPECT_NE(p[std::size_t(16 - 1 - 8) * 16 + 8], 0) << "the centre, counted from the top";
  EXPECT_EQ(p[0], 0) << "far from it, nothing";
}

}  // namespace
}  // namespace kestrin::tamso
