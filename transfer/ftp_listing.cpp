#include "transfer/ftp_listing.h"

#include <array>
#include <cstdint>

#include "platform/files.h"

namespace kestrin {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// All digits, at most 20 of them: the value. Nothing otherwise (or on overflow).
std::optional<std::uint64_t> Number(std::string_view s) {
  if (s.empty() || s.size() > 20) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (!IsDigit(c)) return std::nullopt;
    std::uint64_t d = std::uint64_t(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

int Digits(std::string_view s, std::size_t at, std::size_t n) {
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!IsDigit(c)) return false;
  return true;
}

bool ValidDay(int year, int month, int day) {
  static constexpr std::array<int, 12> kDays = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month >= 1 && month <= 12 && day >= 1 && day <= kDays[std::size_t(month - 1)] &&
         !(month == 2 && day == 29 && !(year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)));
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF (what decodes to the
// same bytes again).
bool ValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 0 : (c >= 0xC2 && c < 0xE0) ? 1 : (c & 0xF0) == 0xE0 ? 2
                  : (c >= 0xF0 && c < 0xF5) ? 3 : 9;
    if (n == 9 || s.size() - i <= n) return false;
    for (std::size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    auto c1 = n ? static_cast<unsigned char>(s[i + 1]) : 0;
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) || (c == 0xF0 && c1 < 0x90) ||
        (c == 0xF4 && c1 >= 0x90))
      return false;
    i += n + 1;
  }
  return true;
}

// Splits at runs of spaces; each token keeps its place in the line.
struct Token {
  std::string_view text;
  std::size_t end;  // index just past the token
};

std::vector<Token> Tokens(std::string_view line, std::size_t max) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < line.size() && out.size() < max) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back({line.substr(start, i - start), i});
  }
  return out;
}

int MonthOf(std::string_view s) {
  static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  for (int m = 0; m < 12; ++m)
    if (EqualNoCase(s, kMonths[m])) return m + 1;
  return 0;
}

// "HH:MM" or "H:MM": true and the time.
bool ClockOf(std::string_view s, int* hour, int* minute) {
  std::size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 2 || s.size() != colon + 3) return false;
  if (!AllDigits(s.substr(0, colon)) || !AllDigits(s.substr(colon + 1))) return false;
  *hour = Digits(s, 0, colon);
  *minute = Digits(s, colon + 1, 2);
  return *hour < 24 && *minute < 60;
}

bool Keep(std::u16string_view name) { return !name.empty() && name != u"." && name != u".."; }

// Unix "ls -l": permissions, then somewhere a size, a month, a day, a time or a year, the name.
std::optional<RemoteEntry> ParseUnix(std::string_view line, const CivilTime& now) {
  char kind = line[0];
  if (kind != '-' && kind != 'd' && kind != 'l' && kind != 'c' && kind != 'b' && kind != 'p' &&
      kind != 's')
    return std::nullopt;
  std::vector<Token> t = Tokens(line, 9);
  // The month is the first token after the permissions that is a month name followed by a day
  // and a time or a year, with a number before it (the size).
  for (std::size_t i = 2; i + 2 < t.size(); ++i) {
    int month = MonthOf(t[i].text);
    if (month == 0 || !AllDigits(t[i + 1].text) || t[i + 1].text.size() > 2) continue;
    auto size = Number(t[i - 1].text);
    if (!size) continue;
    int day = Digits(t[i + 1].text, 0, t[i + 1].text.size());
    CivilTime when;
    std::string_view yt = t[i + 2].text;
    if (yt.size() == 4 && AllDigits(yt)) {
      when.year = Digits(yt, 0, 4);
    } else if (ClockOf(yt, &when.hour, &when.minute)) {
      // No year: this year, unless that is more than a day ahead of now (then last year).
      when.year = now.year;
      when.month = month;
      when.day = day;
      CivilTime limit = now;
      limit.day += 1;  // a comparison only: day 32 still orders right
      if (now.Known() && limit < when) when.year -= 1;
    } else {
      continue;
    }
    when.month = month;
    when.day = day;
    if (!ValidDay(when.year == 0 ? 2000 : when.year, month, day)) when = CivilTime{};
    // The name starts after the one space that follows the time or year.
    std::size_t at = t[i + 2].end;
    if (at >= line.size()) return std::nullopt;
    std::string_view name = line.substr(at + 1);
    RemoteEntry e;
    e.folder = kind == 'd';
    e.link = kind == 'l';
    if (e.link) {
      std::size_t arrow = name.find(" -> ");
      if (arrow != std::string_view::npos) name = name.substr(0, arrow);
    }
    e.name = DecodeFtpName(name);
    e.size = e.folder ? 0 : *size;
    e.modified = when;
    if (!Keep(e.name)) return std::nullopt;
    return e;
  }
  return std::nullopt;
}

// DOS/IIS: "03-04-19  05:06AM       <DIR>          Photos", "03-04-2019  17:06  123 a b.txt".
std::optional<RemoteEntry> ParseDos(std::string_view line) {
  std::vector<Token> t = Tokens(line, 3);
  if (t.size() < 3) return std::nullopt;
  std::string_view d = t[0].text;
  if (!(d.size() == 8 || d.size() == 10) || d[2] != '-' || d[5] != '-' || !AllDigits(d.substr(0, 2)) ||
      !AllDigits(d.substr(3, 2)) || !AllDigits(d.substr(6)))
    return std::nullopt;
  CivilTime when;
  when.month = Digits(d, 0, 2);
  when.day = Digits(d, 3, 2);
  when.year = d.size() == 10 ? Digits(d, 6, 4) : Digits(d, 6, 2);
  if (d.size() == 8) when.year += when.year < 70 ? 2000 : 1900;
  std::string_view clock = t[1].text;
  bool pm = false, am = false;
  if (clock.size() > 2) {
    std::string_view suffix = clock.substr(clock.size() - 2);
    pm = EqualNoCase(suffix, "pm");
    am = EqualNoCase(suffix, "am");
    if (pm || am) clock = clock.substr(0, clock.size() - 2);
  }
  if (!ClockOf(clock, &when.hour, &when.minute)) return std::nullopt;
  if (am || pm) {
    if (when.hour < 1 || when.hour > 12) return std::nullopt;
    when.hour = when.hour % 12 + (pm ? 12 : 0);
  }
  if (!ValidDay(when.year, when.month, when.day)) return std::nullopt;
  RemoteEntry e;
  e.modified = when;
  std::string_view what = t[2].text;
  if (EqualNoCase(what, "<dir>")) {
    e.folder = true;
  } else {
    auto size = Number(what);
    if (!size) return std::nullopt;
    e.size = *size;
  }
  std::size_t at = t[2].end;
  while (at < line.size() && line[at] == ' ') ++at;
  e.name = DecodeFtpName(line.substr(at));
  if (!Keep(e.name)) return std::nullopt;
  return e;
}

}  // namespace

std::u16string DecodeFtpName(std::string_view bytes) {
  if (ValidUtf8(bytes)) return plat::FromUtf8(bytes);
  std::u16string out;
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    out += b < 0x80 ? char16_t(b) : char16_t(kFtpEscapedByte | b);
  }
  return out;
}

std::string EncodeFtpName(std::u16string_view name) {
  std::string out;
  std::size_t run = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    bool escaped = i < name.size() && name[i] >= kFtpEscapedByte + 0x80 && name[i] <= kFtpEscapedByte + 0xFF;
    if (i == name.size() || escaped) {
      out += plat::ToUtf8(name.substr(run, i - run));
      if (escaped) out += static_cast<char>(name[i] & 0xFF);
      run = i + 1;
    }
  }
  return out;
}

std::optional<RemoteEntry> ParseMlsdLine(std::string_view line) {
  std::size_t sep = line.find("; ");
  std::size_t nameAt;
  if (sep == std::string_view::npos) {
    // No facts at all: " name".
    if (line.empty() || line[0] != ' ') return std::nullopt;
    sep = 0;
    nameAt = 1;
  } else {
    nameAt = sep + 2;
  }
  std::string_view facts = line.substr(0, sep);
  RemoteEntry e;
  e.utc = true;
  e.sizeKnown = false;
  while (!facts.empty()) {
    std::size_t semi = facts.find(';');
    std::string_view fact = facts.substr(0, semi);
    facts = semi == std::string_view::npos ? std::string_view() : facts.substr(semi + 1);
    std::size_t eq = fact.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = fact.substr(0, eq), value = fact.substr(eq + 1);
    if (EqualNoCase(key, "type")) {
      if (EqualNoCase(value, "cdir") || EqualNoCase(value, "pdir")) return std::nullopt;
      e.folder = EqualNoCase(value, "dir");
      std::string_view lower = value.substr(0, 13);
      e.link = EqualNoCase(lower, "OS.unix=slink") || EqualNoCase(value, "OS.unix=symlink");
    } else if (EqualNoCase(key, "size") || EqualNoCase(key, "sizd")) {
      if (auto n = Number(value)) {
        e.size = *n;
        e.sizeKnown = true;
      }
    } else if (EqualNoCase(key, "modify")) {
      if (value.size() >= 14 && AllDigits(value.substr(0, 14))) {
        CivilTime t{Digits(value, 0, 4), Digits(value, 4, 2), Digits(value, 6, 2),
                    Digits(value, 8, 2), Digits(value, 10, 2), Digits(value, 12, 2)};
        if (ValidDay(t.year, t.month, t.day) && t.hour < 24 && t.minute < 60 && t.second < 61)
          e.modified = t;
      }
    }
  }
  if (e.folder) {
    e.size = 0;
    e.sizeKnown = true;
  }
  e.name = DecodeFtpName(line.substr(nameAt));
  if (!Keep(e.name)) return std::nullopt;
  return e;
}

std::optional<RemoteEntry> ParseListLine(std::string_view line, const CivilTime& now) {
  if (line.empty()) return std::nullopt;
  if (IsDigit(line[0])) {
    return ParseDos(line);
  }
  return ParseUnix(line, now);
}

std::vector<RemoteEntry> ParseFtpListing(std::string_view bytes, FtpListingStyle style,
                                         const CivilTime& now) {
  std::vector<RemoteEntry> out;
  while (!bytes.empty()) {
    std::size_t lf = bytes.find('\n');
    std::string_view line = bytes.substr(0, lf);
    bytes = lf == std::string_view::npos ? std::string_view() : bytes.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto e = style == FtpListingStyle::Mlsd ? ParseMlsdLine(line) : ParseListLine(line, now);
    if (e) out.push_back(std::move(*e));
  }
  return out;
}

}  // namespace kestrin
