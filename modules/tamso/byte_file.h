// The file a recording is written to: appends at the end and small writes at known offsets (the
// header counters and index entries that are kept current while recording). Every call reaches
// the operating system before it returns, with no buffering of its own, so whatever was written
// survives the death of the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrin::tamso {

class ByteFile {
 public:
  virtual ~ByteFile() = default;
  virtual bool Append(const void* data, std::size_t bytes) = 0;
  virtual bool WriteAt(std::uint64_t offset, const void* data, std::size_t bytes) = 0;
  // Bytes appended so far (the end of the file).
  virtual std::uint64_t Size() const = 0;
  // Closes the file; after a failed append it ends where the appends that worked end.
  virtual bool Close() = 0;
  // The system's error code of the last failed write (0 when none failed or it is not known).
  virtual std::uint32_t LastError() const { return 0; }
};

// Creates (or truncates) the file named by an 8-bit path in the system's code page, or by a
// UTF-16 path; null when it cannot be created, with the system's error code in *error.
std::unique_ptr<ByteFile> CreateByteFile(const std::string& path);
std::unique_ptr<ByteFile> CreateByteFile(const std::wstring& path, std::uint32_t* error = nullptr);
bool RemoveFileNamed(const std::string& path);
bool RemoveFileNamed(const std::wstring& path);

// A file in memory, for tests and benchmarks. Bytes() is what a reader would find on disk at
// any moment, so a copy taken mid-recording is the file of a process that died there.
class MemoryFile final : public ByteFile {
 public:
  bool Append(const void* data, std::size_t bytes) override;
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t bytes) override;
  std::uint64_t Size() const override { return size_; }
  bool Close() override { return true; }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  // Keeps the size but not the appended data (a benchmark's sink for large recordings); writes
  // at offsets within the first `keep` bytes are still stored.
  void DiscardAppendsBeyond(std::size_t keep) { keep_ = keep; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t size_ = 0;
  std::size_t keep_ = SIZE_MAX;
};

}  // namespace kestrin::tamso
