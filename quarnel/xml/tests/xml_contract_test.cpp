// The pull-parser contract as callers rely on it: events and their order,
// accessor errors, reports through the callback or thrown, positions, and
// input by URI.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "quarnel/namespace_manager.h"
#include "quarnel/shared_strings.h"
#include "quarnel/xml_parser.h"
#include "quarnel/xml_serializer.h"
#include "testsupport/testdata.h"
#include "xml_test_support.h"

namespace {

using namespace xml_test;
using ObraCommon::NamespaceManager;
using ObraCommon::NamespaceMap;
using ObraCommon::NamespaceMapIterator;
using ObraCommon::XmlParserImplTestAccess;
using ObraCommon::ZelBogusString;
using ObraCommon::ZelXmlUtil;

// The factory's pointer holds the only reference, so the count is one; the parser starts at
// START_DOCUMENT. A feature number outside the named ones is not kept: setting it true still reads
// false.
TEST(XmlContract, FactoryAndTypes) {
  ZelPtr<ZelXmlParser> parser = ZelXmlUtil::createXmlParser();
  EXPECT_EQ(parser->getRefCount(), 1);
  // The four type ids are all accepted, while 0x6066CC3A, which the namespace manager does accept
  // in ManagerScopes, is not.
  EXPECT_TRUE(parser->isA(0x5C58F35A) && parser->isA(0x07416767) && parser->isA(0x90AF0240) && parser->isA(0xA4EBD8C4));
  EXPECT_FALSE(parser->isA(0x6066CC3A));
  EXPECT_EQ(Utf8(parser->getTypeName()), "XmlParserImpl");
  EXPECT_EQ(parser->getEventType(), ZelXmlParser::START_DOCUMENT);
  parser->setFeature(static_cast<ZelXmlParser::Feature>(7), true);
  EXPECT_FALSE(parser->getFeature(static_cast<ZelXmlParser::Feature>(7)));
  EXPECT_FALSE(parser->getFeature(ZelXmlParser::LOAD_EXTERNAL_ENTITIES));
  parser->setFeature(ZelXmlParser::LENIENT_PREFIXES, true);
  EXPECT_TRUE(parser->getFeature(ZelXmlParser::LENIENT_PREFIXES));
  // getMathMLEntity is static and needs no parser or input: it maps an entity name to the text it
  // stands for.
  EXPECT_EQ(ZelXmlParser::getMathMLEntity(U("alpha")), UnicodeString(u"\u03B1"));
}

TEST(XmlContract, EventsPositionsAndTheRepeatingEnd) {
  Session session("<a>x</a>\n");
  XmlParserImpl& parser = *session.parser;
  EXPECT_EQ(parser.getEventType(), ZelXmlParser::START_DOCUMENT);
  // Before the first next() there is no position yet, so line and column are -1 and the
  // description gives only the event name.
  EXPECT_EQ(parser.getLineNumber(), -1);
  EXPECT_EQ(parser.getColumnNumber(), -1);
  EXPECT_EQ(Utf8(parser.getPositionDescription()), "START_DOCUMENT.");
  EXPECT_EQ(parser.next(), ZelXmlParser::START_TAG);
  EXPECT_EQ(parser.getDepth(), 1);
  EXPECT_FALSE(parser.isEmptyElementTag());
  // For "<a>" the column is 3, the tag's last character, as the position is taken after the whole
  // tag is read.
  EXPECT_EQ(Utf8(parser.getPositionDescription()), "START_TAG, Line 1, Col 3.");
  EXPECT_EQ(parser.next(), ZelXmlParser::TEXT);
  // On TEXT the attribute count is -1 rather than a throw, and the name is the empty ZelName;
  // getAttributeValue on TEXT throws instead, as the next test shows.
  EXPECT_EQ(parser.getAttributeCount(), -1);
  EXPECT_FALSE(parser.isWhitespace());
  EXPECT_EQ(parser.getName(), ZelName());
  EXPECT_EQ(parser.next(), ZelXmlParser::END_TAG);
  EXPECT_EQ(N(parser.getName()), "a");
  // The trailing newline after the root gives no event through next(); from then on next() and
  // nextToken() keep answering END_DOCUMENT and the depth is back at 0.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(parser.next(), ZelXmlParser::END_DOCUMENT);
  EXPECT_EQ(parser.nextToken(), ZelXmlParser::END_DOCUMENT);
  EXPECT_EQ(parser.getDepth(), 0);
  EXPECT_EQ(session.dump, "");
}

TEST(XmlContract, AccessorsInTheWrongStateThrowWithTheirSources) {
  Session session("<a b=''>t</a>");
  XmlParserImpl& parser = *session.parser;
  struct Row {
    ZelXmlParser::EventType at;
    std::function<void()> call;
    uint16_t code;
    const char* source;
  };
  // The tag has the one attribute b, so the indexes 1, -1 and 5 are all out of range and share
  // code 2052; calls that only need another event type share 2059.
  const std::vector<Row> rows = {
      {ZelXmlParser::START_TAG, [&] { parser.getAttributeValue(1); }, 2052, "getAttributeValue"},
      {ZelXmlParser::START_TAG, [&] { parser.getAttributeName(-1); }, 2052, "getAttributeName"},
      {ZelXmlParser::START_TAG, [&] { parser.getAttributePrefix(1); }, 2052, "getAttributePrefix"},
      {ZelXmlParser::START_TAG, [&] { parser.getAttributeNamespace(5); }, 2052, "getAttributeNamespace"},
      {ZelXmlParser::START_TAG, [&] { parser.isWhitespace(); }, 2059, "isWhitespace"},
      {ZelXmlParser::TEXT, [&] { parser.getAttributeValue(0); }, 2052, "getAttributeValue"},
      {ZelXmlParser::TEXT, [&] { parser.getAttributeValue(ZelName(), ZelName(U("b"))); }, 2052, "getAttributeValue"},
      {ZelXmlParser::TEXT, [&] { parser.isEmptyElementTag(); }, 2059, "isEmptyElementTag"},
  };
  ASSERT_EQ(parser.next(), ZelXmlParser::START_TAG);
  // Absent and empty are told apart.
  EXPECT_FALSE(parser.getAttributeValue(ZelName(), ZelName(U("b"))).isBogus());
  EXPECT_TRUE(parser.getAttributeValue(ZelName(), ZelName(U("b"))).isEmpty());
  // An absent attribute gives a bogus string, a present but empty one a non-bogus empty string, so
  // callers test isBogus() for absence, not isEmpty().
  EXPECT_TRUE(parser.getAttributeValue(ZelName(), ZelName(U("c"))).isBogus());
  // Rows must stay in document order: the loop only moves forward, and an event already passed
  // never comes back, since next() repeats END_DOCUMENT and the loop would not end.
  for (const Row& row : rows) {
    while (parser.getEventType() != row.at) parser.next();
    try {
      row.call();
      ADD_FAILURE() << row.source << " did not throw";
    } catch (const ZelError& error) {
      EXPECT_EQ(error.getErrorCode(), row.code) << row.source;
      // The source names the class and the accessor that threw, qualified with ObraCommon.
      EXPECT_EQ(Utf8(error.getSource()), std::string("ObraCommon::XmlParserImpl::") + row.source);
    }
  }
}

TEST(XmlContract, WithoutACallbackTheFirstFatalReportIsThrownWithThePosition) {
  Session session("<a>\n</b>", false);
  EXPECT_EQ(session.parser->next(), ZelXmlParser::START_TAG);
  // The newline between the tags is its own TEXT event, so the throw comes only on the third
  // next(), at the mismatched end tag.
  EXPECT_EQ(session.parser->next(), ZelXmlParser::TEXT);
  try {
    session.parser->next();
    ADD_FAILURE() << "no throw";
  } catch (const ZelError& error) {
    EXPECT_EQ(error.getErrorCode(), 0x1806);
    EXPECT_EQ(Utf8(error.getRawMessage()),
              "End tag 'b' does not match the start tag 'a'.\nEND_TAG, Line 2, Col 4.");
    EXPECT_EQ(Utf8(error.getSource()), "ObraCommon::XmlParserImpl");
    EXPECT_EQ(error.getLineNumber(), -1);
  }
}

// The undeclared reference is only a warning, so nothing is thrown, and it adds no text: "x" and
// "y" join as one text "xy".
TEST(XmlContract, WarningsAreNotThrownAndTheReferenceGivesNothing) {
  Session session("<a>x&undeclared;y</a>", false);
  EXPECT_EQ(Dump(session, false), "<a> T:xy </a> $");
}

// One report: its code, the two texts put into the message, the message they give, and whether it
// is thrown when no callback is set.
struct ReportCase {
  uint16_t code;
  const char* a;
  const char* b;
  const char* message;
  bool thrown;
};

// Codes without a message of their own, such as 0x1837, 0x1838 and 0x1234, fall back to "XML
// parser error."; in these rows only the 0x1E codes are not thrown.
TEST(XmlReportError, ByCallbackOrThrown) {
  const std::vector<ReportCase> cases = {
      {0x1806, "b", "a", "End tag 'b' does not match the start tag 'a'.", true},
      {0x1E06, "b", "a", "End tag 'b' does not match the start tag 'a'.", false},
      {0x1E1E, "x", "", "Reference to undefined entity: &x;", false},
      {0x1E1D, "x", "", "Reference to undefined entity: %x;", false},
      {0x180E, "U+0061 (a)", "", "Unexpected text at top level of the document: U+0061 (a)", true},
      {0x1837, "", "", "XML parser error.", true},
      {0x1838, "", "", "XML parser error.", true},
      {0x183A, "&e;", "", "Recursive entity reference: &e;.", true},
      {0x183B, "", "", "Entity expansion limit exceeded.", true},
      {0x1234, "", "", "XML parser error.", true},
  };
  for (const ReportCase& c : cases) {
    std::istringstream in("<a/>");
    XmlParserImpl parser;
    parser.setInput(in, UnicodeString(), U("file:///doc.xml"));
    struct Seen {
      int calls = 0;
      ZelError error;
    } seen;
    parser.setCallbackError([](const ZelError& error, void* data) {
      auto* s = static_cast<Seen*>(data);
      ++s->calls;
      s->error = error;
    }, &seen);
    // With a callback set, every code goes to it exactly once and nothing is thrown, whatever the
    // row's thrown flag says.
    XmlParserImplTestAccess::Report(parser, c.code, U(c.a), U(c.b));
    ASSERT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.error.getErrorCode(), c.code);
    EXPECT_EQ(Utf8(seen.error.getRawMessage()), c.message);
    EXPECT_EQ(seen.error.getLineNumber(), -1);
    EXPECT_EQ(seen.error.getColumnNumber(), -1);
    EXPECT_TRUE(seen.error.getUri().isEmpty());

    // Clearing the callback makes Report fall back to throwing, for the codes that throw.
    parser.setCallbackError(nullptr, nullptr);
    bool thrown = false;
    try {
      XmlParserImplTestAccess::Report(parser, c.code, U(c.a), U(c.b));
    } catch (const ZelError& error) {
      thrown = true;
      // The thrown code has the bits 0x0700 cleared: 0x1806 stays 0x1806, while 0x1234 is thrown
      // as 0x1034.
      EXPECT_EQ(error.getErrorCode(), c.code & 0xF8FF);
      // No event has been read, so the position line names START_DOCUMENT and the input's URI,
      // with no line or column.
      EXPECT_EQ(Utf8(error.getRawMessage()), std::string(c.message) + "\nSTART_DOCUMENT, 'file:///doc.xml'.");
    }
    EXPECT_EQ(thrown, c.thrown) << std::hex << c.code;
  }
}

// A callback that pulls from the parser in the middle of a report meets the
// end of the document; the interrupted token finishes on an ended input.
TEST(XmlContract, ACallbackThatCallsNextEndsTheDocument) {
  // Each document causes at least one report; the callback calls next() from inside it, and every
  // such call must answer END_DOCUMENT. Here the callback is set before the input, unlike the test
  // above, and both orders work.
  for (const char* document : {"<a><b></a>", "<a b='1 c='2'/>", "<a>x&undeclared;<![CDATA[", "<a>&#1;y</a>"}) {
    std::istringstream in(document);
    XmlParserImpl parser;
    struct Seen {
      XmlParserImpl* parser;
      std::vector<ZelXmlParser::EventType> inside;
    } seen{&parser, {}};
    parser.setCallbackError([](const ZelError&, void* data) {
      auto* s = static_cast<Seen*>(data);
      s->inside.push_back(s->parser->next());
    }, &seen);
    parser.setInput(in, UnicodeString(), UnicodeString());
    // Counting events bounds the outer loop, so a parser that kept producing events after an inner
    // END_DOCUMENT fails after twenty instead of hanging.
    int events = 0;
    while (parser.next() != ZelXmlParser::END_DOCUMENT) ASSERT_LT(++events, 20) << document;
    ASSERT_FALSE(seen.inside.empty()) << document;
    for (auto event : seen.inside) EXPECT_EQ(event, ZelXmlParser::END_DOCUMENT) << document;
  }
}

TEST(XmlContract, InputByUri) {
  const auto dir = testsupport::TempDir();
  const auto file = dir / "doc.xml";
  ASSERT_TRUE(testsupport::WriteFile(file, "<a>\xE6\x97\xA5</a>"));
  XmlParserImpl parser;
  parser.setInput(U(file.string()), UnicodeString(), UnicodeString());
  // Given a path, the parser takes the file's folder, with a trailing slash, as its base URI.
  EXPECT_EQ(Utf8(parser.getBaseUri()), dir.string() + "/");
  EXPECT_EQ(parser.next(), ZelXmlParser::START_TAG);
  // Input read from a URI puts the quoted path into the position description, between the event
  // and the line.
  EXPECT_EQ(Utf8(parser.getPositionDescription()), "START_TAG, '" + file.string() + "', Line 1, Col 3.");
  EXPECT_EQ(parser.next(), ZelXmlParser::TEXT);
  EXPECT_EQ(Utf8(parser.getText()), "\xE6\x97\xA5");

  struct Row {
    std::function<void()> call;
    uint16_t code;
    const char* message;
    const char* source;
  };
  std::istringstream empty("");
  const std::string missing = (dir / "missing.xml").string();
  // A missing file fails in setInput itself; an empty stream fails in checkStream as soon as it is
  // set, before any next().
  const std::vector<Row> rows = {
      {[&] { parser.setInput(U(missing), UnicodeString(), UnicodeString()); }, 4099,
       "Cannot open file: ", "setInput"},
      {[&] { parser.setInput(empty, UnicodeString(), UnicodeString()); }, 4100, "Unexpected end of input stream.",
       "checkStream"},
  };
  for (const Row& row : rows) {
    try {
      row.call();
      ADD_FAILURE() << row.source;
    } catch (const ZelError& error) {
      EXPECT_EQ(error.getErrorCode(), row.code);
      // rfind at position 0 is a prefix test, as the missing file's message goes on past "Cannot
      // open file: ".
      EXPECT_EQ(Utf8(error.getRawMessage()).rfind(row.message, 0), 0u) << Utf8(error.getRawMessage());
      EXPECT_EQ(Utf8(error.getSource()), std::string("ObraCommon::XmlParserImpl::") + row.source);
    }
  }
}

TEST(XmlContract, EncodingsDetectedFromTheFirstBytes) {
  struct Row {
    std::string document;
    const char* encoding;
    const char* dump;
  };
  // With no byte order mark, '<' followed by a zero byte is read as UTF-16LE; a mark in either
  // byte order is reported as plain "UTF-16". The literals need an explicit length because of
  // their zero bytes. A mark cut short after one or two bytes is still read as UTF-8, with report
  // 1834 in the dump.
  const std::vector<Row> rows = {
      // No mark and no "<" first: UTF-8 all the same.
      {"\n<a>\xE6\x97\xA5\xE6\x9C\xAC</a>", "UTF-8", "W: <a> T:\xE6\x97\xA5\xE6\x9C\xAC </a> $"},
      {"\xEF\xBB\xBF<a>\xC3\xA9</a>", "UTF-8", "<a> T:\xC3\xA9 </a> $"},
      {"<?xml version='1.0'?><a>\xC3\xA9</a>", "UTF-8", "<a> T:\xC3\xA9 </a> $"},
      {std::string("<\0a\0/\0>\0", 8), "UTF-16LE", "<a> </a> $"},
      {std::string("\xFF\xFE<\0a\0/\0>\0", 10), "UTF-16", "<a> </a> $"},
      {std::string("\xFE\xFF\0<\0a\0/\0>", 10), "UTF-16", "<a> </a> $"},
      {"\xEF\xBB<a/>", "UTF-8", "#1834 <a> </a> $"},
      {"\xEF<a/>", "UTF-8", "#1834 <a> </a> $"},
  };
  for (const Row& row : rows) {
    Session session(row.document);
    EXPECT_EQ(Dump(session, true), row.dump);
    session.input.clear();
    // A fresh session reads one token only, so the encoding is asked for right after the first
    // token rather than at the end of a full read.
    Session again(row.document);
    again.parser->nextToken();
    EXPECT_EQ(Utf8(again.parser->getInputEncoding()), row.encoding);
  }
}

TEST(XmlContract, DocumentKinds) {
  struct Row {
    std::string document;
    const char* mediaType;
    const char* extension;
    bool xhtml;
    bool html;
  };
  // The rows show an XHTML namespace on the root, an upper-case HTML root, or a media type or
  // extension, matched regardless of case, choosing the kind; an XML declaration keeps a
  // lower-case html root from counting as either.
  const std::vector<Row> rows = {
      {"<html xmlns='http://www.w3.org/1999/xhtml'/>", "", "", true, false},
      {"<HTML/>", "", "", false, true},
      {"<?xml version='1.0'?><html/>", "", "", false, false},
      {"<a/>", "text/html", "", false, true},
      {"<a/>", "Application/XHTML+xml", "", true, false},
      {"<a/>", "", ".XHT", true, false},
      {"<a/>", "", ".htm", false, true},
  };
  for (const Row& row : rows) {
    Session session(row.document);
    session.parser->setStreamType(U(row.mediaType), U(row.extension));
    // Dump is called only to read the whole document; its result is not needed.
    Dump(session, false);
    EXPECT_EQ(session.parser->isXhtmlDocument(), row.xhtml) << row.document << row.mediaType << row.extension;
    EXPECT_EQ(session.parser->isHtmlDocument(), row.html) << row.document << row.mediaType << row.extension;
  }
}

TEST(XmlNamespaces, ManagerScopes) {
  ZelPtr<NamespaceManager> manager(new NamespaceManager());
  const ZelName xml(U("xml")), p(U("p")), u(U("u")), v(U("v"));
  EXPECT_EQ(N(manager->getNamespaceUri(xml)), "http://www.w3.org/XML/1998/namespace");
  EXPECT_EQ(manager->getDepth(), 0);
  // Depth 0 already holds two bindings, xml among them, and cannot be popped, so popScope()
  // answers false there.
  EXPECT_EQ(manager->getNamespaceCount(0), 2);
  EXPECT_FALSE(manager->popScope());
  EXPECT_TRUE(manager->isA(0x6066CC3A) && manager->isA(0x90AF0240));

  manager->pushScope();
  manager->declarePrefix(p, u);
  manager->declarePrefix(p, u);
  // Declaring the same binding twice in one scope counts once.
  EXPECT_EQ(manager->getNamespaceCount(1), 1);
  manager->pushScope();
  manager->declarePrefix(p, u);
  // Repeating a binding the outer scope already has adds nothing to the inner scope, while binding
  // p to another URI does count.
  EXPECT_EQ(manager->getNamespaceCount(2), 0);
  manager->declarePrefix(p, v);
  EXPECT_EQ(manager->getNamespaceCount(2), 1);
  EXPECT_EQ(manager->getPrefix(v), p);
  EXPECT_EQ(manager->getPrefix(u), p);  // the outer binding, not checked against the inner one

  // The empty prefix stands for the default namespace; binding it to the empty name in an inner
  // scope unsets the default there, yet the prefix still counts as declared, and popping the scope
  // brings v back.
  manager->declarePrefix(ZelName(), v);
  EXPECT_EQ(manager->getDefaultNamespace(), v);
  manager->pushScope();
  manager->declarePrefix(ZelName(), ZelName());
  EXPECT_EQ(manager->getDefaultNamespace(), ZelName());
  EXPECT_EQ(manager->getNamespaceUri(ZelName()), ZelName());
  EXPECT_TRUE(manager->isPrefixDeclared(ZelName()));
  EXPECT_TRUE(manager->popScope());
  EXPECT_EQ(manager->getDefaultNamespace(), v);

  // Declarations come in name-number order, not in the order made.
  manager->pushScope();
  // The address makes the name new in each run, so its number comes after that of "xml", though it
  // is declared first.
  const ZelName late(U("zz-declared-first-but-numbered-late-" + std::to_string(reinterpret_cast<uintptr_t>(&manager))));
  manager->declarePrefix(late, u);
  manager->declarePrefix(xml, v);
  EXPECT_EQ(manager->getDeclaredPrefix(0), xml);
  EXPECT_EQ(manager->getDeclaredPrefix(1), late);
  EXPECT_EQ(manager->getDeclaredUri(1), u);
  EXPECT_EQ(manager->getDeclaredPrefix(2), ZelName());
  // Undeclaring needs the URI actually bound: with v nothing is removed and the count stays 2,
  // with u the binding goes.
  manager->undeclarePrefix(late, v);
  EXPECT_EQ(manager->getNamespaceCount(manager->getDepth()), 2);
  manager->undeclarePrefix(late, u);
  EXPECT_EQ(manager->getNamespaceCount(manager->getDepth()), 1);
}

TEST(XmlNamespaces, MapIterator) {
  ZelPtr<NamespaceMap> map(new NamespaceMap());
  const ZelName a(U("a")), b(U("b")), u(U("u"));
  map->declare(b, u);
  map->declare(a, u);
  map->declare(ZelName(), u);
  // ZelName converts to its int32_t number; with two prefixes bound to u, getPrefix gives the one
  // with the lower number.
  EXPECT_EQ(map->getPrefix(u), ZelName(std::min<int32_t>(a, b)));
  EXPECT_EQ(map->getDefaultUri(), u);
  NamespaceMapIterator it(*map);
  std::vector<ZelName> forward;
  while (it.hasNext()) forward.push_back(it.next().first);
  ASSERT_EQ(forward.size(), 3u);
  // The empty default prefix comes first in iteration; previous() from the end gives the last
  // binding again.
  EXPECT_EQ(forward[0], ZelName());
  EXPECT_FALSE(it.hasNext());
  EXPECT_EQ(it.previous().first, forward[2]);
  it.setToStart();
  EXPECT_FALSE(it.hasPrevious());
  it.setToEnd();
  EXPECT_TRUE(it.hasPrevious());
  // A position past the last binding gives the empty ZelName, not a throw.
  EXPECT_EQ(map->getUriAt(3), ZelName());
}

// Positional reads between declarations and removals answer as the map's
// order does at that moment, on a map of many bindings too.
TEST(XmlNamespaces, BindingsByPositionFollowChanges) {
  ZelPtr<NamespaceMap> map(new NamespaceMap());
  // A std::map keyed by name number keeps the same order the map is expected to have, so position
  // i of both must agree.
  std::map<int32_t, ZelName> model;
  auto check = [&](const char* step) {
    ASSERT_EQ(map->getCount(), static_cast<int>(model.size())) << step;
    int i = 0;
    for (const auto& [prefix, uri] : model) {
      ASSERT_EQ(map->getPrefixAt(i), ZelName(prefix)) << step << " " << i;
      ASSERT_EQ(map->getUriAt(i), uri) << step << " " << i;
      ++i;
    }
    EXPECT_EQ(map->getPrefixAt(i), ZelName()) << step;
  };
  const ZelName u(U("u")), v(U("v"));
  auto prefix = [](int i) { return ZelName(U("bp" + std::to_string(i))); };
  // Declared falling, so that the map's order is not the order made.
  for (int i = 999; i >= 0; --i) {
    // Odd numbers are bound to u, even ones to v; the checks run at i = 750, 500, 250 and 0.
    map->declare(prefix(i), i % 2 ? u : v);
    model[prefix(i)] = i % 2 ? u : v;
    if (i % 250 == 0) check("declared");
  }
  // Prefix 10 is even, so this rebinds it from v to u in place; the count stays 1000.
  map->declare(prefix(10), u);
  model[prefix(10)] = u;
  check("rebound");
  map->undeclare(prefix(11), v);  // bound to u: stays
  check("kept");
  // Every third number from 0 to 999 goes, 334 bindings, leaving 666.
  for (int i = 0; i < 1000; i += 3) {
    map->undeclare(prefix(i), model[prefix(i)]);
    model.erase(prefix(i));
  }
  check("removed");
  map->clear();
  model.clear();
  check("cleared");
  map->declare(ZelName(), u);
  model[ZelName()] = u;
  check("default");
}

// One start tag with many declarations: the parser and the writer list
// them by position in the scope's order.
TEST(XmlNamespaces, ManyDeclarationsOnOneTag) {
  std::string document = "<r";
  std::map<int32_t, std::string> model;
  for (int i = 0; i < 3000; ++i) {
    // 7919 shares no factor with 3000, so i times 7919 mod 3000 visits each number once: every
    // prefix dp0 to dp2999 is declared exactly once, in a scrambled order (i = 1 gives dp1919, i =
    // 2 gives dp838).
    const std::string prefix = "dp" + std::to_string((i * 7919) % 3000);
    document += " xmlns:" + prefix + "='urn:" + prefix + "'";
    model[ZelName(U(prefix))] = prefix;
  }
  document += "/>";
  Session session(document);
  ASSERT_EQ(session.parser->next(), ZelXmlParser::START_TAG);
  const int depth = session.parser->getDepth();
  // All 3000 declarations of the one tag belong to its own depth.
  ASSERT_EQ(session.parser->getNamespaceCount(depth), static_cast<int>(model.size()));
  int i = 0;
  std::string expected = "<r";
  // The parser lists the declarations by name number, which is the model's order, not the order
  // written in the document.
  for (const auto& [number, prefix] : model) {
    ASSERT_EQ(N(session.parser->getNamespacePrefix(i)), prefix) << i;
    ASSERT_EQ(N(session.parser->getNamespaceUri(i)), "urn:" + prefix) << i;
    expected += " xmlns:" + prefix + "=\"urn:" + prefix + "\"";
    ++i;
  }
  EXPECT_EQ(session.dump, "");
  std::ostringstream out;
  ZelPtr<ObraCommon::ZelXmlSerializer> writer = ZelXmlUtil::createXmlSerializer();
  writer->setGenerator(UnicodeString());
  writer->setOutput(&out, UnicodeString());
  // Prefixes are given in number order, and the writer is expected to write them in that order, as
  // ZelName(number) makes back the same name.
  for (const auto& [number, prefix] : model) writer->setPrefix(ZelName(number), ZelName(U("urn:" + prefix)));
  writer->startTag(ZelName(), ZelName(), ZelName(U("r"))).endTag(ZelName(), ZelName(U("r")));
  // An element with no content is written as one tag ending in "/>".
  EXPECT_EQ(out.str(), expected + "/>");
}

TEST(XmlNamespaces, QualifiedNames) {
  struct Row {
    const char* qname;
    const char* prefix;
    const char* local;
  };
  // A name splits at its first colon: ":x" has an empty prefix, and "a:b:c" has prefix "a" and
  // local part "b:c"; the string and the ZelName forms must agree.
  for (const Row& row : std::vector<Row>{{"p:l", "p", "l"}, {":x", "", "x"}, {"x", "", "x"}, {"a:b:c", "a", "b:c"}}) {
    EXPECT_EQ(Utf8(ZelXmlUtil::getPrefixFromQNameStr(U(row.qname))), row.prefix);
    EXPECT_EQ(Utf8(ZelXmlUtil::getLocalPartFromQNameStr(U(row.qname))), row.local);
    EXPECT_EQ(N(ZelXmlUtil::getPrefixFromQName(ZelName(U(row.qname)))), row.prefix);
    EXPECT_EQ(N(ZelXmlUtil::getLocalPartFromQName(ZelName(U(row.qname)))), row.local);
  }
  const ZelName local(U("l"));
  EXPECT_EQ(ZelXmlUtil::getLocalPartFromQName(local), local);
  // With an empty prefix makeQName gives back the local name itself, and making the same name
  // twice gives equal names.
  EXPECT_EQ(ZelXmlUtil::makeQName(ZelName(), local), local);
  EXPECT_EQ(ZelXmlUtil::makeQName(ZelName(U("p")), local), ZelXmlUtil::makeQName(ZelName(U("p")), local));
  EXPECT_EQ(N(ZelXmlUtil::makeQName(ZelName(U("p")), local)), "p:l");
  EXPECT_EQ(Utf8(ZelXmlUtil::makeQNameStr(U(""), U("l"))), "l");
}

}  // namespace
