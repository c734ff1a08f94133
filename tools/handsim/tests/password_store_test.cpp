#include "tools/handsim/password_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/files.h"
#include "session/wire.h"
#include "tools/handsim/sha256.h"
#include "tools/rapisim/handset_registry.h"

namespace kestrin::handsim {
namespace {

bool Matches(const PasswordStore& s, std::u16string_view pw) {
  auto b = EncodeLogin(pw);
  return s.Matches(b.data(), b.size());
}

TEST(HandsimPassword, Sha256KnownVectors) {
  auto hex = [](const std::array<std::uint8_t, 32>& d) {
    std::string s;
    char buf[3];
    for (auto b : d) {
      std::snprintf(buf, sizeof buf, "%02x", b);
      s += buf;
    }
    return s;
  };
  Sha256 abc;
  abc.Update("abc", 3);
  EXPECT_EQ(hex(abc.Finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the padding needs a second block.
  Sha256 two;
  const char* m = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  two.Update(m, 20);
  two.Update(m + 20, 36);
  EXPECT_EQ(hex(two.Finish()), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(HandsimPassword, LoginLineMustMatchExactly) {
  PasswordStore s(u"qzmvx", u"");
  EXPECT_TRUE(Matches(s, u"qzmvx"));
  for (std::u16string_view wrong : {u"", u"qzmv", u"qzmvxx", u"QZMVX"}) EXPECT_FALSE(Matches(s, wrong));
  EXPECT_FALSE(s.LoadedFromState());
}

TEST(HandsimPassword, ChangedPasswordSurvivesARestartWithoutBeingStoredAsText) {
  const std::string path = ::testing::TempDir() + "handsim_state_test.txt";
  std::remove(path.c_str());
  const std::u16string upath = plat::FromUtf8(path);
  {
    PasswordStore s(u"qzmvx", upath);
    EXPECT_TRUE(s.Set(u"n3w-Secret"));
    EXPECT_TRUE(Matches(s, u"n3w-Secret"));
    EXPECT_FALSE(Matches(s, u"qzmvx"));
  }
  auto bytes = plat::ReadWholeFile(upath);
  ASSERT_TRUE(bytes);
  std::string text(bytes->begin(), bytes->end());
  EXPECT_EQ(text.find("n3w-Secret"), std::string::npos);
  EXPECT_NE(text.find("password=sha256:"), std::string::npos);

  PasswordStore again(u"qzmvx", upath);  // the file wins over the default
  EXPECT_TRUE(again.LoadedFromState());
  EXPECT_TRUE(Matches(again, u"n3w-Secret"));
  EXPECT_FALSE(Matches(again, u"qzmvx"));

  // A damaged line is ignored: the given password holds.
  const char junk[] = "password=sha256:zz:12\n";
  ASSERT_TRUE(plat::WriteWholeFile(upath, junk, sizeof junk - 1));
  PasswordStore damaged(u"qzmvx", upath);
  EXPECT_FALSE(damaged.LoadedFromState());
  EXPECT_TRUE(Matches(damaged, u"qzmvx"));
  std::remove(path.c_str());
}

// Where the simulated link's registry holds the password, a value removed there (Reset Password)
// takes effect at the next login: the default password holds again.
TEST(HandsimPassword, RegistryValueIsReadAtEveryLogin) {
  const std::string path = ::testing::TempDir() + "handsim_registry_test.txt";
  std::remove(path.c_str());
  const std::u16string upath = plat::FromUtf8(path);
  PasswordStore s(u"qzmvx", u"", upath);
  rapisim::HandsetRegistry registry(upath);
  ASSERT_TRUE(registry.Reload());
  EXPECT_TRUE(registry.KeyExists(rapisim::kAgentKey));  // the agent made its key
  EXPECT_TRUE(Matches(s, u"qzmvx"));

  ASSERT_TRUE(s.Set(u"s3cret"));
  registry.Reload();
  auto value = registry.GetValue(rapisim::kAgentKey, rapisim::kAgentPasswordValue);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->rfind("sha256:", 0), 0u);
  EXPECT_EQ(value->find("s3cret"), std::string::npos);
  EXPECT_TRUE(Matches(s, u"s3cret"));
  EXPECT_FALSE(Matches(s, u"qzmvx"));
  PasswordStore restarted(u"qzmvx", u"", upath);
  EXPECT_TRUE(Matches(restarted, u"s3cret"));

  ASSERT_TRUE(registry.DeleteValue(rapisim::kAgentKey, rapisim::kAgentPasswordValue));
  EXPECT_TRUE(Matches(s, u"qzmvx"));
  EXPECT_FALSE(Matches(s, u"s3cret"));
  std::remove(path.c_str());
}

}  // namespace
}  // namespace kestrin::handsim
