#include <algorithm>
#include <cstring>

#include "modules/tamso/byte_file.h"

namespace kestrin::tamso {

bool MemoryFile::Append(const void* data, std::size_t bytes) {
  if (size_ < keep_) {
    std::size_t stored = std::size_t(size_);
    std::size_t take = bytes;
    if (keep_ != SIZE_MAX && stored + take > keep_) take = keep_ - stored;
    bytes_.resize(stored + take);
    if (take) std::memcpy(bytes_.data() + stored, data, take);
  }
  size_ += bytes;
  return true;
}

bool MemoryFile::WriteAt(std::uint64_t offset, const void* data, std::size_t bytes) {
  if (offset > size_ || bytes > size_ - offset) return false;
  if (offset >= bytes_.size()) return true;  // in the discarded part
  std::size_t take = std::size_t(std::min<std::uint64_t>(bytes, bytes_.size() - offset));
  std::memcpy(bytes_.data() + offset, data, take);
  return true;
}

}  // namespace kestrin::tamso
