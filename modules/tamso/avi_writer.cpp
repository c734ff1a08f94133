#include "modules/tamso/avi_writer.h"

#include <algorithm>
#include <cstring>

namespace kestrin::tamso {
namespace {

constexpr std::uint32_t kRiff = FourCc('R', 'I', 'F', 'F');
constexpr std::uint32_t kList = FourCc('L', 'I', 'S', 'T');
constexpr std::uint32_t kChunkId = FourCc('0', '0', 'd', 'c');
constexpr std::uint32_t kIx00 = FourCc('i', 'x', '0', '0');

constexpr std::uint32_t kAvifHasIndex = 0x10;
constexpr std::uint32_t kAvifIsInterleaved = 0x100;
constexpr std::uint32_t kAvifTrustCkType = 0x800;
constexpr std::uint32_t kAviifKeyFrame = 0x10;
constexpr std::uint32_t kNotKeyFrame = 0x80000000u;  // standard index entries: bit 31 of the size

constexpr std::uint32_t kIndexOfIndexes = 0;
constexpr std::uint32_t kIndexOfChunks = 1;
constexpr std::uint32_t kIxHeaderBytes = 8 + 24;   // chunk header and the standard index header
constexpr std::uint32_t kIndxHeaderBytes = 8 + 24;  // chunk header and the super index header
constexpr std::uint32_t kDmlhBytes = 248;

// A little-endian record under construction.
class Bytes {
 public:
  void U8(std::uint8_t v) { b_.push_back(v); }
  void U16(std::uint16_t v) {
    U8(std::uint8_t(v));
    U8(std::uint8_t(v >> 8));
  }
  void U32(std::uint32_t v) {
    std::size_t at = b_.size();
    b_.resize(at + 4);
    SetU32(at, v);
  }
  void U64(std::uint64_t v) {
    U32(std::uint32_t(v));
    U32(std::uint32_t(v >> 32));
  }
  void Zeros(std::size_t n) { b_.insert(b_.end(), n, 0); }
  std::size_t Pos() const { return b_.size(); }
  void SetU32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b_[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
  }
  const std::vector<std::uint8_t>& data() const { return b_; }

 private:
  std::vector<std::uint8_t> b_;
};

void Le32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

// The main AVI header ('avih'). Returns where its total-frames field lies.
std::size_t PutMainHeader(Bytes& h, const AviFormat& format, std::uint32_t suggested) {
  const std::uint32_t usPerSlot = std::uint32_t(std::uint64_t(format.scale) * 1000000u / format.rate);
  h.U32(FourCc('a', 'v', 'i', 'h'));
  h.U32(56);
  h.U32(usPerSlot);
  h.U32(std::uint32_t(std::min<std::uint64_t>(0xFFFFFFFFu, std::uint64_t(suggested) * format.rate / format.scale)));
  h.U32(0);  // padding granularity
  h.U32(kAvifHasIndex | kAvifIsInterleaved | kAvifTrustCkType);
  const std::size_t framesAt = h.Pos();
  h.U32(0);  // total frames of the first segment
  h.U32(0);  // initial frames
  h.U32(1);  // streams
  h.U32(suggested);
  h.U32(std::uint32_t(format.width));
  h.U32(std::uint32_t(format.height));
  h.Zeros(16);
  return framesAt;
}

// The video stream's header ('strh'). Returns where its length field lies.
std::size_t PutStreamHeader(Bytes& h, const AviFormat& format, std::uint32_t suggested) {
  h.U32(FourCc('s', 't', 'r', 'h'));
  h.U32(56);
  h.U32(FourCc('v', 'i', 'd', 's'));
  h.U32(format.handler);
  h.U32(0);  // flags
  h.U16(0);  // priority
  h.U16(0);  // language
  h.U32(0);  // initial frames
  h.U32(format.scale);
  h.U32(format.rate);
  h.U32(0);  // start
  const std::size_t lengthAt = h.Pos();
  h.U32(0);  // length in slots, all segments
  h.U32(suggested);
  h.U32(0xFFFFFFFFu);  // quality: default
  h.U32(0);            // sample size: varies
  h.U16(0);
  h.U16(0);
  h.U16(std::uint16_t(format.width));
  h.U16(std::uint16_t(format.height));
  return lengthAt;
}

// The stream's picture format ('strf'): a bitmap info header, with the 5-6-5 masks when asked.
void PutStreamFormat(Bytes& h, const AviFormat& format) {
  h.U32(FourCc('s', 't', 'r', 'f'));
  h.U32(format.masks565 ? 52 : 40);
  h.U32(40);
  h.U32(std::uint32_t(format.width));
  h.U32(std::uint32_t(format.height));  // positive: rows bottom-up for uncompressed pictures
  h.U16(1);
  h.U16(format.bitCount);
  h.U32(format.compression);
  h.U32(format.imageBytes);
  h.Zeros(16);
  if (format.masks565) {
    h.U32(0xF800);
    h.U32(0x07E0);
    h.U32(0x001F);
  }
}

// The stream's super index ('indx'), its entries zero. Sets where its in-use count and its first
// entry lie.
void PutSuperIndex(Bytes& h, std::uint32_t entries, std::uint64_t* inUseAt,
                   std::uint64_t* entriesAt) {
  h.U32(FourCc('i', 'n', 'd', 'x'));
  h.U32(24 + 16 * entries);
  h.U16(4);  // longs per entry
  h.U8(0);   // sub-type
  h.U8(std::uint8_t(kIndexOfIndexes));
  *inUseAt = h.Pos();
  h.U32(0);
  h.U32(kChunkId);
  h.Zeros(12);
  *entriesAt = h.Pos();
  h.Zeros(std::size_t(16) * entries);
}

// The OpenDML extended header list ('odml' with 'dmlh'). Returns where its total-frames field lies.
std::size_t PutOdmlHeader(Bytes& h) {
  h.U32(kList);
  h.U32(4 + 8 + kDmlhBytes);
  h.U32(FourCc('o', 'd', 'm', 'l'));
  h.U32(FourCc('d', 'm', 'l', 'h'));
  h.U32(kDmlhBytes);
  const std::size_t framesAt = h.Pos();
  h.Zeros(kDmlhBytes);
  return framesAt;
}

}  // namespace

bool AviWriter::Open(ByteFile& file, const AviFormat& format, const AviLimits& limits) {
  file_ = &file;
  format_ = format;
  limits_ = limits;
  good_ = format.width > 0 && format.height > 0 && format.rate > 0 && format.scale > 0 &&
          limits.entriesPerChunkIndex > 0 && limits.superIndexEntries > 0;
  if (!good_) return false;

  const std::uint32_t suggested = format.imageBytes + 8;
  Bytes h;
  h.U32(kRiff);
  h.U32(0);  // RIFF size, kept current
  h.U32(FourCc('A', 'V', 'I', ' '));
  h.U32(kList);
  std::size_t hdrlSize = h.Pos();
  h.U32(0);
  h.U32(FourCc('h', 'd', 'r', 'l'));
  avihFramesAt_ = PutMainHeader(h, format, suggested);

  h.U32(kList);
  std::size_t strlSize = h.Pos();
  h.U32(0);
  h.U32(FourCc('s', 't', 'r', 'l'));
  strhLengthAt_ = PutStreamHeader(h, format, suggested);
  PutStreamFormat(h, format);
  PutSuperIndex(h, limits.superIndexEntries, &indxInUseAt_, &indxEntriesAt_);
  h.SetU32(strlSize, std::uint32_t(h.Pos() - strlSize - 4));

  dmlhFramesAt_ = PutOdmlHeader(h);
  h.SetU32(hdrlSize, std::uint32_t(h.Pos() - hdrlSize - 4));

  segments_ = 1;
  riffAt_ = 0;
  moviAt_ = h.Pos();
  h.U32(kList);
  h.U32(4);
  h.U32(FourCc('m', 'o', 'v', 'i'));
  h.SetU32(4, std::uint32_t(h.Pos() - 8));
  firstSegmentOpen_ = true;
  if (!Put(h.data().data(), h.Pos())) return false;
  return StartChunkIndex();
}

bool AviWriter::Put(const void* data, std::size_t bytes) {
  if (good_ && !file_->Append(data, bytes)) good_ = false;
  return good_;
}

bool AviWriter::PutAt(std::uint64_t offset, std::uint32_t value) {
  std::uint8_t b[4];
  Le32(b, value);
  if (good_ && !file_->WriteAt(offset, b, 4)) good_ = false;
  return good_;
}

bool AviWriter::StartChunkIndex() {
  if (indxInUse_ >= limits_.superIndexEntries) return good_ = false;
  ixAt_ = file_->Size();
  ixUsed_ = 0;
  ixDuration_ = 0;
  const std::uint32_t bytes = kIxHeaderBytes + 8 * limits_.entriesPerChunkIndex;
  Bytes ix;
  ix.U32(kIx00);
  ix.U32(bytes - 8);
  ix.U16(2);  // longs per entry
  ix.U8(0);
  ix.U8(std::uint8_t(kIndexOfChunks));
  ix.U32(0);  // entries in use, kept current
  ix.U32(kChunkId);
  ix.U64(ixAt_);  // base offset: entries count from the index chunk itself
  ix.U32(0);
  ix.Zeros(std::size_t(8) * limits_.entriesPerChunkIndex);
  if (!Put(ix.data().data(), ix.Pos())) return false;

  // List it in the super index (its duration grows with every entry), then count it.
  Bytes e;
  e.U64(ixAt_);
  e.U32(bytes);
  e.U32(0);
  if (good_ && !file_->WriteAt(indxEntriesAt_ + std::uint64_t(16) * indxInUse_, e.data().data(), e.Pos()))
    good_ = false;
  ++indxInUse_;
  return PutAt(indxInUseAt_, indxInUse_);
}

bool AviWriter::StartSegment() {
  if (firstSegmentOpen_ && !EndFirstSegment()) return false;
  riffAt_ = file_->Size();
  moviAt_ = riffAt_ + 12;
  Bytes s;
  s.U32(kRiff);
  s.U32(4 + 12);
  s.U32(FourCc('A', 'V', 'I', 'X'));
  s.U32(kList);
  s.U32(4);
  s.U32(FourCc('m', 'o', 'v', 'i'));
  if (!Put(s.data().data(), s.Pos())) return false;
  ++segments_;
  segmentChunks_ = 0;
  return StartChunkIndex();
}

bool AviWriter::EndFirstSegment() {
  firstSegmentOpen_ = false;
  Bytes idx;
  idx.U32(FourCc('i', 'd', 'x', '1'));
  std::size_t sizeAt = idx.Pos();
  idx.U32(0);
  std::uint32_t n = 0;
  for (const LegacyEntry& e : legacy_) {
    idx.U32(kChunkId);
    idx.U32(e.picture ? kAviifKeyFrame : 0);
    idx.U32(e.offset);
    idx.U32(e.size);
    ++n;
  }
  idx.SetU32(sizeAt, 16 * n);
  legacy_.clear();
  legacy_.shrink_to_fit();
  if (!Put(idx.data().data(), idx.Pos())) return false;
  return PutAt(riffAt_ + 4, std::uint32_t(file_->Size() - riffAt_ - 8));
}

bool AviWriter::MakeRoom(std::uint64_t chunkBytes) {
  if (!good_) return false;
  std::uint64_t used = file_->Size() - riffAt_;
  // The first segment also has to hold its idx1: 16 bytes for each chunk and the new one.
  std::uint64_t legacyBytes = firstSegmentOpen_ ? 8 + 16 * (std::uint64_t(legacy_.size()) + 1) : 0;
  if (used + chunkBytes + legacyBytes > limits_.segmentBytes && segmentChunks_ > 0) {
    if (!StartSegment()) return false;
  } else if (ixUsed_ == limits_.entriesPerChunkIndex) {
    if (!StartChunkIndex()) return false;
  }
  return good_;
}

bool AviWriter::Commit(const std::vector<std::uint8_t>& entries, std::uint32_t n) {
  if (!good_) return false;
  if (n && !file_->WriteAt(ixAt_ + kIxHeaderBytes + std::uint64_t(8) * ixUsed_, entries.data(), std::size_t(8) * n)) {
    return good_ = false;
  }
  ixUsed_ += n;
  ixDuration_ += n;
  segmentChunks_ += n;
  totalSlots_ += n;
  if (firstSegmentOpen_) firstSegmentSlots_ += n;
  const std::uint64_t end = file_->Size();
  // Entries first, then the counts that make them visible, then the sizes.
  return PutAt(ixAt_ + 12, ixUsed_) && PutAt(indxEntriesAt_ + std::uint64_t(16) * (indxInUse_ - 1) + 12, ixDuration_) &&
         PutAt(strhLengthAt_, std::uint32_t(totalSlots_)) && PutAt(dmlhFramesAt_, std::uint32_t(totalSlots_)) &&
         PutAt(avihFramesAt_, std::uint32_t(firstSegmentSlots_)) && PutAt(moviAt_ + 4, std::uint32_t(end - moviAt_ - 8)) &&
         PutAt(riffAt_ + 4, std::uint32_t(end - riffAt_ - 8));
}

bool AviWriter::WriteFrame(const void* data, std::uint32_t bytes) {
  if (finished_ || bytes >= kNotKeyFrame) return good_ = false;
  const std::uint32_t padded = bytes + (bytes & 1);
  if (!MakeRoom(8 + std::uint64_t(padded))) return false;
  const std::uint64_t at = file_->Size();
  std::uint8_t head[8];
  Le32(head, kChunkId);
  Le32(head + 4, bytes);
  static const std::uint8_t kPad = 0;
  if (!Put(head, 8) || !Put(data, bytes) || ((bytes & 1) && !Put(&kPad, 1))) return false;
  scratch_.resize(8);
  Le32(scratch_.data(), std::uint32_t(at + 8 - ixAt_));
  Le32(scratch_.data() + 4, bytes);
  if (firstSegmentOpen_) legacy_.push_back({std::uint32_t(at - (moviAt_ + 8)), bytes, true});
  ++pictures_;
  return Commit(scratch_, 1);
}

bool AviWriter::WriteEmpty(std::uint64_t slots) {
  if (finished_) return good_ = false;
  while (slots && good_) {
    if (!MakeRoom(8)) return false;
    // As many empty chunks as fit in this index chunk and this segment, in one write.
    std::uint64_t room = limits_.entriesPerChunkIndex - ixUsed_;
    std::uint64_t committed = (file_->Size() - riffAt_) + (firstSegmentOpen_ ? 8 + 16 * std::uint64_t(legacy_.size()) : 0);
    std::uint64_t segmentRoom =
        committed < limits_.segmentBytes ? (limits_.segmentBytes - committed) / (firstSegmentOpen_ ? 24 : 8) : 0;
    std::uint32_t n = std::uint32_t(std::max<std::uint64_t>(1, std::min({slots, room, segmentRoom, std::uint64_t(65536)})));
    std::vector<std::uint8_t> chunks(std::size_t(8) * n, 0);
    scratch_.assign(std::size_t(8) * n, 0);
    std::uint64_t at = file_->Size();
    for (std::uint32_t i = 0; i < n; ++i) {
      Le32(chunks.data() + 8 * i, kChunkId);
      Le32(scratch_.data() + 8 * i, std::uint32_t(at + 8 * (i + 1) - ixAt_));
      Le32(scratch_.data() + 8 * i + 4, kNotKeyFrame);  // size 0, not a key frame
      if (firstSegmentOpen_) legacy_.push_back({std::uint32_t(at + 8 * i - (moviAt_ + 8)), 0, false});
    }
    if (!Put(chunks.data(), chunks.size())) return false;
    if (!Commit(scratch_, n)) return false;
    slots -= n;
  }
  return good_;
}

bool AviWriter::Finish() {
  if (finished_) return good_;
  finished_ = true;
  if (good_ && firstSegmentOpen_) EndFirstSegment();
  return good_;
}

}  // namespace kestrin::tamso
