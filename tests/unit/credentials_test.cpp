// Credentials in sec.ini, the session's own Kestrin.ini keys, and the dialog models.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/ini_file.h"
#include "config/settings.h"
#include "platform/data_protect.h"
#include "platform/files.h"
#include "platform/net.h"
#include "session/connection_dialogs.h"
#include "session/credentials.h"
#include "session/status_sink.h"
#include "session/wire.h"
#include "tests/support/status_log.h"

namespace kestrin {
namespace {

// Reversible, recognisable and able to fail, like the platform's protection.
struct FakeProtector : DataProtector {
  bool fail = false;
  std::optional<std::vector<std::uint8_t>> Protect(const std::vector<std::uint8_t>& plain) override {
    if (fail) return std::nullopt;
    std::vector<std::uint8_t> blob{0xD5};
    for (std::uint8_t b : plain) blob.push_back(b ^ 0x5A);
    return blob;
  }
  std::optional<std::vector<std::uint8_t>> Unprotect(const std::vector<std::uint8_t>& blob) override {
    if (fail || blob.empty() || blob[0] != 0xD5) return std::nullopt;
    std::vector<std::uint8_t> plain;
    for (std::size_t i = 1; i < blob.size(); ++i) plain.push_back(blob[i] ^ 0x5A);
    return plain;
  }
};

class CredentialsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = plat::FromUtf8(::testing::TempDir()) + u"kestrin_sec_" +
            plat::FromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
            u".ini";
    plat::DeleteFilePath(path_);
  }
  void TearDown() override { plat::DeleteFilePath(path_); }
  void Write(const std::string& text) {
    ASSERT_TRUE(plat::WriteWholeFile(path_, text.data(), text.size()));
  }
  std::string FileText() {
    auto bytes = plat::ReadWholeFile(path_);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  }
  std::u16string StoredPass() { return IniFile(path_).GetString(u"Varlo", u"pass"); }

  std::u16string path_;
  FakeProtector protector_;
};

TEST_F(CredentialsFile, MissingFileGivesTheDefaults) {
  Credentials c(path_, protector_, u"qzmvx");
  EXPECT_EQ(u"admin", c.user);
  EXPECT_EQ(u"qzmvx", c.pass);
}

TEST_F(CredentialsFile, PasswordIsStoredProtectedAndReadsBack) {
  {
    Credentials c(path_, protector_, u"qzmvx");
    c.user = u"operator";
    c.SetPassword(u"s3cr\u00e9t-\U0001F511");
  }  // saved at the end of its life
  std::string text = FileText();
  EXPECT_EQ(std::string::npos, text.find("s3cr"));
  EXPECT_EQ(0u, StoredPass().rfind(kProtectedPrefix, 0));
  Credentials again(path_, protector_, u"qzmvx");
  EXPECT_EQ(u"operator", again.user);
  EXPECT_EQ(u"s3cr\u00e9t-\U0001F511", again.pass);
  EXPECT_FALSE(again.LoadedPlainPassword());
}

TEST_F(CredentialsFile, PlainPasswordFromAnOlderFileIsReadAndStoredProtected) {
  Write("[Varlo]\r\nuser=admin\r\npass=oldplain\r\n");
  {
    Credentials c(path_, protector_, u"qzmvx");
    EXPECT_EQ(u"oldplain", c.pass);
    EXPECT_TRUE(c.LoadedPlainPassword());
  }
  EXPECT_EQ(std::string::npos, FileText().find("oldplain"));
  EXPECT_EQ(u"oldplain", Credentials(path_, protector_, u"qzmvx").pass);
}

TEST_F(CredentialsFile, UnreadableProtectedValueGivesTheDefault) {
  for (const char* value : {"protected:!!notbase64", "protected:AAAA", "protected:1"}) {
    SCOPED_TRACE(value);
    Write(std::string("[Varlo]\r\npass=") + value + "\r\n");
    Credentials c(path_, protector_, u"factory");
    EXPECT_EQ(u"factory", c.pass);
  }
}

TEST_F(CredentialsFile, TextsAreCutTo259Characters) {
  Write("[Varlo]\r\nuser=" + std::string(300, 'u') + "\r\npass=" + std::string(300, 'p') + "\r\n");
  Credentials c(path_, protector_, u"qzmvx");
  EXPECT_EQ(std::u16string(259, u'u'), c.user);
  EXPECT_EQ(std::u16string(259, u'p'), c.pass);
  c.SetPassword(std::u16string(400, u'x'));
  EXPECT_EQ(259u, c.pass.size());
}

TEST_F(CredentialsFile, APasswordThatCannotBeProtectedIsNotWrittenInTheClear) {
  Write("[Varlo]\r\npass=before\r\n");
  Credentials c(path_, protector_, u"qzmvx");
  c.SetPassword(u"newsecret");
  protector_.fail = true;
  EXPECT_FALSE(c.Save());
  EXPECT_EQ(u"before", StoredPass());
  EXPECT_EQ(std::string::npos, FileText().find("newsecret"));
  protector_.fail = false;
}

TEST(CredentialsProtection, PlatformProtectorRoundTripsAndRefusesDamage) {
  PlatformDataProtector p;
  auto stored = ProtectPassword(p, u"qzmvx");
  ASSERT_TRUE(stored);
  EXPECT_EQ(std::u16string::npos, stored->find(u"qzmvx"));
  bool plain = true;
  EXPECT_EQ(u"qzmvx", UnprotectPassword(p, *stored, &plain));
  EXPECT_FALSE(plain);
  // Change one character near the end of the encoded blob (protected data and its check value;
  // a change in the blob's leading description need not be detected).
  std::u16string damaged = *stored;
  std::size_t at = damaged.size() - 6;
  damaged[at] = damaged[at] == u'A' ? u'B' : u'A';
  EXPECT_FALSE(UnprotectPassword(p, damaged));
}

// --- dialog models ---

TEST(ChangePasswordModel, EmptyOrMismatchedPasswordsKeepTheDialogOpen) {
  struct Case {
    const char16_t* newPassword;
    const char16_t* confirmation;
    bool refused;
  };
  const Case cases[] = {
      {u"", u"", true},
      {u"Secret", u"secret", true},
      {u"secret", u"secret ", true},
      {u"", u"x", true},
      {u"secret", u"secret", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::ToUtf8(c.newPassword) + "/" + plat::ToUtf8(c.confirmation));
    auto box = CheckNewPassword(c.newPassword, c.confirmation);
    EXPECT_EQ(c.refused, box.has_value());
    if (box) {
      EXPECT_EQ(u"The passwords you entered didn't match.", box->text);
      EXPECT_EQ(u"Password", box->title);
    }
  }
}

struct CommandRecorder : ConnSession {
  bool open = false;
  std::vector<std::pair<std::uint16_t, std::u16string>> sent;
  bool IsOpen() const override { return open; }
  int Connect(std::uint32_t, std::uint16_t, std::u16string_view) override { return 1; }
  bool Disconnect() override { return false; }
  std::uint64_t SessionNumber() const override { return 0; }
  bool HasActiveSyncAddress() const override { return false; }
  bool SendCommandText(std::uint16_t command, std::u16string_view text) override {
    sent.emplace_back(command, std::u16string(text));
    return true;
  }
};

TEST(ChangePasswordModel, TheAgentIsToldOnlyWhileASessionIsOpen) {
  Credentials c(u"qzmvx");
  CommandRecorder session;
  EXPECT_FALSE(ApplyNewPassword(c, session, u"first"));
  EXPECT_EQ(u"first", c.pass);
  EXPECT_TRUE(session.sent.empty());

  session.open = true;
  EXPECT_TRUE(ApplyNewPassword(c, session, u"second"));
  EXPECT_EQ(u"second", c.pass);
  ASSERT_EQ(1u, session.sent.size());
  EXPECT_EQ(CMD_PASSWORD, session.sent[0].first);
  EXPECT_EQ(u"PWD:second", session.sent[0].second);
}

struct Bridge : AgentPasswordReset {
  bool ok = true;
  int calls = 0;
  bool RemoveAgentPassword() override {
    ++calls;
    return ok;
  }
};

TEST(ResetPasswordCommand, RestoresTheDefaultEvenWhenTheHandsetFails) {
  for (bool bridgeOk : {true, false}) {
    Credentials c(u"fleet42");
    c.SetPassword(u"mine");
    StatusLog notices;
    Bridge bridge;
    bridge.ok = bridgeOk;
    ResetPassword(c, notices, bridge);
    EXPECT_EQ(u"fleet42", c.pass);
    EXPECT_EQ(1, bridge.calls);
    std::vector<StatusLog::Shown> expected{{u"Your password was reset.", 2000}};
    if (!bridgeOk)
      expected.push_back({u"Unable to reset your password on mobile. Mobile-[Tray Icon]-[Reset Password]", 2000});
    EXPECT_EQ(expected, notices.shown);
  }
  UnavailableAgentPasswordReset standIn;
  EXPECT_FALSE(standIn.RemoveAgentPassword());
}

TEST(IpConnectionDialogModel, FillsTheListsAndThePassword) {
  AppSettings settings;
  settings.recentAddresses = {net::MakeIp(10, 0, 0, 5), 0, net::MakeIp(169, 254, 2, 1)};
  IpConnectionModel m(settings, u"stored", u"qzmvx",
                      {net::kLoopback, net::MakeIp(192, 168, 1, 2), net::MakeIp(10, 1, 1, 1)});
  EXPECT_EQ((std::vector<std::u16string>{u"10.0.0.5", u"169.254.2.1"}), m.AddressChoices());
  EXPECT_EQ(u"192.168.1.2\r\n10.1.1.1\r\n", m.DesktopIpText());
  EXPECT_EQ(u"stored", m.InitialPassword());
  EXPECT_EQ(u"qzmvx", m.DefaultPassword());
}

TEST(IpConnectionDialogModel, EachRecentAddressIsListedOnce) {
  AppSettings fresh;  // every recent key holds the ActiveSync address
  ASSERT_EQ(5u, fresh.recentAddresses.size());
  EXPECT_EQ((std::vector<std::u16string>{u"169.254.2.1"}),
            IpConnectionModel(fresh, u"", u"qzmvx", {}).AddressChoices());
  AppSettings mixed;
  const std::uint32_t a = net::MakeIp(10, 0, 0, 5), b = net::MakeIp(10, 0, 0, 6);
  mixed.recentAddresses = {a, b, 0, a, net::MakeIp(169, 254, 2, 1), b};
  EXPECT_EQ((std::vector<std::u16string>{u"10.0.0.5", u"10.0.0.6", u"169.254.2.1"}),
            IpConnectionModel(mixed, u"", u"qzmvx", {}).AddressChoices());
}

TEST(IpConnectionDialogModel, DesktopAddressesSkipLoopbackAndStopAtSix) {
  EXPECT_EQ(u"", DesktopAddressText({net::kLoopback}));
  EXPECT_EQ(u"", DesktopAddressText({}));
  std::vector<std::uint32_t> many;
  for (unsigned i = 1; i <= 8; ++i) many.push_back(net::MakeIp(10, 0, 0, i));
  many.insert(many.begin() + 2, net::kLoopback);
  EXPECT_EQ(u"10.0.0.1\r\n10.0.0.2\r\n10.0.0.3\r\n10.0.0.4\r\n10.0.0.5\r\n10.0.0.6\r\n",
            DesktopAddressText(many));
}

TEST(IpConnectionDialogModel, ConnectParsesTheAddressAndRecordsIt) {
  AppSettings settings;
  IpConnectionModel m(settings, u"stored", u"qzmvx", {});
  auto bad = m.OnConnectPressed(u"192.168.1", u"pw");
  EXPECT_FALSE(bad.choice);
  ASSERT_TRUE(bad.error);
  EXPECT_EQ(u"Invalid IP address and/or port number.\n\n\"192.168.1\" is not an address: an address is four "
            u"numbers separated by dots, as 192.168.1.20.",
            bad.error->text);
  EXPECT_EQ(u"Error", bad.error->title);
  EXPECT_EQ(std::vector<std::uint32_t>(5, net::MakeIp(169, 254, 2, 1)), settings.recentAddresses);

  auto good = m.OnConnectPressed(u"192.168.1.20", u"typed");
  ASSERT_TRUE(good.choice);
  EXPECT_FALSE(good.error);
  EXPECT_EQ(0x1401A8C0u, good.choice->address);
  EXPECT_EQ(u"typed", good.choice->password);
  EXPECT_EQ(0x1401A8C0u, settings.recentAddresses.front());
  EXPECT_EQ(6u, settings.recentAddresses.size());
  EXPECT_EQ(0, good.choice->port);

  // A port typed with the address is this connection's; the recent list keeps the address.
  auto withPort = m.OnConnectPressed(u"127.0.0.2:2004", u"typed");
  ASSERT_TRUE(withPort.choice);
  EXPECT_EQ(net::MakeIp(127, 0, 0, 2), withPort.choice->address);
  EXPECT_EQ(2004, withPort.choice->port);
  EXPECT_EQ(net::MakeIp(127, 0, 0, 2), settings.recentAddresses.front());

  // Refused texts name their problem and leave the recent list alone.
  for (const char16_t* text : {u"127.0.0.300", u"127.0.0.1x", u"127.0.0.2:70000"}) {
    auto refused = m.OnConnectPressed(text, u"typed");
    EXPECT_FALSE(refused.choice) << plat::ToUtf8(text);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(0u, refused.error->text.rfind(u"Invalid IP address and/or port number.\n\n", 0));
  }
  EXPECT_EQ(7u, settings.recentAddresses.size());
}

// Every typed address either names exactly the host (and port) typed, or is refused with the
// problem and the piece it is about.
TEST(TypedAddress, ParsesExactlyOrNamesTheProblem) {
  using P = AddressProblem;
  struct Row {
    const char16_t* text;
    bool withPort;
    std::uint32_t address;
    std::uint16_t port;
    P problem;
    const char16_t* piece;
  } rows[] = {
      {u"192.168.1.20", true, net::MakeIp(192, 168, 1, 20), 0, P::None, u""},
      {u"  10.0.0.1\t", true, net::MakeIp(10, 0, 0, 1), 0, P::None, u""},
      {u"010.000.000.001", true, net::MakeIp(10, 0, 0, 1), 0, P::None, u""},  // decimal, not octal
      {u"255.255.255.255", true, 0xFFFFFFFFu, 0, P::None, u""},
      {u"127.0.0.2:2004", true, net::MakeIp(127, 0, 0, 2), 2004, P::None, u""},
      {u"127.0.0.2:65535", true, net::MakeIp(127, 0, 0, 2), 65535, P::None, u""},
      {u"127.0.0.300", true, 0, 0, P::NumberTooLarge, u"300"},
      {u"256.1.1.1", true, 0, 0, P::NumberTooLarge, u"256"},
      {u"1.2.3.99999999999999999999", true, 0, 0, P::NumberTooLarge, u"99999999999999999999"},
      {u"127.0.0.1x", true, 0, 0, P::TrailingText, u"x"},
      {u"1.2.3.4.5", true, 0, 0, P::TrailingText, u".5"},
      {u"127.0.0.1 1", true, 0, 0, P::TrailingText, u" 1"},
      {u"127.0.0.2:2004", false, 0, 0, P::TrailingText, u":2004"},
      {u"127.0.0.2:", true, 0, 0, P::BadPort, u""},
      {u"127.0.0.2:0", true, 0, 0, P::BadPort, u"0"},
      {u"127.0.0.2:65536", true, 0, 0, P::BadPort, u"65536"},
      {u"127.0.0.2:20x", true, 0, 0, P::BadPort, u"20x"},
      {u"127.0.0.2:-1", true, 0, 0, P::BadPort, u"-1"},
      {u"192.168.1", true, 0, 0, P::NotFourNumbers, u"192.168.1"},
      {u"1..2.3", true, 0, 0, P::NotFourNumbers, u"1..2.3"},
      {u"1.2.3.", true, 0, 0, P::NotFourNumbers, u"1.2.3."},
      {u"a.b.c.d", true, 0, 0, P::NotANumber, u"a"},
      {u"1.-2.3.4", true, 0, 0, P::NotANumber, u"-2"},
      {u"1.2x.3.4", true, 0, 0, P::NotANumber, u"2x"},
      {u"\uFF11.2.3.4", true, 0, 0, P::NotANumber, u"\uFF11"},  // a full-width digit
      {u"   ", true, 0, 0, P::Empty, u""},
      {u"0.0.0.0", true, 0, 0, P::NoAddress, u"0.0.0.0"},
  };
  for (const Row& r : rows) {
    TypedAddress got = ParseTypedAddress(r.text, r.withPort);
    const std::string name = plat::ToUtf8(r.text);
    EXPECT_EQ(r.problem, got.problem) << name;
    EXPECT_EQ(r.address, got.address) << name;
    EXPECT_EQ(r.port, got.port) << name;
    EXPECT_EQ(plat::ToUtf8(r.piece), plat::ToUtf8(got.piece)) << name;
    EXPECT_EQ(got.Ok(), AddressProblemText(got).empty()) << name;
  }
  EXPECT_EQ(u"\"300\" is above 255: each number of an address is 0 to 255.",
            AddressProblemText(ParseTypedAddress(u"127.0.0.300", true)));
  EXPECT_EQ(u"The text \"x\" after the address is not part of it.",
            AddressProblemText(ParseTypedAddress(u"127.0.0.1x", true)));
}

}  // namespace
}  // namespace kestrin
