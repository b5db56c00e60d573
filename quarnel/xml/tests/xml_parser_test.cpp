// The own pull parser: documents and the events, texts and reports they
// give through next and nextToken.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "bytes/byte_cursor.h"
#include "xml_test_support.h"

namespace {

using namespace xml_test;

// Each case pairs one document with the dump expected from reading it with nextToken and, where
// next joins text differently, with next; reports appear in the dump as "#" and a code, placed
// before the event they precede, and every dump ends with "$" for the end of the document.
struct DumpCase {
  const char* name;
  std::string document;
  const char* tokens;  // nextToken
  // Left null, both ways of reading must agree; TextReferencesAndCData shows why it differs:
  // nextToken gives "x", the reference, "y" and the CDATA "z" apart, while next joins them into
  // one "T:x&yz".
  const char* joined = nullptr;  // next, when it differs from tokens
};

// Cases print by name; the default would dump the struct's bytes.
void PrintTo(const DumpCase& c, std::ostream* out) { *out << c.name; }

// Reports come with the recovery that follows them; DuplicateAttributes, for example, reports
// twice for three b attributes and still delivers all three, and UnquotedAttribute reads the
// unquoted c as the value of b.
const std::vector<DumpCase> kDumpCases = {
    {"EmptyElement", "<a/>", "<a> </a> $"},
    {"TextReferencesAndCData", "<a>x&amp;y<![CDATA[z]]></a>",
     "<a> T:x &amp=&#38; T:y C:z </a> $", "<a> T:x&yz </a> $"},
    {"LineEnds", "<a>1\r\n2\r3\xC2\x85" "4\xE2\x80\xA8" "5</a>", "<a> T:1\n2\n3\n4\n5 </a> $"},
    {"CharacterReferenceOutsideTheBmp", "<a>&#x1F600;</a>", "<a> &#x1F600=\xF0\x9F\x98\x80 </a> $",
     "<a> T:\xF0\x9F\x98\x80 </a> $"},
    {"DecimalReferenceName", "<a>&#60;</a>", "<a> &#x3C=< </a> $", "<a> T:< </a> $"},
    {"AttributeWhiteSpace", "<a b='1\t2\n3' c='&#10;'/>", "<a b=\"1 2 3\" c=\"\n\"> </a> $"},
    {"AttributeReferences", "<a b='&lt;&amp;&quot;&apos;&gt;'/>", "<a b=\"<&\"'>\"> </a> $"},
    {"Namespaces", "<p:a xmlns:p='u' xmlns='d'><b p:x='1' x='2'/></p:a>",
     "<p:a {u} xmlns:p{http://www.w3.org/2000/xmlns/}=\"u\" xmlns{http://www.w3.org/2000/xmlns/}=\"d\"> "
     "<b {d} p:x{u}=\"1\" x=\"2\"> </b> </p:a> $"},
    {"DefaultNamespaceUndeclared", "<a xmlns='d'><b xmlns=''/></a>",
     "<a {d} xmlns{http://www.w3.org/2000/xmlns/}=\"d\"> <b xmlns{http://www.w3.org/2000/xmlns/}=\"\"> </b> </a> $"},
    {"UnboundElementPrefix", "<x:a/>", "#1807 <x:a> </x:a> $"},
    {"ReservedPrefixBindings", "<a xmlns:xml='u' xmlns:p='http://www.w3.org/XML/1998/namespace' xmlns:xmlns='v' xmlns:q=''/>",
     "#1809 #1809 #1809 #1809 <a xmlns:xml{http://www.w3.org/2000/xmlns/}=\"u\" xmlns:p{http://www.w3.org/2000/xmlns/}=\"http://www.w3.org/XML/1998/namespace\" xmlns:xmlns{http://www.w3.org/2000/xmlns/}=\"v\" xmlns:q{http://www.w3.org/2000/xmlns/}=\"\"> </a> $"},
    {"ReservedNamespacesAsDefault", "<a xmlns='http://www.w3.org/2000/xmlns/'><b xmlns='http://www.w3.org/XML/1998/namespace'/></a>",
     "#1809 <a {http://www.w3.org/2000/xmlns/} xmlns{http://www.w3.org/2000/xmlns/}=\"http://www.w3.org/2000/xmlns/\"> #1809 <b {http://www.w3.org/XML/1998/namespace} xmlns{http://www.w3.org/2000/xmlns/}=\"http://www.w3.org/XML/1998/namespace\"> </b> </a> $"},
    {"XmlnsPrefixOnElement", "<xmlns:a xmlns:xml='http://www.w3.org/XML/1998/namespace'/>",
     "#1807 <xmlns:a {http://www.w3.org/2000/xmlns/} xmlns:xml{http://www.w3.org/2000/xmlns/}=\"http://www.w3.org/XML/1998/namespace\"> </xmlns:a> $"},
    {"UnboundAttributePrefix", "<a y:b='1'/>", "#1807 <a y:b=\"1\"> </a> $"},
    {"UnprefixedAndPrefixedAreNoDuplicates", "<a xmlns:p='u' a='1' p:a='2'/>",
     "<a xmlns:p{http://www.w3.org/2000/xmlns/}=\"u\" a=\"1\" p:a{u}=\"2\"> </a> $"},
    {"DuplicateAttributes", "<a b='1' b='2' b='3'/>", "#1808 #1808 <a b=\"1\" b=\"2\" b=\"3\"> </a> $"},
    {"TopLevelWhiteSpaceAndText", " <a/> abc", "W: <a> </a> #180E #180E #180E #180E T: abc $",
     "<a> </a> #180E #180E #180E #180E T: abc $"},
    {"MissingEndTag", "<a><b>", "<a> <b> #1801 $"},
    {"MismatchedEndTag", "<a></b>", "<a> #1806 </a> $"},
    {"EndTagWithNothingOpen", "<a/></b>", "<a> </a> #1806 </> $"},
    {"SecondRoot", "<a/><b/>", "<a> </a> #1802 <b> </b> $"},
    {"CommentsAndPIs", "<?pi x?><a><!-- c --><?q?></a>", "P:pi x <a> ! c  P:q </a> $", "<a> </a> $"},
    {"TextJoinedAcrossCommentsAndPIs", "<a>x<!--c-->y<?p?>z</a>", "<a> T:x !c T:y P:p T:z </a> $",
     "<a> T:xyz </a> $"},
    {"XmlDeclaration", "<?xml version='1.0' encoding='utf-8' standalone='yes'?><a/>", "<a> </a> $"},
    {"LateXmlDeclaration", "<a><?xml version='1.0'?></a>", "<a> #1821 </a> $"},
    {"BadVersion", "<?xml version='2.0'?><a/>", "#1826 <a> </a> $"},
    {"UnknownEncoding", "<?xml version='1.0' encoding='Shift_JIS'?><a/>", "#1835 <a> </a> $"},
    {"XmlInOtherCase", "<?XML x?><a/>", "#182B P:XML x <a> </a> $", "#182B <a> </a> $"},
    {"PITargetWithoutSpace", "<?a-b?><a/>", "P:a-b <a> </a> $", "<a> </a> $"},
    {"CDataEnd", "<a>]]></a>", "<a> #1810 T:]]> </a> $"},
    {"UnterminatedCData", "<a><![CDATA[x", "<a> #1811 C:x #1801 $", "<a> #1811 T:x #1801 $"},
    {"UnterminatedComment", "<a><!--x", "<a> #1812 !x #1801 $", "<a> #1812 #1801 $"},
    {"DoubleHyphenInComment", "<a><!--x--y--></a>", "<a> #1813 !x </a> $", "<a> #1813 </a> $"},
    {"CommentEndWithThreeHyphens", "<a><!--x---></a>", "<a> #1813 !x </a> $", "<a> #1813 </a> $"},
    {"BadCDataKeyword", "<a><![CDATA x]]>y</a>", "<a> #1828 T:y </a> $"},
    {"SingleHyphenDeclaration", "<a><!-x>y</a>", "<a> #1829 T:y </a> $"},
    {"UnknownDeclaration", "<a><!FOO x>y</a>", "<a> #182A T:y </a> $"},
    {"Doctype", "<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>", "D:[<!ENTITY] <a> &e=x </a> $", "<a> T:x </a> $"},
    {"UndeclaredEntity", "<a>x&e;y</a>", "<a> T:x &e= T:y </a> $", "<a> #1E1E T:xy </a> $"},
    {"EmptyReferenceName", "<a>& x</a>", "<a> #181B &= T: x </a> $", "<a> #181B T: x </a> $"},
    {"UnclosedReference", "<a>&amp x</a>", "<a> #181C &= T: x </a> $", "<a> #181C T: x </a> $"},
    {"ReferenceWithSpace", "<a>&#x 1;</a>", "<a> #1831 &= T: 1; </a> $", "<a> #1831 T: 1; </a> $"},
    {"ReferenceWithLetter", "<a>&#1z;</a>", "<a> #1832 &= T:z; </a> $", "<a> #1832 T:z; </a> $"},
    {"ReferenceToANonCharacter", "<a>&#0;&#xFFFE;&#xD800;</a>", "<a> #1833 &= #1833 &= #1833 &= </a> $",
     "<a> #1833 #1833 #1833 </a> $"},
    {"LessThanInAttribute", "<a b='<'/>", "#1830 <a b=\"<\"> </a> $"},
    {"UnquotedAttribute", "<a b=c d='1'/>", "#182E #180B <a b=\"c\" d=\"1\"> </a> $"},
    {"UnterminatedAttribute", "<a b='1", "#182F #180C <a b=\"1\"> #1801 $"},
    {"MissingEquals", "<a b '1'/>", "#180A <a b=\"1\"> </a> $"},
    {"MissingSpaceBetweenAttributes", "<a b='1'c='2'/>", "#180B <a b=\"1\" c=\"2\"> </a> $"},
    {"BadAttributeName", "<a b='1' %/>", "#1809 <a b=\"1\"> </a> $"},
    {"SpaceAfterLessThan", "< a/>", "#180D <a> </a> $"},
    {"SpaceAfterSlash", "<a / >", "#180D <a> #1801 $"},
    {"NoStartTagName", "<1/>", "#1804 #180C <> </> $"},
    {"RealNonCharacter", "<a>x\xEF\xBF\xBFy</a>", "<a> #1834 T:xy </a> $"},
    // Characters that are no XML characters, in every construct: reported
    // and dropped.
    {"ControlInText", "<a>x\x01y\x1F</a>", "<a> #1834 #1834 T:xy </a> $"},
    {"NonCharacterFFFEInText", "<a>x\xEF\xBF\xBEy</a>", "<a> #1834 T:xy </a> $"},
    {"ControlsInAttributeValues", "<a b='x\x0By' c=\"\x0C\xEF\xBF\xBF\"/>", "#1834 #1834 #1834 <a b=\"xy\" c=\"\"> </a> $"},
    {"ControlInComment", "<a><!--x\x02y--></a>", "<a> #1834 !xy </a> $", "<a> #1834 </a> $"},
    {"ControlInProcessingInstruction", "<a><?p x\x08?></a>", "<a> #1834 P:p x </a> $", "<a> #1834 </a> $"},
    {"ControlInCData", "<a><![CDATA[x\x0E]]></a>", "<a> #1834 C:x </a> $", "<a> #1834 T:x </a> $"},
    {"ControlInAName", "<a\x01" "b/>", "#1834 <ab> </ab> $"},
    {"ControlOutsideTheRoot", "\x03<a/>", "#1834 <a> </a> $"},
    {"ControlInAnEntityValue", "<!DOCTYPE a [<!ENTITY e 'x\x10'>]><a>&e;</a>", "#1834 D:[<!ENTITY] <a> &e=x </a> $",
     "#1834 <a> T:x </a> $"},
    {"BrokenUtf8KeepsTheMarkup", "<a>\xE6\x97<b/>\xFF</a>", "<a> T:\xEF\xBF\xBD <b> </b> T:\xEF\xBF\xBD </a> $"},
    {"OverlongAndSurrogateForms", "<a>\xC0\xAF\xED\xA0\x80</a>", "<a> T:\xEF\xBF\xBD\xEF\xBF\xBD </a> $"},
    {"SvgDefaults", "<svg><a xlink:href='x'/></svg>",
     "<svg {http://www.w3.org/2000/svg}> <a {http://www.w3.org/2000/svg} xlink:href{http://www.w3.org/1999/xlink}=\"x\"> "
     "</a> </svg> $"},
    {"ChartDefault", "<chart/>", "<chart {http://quarnel.invalid/names/Grafeln}> </chart> $"},
    {"XmlPrefixIsBound", "<a xml:lang='en'/>", "<a xml:lang{http://www.w3.org/XML/1998/namespace}=\"en\"> </a> $"},
};

// The fixture holds no state; every DumpCase runs once under Tokens and once under Joined.
class XmlDumps : public ::testing::TestWithParam<DumpCase> {};

// The flag passed to Dump selects the reading: true for nextToken, false for next, matching the
// tokens and joined fields.
TEST_P(XmlDumps, Tokens) { EXPECT_EQ(Dump(GetParam().document, true), GetParam().tokens); }
TEST_P(XmlDumps, Joined) {
  const DumpCase& c = GetParam();
  // A null joined means next must give exactly the nextToken dump.
  EXPECT_EQ(Dump(c.document, false), c.joined != nullptr ? c.joined : c.tokens);
}

// Each case's name becomes its test name, so names must stay unique and use only letters, digits
// and underscores for gtest to accept them.
INSTANTIATE_TEST_SUITE_P(Documents, XmlDumps, ::testing::ValuesIn(kDumpCases),
                         [](const auto& info) { return std::string(info.param.name); });

// CDATA sections and comments long enough to be read in blocks, with every
// character that interrupts a block among them: the same texts, reports and
// positions in UTF-8 and in UTF-16LE.
TEST(XmlSections, LongBodiesReadAlike) {
  // Each row is read twice, once as UTF-8 and once as UTF-16LE, and both readings must give the
  // same dump and the same position.
  struct Row {
    const char* body;  // between "<d>" and "</d>"
    const char* tokens;
    const char* position;  // line:column once the section is read
  };
  const std::vector<Row> rows = {
      {"<![CDATA[<x>&amp;aaaaaaaaaaaaaaaaaaaa]bbbbbbbbbbbbbbbbbbbb]]cccccccccccccccccccc]]]>",
       "<d> C:<x>&amp;aaaaaaaaaaaaaaaaaaaa]bbbbbbbbbbbbbbbbbbbb]]cccccccccccccccccccc] </d> $", "1:87"},
      {"<![CDATA[aaaaaaaaaaaaaaaa\r\nbbbbbbbbbbbbbbbbbbbb\rcc\u00e9\U0001D11E\u20acdddddddddddddddd\x01" "eeeeeeeeeeeeeeeeeeee]]>",
       "<d> #1834 C:aaaaaaaaaaaaaaaa\nbbbbbbbbbbbbbbbbbbbb\ncc\u00e9\U0001D11E\u20acddddddddddddddddeeeeeeeeeeeeeeeeeeee </d> $",
       "3:44"},
      {"<!--aaaaaaaaaaaaaaaaaaaa-bbbbbbbbbbbbbbbbbbbb<&>cccccccccccccccccccc-->",
       "<d> !aaaaaaaaaaaaaaaaaaaa-bbbbbbbbbbbbbbbbbbbb<&>cccccccccccccccccccc </d> $", "1:74"},
      {"<!--aaaaaaaaaaaaaaaa\r\n\tbbbbbbbbbbbbbbbb\u00e9\U0001D11E\x02" "cccccccccccccccc--x-->",
       "<d> #1834 #1813 !aaaaaaaaaaaaaaaa\n\tbbbbbbbbbbbbbbbb\u00e9\U0001D11Ecccccccccccccccc </d> $", "2:41"},
  };
  for (const Row& row : rows) {
    for (const bool wide : {false, true}) {
      // The body is wrapped in a root element so the section sits where character data is allowed.
      const std::string text = "<d>" + std::string(row.body) + "</d>";
      std::string bytes = text;
      if (wide) {
        // Converting to UTF-16 code units turns each non-BMP character into a surrogate pair,
        // which exercises pairs split across reads.
        const UnicodeString units = UnicodeString::fromUTF8(text);
        // The FF FE byte order mark comes first so the parser can tell the input is UTF-16LE.
        bytes = "\xFF\xFE";
        // Each code unit is appended as two bytes, low byte first.
        for (int32_t i = 0; i < units.length(); ++i) bytes::AppendLe16(&bytes, units.charAt(i));
      }
      // The message names the row and the encoding, since both readings share the same
      // expectation.
      EXPECT_EQ(Dump(bytes, true), row.tokens) << row.body << (wide ? " (UTF-16LE)" : "");
      // A separate session is used for the position, so the reading that checked the dump does not
      // disturb it.
      Session session(bytes);
      // The first call reads the start tag <d>; the second reads the whole section, leaving the
      // position where the section ends.
      session.parser->nextToken();
      session.parser->nextToken();
      const std::string position =
          std::to_string(session.parser->getLineNumber()) + ":" + std::to_string(session.parser->getColumnNumber());
      EXPECT_EQ(position, row.position) << row.body << (wide ? " (UTF-16LE)" : "");
    }
  }
}

}  // namespace

namespace reuse {

// One document read to its end (or its first fatal error, written as
// "!<code>") with the reports between the events, by nextToken or next.
std::string ReadDocument(XmlParserImpl& parser, const std::string& text, bool tokens) {
  // The input stream lives only for this call, so the whole document must be read before
  // returning.
  std::istringstream input(text);
  std::string dump;
  // Reports go into the same string as the events, so their order among the events is kept.
  parser.setCallbackError(CollectReport, &dump);
  try {
    // setInput starts each document afresh on the same parser, which is what the reuse tests
    // depend on.
    parser.setInput(input, UnicodeString(), UnicodeString());
    // The bound stops a parser that never reaches END_DOCUMENT from looping forever; such a dump
    // would then lack the final "$".
    for (int i = 0; i < 1000; ++i) {
      const auto event = tokens ? parser.nextToken() : parser.next();
      dump += DescribeEvent(parser, event) + " ";
      // END_DOCUMENT is described and added before the loop stops, so every complete dump ends
      // with "$ ".
      if (event == ZelXmlParser::END_DOCUMENT) break;
    }
  } catch (const ZelError& error) {
    // A fatal error ends the dump as "!" and its code in hexadecimal; snprintf cuts the text short
    // if it is longer than the buffer.
    char code[8];
    std::snprintf(code, sizeof code, "!%X", error.getErrorCode());
    dump += code;
  }
  // Clearing the callback on both paths leaves the parser with no pointer to the local dump once
  // this returns.
  parser.setCallbackError(nullptr, nullptr);
  return dump;
}

// Documents that leave state behind them when a parser reads them:
// namespace bindings, entities, attribute-list defaults, an encoding, a
// DOCTYPE that binds namespaces before the root, errors at every stage.
const std::vector<std::string> kReuseDocuments = {
    "<p:a xmlns:p='urn:p' xmlns='urn:d'><b p:x='1' x='2'>t</b><c xmlns=''/></p:a>",
    "<a>x&amp;y<![CDATA[z]]><!--c--><?pi d?></a>",
    "<!DOCTYPE a [<!ENTITY e 'ent &#x41;'><!ENTITY amp '&#38;#38;'><!ATTLIST a d CDATA 'dv' xmlns CDATA 'urn:x'>"
    "<!ATTLIST b t NMTOKENS ' y  z '>]><a>&e;<b/></a>",
    "<!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN' 'http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd'>"
    "<svg><a xlink:href='#x'/></svg>",
    "<a b='1' b='2'/>",
    "<a><b></a>",
    "<a>&undeclared;</a>",
    "<a x='&e;'>&e;</a>",
    "<?xml version='1.0' encoding='ISO-8859-1'?><a t='\xE9'>\xE9t\xE9</a>",
    std::string("\xFF\xFE<\0a\0>\0\x41\0<\0/\0a\0>\0", 18),
    "<?xml version='1.0'?><a",
    "",
    "<a xmlns:q='urn:q'><q:b/></a>",
    "<q:b/>",
};

}  // namespace reuse

// One parser given each document in turn reads it as a new parser does,
// whatever came before it: every document after every other, by next and
// by nextToken.
TEST(XmlParser, ReusedParserLeavesNothingBehind) {
  using reuse::kReuseDocuments;
  using reuse::ReadDocument;
  // Each way of reading is checked on its own, since next and nextToken keep different state.
  for (const bool tokens : {false, true}) {
    // The reference dumps come from a new parser for each document.
    std::vector<std::string> fresh;
    for (const std::string& text : kReuseDocuments) {
      XmlParserImpl parser;
      fresh.push_back(ReadDocument(parser, text, tokens));
    }
    XmlParserImpl parser;
    // Every ordered pair is tried, a document after itself included: 14 documents give 196 pairs
    // for each way of reading.
    for (size_t before = 0; before < kReuseDocuments.size(); ++before) {
      for (size_t after = 0; after < kReuseDocuments.size(); ++after) {
        // The dump of the earlier document is discarded; only the state it leaves in the parser
        // matters. The last two documents, for example, check that the q binding made by one is
        // gone when the next uses q.
        ReadDocument(parser, kReuseDocuments[before], tokens);
        EXPECT_EQ(ReadDocument(parser, kReuseDocuments[after], tokens), fresh[after])
            << (tokens ? "nextToken" : "next") << ", document " << after << " after document " << before;
      }
    }
  }
}

// A replacement text the caller defined for a predefined entity holds for
// the document being read; the next one has the five again.
TEST(XmlParser, ReusedParserRestoresPredefinedEntities) {
  XmlParserImpl parser;
  std::istringstream first("<a>&amp;</a>");
  // The replacement is defined after setInput, so it applies to the document just given.
  parser.setInput(first, UnicodeString(), UnicodeString());
  parser.defineEntityReplacementText(ZelName(UnicodeString(u"amp")), UnicodeString(u"and"));
  std::string dump;
  // The loop stops at END_DOCUMENT without describing it, so this dump has no final "$".
  for (auto event = parser.nextToken(); event != ZelXmlParser::END_DOCUMENT; event = parser.nextToken())
    dump += DescribeEvent(parser, event) + " ";
  // The caller's replacement "and" replaces the predefined text for amp while this document is
  // read.
  EXPECT_EQ(dump, "<a> &amp=and </a> ");
  // ReadDocument calls setInput again, which restores the predefined amp with "&#38;" as its
  // replacement text.
  EXPECT_EQ(reuse::ReadDocument(parser, "<a>&amp;</a>", true), "<a> &amp=&#38; </a> $ ");
}

// Parsers made while another of the same thread is open (as the reader of
// an external subset is) keep name caches of a document's size, however
// many come and go.
TEST(XmlParser, NestedParsersKeepSmallNameCaches) {
  const std::string document = "<a b='1'><c d='2'/><e/></a>";
  // Forty rounds let a cache that grows with each parser made or destroyed go past the bound.
  for (int round = 0; round < 40; ++round) {
    // The outer parser stays alive while the inner one is made and read, so the inner one is made
    // while another parser on the same thread is open.
    XmlParserImpl outer;
    reuse::ReadDocument(outer, document, false);
    XmlParserImpl inner;
    // The inner parser must still read the document fully and correctly, whatever the outer one
    // holds.
    EXPECT_EQ(reuse::ReadDocument(inner, document, false),
              "<a b=\"1\"> <c d=\"2\"> </c> <e> </e> </a> $ ");
    // ASSERT ends the test at the first round over the bound, and the message names that round.
    ASSERT_LE(ObraCommon::XmlParserImplTestAccess::NameCacheSlots(inner), 4096u) << "round " << round;
  }
}
