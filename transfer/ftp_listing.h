// Reading FTP folder listings: the machine form of MLSD (RFC 3659 facts) and the human forms of
// LIST that servers send (Unix "ls -l", with or without a group column, and the DOS/IIS form).
//
// Names are bytes on the wire, read as UTF-8 (what servers that announce UTF8 in FEAT send, and
// what most others hold). A name that is not valid UTF-8 keeps its bytes of 0x80 and up as the
// units 0xDC80-0xDCFF, which EncodeFtpName turns back into the same bytes: such a file can still
// be fetched, renamed and deleted. Lines end with CR LF or LF alone.
// Lines that are not entries ("total 12", ".", "..", the folder itself in MLSD, unknown styles)
// are left out; nothing in a listing can make the parser read past its input.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/remote_entry.h"

namespace kestrin {

enum class FtpListingStyle { Mlsd, List };

inline constexpr char16_t kFtpEscapedByte = 0xDC00;

// A name from the wire, and back.
std::u16string DecodeFtpName(std::string_view bytes);
std::string EncodeFtpName(std::u16string_view name);

// One MLSD line ("type=file;size=5;modify=20190304050607; name"). Nothing for cdir/pdir entries
// and lines without the "; " that ends the facts.
std::optional<RemoteEntry> ParseMlsdLine(std::string_view line);
// One LIST line. now gives the year of Unix dates that carry a time instead of a year: the most
// recent year that does not put the date more than a day after now.
std::optional<RemoteEntry> ParseListLine(std::string_view line, const CivilTime& now);

// A whole listing.
std::vector<RemoteEntry> ParseFtpListing(std::string_view bytes, FtpListingStyle style,
                                         const CivilTime& now);

}  // namespace kestrin
