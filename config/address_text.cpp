#include "config/address_text.h"

namespace kestrin {
namespace {

bool Blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool Digit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
  return s;
}

TypedAddress Refused(AddressProblem problem, std::u16string_view piece) {
  TypedAddress t;
  t.problem = problem;
  t.piece = std::u16string(piece);
  return t;
}

}  // namespace

TypedAddress ParseTypedAddress(std::u16string_view text, bool withPort) {
  std::u16string_view s = Trim(text);
  if (s.empty()) return Refused(AddressProblem::Empty, {});
  const std::u16string_view whole = s;
  std::uint32_t address = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (s.empty() || s.front() != u'.') return Refused(AddressProblem::NotFourNumbers, whole);
      s.remove_prefix(1);
    }
    std::size_t n = 0;
    while (n < s.size() && Digit(s[n])) ++n;
    // The piece as the user sees it: up to the next dot (or, in the last, the next colon).
    std::size_t end = n;
    while (end < s.size() && s[end] != u'.' && !(i == 3 && s[end] == u':')) ++end;
    if (end == 0) return Refused(AddressProblem::NotFourNumbers, whole);
    if (n == 0 || (i < 3 && n != end)) return Refused(AddressProblem::NotANumber, s.substr(0, end));
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < n && v <= 255; ++k) v = v * 10 + (s[k] - u'0');
    if (v > 255) return Refused(AddressProblem::NumberTooLarge, s.substr(0, n));
    address |= v << (8 * i);
    s.remove_prefix(n);
  }
  TypedAddress t;
  if (!s.empty()) {
    if (!withPort || s.front() != u':') return Refused(AddressProblem::TrailingText, s);
    std::u16string_view p = s.substr(1);
    std::uint32_t port = 0;
    bool digits = !p.empty() && p.size() <= 5;
    for (char16_t c : p) {
      if (!Digit(c)) digits = false;
      else port = port * 10 + (c - u'0');
    }
    if (!digits || port < 1 || port > 65535) return Refused(AddressProblem::BadPort, p);
    t.port = std::uint16_t(port);
  }
  if (address == 0) return Refused(AddressProblem::NoAddress, whole.substr(0, whole.size() - s.size()));
  t.address = address;
  return t;
}

std::u16string AddressProblemText(const TypedAddress& parsed) {
  const std::u16string q = u"\"" + parsed.piece + u"\"";
  switch (parsed.problem) {
    case AddressProblem::None: return {};
    case AddressProblem::Empty: return u"No address was typed.";
    case AddressProblem::NotFourNumbers:
      return q + u" is not an address: an address is four numbers separated by dots, as 192.168.1.20.";
    case AddressProblem::NotANumber: return q + u" is not a number: an address is four numbers from 0 to 255.";
    case AddressProblem::NumberTooLarge: return q + u" is above 255: each number of an address is 0 to 255.";
    case AddressProblem::TrailingText: return u"The text " + q + u" after the address is not part of it.";
    case AddressProblem::BadPort:
      if (parsed.piece.empty()) return u"The port number after \":\" is missing.";
      return q + u" is not a port number: the port after \":\" is a number from 1 to 65535.";
    case AddressProblem::NoAddress: return q + u" is no handset's address.";
  }
  return {};
}

}  // namespace kestrin
