// Internal to the display buffer: a delta's decode split over several threads.
//
// The payload's bytes are cut into ranges. First every range is walked at once from its first
// byte, as if a record started there, noting only where the walk leaves the range (the first
// record start at or past its end) and the units it counted. Then, on one thread, each range's
// true entry (the exit of the range before it) is walked beside that guess until the two walks
// meet on the same byte; from there they agree, so the range's true exit and its first unit
// are known. (When they never meet, the true walk goes on to the range's end.) Last, every
// range is decoded at once from its true entry and unit, with the checks of the serial decode;
// ranges after the one that holds the first bad record are not applied. The result is that of
// the serial pass in every unit of pixels and deltaBuffer.
#pragma once

#include <cstdint>

#include "display/display_update.h"
#include "display/parallel_runner.h"

namespace kestrin {

// One instruction set's passes.
struct DeltaPasses {
  DeltaRange (*decodeRange)(const UpdateTarget&, ChangeBands&, const std::uint8_t*, const std::uint8_t*,
                            const std::uint8_t*, std::uint32_t);
  void (*rest)(const UpdateTarget&, std::uint32_t, ChangeBands&);
};

inline constexpr unsigned kMaxDecodeParts = 16;

// What the split needs besides the blocks: the threads, and for each part a private copy of the
// chunk bits (as many 64-bit words as t.dirty has), so that parts which meet inside a word do not
// write the same word.
struct SplitWork {
  ParallelRunner* runner;
  unsigned parts;  // 2 to kMaxDecodeParts, at most runner->Threads()
  std::uint64_t* const* dirtyCopies;
};

// ApplyDelta, split into `work.parts` ranges. Same result and return value as the serial pass;
// the chunk bits may be left set for a chunk that is zero (never clear for one that is not).
bool ApplyDeltaSplit(const UpdateTarget& t, const std::uint8_t* src, std::uint32_t length, const SplitWork& work,
                     const DeltaPasses& passes);

}  // namespace kestrin
