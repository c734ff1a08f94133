// Reads any text as a typed address: a taken text names exactly the host and port it spells (its
// dotted form reads back to the same), a refused one names its problem and no host.
#include <cstdint>
#include <string>

#include "config/address_text.h"
#include "config/settings.h"
#include "tests/fuzz/fuzz_support.h"

using namespace kestrin;
using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) text.push_back(char16_t(data[i] | data[i + 1] << 8));
  for (bool withPort : {false, true}) {
    TypedAddress t = ParseTypedAddress(text, withPort);
    Check(t.Ok() == AddressProblemText(t).empty());
    if (!t.Ok()) {
      Check(t.address == 0 && t.port == 0);
      continue;
    }
    Check(t.address != 0 && (withPort || t.port == 0));
    std::u16string again = FormatAddress(t.address);
    if (t.port) {
      std::string p = ":" + std::to_string(t.port);
      again.append(p.begin(), p.end());
    }
    TypedAddress back = ParseTypedAddress(again, true);
    Check(back.Ok() && back.address == t.address && back.port == t.port);
    if (!withPort) Check(ParseAddress(text) == t.address);
  }
  return 0;
}
