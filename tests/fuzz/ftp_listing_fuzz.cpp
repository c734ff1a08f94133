// The listing parser on arbitrary server bytes, in both styles: never reads past its input, and
// no entry is empty, "." or "..", and the bytes of any name survive decoding and encoding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "transfer/ftp_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (auto style : {kestrin::FtpListingStyle::Mlsd, kestrin::FtpListingStyle::List}) {
    auto list = kestrin::ParseFtpListing(bytes, style, {2027, 1, 4, 12, 0, 0});
    for (const auto& e : list) {
      if (e.name.empty() || e.name == u"." || e.name == u"..") __builtin_trap();
      (void)kestrin::EncodeFtpName(e.name);
    }
  }
  // A name's bytes survive the round trip.
  std::string_view name = bytes.substr(0, bytes.find_first_of("\r\n"));
  if (kestrin::EncodeFtpName(kestrin::DecodeFtpName(name)) != name) __builtin_trap();
  return 0;
}
