// SHA-256, for keeping the agent's password as a salted hash rather than as text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrin::handsim {

class Sha256 {
 public:
  Sha256();
  void Update(const void* data, std::size_t size);
  std::array<std::uint8_t, 32> Finish();

 private:
  void Block(const std::uint8_t* p);
  std::uint32_t h_[8];
  std::uint8_t buffer_[64];
  std::size_t used_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace kestrin::handsim
