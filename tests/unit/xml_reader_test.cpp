#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "skin/xml.h"

namespace kestrin {
namespace {

std::string U8(const char16_t* s) { return plat::ToUtf8(s); }

// name{attr=value,...}[children] for an element and its following siblings, "|" between siblings.
std::string Dump(XmlElement e) {
  std::string out;
  for (; !e.IsEmpty(); e = e.NextSibling()) {
    if (!out.empty()) out += "|";
    out += U8(e.Name());
    if (e.AttributeCount() > 0) {
      out += "{";
      for (int i = 0; i < e.AttributeCount(); ++i) {
        if (i) out += ",";
        out += U8(e.AttributeName(i)) + "=" + U8(e.AttributeValue(i));
      }
      out += "}";
    }
    if (!e.FirstChild().IsEmpty()) out += "[" + Dump(e.FirstChild()) + "]";
  }
  return out;
}

struct GoodCase {
  const char* name;
  const char16_t* text;
  const char* tree;  // Dump(Root()) with siblings of the root
};

class XmlParses : public testing::TestWithParam<GoodCase> {};

TEST_P(XmlParses, IntoTree) {
  XmlDocument doc;
  ASSERT_EQ(0, doc.Parse(GetParam().text)) << U8(doc.ErrorMessage().c_str());
  EXPECT_EQ(GetParam().tree, Dump(doc.Root()));
  EXPECT_TRUE(doc.ErrorMessage().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Xml, XmlParses,
    testing::Values(
        GoodCase{"OpenAtEndOfText", u"<skin a=\"1\"><button b=\"2\"/>", "skin{a=1}[button{b=2}]"},
        GoodCase{"TwoChildren", u"<a>\n  <b x=\"1\"/>\n  <b x=\"2\"/>\n</a>", "a[b{x=1}|b{x=2}]"},
        GoodCase{"Declaration", u"<?xml version=\"1.0\"?>\n<a/>", "a"},
        GoodCase{"CommentEndsAtFirstGreater", u"<!-- x > <a/>", "a"},
        GoodCase{"CommentsBetweenChildren", u"<a><!-- c --><b/><!x><c/></a>", "a[b|c]"},
        GoodCase{"EmptyElement", u"<a/>", "a"},
        GoodCase{"EmptyElementWithBlank", u"<a />", "a"},
        GoodCase{"Entities", u"<a x=\"&amp;&amp;\"/>", "a{x=&&}"},
        GoodCase{"AllFourEntities", u"<a x=\"&lt;&gt;&quot;&amp;\"/>", "a{x=<>\"&}"},
        GoodCase{"UnknownEntityKept", u"<a x=\"&foo;\"/>", "a{x=&foo;}"},
        GoodCase{"BareAmpersand", u"<a x=\"a & b&\"/>", "a{x=a & b&}"},
        GoodCase{"EntityBeforeNextAttribute", u"<a x=\"a&amp;\" y=\"2\">", "a{x=a&,y=2}"},
        GoodCase{"ShrunkValueThenEmptyName", u"<a x=\"&lt;\"=\"2\"/>", "a{x=<,=2}"},
        GoodCase{"NoBlankBetweenAttributes", u"<a x=\"1\"y=\"2\"/>", "a{x=1,y=2}"},
        GoodCase{"EmptyValue", u"<a x=\"\" y=\"\"></a>", "a{x=,y=}"},
        GoodCase{"BlanksKeptInValues", u"<a x=\"a   b\tc\"/>", "a{x=a   b\tc}"},
        GoodCase{"EntitiesInContent", u"<a>&lt;b&gt; text &amp; more<b/></a>", "a[b]"},
        GoodCase{"ColonAndUnderscoreInNames", u"<s:k _a:b=\"1\"></s:k>", "s:k{_a:b=1}"},
        GoodCase{"LatinLetterNames", u"<caf\u00e9 n\u00e4me=\"\u00fc\"/>", "caf\u00e9{n\u00e4me=\u00fc}"},
        GoodCase{"TopLevelSiblings", u"<a/><b/>", "a|b"},
        GoodCase{"StrayEndTagAtTopLevel", u"<a></a></b>", "a"},
        GoodCase{"Nested", u"<a><b><c/></b><d/></a>", "a[b[c]|d]"},
        GoodCase{"EmptyText", u"", ""},
        GoodCase{"OnlyBlanks", u" \r\n\t", ""}),
    [](const testing::TestParamInfo<GoodCase>& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  const char16_t* text;
  const char16_t* message;
  const char16_t* remaining;
};

class XmlRejects : public testing::TestWithParam<BadCase> {};

TEST_P(XmlRejects, WithMessageAndRemainingText) {
  XmlDocument doc;
  EXPECT_EQ(3, doc.Parse(GetParam().text));
  EXPECT_EQ(std::u16string(GetParam().message), doc.ErrorMessage());
  EXPECT_EQ(std::u16string(GetParam().remaining), doc.ErrorText());
  EXPECT_TRUE(doc.Root().IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Xml, XmlRejects,
    testing::Values(
        BadCase{"DeepOpenAtEnd", u"<a><b><c>", u"Expected end-tag start", u""},
        BadCase{"ClosedGrandchildThenEnd", u"<a><b><c></c>", u"Expected start tag", u""},
        BadCase{"BlanksAroundEquals", u"<a x = \"1\">", u"Error while parsing attributes", u" = \"1\">"},
        BadCase{"SingleQuotes", u"<a x='1'>", u"Expected attribute value", u"'1'>"},
        BadCase{"AttributeWithoutValue", u"<a x>", u"Error while parsing attributes", u">"},
        BadCase{"ValueRunsToEnd", u"<a x=\"1", u"Error while parsing attribute string", u""},
        BadCase{"NameRunsToEnd", u"<abc", u"Error parsing element name", u""},
        BadCase{"TagNotClosed", u"<a x=\"1\"/ >", u"Expected start-tag closing", u"/ >"},
        BadCase{"TagEndsAfterAttribute", u"<a x=\"1\"", u"Expected start-tag closing", u""},
        BadCase{"EndTagCase", u"<a></A>", u"Unmatched closing tag", u"A>"},
        BadCase{"EndTagPrefix", u"<ab></a>", u"Unmatched closing tag", u"a>"},
        BadCase{"EndTagLonger", u"<a></ab>", u"Unmatched closing tag", u"ab>"},
        BadCase{"EndTagBlank", u"<a></a >", u"Unmatched closing tag", u"a >"},
        BadCase{"TextAfterRoot", u"<a></a> tail", u"Expected start tag", u"tail"},
        BadCase{"TextBeforeRoot", u"hello<a/>", u"Expected start tag", u"hello<a/>"},
        // Character data is read only between a start tag and its first child.
        BadCase{"TextAfterChild", u"<a><b/>more</a>", u"Expected start tag", u"more</a>"},
        BadCase{"ChildTextRunsToEnd", u"<a><b><c>text", u"Expected end-tag start", u""}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST(XmlReader, AttributeIndexesOutsideTheListGiveEmptyStrings) {
  XmlDocument doc;
  ASSERT_EQ(0, doc.Parse(u"<a x=\"1\" y=\"2\"/>"));
  XmlElement a = doc.Root();
  ASSERT_EQ(2, a.AttributeCount());
  for (int i : {-1, 2, 1000, INT32_MIN}) {
    EXPECT_EQ(std::u16string(), a.AttributeName(i)) << i;
    EXPECT_EQ(std::u16string(), a.AttributeValue(i)) << i;
  }
  XmlElement none;
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_EQ(0, none.AttributeCount());
  EXPECT_EQ(std::u16string(), none.Name());
  EXPECT_TRUE(none.FirstChild().IsEmpty());
  EXPECT_TRUE(a.FirstChild().IsEmpty());
  EXPECT_TRUE(a.NextSibling().IsEmpty());
}

TEST(XmlReader, NoTextAndReparse) {
  XmlDocument doc;
  EXPECT_EQ(5, doc.Parse(static_cast<const char16_t*>(nullptr)));
  EXPECT_TRUE(doc.Root().IsEmpty());

  ASSERT_EQ(3, doc.Parse(u"<a></b>"));
  EXPECT_FALSE(doc.ErrorMessage().empty());
  // A second parse discards the first result, error included.
  ASSERT_EQ(0, doc.Parse(u"<c k=\"v\"/>"));
  EXPECT_TRUE(doc.ErrorMessage().empty());
  EXPECT_TRUE(doc.ErrorText().empty());
  EXPECT_EQ("c{k=v}", Dump(doc.Root()));
}

TEST(XmlReader, TextEndsAtItsFirstNul) {
  XmlDocument doc;
  std::u16string text(u"<a x=\"1\"/>\0<b", 13);
  ASSERT_EQ(0, doc.Parse(text));
  EXPECT_EQ("a{x=1}", Dump(doc.Root()));
}

TEST(XmlReader, BlankCollapsingModeSwallowsBlanksAfterASpace) {
  XmlDocument doc;
  doc.SetCollapseBlanks(true);
  ASSERT_EQ(0, doc.Parse(u"<a x=\"a  \t\r\nb\" y=\"\tc\"/>"));
  EXPECT_EQ("a{x=a b,y=\tc}", Dump(doc.Root()));
}

TEST(XmlReader, NestingIsCapped) {
  std::u16string ok, deep;
  for (int i = 0; i < XmlDocument::kMaxDepth; ++i) ok += u"<a>";
  XmlDocument doc;
  EXPECT_EQ(3, doc.Parse(ok));  // open at the end of the text, but only within the cap
  EXPECT_EQ(u"Expected end-tag start", doc.ErrorMessage());

  for (int i = 0; i < 100000; ++i) deep += u"<a>";
  EXPECT_EQ(3, doc.Parse(deep));
  EXPECT_EQ(u"Elements nested too deeply", doc.ErrorMessage());

  std::u16string closed;
  for (int i = 0; i < XmlDocument::kMaxDepth; ++i) closed += u"<a>";
  for (int i = 0; i < XmlDocument::kMaxDepth; ++i) closed += u"</a>";
  EXPECT_EQ(0, doc.Parse(closed)) << plat::ToUtf8(doc.ErrorMessage());
}

TEST(XmlReader, HandlesKeepTheirOwnAttributeLists) {
  XmlDocument doc;
  ASSERT_EQ(0, doc.Parse(u"<r><b text=\"&quot;hi&quot;\" id=\"1\"/><b text=\"two\"/></r>"));
  XmlElement first = doc.Root().FirstChild();
  XmlElement second = first.NextSibling();
  EXPECT_EQ(u"two", std::u16string(second.AttributeValue(0)));
  EXPECT_EQ(u"\"hi\"", std::u16string(first.AttributeValue(0)));
  EXPECT_EQ(u"id", std::u16string(first.AttributeName(1)));
  EXPECT_EQ(u"1", std::u16string(first.AttributeValue(1)));
  EXPECT_TRUE(second.NextSibling().IsEmpty());
}

}  // namespace
}  // namespace kestrin
