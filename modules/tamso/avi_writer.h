// A video file in the AVI container with OpenDML (AVI 2.0) indexes, one video stream on a fixed
// time base: every call adds whole time slots, either one picture (a key frame) or empty slots,
// which are zero-length chunks that a player shows as the previous picture.
//
// Layout: RIFF 'AVI ' {hdrl (avih, strl {strh, strf, indx}, odml {dmlh}), movi, idx1}, then one
// RIFF 'AVIX' {movi} per further segment, each segment kept under AviLimits::segmentBytes.
// Index: before the chunks it will cover, each movi gets an 'ix00' standard index of a fixed
// capacity, listed at once in the super index 'indx' of the stream header. After every call the
// new index entries, the entry counts, the frame counts and the RIFF and LIST sizes are written
// in place, always after the chunks they describe. So the file on disk is, at every moment, a
// complete file of the slots written so far: if the process dies, a player reads it to its last
// whole chunk, and seeks in it. The legacy 'idx1' of the first segment (for players without
// OpenDML) is written when that segment ends.
#pragma once

#include <cstdint>
#include <vector>

#include "modules/tamso/byte_file.h"

namespace kestrin::tamso {

constexpr std::uint32_t FourCc(char a, char b, char c, char d) {
  return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 | std::uint32_t(std::uint8_t(c)) << 16 |
         std::uint32_t(std::uint8_t(d)) << 24;
}

struct AviFormat {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t handler = 0;      // strh fccHandler: 'MJPG', or 0 for uncompressed
  std::uint32_t compression = 0;  // strf biCompression: 'MJPG', or 3 (bit fields)
  std::uint16_t bitCount = 0;     // 24 for MJPEG, 16 for 5-6-5
  std::uint32_t imageBytes = 0;   // strf biSizeImage: the largest picture expected
  bool masks565 = false;          // strf carries the 5-6-5 bit masks after the header
  std::uint32_t rate = 30;        // slots per `scale` seconds
  std::uint32_t scale = 1;
};

struct AviLimits {
  std::uint64_t segmentBytes = std::uint64_t{1} << 30;  // a RIFF segment stays below this
  std::uint32_t entriesPerChunkIndex = 1024;             // capacity of each 'ix00'
  std::uint32_t superIndexEntries = 2048;                // capacity of 'indx' (ix00 chunks in all)
};

class AviWriter {
 public:
  // Writes the headers. The file stays owned by the caller and must outlive the writer.
  bool Open(ByteFile& file, const AviFormat& format, const AviLimits& limits = {});
  // One slot holding a picture of `bytes` bytes.
  bool WriteFrame(const void* data, std::uint32_t bytes);
  // `slots` slots without a new picture.
  bool WriteEmpty(std::uint64_t slots);
  // Ends the file: the first segment's idx1 if it is still open, the final counts. Does not
  // close the ByteFile.
  bool Finish();

  std::uint64_t Slots() const { return totalSlots_; }
  std::uint64_t Pictures() const { return pictures_; }
  std::uint32_t Segments() const { return segments_; }
  // False once a write failed or an index ran out; the file then holds what was written before.
  bool Good() const { return good_; }

 private:
  struct LegacyEntry {
    std::uint32_t offset;  // from the 'movi' fourcc
    std::uint32_t size;
    bool picture;
  };

  bool Put(const void* data, std::size_t bytes);
  bool PutAt(std::uint64_t offset, std::uint32_t value);
  // Room for `chunkBytes` more in this segment (rolling over to a new one first when not), and
  // room in the current chunk index (starting a new one when full).
  bool MakeRoom(std::uint64_t chunkBytes);
  bool StartSegment();
  bool StartChunkIndex();
  bool EndFirstSegment();
  // Writes n entries of the current chunk index (already appended chunks) and every counter.
  bool Commit(const std::vector<std::uint8_t>& entries, std::uint32_t n);

  ByteFile* file_ = nullptr;
  AviFormat format_;
  AviLimits limits_;
  bool good_ = false;
  bool finished_ = false;

  // Header fields kept current while recording.
  std::uint64_t avihFramesAt_ = 0;
  std::uint64_t strhLengthAt_ = 0;
  std::uint64_t dmlhFramesAt_ = 0;
  std::uint64_t indxInUseAt_ = 0;
  std::uint64_t indxEntriesAt_ = 0;
  std::uint32_t indxInUse_ = 0;

  // The current segment.
  std::uint32_t segments_ = 0;
  std::uint64_t riffAt_ = 0;  // offset of 'RIFF'
  std::uint64_t moviAt_ = 0;  // offset of 'LIST' of the movi list
  bool firstSegmentOpen_ = false;
  std::uint64_t segmentChunks_ = 0;
  std::vector<LegacyEntry> legacy_;  // chunks of the first segment, for idx1
  std::uint64_t firstSegmentSlots_ = 0;

  // The current chunk index.
  std::uint64_t ixAt_ = 0;
  std::uint32_t ixUsed_ = 0;
  std::uint32_t ixDuration_ = 0;

  std::uint64_t totalSlots_ = 0;
  std::uint64_t pictures_ = 0;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace kestrin::tamso
