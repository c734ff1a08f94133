#include "tools/handsim/options.h"

#include <cctype>
#include <charconv>

#include "platform/files.h"
#include "platform/net.h"

namespace kestrin::handsim {
namespace {

bool ParseInt(const std::string& s, long long lo, long long hi, long long* out) {
  long long v = 0;
  int base = 10;
  const char* b = s.data();
  const char* e = s.data() + s.size();
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    b += 2;
  }
  auto r = std::from_chars(b, e, v, base);
  if (r.ec != std::errc() || r.ptr != e || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// "[ADDR:]PORT" for --listen.
bool ParseListen(const std::string& s, std::uint32_t* ip, std::uint16_t* port) {
  std::string portText = s;
  std::size_t colon = s.rfind(':');
  if (colon != std::string::npos) {
    if (!net::ParseIp(s.substr(0, colon), ip)) return false;
    portText = s.substr(colon + 1);
  }
  long long p;
  if (!ParseInt(portText, 0, 65535, &p)) return false;
  *port = std::uint16_t(p);
  return true;
}

bool ParseHostPort(const std::string& s, std::string* host, std::uint16_t* port) {
  std::size_t colon = s.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  long long p;
  if (!ParseInt(s.substr(colon + 1), 1, 65535, &p)) return false;
  *host = s.substr(0, colon);
  *port = std::uint16_t(p);
  return true;
}

bool ParseSize(const std::string& s, int* w, int* h) {
  std::size_t x = s.find_first_of("xX");
  if (x == std::string::npos) return false;
  long long a, b;
  if (!ParseInt(s.substr(0, x), 16, 4096, &a) || !ParseInt(s.substr(x + 1), 16, 4096, &b)) return false;
  *w = int(a);
  *h = int(b);
  return true;
}

bool ParseClock(const std::string& s) {
  return s.size() == 5 && s[2] == ':' && std::isdigit((unsigned char)s[0]) && std::isdigit((unsigned char)s[1]) &&
         std::isdigit((unsigned char)s[3]) && std::isdigit((unsigned char)s[4]);
}

}  // namespace

std::string HelpText() {
  std::string faults;
  for (const FaultInfo& f : AllFaults()) {
    std::string name = f.name;
    faults += "      " + name + std::string(name.size() < 20 ? 20 - name.size() : 1, ' ') + f.help + "\n";
  }
  return
      "usage: handsim [--listen [ADDR:]PORT | --connect HOST:PORT [--bind ADDR]] [options]\n"
      "\n"
      "A simulated handset agent: it speaks the agent's side of the desktop protocol, draws a\n"
      "handset screen of its own that reacts to the desktop's input, and sends it as screen updates.\n"
      "\n"
      "Roads:\n"
      "  --listen [ADDR:]PORT   wait for the desktop to connect and log in (default 127.0.0.1:1004;\n"
      "                         PORT 0 picks a free port, printed on standard output)\n"
      "  --connect HOST:PORT    connect to the desktop's listening port and send the greeting\n"
      "                         without a login (as an agent started with -connect)\n"
      "  --bind ADDR            local address to connect from (e.g. 127.0.0.2)\n"
      "  --once                 end after the first session instead of waiting for the next\n"
      "  --retry MS             connect road: retry a failed connection every MS ms, and connect\n"
      "                         again MS ms after a session ends (without it: one session)\n"
      "\n"
      "Login:\n"
      "  --password TEXT        the agent's password (default the factory default)\n"
      "  --state FILE           keeps a password changed by the desktop across restarts (stored\n"
      "                         as a salted SHA-256 hash); a password in FILE wins over --password\n"
      "  --registry FILE        keeps the password as the agent does on a handset: the value\n"
      "                         Password of HKLM\\SOFTWARE\\Quenda\\Remote in the simulated\n"
      "                         ActiveSync link's registry FILE, read at every login (without it:\n"
      "                         --password); --state is then not used\n"
      "\n"
      "Greeting and screen:\n"
      "  --size WxH             portrait screen size, 16 to 4096 each (default 240x320)\n"
      "  --platform TEXT        PocketPC (default) or Smartphone (two soft keys); any text is sent\n"
      "  --label TEXT           handset label, at most 19 characters (default Handsim)\n"
      "  --version HEX          protocol version to announce (default 0x07000201)\n"
      "  --greeting-size N      size field of the greeting (default 304)\n"
      "  --greeting-cut N       send only the first N bytes of the greeting, then close\n"
      "  --greeting-delay MS    pause between an accepted login's reply and the greeting, so the\n"
      "                         desktop reads the reply alone (default 50)\n"
      "  --fps N                at most N screen updates per second (default 30; 0: no limit)\n"
      "  --animate              keep part of the screen changing (for benchmarks)\n"
      "  --clock HH:MM          show a fixed time instead of the local time\n"
      "\n"
      "Tests:\n"
      "  --log FILE             one JSON line per message received and sent and per session event\n"
      "  --dump FILE            write the screen last sent as a PNG on SIGUSR1 (not on Windows),\n"
      "                         on the control command \"dump\" and at exit\n"
      "  --dump-every N         also write it after every N-th screen update\n"
      "  --control PORT         accept text commands on 127.0.0.1:PORT (0: a free port, printed,\n"
      "                         even with --quiet)\n"
      "  --end-after MS         end each session with KV_KEEPALIVE 1 MS ms after the greeting\n"
      "  --fault NAME           once per session, after the first key image (slow-bytes and\n"
      "                         garbage: right after the greeting); may be repeated:\n" +
      faults +
      "  --fault-interval MS    byte interval of slow-bytes (default 100)\n"
      "  --seed N               seed of the garbage fault (default 1)\n"
      "  --quiet                print nothing but errors\n"
      "  --help                 this text\n"
      "\n"
      "As the installed agent: started by the simulated ActiveSync link (RAPISIM_INI names its\n"
      "settings file), handsim takes the agent's own command line: \"-connect\" connects to the\n"
      "desktop, no argument listens for it, \"-exit\" ends the running copy. Everything else comes\n"
      "from the [agent] section of that file.\n"
      "\n"
      "Control commands (one per line, answered \"ok ...\" or \"error ...\"):\n"
      "  dump [FILE]            write the PNG now (to FILE, or the --dump file)\n"
      "  end                    end the session with KV_KEEPALIVE 1\n"
      "  clip TEXT              set the handset clipboard\n"
      "  sendclip               send the handset clipboard to the desktop as KV_CLIPTEXT\n"
      "  text TEXT              set the text line\n"
      "  select BEGIN END       select code units [BEGIN, END) of the text line\n"
      "  refresh                send a key image now\n"
      "  animate 0|1            stop or start the changing square of --animate\n"
      "  fault NAME             produce a fault now\n"
      "  status                 one JSON line: session, screen size, text, clipboard, counters\n"
      "  quit                   end handsim\n";
}

ParseResult ParseOptions(const std::vector<std::string>& args, Options* o, std::string* error) {
  o->listenIp = net::kLoopback;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string* v) {
      if (i + 1 >= args.size()) {
        *error = a + " needs a value";
        return false;
      }
      *v = args[++i];
      return true;
    };
    auto number = [&](long long lo, long long hi, long long* n) {
      std::string v;
      if (!value(&v)) return false;
      if (!ParseInt(v, lo, hi, n)) {
        *error = a + ": not a number from " + std::to_string(lo) + " to " + std::to_string(hi) + ": " + v;
        return false;
      }
      return true;
    };
    std::string v;
    long long n = 0;
    if (a == "--help" || a == "-h") return ParseResult::Help;
    if (a == "--listen") {
      if (!value(&v)) return ParseResult::Error;
      if (!ParseListen(v, &o->listenIp, &o->listenPort)) {
        *error = "--listen: expected [ADDR:]PORT: " + v;
        return ParseResult::Error;
      }
      o->road = Road::Listen;
    } else if (a == "--connect") {
      if (!value(&v)) return ParseResult::Error;
      if (!ParseHostPort(v, &o->connectHost, &o->connectPort)) {
        *error = "--connect: expected HOST:PORT: " + v;
        return ParseResult::Error;
      }
      o->road = Road::Connect;
    } else if (a == "--bind") {
      if (!value(&v)) return ParseResult::Error;
      if (!net::ParseIp(v, &o->bindIp)) {
        *error = "--bind: not an IPv4 address: " + v;
        return ParseResult::Error;
      }
      o->haveBind = true;
    } else if (a == "--once") {
      o->once = true;
    } else if (a == "--retry") {
      if (!number(1, 3600000, &n)) return ParseResult::Error;
      o->retryMs = int(n);
    } else if (a == "--password") {
      if (!value(&v)) return ParseResult::Error;
      o->password = plat::FromUtf8(v);
    } else if (a == "--state") {
      if (!value(&o->statePath)) return ParseResult::Error;
    } else if (a == "--registry") {
      if (!value(&o->registryPath)) return ParseResult::Error;
    } else if (a == "--size") {
      if (!value(&v)) return ParseResult::Error;
      if (!ParseSize(v, &o->width, &o->height)) {
        *error = "--size: expected WxH, 16 to 4096 each: " + v;
        return ParseResult::Error;
      }
    } else if (a == "--platform") {
      if (!value(&o->platform)) return ParseResult::Error;
      if (o->platform.size() > 255) {
        *error = "--platform: at most 255 characters";
        return ParseResult::Error;
      }
    } else if (a == "--label") {
      if (!value(&o->label)) return ParseResult::Error;
      if (o->label.size() > 19) {
        *error = "--label: at most 19 characters";
        return ParseResult::Error;
      }
    } else if (a == "--version") {
      if (!number(0, 0xFFFFFFFFll, &n)) return ParseResult::Error;
      o->version = std::uint32_t(n);
    } else if (a == "--greeting-size") {
      if (!number(0, 0xFFFFFFFFll, &n)) return ParseResult::Error;
      o->greetingSize = std::uint32_t(n);
    } else if (a == "--greeting-cut") {
      if (!number(0, 303, &n)) return ParseResult::Error;
      o->greetingCut = int(n);
    } else if (a == "--greeting-delay") {
      if (!number(0, 10000, &n)) return ParseResult::Error;
      o->greetingDelayMs = int(n);
    } else if (a == "--fps") {
      if (!number(0, 100000, &n)) return ParseResult::Error;
      o->fps = int(n);
    } else if (a == "--animate") {
      o->animate = true;
    } else if (a == "--clock") {
      if (!value(&o->clock)) return ParseResult::Error;
      if (!ParseClock(o->clock)) {
        *error = "--clock: expected HH:MM: " + o->clock;
        return ParseResult::Error;
      }
    } else if (a == "--end-after") {
      if (!number(0, 86400000, &n)) return ParseResult::Error;
      o->endAfterMs = int(n);
    } else if (a == "--log") {
      if (!value(&o->logPath)) return ParseResult::Error;
    } else if (a == "--dump") {
      if (!value(&o->dumpPath)) return ParseResult::Error;
    } else if (a == "--dump-every") {
      if (!number(1, 1000000, &n)) return ParseResult::Error;
      o->dumpEvery = int(n);
    } else if (a == "--control") {
      if (!number(0, 65535, &n)) return ParseResult::Error;
      o->controlPort = int(n);
    } else if (a == "--fault") {
      if (!value(&v)) return ParseResult::Error;
      Fault f;
      if (!ParseFault(v, &f)) {
        *error = "--fault: unknown fault: " + v + " (see --help)";
        return ParseResult::Error;
      }
      o->faults.push_back(f);
    } else if (a == "--fault-interval") {
      if (!number(1, 60000, &n)) return ParseResult::Error;
      o->faultIntervalMs = int(n);
    } else if (a == "--seed") {
      if (!number(0, 0xFFFFFFFFll, &n)) return ParseResult::Error;
      o->seed = std::uint32_t(n);
    } else if (a == "--quiet") {
      o->quiet = true;
    } else {
      *error = "unknown option: " + a + " (see --help)";
      return ParseResult::Error;
    }
  }
  if (o->haveBind && o->road != Road::Connect) {
    *error = "--bind goes with --connect";
    return ParseResult::Error;
  }
  return ParseResult::Run;
}

}  // namespace kestrin::handsim
