#include "config/ini_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/files.h"

namespace kestrin {
namespace {

enum class Encoding { Ansi, Utf8, Utf16Le, Utf16Be };

constexpr std::uint32_t kNoValue = std::numeric_limits<std::uint32_t>::max();

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f'; }
bool IsListBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Simple case folding for the scripts a section or key name is likely to use: Latin, Greek and
// Cyrillic. The platform compares names without letter case in every script it knows.
char16_t Fold(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    if (c == 0x178) return 0xFF;
    bool oddLower = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddLower) return (c & 1) ? static_cast<char16_t>(c + 1) : c;
    return static_cast<char16_t>(c | 1);
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<char16_t>(c + 32);
  if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 32);
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
  return c;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

bool HasLineBreak(std::u16string_view s) {
  return s.find_first_of(u"\r\n") != std::u16string_view::npos;
}

std::u16string_view CutAtNul(std::u16string_view s) {
  std::size_t nul = s.find(u'\0');
  return nul == std::u16string_view::npos ? s : s.substr(0, nul);
}

}  // namespace

// The parse of one file: its raw bytes, the text of every line, and where each section and key
// line sits in the bytes, so that a write can splice one line and keep every other byte.
class IniDocument {
 public:
  struct Key {
    std::uint32_t nameOff, nameLen;
    std::uint32_t valueOff, valueLen;  // valueOff is kNoValue for a line without '='
    std::uint32_t rawStart, rawEnd;    // the line's bytes, without its line end
  };
  struct Section {
    std::uint32_t nameOff, nameLen;
    std::uint32_t firstKey, keyCount;
    std::uint32_t insertAt;  // byte offset just after the section's last key line (or header)
    bool insertNeedsBreak;   // the line before insertAt has no line end (the file's last line)
  };

  // Any bytes parse.
  explicit IniDocument(std::vector<std::uint8_t> raw) : raw_(std::move(raw)) { Parse(); }

  const std::vector<std::uint8_t>& Raw() const { return raw_; }

  // Null when the section or key is missing.
  const Key* Find(std::u16string_view section, std::u16string_view key) const {
    const Section* s = FindSection(section);
    if (!s) return nullptr;
    key = Trim(key);
    for (std::uint32_t i = s->firstKey; i < s->firstKey + s->keyCount; ++i) {
      if (SameName(Text(keys_[i].nameOff, keys_[i].nameLen), key)) return &keys_[i];
    }
    return nullptr;
  }

  // The value as the platform reads it: one pair of matching quotes dropped, cut at a NUL.
  std::optional<std::u16string_view> Value(std::u16string_view section,
                                           std::u16string_view key) const {
    const Key* k = Find(section, key);
    if (!k || k->valueOff == kNoValue) return std::nullopt;
    std::u16string_view v = Text(k->valueOff, k->valueLen);
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    return CutAtNul(v);
  }

  // The file's bytes with key=value written into section. False when the text cannot be stored in
  // the file's encoding without loss (the caller then converts the file to UTF-16 first).
  bool WithValue(std::u16string_view section, std::u16string_view key, std::u16string_view value,
                 std::vector<std::uint8_t>* out) const {
    section = Trim(section);
    key = Trim(key);
    std::vector<std::uint8_t> lineBreak, header, line;
    std::u16string keyLine;
    if (!Encode(LineBreak(), &lineBreak)) return false;

    const Section* s = FindSection(section);
    const Key* k = s ? Find(section, key) : nullptr;
    keyLine.append(k ? Text(k->nameOff, k->nameLen) : key).append(u"=").append(value);
    if (!Encode(keyLine, &line)) return false;

    out->clear();
    const auto* raw = raw_.data();
    if (k) {
      out->insert(out->end(), raw, raw + k->rawStart);
      out->insert(out->end(), line.begin(), line.end());
      out->insert(out->end(), raw + k->rawEnd, raw + rawSize_);
    } else if (s) {
      out->insert(out->end(), raw, raw + s->insertAt);
      if (s->insertNeedsBreak) out->insert(out->end(), lineBreak.begin(), lineBreak.end());
      out->insert(out->end(), line.begin(), line.end());
      out->insert(out->end(), lineBreak.begin(), lineBreak.end());
      out->insert(out->end(), raw + s->insertAt, raw + rawSize_);
    } else {
      std::u16string headerText = u"[";
      headerText.append(section).append(u"]");
      if (!Encode(headerText, &header)) return false;
      if (raw_.empty()) {
        AppendBom(out);
      } else {
        out->insert(out->end(), raw, raw + rawSize_);
      }
      if (lastLineOpen_) out->insert(out->end(), lineBreak.begin(), lineBreak.end());
      out->insert(out->end(), header.begin(), header.end());
      out->insert(out->end(), lineBreak.begin(), lineBreak.end());
      out->insert(out->end(), line.begin(), line.end());
      out->insert(out->end(), lineBreak.begin(), lineBreak.end());
    }
    return true;
  }

  // The whole file as UTF-16 little-endian with its byte-order mark, text unchanged.
  std::vector<std::uint8_t> AsUtf16() const {
    std::u16string all;
    std::size_t start = bomSize_;
    if (encoding_ == Encoding::Ansi) {
      all = plat::FromCodePage(std::string_view(reinterpret_cast<const char*>(raw_.data()) + start,
                                                rawSize_ - start));
    } else if (encoding_ == Encoding::Utf8) {
      all = plat::FromUtf8(std::string_view(reinterpret_cast<const char*>(raw_.data()) + start,
                                            rawSize_ - start));
    } else {
      for (std::size_t i = start; i + 1 < rawSize_; i += 2) all += Unit16(i);
    }
    std::vector<std::uint8_t> out = {0xFF, 0xFE};
    out.reserve(2 + all.size() * 2);
    for (char16_t c : all) {
      out.push_back(static_cast<std::uint8_t>(c & 0xFF));
      out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return out;
  }

 private:
  std::u16string_view Text(std::uint32_t off, std::uint32_t len) const {
    return std::u16string_view(text_).substr(off, len);
  }

  const Section* FindSection(std::u16string_view name) const {
    name = Trim(name);
    for (const Section& s : sections_) {
      if (SameName(Text(s.nameOff, s.nameLen), name)) return &s;
    }
    return nullptr;
  }

  char16_t Unit16(std::size_t i) const {
    return encoding_ == Encoding::Utf16Le
               ? static_cast<char16_t>(raw_[i] | (raw_[i + 1] << 8))
               : static_cast<char16_t>((raw_[i] << 8) | raw_[i + 1]);
  }

  void Parse() {
    const std::size_t n = raw_.size();
    const std::uint8_t* b = raw_.data();
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
      encoding_ = Encoding::Utf16Le;
      bomSize_ = 2;
    } else if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
      encoding_ = Encoding::Utf16Be;
      bomSize_ = 2;
    } else if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
      encoding_ = Encoding::Utf8;
      bomSize_ = 3;
    }
    const std::size_t unit = Wide() ? 2 : 1;
    // A UTF-16 file cut in the middle of a code unit: its last byte reads as a whole unit (as the
    // platform reads it), and the next write stores that unit whole rather than leave a byte
    // that would shift everything written after it.
    if (Wide() && ((n - bomSize_) & 1)) {
      raw_.push_back(0);  // the missing byte of the unit
      b = raw_.data();
    }
    rawSize_ = raw_.size();
    const auto at = [&](std::size_t i) -> char16_t { return Wide() ? Unit16(i) : b[i]; };

    std::size_t pos = bomSize_;
    while (pos < rawSize_) {
      std::size_t end = pos;
      while (end < rawSize_ && at(end) != u'\r' && at(end) != u'\n') end += unit;
      std::size_t next = end;
      if (next < rawSize_) {
        std::size_t breakLen = unit;
        if (at(next) == u'\r' && next + unit < rawSize_ && at(next + unit) == u'\n')
          breakLen = 2 * unit;
        if (!breakSeen_) {
          breakSeen_ = true;
          lineBreak_ = breakLen == 2 * unit ? u"\r\n" : (at(next) == u'\r' ? u"\r" : u"\n");
        }
        next += breakLen;
      }
      ParseLine(pos, end, next);
      pos = next;
    }
    lastLineOpen_ = rawSize_ > bomSize_ && at(rawSize_ - unit) != u'\n' && at(rawSize_ - unit) != u'\r';
  }

  void ParseLine(std::size_t start, std::size_t end, std::size_t next) {
    const auto off = static_cast<std::uint32_t>(text_.size());
    const std::uint8_t* b = raw_.data();
    if (Wide()) {
      text_.resize(off + (end - start) / 2);
      for (std::size_t i = start, o = off; i < end; i += 2) text_[o++] = Unit16(i);
    } else if (std::all_of(b + start, b + end, [](std::uint8_t c) { return c < 0x80; })) {
      text_.resize(off + (end - start));  // ASCII reads the same in every encoding used here
      std::copy(b + start, b + end, text_.begin() + off);
    } else {
      std::string_view bytes(reinterpret_cast<const char*>(b) + start, end - start);
      text_ += encoding_ == Encoding::Ansi ? plat::FromCodePage(bytes) : plat::FromUtf8(bytes);
    }
    std::u16string_view lineText = std::u16string_view(text_).substr(off);
    std::u16string_view t = Trim(lineText);
    if (t.empty() || t.front() == u';') return;  // blank or comment
    const auto offsetOf = [&](std::u16string_view part) {
      return static_cast<std::uint32_t>(part.data() - text_.data());
    };
    if (t.front() == u'[') {
      std::size_t close = t.rfind(u']');
      if (close != std::u16string_view::npos) {
        std::u16string_view name = Trim(t.substr(1, close - 1));
        sections_.push_back({offsetOf(name), static_cast<std::uint32_t>(name.size()),
                             static_cast<std::uint32_t>(keys_.size()), 0,
                             static_cast<std::uint32_t>(next), next == end});
        return;
      }
    }
    if (sections_.empty()) {  // keys before any section header belong to the nameless section
      sections_.push_back({offsetOf(t), 0, 0, 0, static_cast<std::uint32_t>(bomSize_), false});
    }
    Key k{};
    std::size_t eq = t.find(u'=');
    std::u16string_view name = Trim(t.substr(0, eq));
    k.nameOff = offsetOf(name);
    k.nameLen = static_cast<std::uint32_t>(name.size());
    if (eq == std::u16string_view::npos) {
      k.valueOff = kNoValue;
      k.valueLen = 0;
    } else {
      std::u16string_view value = Trim(t.substr(eq + 1));
      k.valueOff = value.empty() ? offsetOf(t) : offsetOf(value);
      k.valueLen = static_cast<std::uint32_t>(value.size());
    }
    k.rawStart = static_cast<std::uint32_t>(start);
    k.rawEnd = static_cast<std::uint32_t>(end);
    keys_.push_back(k);
    Section& s = sections_.back();
    ++s.keyCount;
    s.insertAt = static_cast<std::uint32_t>(next);
    s.insertNeedsBreak = next == end;
  }

  bool Wide() const { return encoding_ == Encoding::Utf16Le || encoding_ == Encoding::Utf16Be; }

  std::u16string_view LineBreak() const { return lineBreak_; }

  void AppendBom(std::vector<std::uint8_t>* out) const {
    static const std::uint8_t kLe[] = {0xFF, 0xFE}, kBe[] = {0xFE, 0xFF}, k8[] = {0xEF, 0xBB, 0xBF};
    if (encoding_ == Encoding::Utf16Le) out->insert(out->end(), kLe, kLe + 2);
    if (encoding_ == Encoding::Utf16Be) out->insert(out->end(), kBe, kBe + 2);
    if (encoding_ == Encoding::Utf8) out->insert(out->end(), k8, k8 + 3);
  }

  bool Encode(std::u16string_view text, std::vector<std::uint8_t>* out) const {
    out->clear();
    std::string narrow;
    switch (encoding_) {
      case Encoding::Ansi:
        narrow = plat::ToCodePage(text);
        if (plat::FromCodePage(narrow) != text) return false;
        break;
      case Encoding::Utf8:
        narrow = plat::ToUtf8(text);
        break;
      case Encoding::Utf16Le:
      case Encoding::Utf16Be:
        for (char16_t c : text) {
          auto lo = static_cast<std::uint8_t>(c & 0xFF), hi = static_cast<std::uint8_t>(c >> 8);
          out->push_back(encoding_ == Encoding::Utf16Le ? lo : hi);
          out->push_back(encoding_ == Encoding::Utf16Le ? hi : lo);
        }
        return true;
    }
    out->assign(narrow.begin(), narrow.end());
    return true;
  }

  std::vector<std::uint8_t> raw_;
  std::size_t rawSize_ = 0;
  std::size_t bomSize_ = 0;
  Encoding encoding_ = Encoding::Ansi;
  std::u16string text_;  // every line's text, one after another
  std::vector<Section> sections_;
  std::vector<Key> keys_;
  std::u16string_view lineBreak_ = u"\r\n";
  bool breakSeen_ = false;
  bool lastLineOpen_ = false;  // the last line has no line end
};

IniFile::IniFile(std::u16string path, std::uint64_t maxBytes) : path_(std::move(path)), maxBytes_(maxBytes) {}
IniFile::~IniFile() = default;
IniFile::IniFile(IniFile&&) noexcept = default;
IniFile& IniFile::operator=(IniFile&&) noexcept = default;

const IniDocument* IniFile::Current(bool* unreadable) {
  if (batch_) {
    if (unreadable) *unreadable = batchUnreadable_;
    return doc_.get();
  }
  if (unreadable) *unreadable = false;
  auto bytes = plat::ReadWholeFile(path_, maxBytes_);
  if (!bytes) {
    if (unreadable) *unreadable = plat::FileExists(path_);
    bytes_.clear();
    doc_.reset();
    return nullptr;
  }
  if (!doc_ || *bytes != bytes_) {
    doc_ = std::make_unique<IniDocument>(*bytes);
    bytes_ = std::move(*bytes);
  }
  return doc_.get();
}

std::u16string IniFile::GetString(std::u16string_view section, std::u16string_view key,
                                  std::u16string_view defaultText) {
  const IniDocument* doc = Current();
  if (doc) {
    if (auto v = doc->Value(section, key)) return std::u16string(*v);
  }
  defaultText = CutAtNul(defaultText);
  while (!defaultText.empty() && defaultText.back() == u' ') defaultText.remove_suffix(1);
  return std::u16string(defaultText);
}

std::size_t IniFile::GetString(std::u16string_view section, std::u16string_view key,
                               char16_t* buffer, std::size_t capacity,
                               std::u16string_view defaultText) {
  if (capacity == 0 || !buffer) return 0;
  std::u16string v = GetString(section, key, defaultText);
  std::size_t n = std::min(v.size(), capacity - 1);
  std::copy_n(v.data(), n, buffer);
  buffer[n] = u'\0';
  return n;
}

std::size_t IniFile::GetList(std::u16string_view section, std::u16string_view key,
                             char16_t* buffer, std::size_t capacity,
                             std::u16string_view delimiter, bool trim) {
  if (capacity == 0 || !buffer) return 0;
  std::u16string value = GetString(section, key, u"");
  std::size_t pos = 0;
  const auto put = [&](std::u16string_view item) {
    // Room for at least one character, its terminator and the final terminator.
    if (item.empty() || capacity - pos < 3) return;
    std::size_t n = std::min(item.size(), capacity - pos - 2);
    std::copy_n(item.data(), n, buffer + pos);
    pos += n;
    buffer[pos++] = u'\0';
  };
  if (delimiter.empty()) {
    put(value);
  } else {
    std::u16string_view rest(value);
    for (;;) {
      std::size_t at = rest.find(delimiter);
      std::u16string_view item = rest.substr(0, at);
      if (trim) {
        while (!item.empty() && IsListBlank(item.front())) item.remove_prefix(1);
        while (!item.empty() && IsListBlank(item.back())) item.remove_suffix(1);
      }
      put(item);
      if (at == std::u16string_view::npos) break;
      rest.remove_prefix(at + delimiter.size());
    }
  }
  buffer[pos] = u'\0';
  return pos;
}

std::vector<std::u16string> IniFile::GetList(std::u16string_view section,
                                             std::u16string_view key, std::size_t capacity,
                                             std::u16string_view delimiter, bool trim) {
  std::vector<std::u16string> items;
  if (capacity == 0) return items;
  std::u16string buffer(capacity, u'\0');
  std::size_t n = GetList(section, key, buffer.data(), capacity, delimiter, trim);
  for (std::size_t pos = 0; pos < n;) {
    std::size_t end = buffer.find(u'\0', pos);
    items.emplace_back(buffer, pos, end - pos);
    pos = end + 1;
  }
  return items;
}

int ParseIniInt(std::u16string_view text, int defaultValue, int base) {
  if (text.empty()) return defaultValue;
  if (base != 2 && base != 8 && base != 16) base = 10;
  std::size_t i = 0;
  while (i < text.size() && (IsBlank(text[i]) || text[i] == u'\r' || text[i] == u'\n')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  const auto digitOf = [](char16_t c) {
    return c >= u'0' && c <= u'9'   ? c - u'0'
           : c >= u'a' && c <= u'z' ? c - u'a' + 10
           : c >= u'A' && c <= u'Z' ? c - u'A' + 10
                                    : 99;
  };
  if (base == 16 && i + 2 < text.size() && text[i] == u'0' &&
      (text[i + 1] == u'x' || text[i + 1] == u'X') && digitOf(text[i + 2]) < 16) {
    i += 2;
  }
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    int digit = digitOf(text[i]);
    if (digit >= base) break;
    magnitude = std::min<std::uint64_t>(magnitude * static_cast<unsigned>(base) + digit,
                                        std::uint64_t{1} << 40);
  }
  if (magnitude > 0xFFFFFFFFu) {
    return negative ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
  }
  auto bits = static_cast<std::uint32_t>(magnitude);
  if (negative) bits = 0u - bits;
  return static_cast<int>(bits);
}

std::u16string FormatIniInt(int value, int base) {
  auto bits = static_cast<std::uint32_t>(value);
  if (base != 2 && base != 8 && base != 16) {
    std::int64_t v = value;
    bool negative = v < 0;
    std::uint64_t m = negative ? static_cast<std::uint64_t>(-v) : static_cast<std::uint64_t>(v);
    std::u16string digits;
    do {
      digits += static_cast<char16_t>(u'0' + m % 10);
      m /= 10;
    } while (m);
    if (negative) digits += u'-';
    return std::u16string(digits.rbegin(), digits.rend());
  }
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string digits;
  do {
    digits += kDigits[bits % static_cast<unsigned>(base)];
    bits /= static_cast<unsigned>(base);
  } while (bits);
  return std::u16string(digits.rbegin(), digits.rend());
}

int IniFile::GetInt(std::u16string_view section, std::u16string_view key, int defaultValue,
                    int base) {
  std::u16string text = GetString(section, key, u"");
  if (text.size() > 63) text.resize(63);
  return ParseIniInt(text, defaultValue, base);
}

bool IniFile::GetBool(std::u16string_view section, std::u16string_view key, bool defaultValue) {
  std::u16string text = GetString(section, key, u"");
  if (text.size() > 63) text.resize(63);
  if (text.empty()) return defaultValue;
  if (SameName(text, u"true") || SameName(text, u"yes")) return true;
  return ParseIniInt(text, 0, 10) != 0;
}

bool IniFile::WriteString(std::u16string_view section, std::u16string_view key,
                          const char16_t* text) {
  return WriteString(section, key, text ? std::u16string_view(text) : std::u16string_view());
}

bool IniFile::WriteString(std::u16string_view section, std::u16string_view key,
                          std::u16string_view text) {
  section = Trim(CutAtNul(section));
  key = Trim(CutAtNul(key));
  text = CutAtNul(text);
  if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) ||
      HasLineBreak(text) || key.front() == u'[' || key.front() == u';' ||
      key.find(u'=') != std::u16string_view::npos) {
    return false;
  }
  // Reading drops blanks at the ends and one pair of matching quotes; quote such a value so it
  // reads back as written.
  std::u16string value(text);
  if (!text.empty() &&
      (IsBlank(text.front()) || IsBlank(text.back()) ||
       (text.size() >= 2 && (text.front() == u'"' || text.front() == u'\'') &&
        text.back() == text.front()))) {
    value = u"\"" + value + u"\"";
  }

  bool unreadable = false;
  const IniDocument* doc = Current(&unreadable);
  if (unreadable) return false;
  std::unique_ptr<IniDocument> empty;
  if (!doc) {
    empty = std::make_unique<IniDocument>(std::vector<std::uint8_t>());
    doc = empty.get();
  }
  std::vector<std::uint8_t> out;
  if (!doc->WithValue(section, key, value, &out)) {
    // The code page cannot hold the text: the file becomes UTF-16, which keeps every character.
    IniDocument wide(doc->AsUtf16());
    if (!wide.WithValue(section, key, value, &out)) return false;
  }
  if (!batch_ && !plat::WriteWholeFile(path_, out.data(), out.size())) return false;
  doc_ = std::make_unique<IniDocument>(out);
  bytes_ = std::move(out);
  dirty_ = batch_;
  return true;
}

void IniFile::BeginBatch() {
  if (batch_) return;
  Current(&batchUnreadable_);
  batch_ = true;
  dirty_ = false;
}

bool IniFile::EndBatch() {
  if (!batch_) return true;
  batch_ = false;
  if (!dirty_) return true;
  dirty_ = false;
  if (plat::WriteWholeFile(path_, bytes_.data(), bytes_.size())) return true;
  bytes_.clear();
  doc_.reset();
  return false;
}

bool IniFile::WriteInt(std::u16string_view section, std::u16string_view key, int value,
                       int base) {
  return WriteString(section, key, std::u16string_view(FormatIniInt(value, base)));
}

bool IniFile::WriteBool(std::u16string_view section, std::u16string_view key, bool value) {
  return WriteString(section, key, std::u16string_view(value ? u"1" : u"0"));
}

}  // namespace kestrin
