#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "modules/tamso/byte_file.h"

namespace kestrin::tamso {
namespace {

class PosixFile final : public ByteFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { Close(); }

  bool Append(const void* data, std::size_t bytes) override {
    if (!WriteAt(size_, data, bytes)) return false;
    size_ += bytes;
    return true;
  }
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t bytes) override {
    auto* p = static_cast<const char*>(data);
    while (bytes) {
      ssize_t n = pwrite(fd_, p, bytes, off_t(offset));
      if (n <= 0) return false;
      p += n;
      offset += std::uint64_t(n);
      bytes -= std::size_t(n);
    }
    return true;
  }
  std::uint64_t Size() const override { return size_; }
  bool Close() override {
    if (fd_ < 0) return true;
    bool ok = close(fd_) == 0;
    fd_ = -1;
    return ok;
  }

 private:
  int fd_;
  std::uint64_t size_ = 0;
};

}  // namespace

std::unique_ptr<ByteFile> CreateByteFile(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixFile>(fd);
}

bool RemoveFileNamed(const std::string& path) { return std::remove(path.c_str()) == 0; }

}  // namespace kestrin::tamso
