// One set of cases for both roads of the file browser (FTP and the remote API): each test file
// makes its road over a real server (pyftpdlib, or the simulated link's rapi.dll) that shows the
// local folder `handset` at "/", and runs these.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "brelt/road.h"
#include "brelt/transfers.h"
#include "platform/files.h"

namespace kestrin::road_cases {

namespace fs = std::filesystem;

inline std::string Bytes(std::size_t n, unsigned seed) {
  std::mt19937 r(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(r());
  return s;
}

inline void Write(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(data.data(), std::streamsize(data.size()));
}

inline std::string Read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline fs::path P(const char8_t* s) { return fs::path(s); }
inline std::u16string Local(const fs::path& p) { return p.u16string(); }

struct StopAfterFirstReport : CopyObserver {
  bool OnProgress(std::uint64_t, std::uint64_t) override { return false; }
};

// A fresh scratch folder beside the handset's.
inline fs::path Scratch(const fs::path& handset, const char* name) {
  fs::path p = handset.parent_path() / name;
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

inline void PullPushRenameDelete(Road& road, const fs::path& handset) {
  const std::string small = "café", inner = Bytes(1 << 20, 1), top = Bytes(3 << 20, 2);
  Write(handset / P(u8"Фото") / P(u8"a é.txt"), small);
  Write(handset / P(u8"Фото") / "inner" / P(u8"日本.bin"), inner);
  Write(handset / "top.bin", top);

  std::vector<RemoteEntry> list;
  ASSERT_TRUE(road.List(u"/", &list)) << plat::ToUtf8(road.Error());
  std::vector<RemoteEntry> picked;
  for (const auto& e : list)
    if (e.name == u"Фото" || e.name == u"top.bin") picked.push_back(e);
  ASSERT_EQ(picked.size(), 2u);
  for (const auto& e : picked) {
    EXPECT_EQ(e.folder, e.name == u"Фото");
    if (!e.folder) {
      EXPECT_EQ(e.size, top.size());
    }
  }

  // Pull: folders with their contents, every byte, nothing left under a temporary name.
  fs::path out = Scratch(handset, "pulled");
  CopyObserver quiet;
  std::u16string error;
  ASSERT_TRUE(PullItems(road, u"/", picked, Local(out), quiet, &error)) << plat::ToUtf8(error);
  EXPECT_EQ(Read(out / "top.bin"), top);
  EXPECT_EQ(Read(out / P(u8"Фото") / P(u8"a é.txt")), small);
  EXPECT_EQ(Read(out / P(u8"Фото") / "inner" / P(u8"日本.bin")), inner);
  for (const auto& f : fs::recursive_directory_iterator(out))
    EXPECT_NE(f.path().extension(), ".part") << f.path();

  // A pull stopped in the middle leaves neither the file nor its temporary copy.
  fs::path cut = Scratch(handset, "cut");
  StopAfterFirstReport stop;
  std::vector<RemoteEntry> topOnly;
  for (const auto& e : picked)
    if (!e.folder) topOnly.push_back(e);
  EXPECT_FALSE(PullItems(road, u"/", topOnly, Local(cut), stop, &error));
  EXPECT_NE(error.find(u"Cancelled."), std::u16string::npos) << plat::ToUtf8(error);
  EXPECT_TRUE(fs::is_empty(cut));

  // Push, rename, new folder, delete a folder with contents; the road works again after the stop.
  ASSERT_TRUE(PushFiles(road, {Local(out / "top.bin")}, u"/Фото", quiet, &error)) << plat::ToUtf8(error);
  EXPECT_EQ(Read(handset / P(u8"Фото") / "top.bin"), top);
  ASSERT_TRUE(road.Rename(u"/Фото/top.bin", u"/Фото/renamed ф.bin")) << plat::ToUtf8(road.Error());
  EXPECT_TRUE(fs::exists(handset / P(u8"Фото") / P(u8"renamed ф.bin")));
  EXPECT_FALSE(fs::exists(handset / P(u8"Фото") / "top.bin"));
  ASSERT_TRUE(road.MakeFolder(u"/Новая папка")) << plat::ToUtf8(road.Error());
  EXPECT_TRUE(fs::is_directory(handset / P(u8"Новая папка")));
  ASSERT_TRUE(DeleteItem(road, u"/Фото", true, &error)) << plat::ToUtf8(error);
  EXPECT_FALSE(fs::exists(handset / P(u8"Фото")));
  EXPECT_TRUE(fs::exists(handset / "top.bin"));

  // Failures are told, with the file they concern.
  EXPECT_FALSE(DeleteItem(road, u"/not here.txt", false, &error));
  EXPECT_NE(error.find(u"/not here.txt"), std::u16string::npos);
  EXPECT_FALSE(road.Error().empty());
  fs::path missing = handset.parent_path() / "no such file";
  EXPECT_FALSE(PushFiles(road, {Local(missing)}, u"/", quiet, &error));
  EXPECT_NE(error.find(u"cannot be read"), std::u16string::npos);
}

}  // namespace kestrin::road_cases
