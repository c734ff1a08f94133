#include "tools/handsim/options.h"

#include <gtest/gtest.h>

#include "platform/net.h"

namespace kestrin::handsim {
namespace {

TEST(HandsimOptions, DefaultsAndRoads) {
  Options o;
  std::string e;
  ASSERT_EQ(ParseOptions({}, &o, &e), ParseResult::Run);
  EXPECT_EQ(o.road, Road::Listen);
  EXPECT_EQ(o.listenIp, net::kLoopback);
  EXPECT_EQ(o.listenPort, 1004);
  EXPECT_EQ(o.password, u"qzmvx");
  EXPECT_EQ(o.width, 240);
  EXPECT_EQ(o.height, 320);
  EXPECT_EQ(o.fps, 30);

  Options c;
  ASSERT_EQ(ParseOptions({"--connect", "localhost:5000", "--bind", "127.0.0.2", "--retry", "250",
                          "--size", "480x640", "--fault", "garbage", "--fault", "size-huge"},
                         &c, &e),
            ParseResult::Run)
      << e;
  EXPECT_EQ(c.road, Road::Connect);
  EXPECT_EQ(c.connectHost, "localhost");
  EXPECT_EQ(c.connectPort, 5000);
  EXPECT_EQ(c.bindIp, net::MakeIp(127, 0, 0, 2));
  EXPECT_EQ(c.retryMs, 250);
  EXPECT_EQ(c.width, 480);
  EXPECT_EQ(c.faults, (std::vector<Fault>{Fault::Garbage, Fault::SizeHuge}));

  Options l;
  ASSERT_EQ(ParseOptions({"--listen", "0.0.0.0:2004", "--version", "0x07000200"}, &l, &e), ParseResult::Run);
  EXPECT_EQ(l.listenIp, 0u);
  EXPECT_EQ(l.listenPort, 2004);
  EXPECT_EQ(l.version, 0x07000200u);
}

TEST(HandsimOptions, RejectsWhatCannotWork) {
  const std::vector<std::vector<std::string>> bad = {
      {"--listen", "1.2.3:99"},   {"--listen", "70000"},      {"--connect", "nohost"},
      {"--connect", ":5"},        {"--size", "10x320"},       {"--size", "240"},
      {"--label", "twenty characters..."}, {"--fault", "nosuch"}, {"--clock", "9:41"},
      {"--fps", "-1"},            {"--bind", "127.0.0.2"},    {"--retry"},
      {"--greeting-cut", "304"},  {"--frobnicate"},
  };
  for (const auto& args : bad) {
    Options o;
    std::string e;
    EXPECT_EQ(ParseOptions(args, &o, &e), ParseResult::Error) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    EXPECT_FALSE(e.empty());
  }
  Options o;
  std::string e;
  EXPECT_EQ(ParseOptions({"--fps", "0", "--help"}, &o, &e), ParseResult::Help);
}

TEST(HandsimOptions, HelpNamesEveryOptionAndFault) {
  const std::string help = HelpText();
  for (const char* opt :
       {"--listen", "--connect", "--bind", "--once", "--retry", "--password", "--state", "--size", "--platform",
        "--label", "--version", "--greeting-size", "--greeting-cut", "--greeting-delay", "--fps", "--animate",
        "--clock", "--log", "--dump", "--dump-every", "--control", "--end-after", "--fault", "--fault-interval",
        "--seed", "--quiet", "--help"})
    EXPECT_NE(help.find(opt), std::string::npos) << opt;
  for (const FaultInfo& f : AllFaults()) EXPECT_NE(help.find(f.name), std::string::npos) << f.name;
}

}  // namespace
}  // namespace kestrin::handsim
