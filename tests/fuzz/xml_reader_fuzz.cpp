// The XML reader over arbitrary text: the input's bytes are taken as UTF-16 code units (and, for
// odd lengths, the last byte as one more unit), then the whole tree and every attribute is read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "skin/xml.h"

namespace {

std::size_t Walk(kestrin::XmlElement e, int depth) {
  std::size_t n = 0;
  for (; !e.IsEmpty(); e = e.NextSibling()) {
    for (const char16_t* s = e.Name(); *s; ++s) n += *s;
    for (int i = -1; i <= e.AttributeCount(); ++i) {
      for (const char16_t* s = e.AttributeName(i); *s; ++s) n += *s;
      for (const char16_t* s = e.AttributeValue(i); *s; ++s) n += *s;
    }
    if (depth < 1000) n += Walk(e.FirstChild(), depth + 1);
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  if (size > 0 && data[0] == 0xFF) {
    // Byte-wise: every byte one character, as 8-bit skin files arrive.
    for (std::size_t i = 1; i < size; ++i) text.push_back(data[i]);
  } else {
    for (std::size_t i = 0; i + 1 < size; i += 2)
      text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  for (bool collapse : {false, true}) {
    kestrin::XmlDocument doc;
    doc.SetCollapseBlanks(collapse);
    int r = doc.Parse(text);
    if (r == 0) {
      volatile std::size_t sink = Walk(doc.Root(), 0);
      (void)sink;
    } else if (r == 3 && doc.ErrorMessage().empty()) {
      __builtin_trap();  // a syntax error always says what it was
    }
  }
  return 0;
}
