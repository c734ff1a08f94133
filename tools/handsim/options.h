// handsim's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/handsim/faults.h"

namespace kestrin::handsim {

enum class Road { Listen, Connect };

struct Options {
  Road road = Road::Listen;
  std::uint32_t listenIp = 0;  // network order; set to 127.0.0.1 by default below
  std::uint16_t listenPort = 1004;
  std::string connectHost;
  std::uint16_t connectPort = 0;
  std::uint32_t bindIp = 0;  // 0: any local address
  bool haveBind = false;

  std::u16string password = u"qzmvx";
  std::string statePath;
  std::string registryPath;    // the simulated link's registry file: the password lives there

  int width = 240;
  int height = 320;
  std::string platform = "PocketPC";
  std::string label = "Handsim";
  std::uint32_t version = 0x07000201;
  std::uint32_t greetingSize = 304;
  int greetingCut = -1;         // bytes of the greeting to send before closing; -1 all
  int greetingDelayMs = 50;     // pause between an accepted login's reply and the greeting

  int fps = 30;                 // 0: no limit
  bool animate = false;
  std::string clock;            // fixed "HH:MM", empty for the local time

  bool once = false;
  int retryMs = -1;             // connect road: -1 no retry
  int endAfterMs = -1;          // end each session with KV_KEEPALIVE 1 after this long

  std::string logPath;
  std::string dumpPath;
  int dumpEvery = 0;            // also dump after every N-th frame

  std::vector<Fault> faults;
  int faultIntervalMs = 100;
  std::uint32_t seed = 1;

  int controlPort = -1;         // -1 none, 0 any free port
  bool quiet = false;
};

enum class ParseResult { Run, Help, Error };

// Parses argv[1..]. On Error, *error says what is wrong.
ParseResult ParseOptions(const std::vector<std::string>& args, Options* out, std::string* error);
std::string HelpText();

}  // namespace kestrin::handsim
