// RapiRoad: the handset's files through ActiveSync's remote API (HandsetFiles), for the handset
// reached through ActiveSync's forwarding. Each operation makes its own remote-API session.
#pragma once

#include <atomic>

#include "brelt/handset_files.h"
#include "brelt/road.h"

namespace kestrin {

// 100 ns units since 1601-01-01 as a civil UTC time.
CivilTime CivilFromFileTime(std::uint64_t fileTime);

class RapiRoad final : public Road {
 public:
  explicit RapiRoad(HandsetFiles& files) : files_(files) {}

  bool List(const std::u16string& folder, std::vector<RemoteEntry>* out) override;
  bool Fetch(const std::u16string& path, std::uint64_t total, const Sink& sink, const Progress& progress) override;
  bool Store(const std::u16string& path, std::uint64_t total, const Source& source, const Progress& progress) override;
  bool Delete(const std::u16string& path) override;
  bool MakeFolder(const std::u16string& path) override;
  bool RemoveFolder(const std::u16string& path) override;
  bool Rename(const std::u16string& from, const std::u16string& to) override;
  bool FreeSpace(const std::u16string& folder, std::uint64_t* bytes) override;
  void Cancel() override { cancelled_ = true; }
  std::u16string Error() const override { return error_; }

  static constexpr std::uint32_t kPiece = 64 * 1024;

 private:
  bool Begin();
  bool End(bool ok, const char16_t* what);

  HandsetFiles& files_;
  std::atomic<bool> cancelled_{false};
  std::u16string error_;
};

}  // namespace kestrin
