// IniFile: reads and writes one ini file in the format of the Windows private-profile calls, so
// that a file written by either side reads back the same through the other.
//
// Format, as those calls read it:
//   - "[name]" lines open a section; names of sections and keys compare without letter case.
//   - "key=value" lines inside a section; blanks around the key and the value are dropped, and one
//     pair of matching quotes (' or ") around the value is dropped too. The first of two equal
//     keys (and the first of two equal sections) is the one read.
//   - Lines starting with ';' are comments; lines without '=' carry no value.
//   - The file is ANSI (the system code page), or UTF-16 little- or big-endian with its byte-order
//     mark, or UTF-8 with its byte-order mark. Lines end in CR LF, LF or CR.
//
// Writing changes only the line of the key written (or adds one line, or a section with its line);
// every other byte of the file stays as it was, comments, unknown keys, key order and line ends
// included. The file keeps its encoding, except that an ANSI file gets UTF-16 (with its mark, a
// form the platform calls read and write alike) when a text written holds a character the code
// page lacks, so that nothing written is lost. A new file is ANSI on the same terms.
//
// Every call sees the file as it is on disk at that moment (an edit made by hand between two calls
// is kept by the next write), like the platform calls; the parsed file is reused while its bytes
// stay the same. The file is outside input: any bytes parse, in time linear in the file's size.
// Files larger than the bound (kMaxFileBytes, far beyond any settings file the program writes,
// like the platform calls, which read files of any size) read as missing, and writes to them fail
// rather than replace them: the user's file is never lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin {

class IniDocument;

class IniFile {
 public:
  static constexpr std::uint64_t kMaxFileBytes = std::uint64_t{16} << 20;

  // maxBytes: the bound, lowered by tests to reach the oversized case cheaply.
  explicit IniFile(std::u16string path, std::uint64_t maxBytes = kMaxFileBytes);
  ~IniFile();
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;
  IniFile(IniFile&&) noexcept;
  IniFile& operator=(IniFile&&) noexcept;

  const std::u16string& Path() const { return path_; }

  // The value of key in section, or defaultText (without its trailing blanks) when the key or the
  // file is missing, cut to capacity - 1 characters and terminated. Returns the length copied.
  // Capacity 0 copies nothing.
  std::size_t GetString(std::u16string_view section, std::u16string_view key, char16_t* buffer,
                        std::size_t capacity, std::u16string_view defaultText);
  // The whole value (or the default), uncut.
  std::u16string GetString(std::u16string_view section, std::u16string_view key,
                           std::u16string_view defaultText = {});

  // The value split at each occurrence of delimiter; with trim, spaces, tabs, CR and LF are
  // removed from both ends of each item. Items are written one after another, each followed by a
  // terminator, with one extra terminator at the end; an item that does not fit whole is cut to
  // the room left. Empty items are left out (in this layout an empty item would end the list). An
  // empty delimiter copies the whole value as one item, untrimmed. Returns the characters written
  // before the final terminator. A missing key gives an empty list.
  std::size_t GetList(std::u16string_view section, std::u16string_view key, char16_t* buffer,
                      std::size_t capacity, std::u16string_view delimiter = u",",
                      bool trim = false);
  // The same items (under the same capacity) as a vector.
  std::vector<std::u16string> GetList(std::u16string_view section, std::u16string_view key,
                                      std::size_t capacity, std::u16string_view delimiter,
                                      bool trim);

  // The value's leading number in base (2, 8 or 16; any other base means 10), read from at most
  // its first 63 characters: blanks, then an optional sign, then digits ("0x" allowed in base 16).
  // An empty or missing value gives defaultValue; text without digits gives 0. Magnitudes up to
  // 0xFFFFFFFF wrap to 32 bits (so "%X" of a negative number reads back as itself); larger ones
  // saturate.
  int GetInt(std::u16string_view section, std::u16string_view key, int defaultValue,
             int base = 10);
  // Empty or missing: defaultValue. "true" or "yes" in any letter case: true. Otherwise true when
  // the decimal value is not 0.
  bool GetBool(std::u16string_view section, std::u16string_view key, bool defaultValue);

  // Writes key=text into section, making the section and the file when missing. Text is cut at a
  // NUL; no text (nullptr) writes an empty value. A value that would not read back as written
  // (blanks at its ends, or matching quotes around it) is written inside double quotes. Returns
  // false, writing nothing, when the file cannot be read or written, or when the section, key or
  // text holds a line break (which would make lines of its own) or the key is empty, starts with
  // '[' or ';' or holds '=', or the section holds ']'.
  bool WriteString(std::u16string_view section, std::u16string_view key, const char16_t* text);
  bool WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view text);
  // "%d" for base 10, "%X" for 16, "%o" for 8, binary digits (most significant first) for 2.
  bool WriteInt(std::u16string_view section, std::u16string_view key, int value, int base = 10);
  // 1 or 0.
  bool WriteBool(std::u16string_view section, std::u16string_view key, bool value);

  // Between BeginBatch and EndBatch the file is read once (at BeginBatch) and written once (at
  // EndBatch); reads in between see the writes made. A run of writes so lands in the file
  // together, and costs one rewrite. EndBatch returns false when the file could not be written.
  void BeginBatch();
  bool EndBatch();

 private:
  // The file's current parse; null when the file is missing, unreadable or too large.
  const IniDocument* Current(bool* unreadable = nullptr);

  std::u16string path_;
  std::uint64_t maxBytes_;
  std::vector<std::uint8_t> bytes_;  // the bytes doc_ was parsed from
  std::unique_ptr<IniDocument> doc_;
  bool batch_ = false;
  bool batchUnreadable_ = false;
  bool dirty_ = false;  // the batch holds writes not yet in the file
};

// Conversions shared with other readers of ini texts.
// Reads the leading number of text as GetInt does; empty text gives defaultValue.
int ParseIniInt(std::u16string_view text, int defaultValue, int base);
// Formats as WriteInt does.
std::u16string FormatIniInt(int value, int base);

}  // namespace kestrin
