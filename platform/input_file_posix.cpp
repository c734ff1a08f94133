#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/input_file.h"

namespace kestrin::plat {

bool InputFile::Open(const std::u16string& path) {
  Close();
  int fd = ::open(ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  handle_ = fd;
  return true;
}

std::uint64_t InputFile::Size() const {
  struct stat st;
  if (handle_ == -1 || ::fstat(static_cast<int>(handle_), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

long InputFile::Read(void* data, std::size_t size) {
  if (handle_ == -1) return -1;
  ssize_t r;
  do {
    r = ::read(static_cast<int>(handle_), data, size);
  } while (r < 0 && errno == EINTR);
  return static_cast<long>(r);
}

void InputFile::Close() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace kestrin::plat
