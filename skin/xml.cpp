#include "skin/xml.h"

#include <new>

namespace kestrin {
namespace {

bool IsBlank(char16_t c) { return c >= 1 && c <= 32; }

// Letters and digits by a classification that gives the same answer on every build: ASCII and
// Latin-1 letters and digits exactly; above U+00FF every code unit counts as a letter except the
// punctuation, symbol and special blocks, so that names in other scripts (surrogate pairs
// included) read as names.
bool IsNameCharacter(char16_t c) {
  if (c < 0x80) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_' || c == u':';
  }
  if (c <= 0xFF) return c == 0xAA || c == 0xB5 || c == 0xBA || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
  if (c >= 0x2000 && c <= 0x2BFF) return false;  // punctuation, symbols, arrows, shapes
  if (c >= 0x3000 && c <= 0x303F) return false;  // CJK punctuation
  if (c >= 0xE000 && c <= 0xF8FF) return false;  // private use
  if (c >= 0xFE30 && c <= 0xFE4F) return false;  // compatibility forms
  if (c >= 0xFF00 && c <= 0xFF0F) return false;  // full-width punctuation
  if (c >= 0xFFF0) return false;                  // specials
  return true;
}

struct Entity {
  const char16_t* name;  // without '&', with ';'
  char16_t value;
};
constexpr Entity kEntities[] = {
    {u"amp;", u'&'}, {u"lt;", u'<'}, {u"gt;", u'>'}, {u"quot;", u'"'}};

}  // namespace

// ---- XmlDocument ----

int XmlDocument::Parse(const char16_t* text) {
  if (text == nullptr) {
    text_.clear();
    records_.clear();
    length_ = p_ = 0;
    ok_ = false;
    errorMessage_.clear();
    errorText_.clear();
    return kNoText;
  }
  return Parse(std::u16string_view(text));
}

int XmlDocument::Parse(std::u16string_view text) {
  text_.clear();
  records_.clear();
  errorMessage_.clear();
  errorText_.clear();
  length_ = p_ = 0;
  ok_ = false;
  std::size_t nul = text.find(u'\0');
  if (nul != std::u16string_view::npos) text = text.substr(0, nul);
  try {
    // One terminating NUL beyond the text, so that looking one character ahead never leaves the
    // buffer.
    text_.reserve(text.size() + 1);
    text_.assign(text.begin(), text.end());
    text_.push_back(u'\0');
    length_ = text.size();
    records_.push_back(Record{});  // record 0: the placeholder
    if (!ParseElementList(0, 0)) return kSyntaxError;
  } catch (const std::bad_alloc&) {
    text_.clear();
    records_.clear();
    length_ = p_ = 0;
    return kNoText;
  }
  ok_ = true;
  return kOk;
}

XmlElement XmlDocument::Root() const {
  if (!ok_ || records_.size() < 2) return XmlElement();
  return XmlElement(this, 1);
}

void XmlDocument::SkipBlanks() {
  while (!AtEnd() && IsBlank(Cur())) ++p_;
}

void XmlDocument::SkipNameCharacters() {
  while (!AtEnd() && IsNameCharacter(Cur())) ++p_;
}

bool XmlDocument::Fail(const char16_t* message) {
  errorMessage_ = message;
  errorText_.assign(text_.data() + (p_ < length_ ? p_ : length_), text_.data() + length_);
  return false;
}

bool XmlDocument::ParseElementList(std::uint32_t parent, int depth) {
  if (depth > kMaxDepth) return Fail(u"Elements nested too deeply");
  SkipBlanks();
  std::uint32_t previous = 0;
  for (;;) {
    if (AtEnd() && parent <= 1) return true;
    if (Cur() != u'<') return Fail(u"Expected start tag");
    if (text_[p_ + 1] == u'/') return true;  // the caller checks the end tag
    text_[p_++] = u'\0';

    if (Cur() == u'!' || Cur() == u'?') {
      // Declarations, processing instructions and comments end at their first '>'.
      while (!AtEnd() && Cur() != u'>') ++p_;
      if (!AtEnd()) ++p_;
      SkipBlanks();
      continue;
    }

    const std::uint32_t index = static_cast<std::uint32_t>(records_.size());
    Record record;
    record.name = static_cast<std::uint32_t>(p_);
    record.parent = parent;
    if (previous != 0) {
      records_[previous].nextSibling = index;
    } else if (parent > 0) {
      records_[parent].firstChild = index;
    }
    records_.push_back(record);
    previous = index;

    SkipNameCharacters();
    if (AtEnd()) return Fail(u"Error parsing element name");
    if (!ParseAttributes(index)) return false;

    SkipBlanks();
    if (Cur() == u'/' && text_[p_ + 1] == u'>') {
      records_[index].tagEnd = static_cast<std::uint32_t>(p_);
      text_[p_] = u'\0';
      p_ += 2;
      SkipBlanks();
      continue;
    }
    if (Cur() != u'>') return Fail(u"Expected start-tag closing");
    text_[p_++] = u'\0';
    records_[index].tagEnd = static_cast<std::uint32_t>(p_);

    ReadCharacterData(u'<');
    if (AtEnd() && parent <= 1) return true;
    if (Cur() != u'<') return Fail(u"Expected end-tag start");
    if (text_[p_ + 1] != u'/') {
      if (!ParseElementList(index, depth + 1)) return false;
    }
    if (!AtEnd() && Cur() == u'<' && text_[p_ + 1] == u'/') {
      text_[p_] = u'\0';
      p_ += 2;
      const char16_t* name = text_.data() + records_[index].name;
      std::size_t n = 0;
      // The text ends in a NUL that no name character equals, so this stops inside the buffer.
      while (name[n] != u'\0' && text_[p_ + n] == name[n]) ++n;
      if (name[n] != u'\0' || text_[p_ + n] != u'>') return Fail(u"Unmatched closing tag");
      p_ += n + 1;
    }
    SkipBlanks();
  }
}

bool XmlDocument::ParseAttributes(std::uint32_t index) {
  if (Cur() == u'>' || Cur() == u'/') {
    records_[index].attributesEnd = static_cast<std::uint32_t>(p_);
    return true;
  }
  text_[p_++] = u'\0';
  SkipBlanks();
  for (;;) {
    if (AtEnd() || Cur() == u'>' || Cur() == u'/') {
      records_[index].attributesEnd = static_cast<std::uint32_t>(p_);
      return true;
    }
    SkipNameCharacters();
    if (Cur() != u'=') return Fail(u"Error while parsing attributes");
    text_[p_++] = u'\0';
    if (Cur() != u'"') return Fail(u"Expected attribute value");
    ++p_;
    std::size_t out = ReadCharacterData(u'"');
    if (AtEnd()) return Fail(u"Error while parsing attribute string");
    text_[out] = u'\0';
    // What decoding freed up to the closing mark becomes quotation marks, which no name starts
    // with: the attribute list is later rebuilt from the text without ambiguity.
    for (std::size_t k = out + 1; k <= p_; ++k) text_[k] = u'"';
    ++p_;
    SkipBlanks();
  }
}

std::size_t XmlDocument::ReadCharacterData(char16_t terminator) {
  std::size_t out = p_;
  while (!AtEnd() && Cur() != terminator) {
    if (Cur() == u'&') {
      ++p_;
      char16_t decoded = u'&';
      for (const Entity& e : kEntities) {
        std::size_t n = 0;
        while (e.name[n] != u'\0' && text_[p_ + n] == e.name[n]) ++n;
        if (e.name[n] == u'\0') {
          decoded = e.value;
          p_ += n;
          break;
        }
      }
      text_[out++] = decoded;
      continue;
    }
    const char16_t c = Cur();
    text_[out++] = c;
    ++p_;
    if (c == u' ' && collapseBlanks_) SkipBlanks();
  }
  return out;
}

// ---- XmlElement ----

const char16_t* XmlElement::Name() const {
  if (doc_ == nullptr) return u"";
  return doc_->text_.data() + doc_->records_[index_].name;
}

void XmlElement::BuildAttributes() const {
  if (attributesBuilt_ || doc_ == nullptr) return;
  attributesBuilt_ = true;
  const char16_t* text = doc_->text_.data();
  const XmlDocument::Record& record = doc_->records_[index_];
  const std::size_t end = record.attributesEnd;
  // The name, its terminator, then: blanks, name NUL '"' value NUL, filler quotation marks, ...
  std::size_t pos = record.name;
  while (text[pos] != u'\0') ++pos;
  ++pos;
  for (;;) {
    while (pos < end && IsBlank(text[pos])) ++pos;
    if (pos >= end) break;
    const char16_t* name = text + pos;
    while (text[pos] != u'\0') ++pos;
    pos += 2;  // the NUL over '=' and the opening quotation mark
    const char16_t* value = text + pos;
    while (text[pos] != u'\0') ++pos;
    ++pos;
    while (pos < end && text[pos] == u'"') ++pos;
    attributes_.emplace_back(name, value);
  }
}

int XmlElement::AttributeCount() const {
  BuildAttributes();
  return static_cast<int>(attributes_.size());
}

const char16_t* XmlElement::AttributeName(int i) const {
  BuildAttributes();
  if (i < 0 || static_cast<std::size_t>(i) >= attributes_.size()) return u"";
  return attributes_[static_cast<std::size_t>(i)].first;
}

const char16_t* XmlElement::AttributeValue(int i) const {
  BuildAttributes();
  if (i < 0 || static_cast<std::size_t>(i) >= attributes_.size()) return u"";
  return attributes_[static_cast<std::size_t>(i)].second;
}

XmlElement XmlElement::FirstChild() const {
  if (doc_ == nullptr) return XmlElement();
  std::uint32_t child = doc_->records_[index_].firstChild;
  return child == 0 ? XmlElement() : XmlElement(doc_, child);
}

XmlElement XmlElement::NextSibling() const {
  if (doc_ == nullptr) return XmlElement();
  std::uint32_t next = doc_->records_[index_].nextSibling;
  return next == 0 ? XmlElement() : XmlElement(doc_, next);
}

}  // namespace kestrin
