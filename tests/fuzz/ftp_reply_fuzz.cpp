// The FTP reply reader over arbitrary server bytes, delivered in pieces whose sizes the input
// chooses. Input: byte 0 = how many size bytes follow (at most 16); those bytes are the piece
// sizes, used in turn (0 counts as 1); the rest is what the server sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "transfer/ftp_client.h"

namespace {

class FedClient : public kestrin::FtpClient {
 public:
  FedClient(const std::uint8_t* sizes, std::size_t sizeCount, const std::uint8_t* data,
            std::size_t size)
      : sizes_(sizes), sizeCount_(sizeCount), data_(data), size_(size) {}

  long ReceiveControl(void* buffer, std::size_t capacity, std::uint32_t) override {
    if (at_ >= size_) return closedWithError_ ? -1 : 0;
    std::size_t piece = sizeCount_ ? sizes_[turn_++ % sizeCount_] : 1460;
    if (piece == 0) piece = 1;
    std::size_t n = piece;
    if (n > capacity) n = capacity;
    if (n > size_ - at_) n = size_ - at_;
    std::memcpy(buffer, data_ + at_, n);
    at_ += n;
    return static_cast<long>(n);
  }
  bool closedWithError_ = false;

 private:
  const std::uint8_t* sizes_;
  std::size_t sizeCount_;
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  std::size_t turn_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::size_t sizeCount = data[0] % 17;
  if (size < 1 + sizeCount) return 0;
  FedClient c(data + 1, sizeCount, data + 1 + sizeCount, size - 1 - sizeCount);
  c.closedWithError_ = (data[0] & 0x80) != 0;
  c.connected = true;
  for (int replies = 0; replies < 10000; ++replies) {
    int code = c.ReadReply();
    if (c.replyLength > c.replyBuffer.size()) std::abort();
    if (c.replyBuffer.size() > kestrin::kFtpMaxReplyBytes + 2 * kestrin::kFtpPieceSize)
      std::abort();
    if (c.lastText.size() > kestrin::kFtpMaxStatusText) std::abort();
    if (code > 0) {
      if (code < 100 || code > 599 || c.lastCode != code) std::abort();
      continue;
    }
    if (code == -1 && (c.lastCode != kestrin::kFtpInvalidResponse || c.connected)) std::abort();
    break;
  }
  return 0;
}
