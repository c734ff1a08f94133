// The XML reader of skin files: a compact subset of XML (elements with attributes, nesting,
// empty-element tags, the entity references &amp; &lt; &gt; &quot;, and skipped declarations,
// processing instructions and comments), parsed in one pass over a UTF-16 copy of the text into a
// flat table of element records linked by index. Character data between tags is scanned, not kept.
// Nothing is ever fetched from outside the text: no external entities, no DTD, no namespaces.
//
// Names and values handed out are NUL-terminated strings inside the document's own copy of the
// text and live as long as the document (and until the next Parse).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrin {

class XmlDocument;

// A handle on one element: a document and a record index. An empty handle has no document.
// The attribute list is built on first use and kept in the handle.
class XmlElement {
 public:
  XmlElement() = default;

  bool IsEmpty() const { return doc_ == nullptr; }
  // The element's name; an empty string for an empty handle.
  const char16_t* Name() const;
  int AttributeCount() const;
  // Name and decoded value of attribute i in start-tag order; an empty string for any i outside
  // 0 .. AttributeCount() - 1.
  const char16_t* AttributeName(int i) const;
  const char16_t* AttributeValue(int i) const;
  // Empty handles when there is none.
  XmlElement FirstChild() const;
  XmlElement NextSibling() const;

 private:
  friend class XmlDocument;
  XmlElement(const XmlDocument* doc, std::uint32_t index) : doc_(doc), index_(index) {}
  void BuildAttributes() const;

  const XmlDocument* doc_ = nullptr;
  std::uint32_t index_ = 0;
  mutable bool attributesBuilt_ = false;
  mutable std::vector<std::pair<const char16_t*, const char16_t*>> attributes_;
};

class XmlDocument {
 public:
  // Results of Parse.
  static constexpr int kOk = 0;
  static constexpr int kSyntaxError = 3;
  static constexpr int kNoText = 5;  // no text given, or no memory

  // Elements nest at most this deep; deeper text fails with "Elements nested too deeply" so that
  // a hostile file cannot exhaust the stack.
  static constexpr int kMaxDepth = 256;

  XmlDocument() = default;
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Discards any earlier content, copies the text (up to its first NUL) and parses it.
  int Parse(std::u16string_view text);
  // nullptr gives kNoText.
  int Parse(const char16_t* text);

  // The first element of the text, or an empty handle when there is none.
  XmlElement Root() const;

  // After a failed parse: the message and the text from the error position to the end.
  const std::u16string& ErrorMessage() const { return errorMessage_; }
  const std::u16string& ErrorText() const { return errorText_; }

  // When on, a space in character data or an attribute value swallows the blanks after it.
  // Off by default, and skin files are read with it off: values keep their blanks as written.
  void SetCollapseBlanks(bool on) { collapseBlanks_ = on; }

 private:
  friend class XmlElement;

  // One record per start tag. Offsets are in characters into text_.
  struct Record {
    std::uint32_t name = 0;
    std::uint32_t firstChild = 0;
    std::uint32_t nextSibling = 0;
    std::uint32_t parent = 0;
    std::uint32_t tagEnd = 0;
    // Where the attribute list ended (the '>' or '/' that closed it, or the end of the text);
    // the attribute list is rebuilt from the text between the name and here.
    std::uint32_t attributesEnd = 0;
  };

  bool AtEnd() const { return p_ >= length_; }
  char16_t Cur() const { return text_[p_]; }
  void SkipBlanks();
  void SkipNameCharacters();
  bool Fail(const char16_t* message);
  bool ParseElementList(std::uint32_t parent, int depth);
  bool ParseAttributes(std::uint32_t index);
  // Decodes character data in place up to the terminator or the end; returns the output end.
  std::size_t ReadCharacterData(char16_t terminator);

  std::vector<char16_t> text_;  // the copy, with one NUL beyond its length
  std::size_t length_ = 0;
  std::size_t p_ = 0;
  std::vector<Record> records_;
  std::u16string errorMessage_;
  std::u16string errorText_;
  bool collapseBlanks_ = false;
  bool ok_ = false;
};

}  // namespace kestrin
