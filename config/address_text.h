// Typed IPv4 addresses: "a.b.c.d", each number 0 to 255, with an optional ":port" where the
// caller takes one. Anything else is refused with the problem named, so that a typo never turns
// into another host (the password goes to whatever host the text names).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrin {

enum class AddressProblem {
  None,
  Empty,           // nothing but blanks
  NotFourNumbers,  // fewer than four numbers separated by dots, or an empty one
  NotANumber,      // a piece that is not made of digits
  NumberTooLarge,  // a number above 255
  TrailingText,    // text after the fourth number (a ":port" where none is taken)
  BadPort,         // ":" not followed by a number from 1 to 65535 alone
  NoAddress,       // 0.0.0.0
};

struct TypedAddress {
  std::uint32_t address = 0;  // network byte order: the first number in the lowest byte
  std::uint16_t port = 0;     // 0: none was typed
  AddressProblem problem = AddressProblem::None;
  std::u16string piece;       // the text the problem is about
  bool Ok() const { return problem == AddressProblem::None; }
};

// Blanks around the text are ignored; numbers are decimal (leading zeros allowed). withPort: "a.b.c.d:port" is taken.
TypedAddress ParseTypedAddress(std::u16string_view text, bool withPort);

// One sentence that names the problem ("\"300\" is above 255: ..."); empty when there is none.
std::u16string AddressProblemText(const TypedAddress& parsed);

}  // namespace kestrin
