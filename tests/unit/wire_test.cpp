#include "session/wire.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kestrin {
namespace {

TEST(WireHeader, EncodesLittleEndianAndRoundTrips) {
  auto b = EncodeHeader({KV_SCREEN, 5, 16});
  const std::uint8_t want[] = {0x56, 0x00, 0x05, 0x00, 0x10, 0x00, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(b.data(), want, 8));
  MessageHeader h{0x8000, 0xFFFF, 0xFFFFFFF0};
  EXPECT_EQ(h, DecodeHeader(EncodeHeader(h).data()));
}

TEST(WireHeader, OnlyThreeTypesCarryPayload) {
  EXPECT_TRUE(HasPayload(KV_SCREEN));
  EXPECT_TRUE(HasPayload(KV_CLIPTEXT));
  EXPECT_TRUE(HasPayload(wire::kCommand));
  for (std::uint16_t t : {KV_SCREENSIZE, KV_KEEPALIVE, KV_RESPONSE, KV_CONTROL, std::uint16_t(0x4242)})
    EXPECT_FALSE(HasPayload(t)) << t;
}

DeviceGreeting MakeGreeting(std::string platform) {
  DeviceGreeting g;
  g.size = 304;
  g.version = KVP_VERSION;
  g.width = 240;
  g.height = 320;
  g.bitsPerPixel = 16;
  g.platform = std::move(platform);
  g.label = "Handset";
  return g;
}

TEST(WireGreeting, SmartphoneFlagIgnoresAsciiCase) {
  struct Row {
    const char* platform;
    bool smartphone;
  } rows[] = {{"Smartphone", true}, {"SMARTPHONE", true}, {"smartPhone", true},
              {"PocketPC", false},  {"", false},          {"Smartphone2", false}};
  for (const Row& r : rows) {
    DeviceGreeting out;
    ASSERT_EQ(GreetingResult::Valid, ValidateGreeting(EncodeGreeting(MakeGreeting(r.platform)).data(), &out));
    EXPECT_EQ(r.smartphone, out.smartphone) << r.platform;
    EXPECT_EQ(r.platform, out.platform);
    EXPECT_EQ(240u, out.width);
    EXPECT_EQ(320u, out.height);
    EXPECT_EQ("Handset", out.label);
  }
}

TEST(WireGreeting, SizeIsCheckedBeforeVersion) {
  auto g = MakeGreeting("PocketPC");
  g.size = 303;
  g.version = 0x07000200;
  DeviceGreeting out;
  EXPECT_EQ(GreetingResult::BadSize, ValidateGreeting(EncodeGreeting(g).data(), &out));
  g.size = 304;
  EXPECT_EQ(GreetingResult::VersionMismatch, ValidateGreeting(EncodeGreeting(g).data(), &out));
  EXPECT_EQ(0x07000200u, out.version);
}

TEST(WireGreeting, UnterminatedTextsAreCutAtTheFieldEnd) {
  auto bytes = EncodeGreeting(MakeGreeting("PocketPC"));
  std::memset(bytes.data() + 28, 'P', 256);
  std::memset(bytes.data() + 284, 'L', 20);
  DeviceGreeting out;
  ASSERT_EQ(GreetingResult::Valid, ValidateGreeting(bytes.data(), &out));
  EXPECT_EQ(std::string(256, 'P'), out.platform);
  EXPECT_EQ(std::string(20, 'L'), out.label);
}

TEST(WireScreenSize, DecodesSignedHalves) {
  EXPECT_EQ(320, DecodeScreenSize(0x01E00140).width);
  EXPECT_EQ(480, DecodeScreenSize(0x01E00140).height);
  EXPECT_EQ(-1, DecodeScreenSize(0xFFFF0000 | 0xFFFF).width);
  EXPECT_EQ(-2, DecodeScreenSize(EncodeScreenSize(7, -2)).height);
  EXPECT_EQ(32767, DecodeScreenSize(EncodeScreenSize(32767, 32767)).width);
}

TEST(WireLogin, FirstByteDecides) {
  const std::uint8_t ok[] = {'2', 'x', 'y'};
  const std::uint8_t bad[] = {'5', '2'};
  EXPECT_TRUE(IsLoginAccepted(ok, 3));
  EXPECT_TRUE(IsLoginAccepted(ok, 1));
  EXPECT_FALSE(IsLoginAccepted(bad, 2));
  EXPECT_FALSE(IsLoginAccepted(ok, 0));
  // The reply's own bytes: its first line, or all that came when it has no line break.
  const std::uint8_t line[] = {'2', '0', '0', '\r', '\n', 0x30, 0x01, '\n'};
  EXPECT_EQ(5u, LoginReplyLength(line, sizeof line));
  EXPECT_EQ(3u, LoginReplyLength(line, 3));
  const std::uint8_t bare[] = {'\n', '2'};
  EXPECT_EQ(1u, LoginReplyLength(bare, 2));
  EXPECT_TRUE(EncodeLogin(u"").empty());
  EXPECT_EQ((std::vector<std::uint8_t>{'q', 0, 'z', 0}), EncodeLogin(u"qz"));
}

TEST(WirePassword, CommandTextAndLength) {
  std::u16string t = PasswordCommandText(u"abc");
  EXPECT_EQ(u"PWD:abc", t);
  EXPECT_EQ(2u * (4 + 3), EncodeUtf16Le(t).size());
}

TEST(WireSequence, AcceptsOnlyZeroOrNext) {
  std::uint16_t last = 0;
  struct Step {
    std::uint16_t seq;
    SequenceResult want;
    std::uint16_t lastAfter;
  } steps[] = {{0, SequenceResult::Accepted, 0}, {1, SequenceResult::Accepted, 1},
               {2, SequenceResult::Accepted, 2}, {4, SequenceResult::Gap, 2},
               {3, SequenceResult::Accepted, 3}, {0, SequenceResult::Accepted, 0},
               {1, SequenceResult::Accepted, 1}};
  for (const Step& s : steps) {
    EXPECT_EQ(s.want, CheckSequence(s.seq, &last)) << s.seq;
    EXPECT_EQ(s.lastAfter, last) << s.seq;
  }
  last = 7;  // a new session continues the process-wide count
  EXPECT_EQ(SequenceResult::Gap, CheckSequence(1, &last));
  last = 65535;  // no wrap: only 0 follows 65535
  EXPECT_EQ(SequenceResult::Gap, CheckSequence(0 + 1, &last));
  EXPECT_EQ(SequenceResult::Accepted, CheckSequence(0, &last));
}

}  // namespace
}  // namespace kestrin
