// ZelMSXmlParser over the MSXML stand-in: events and accessors of loaded
// documents, the class search, the three error codes, external DTDs and
// features, stream input through a temporary file (and its failures), and
// hostile documents. Every case ends with the temporary folder empty.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "msxml/test_hooks.h"
#include "quarnel/msxml_parser.h"
#include "quarnel/uri.h"
#include "testsupport/http_server.h"
#include "testsupport/testdata.h"
#include "xml_names.h"
#include "xml_test_support.h"
#include "xml_tree_text.h"

namespace {

using namespace xml_test;
using ObraCommon::MSXMLTYPE;
using ObraCommon::ZelMSXmlParser;
using ObraCommon::ZelXmlUtil;
namespace fs = std::filesystem;

// Carries the error code, raw message and source of a ZelError, all converted to UTF-8; code 0 and
// empty strings mean nothing was thrown.
struct Caught {
  int code = 0;
  std::string message;
  std::string source;
};

// Runs f and returns what a thrown ZelError carried, or an empty Caught when f returns normally,
// so callers compare the code against 0 for success. Exceptions of other types, such as ComError,
// pass straight through.
template <class F>
Caught Catch(F f) {
  try {
    f();
  } catch (const ZelError& error) {
    return {error.getErrorCode(), Utf8(error.getRawMessage()), Utf8(error.getSource())};
  }
  return {};
}

// Drives the parser with next() or nextToken() and joins each DescribeEvent text with single
// spaces. It stops after END_DOCUMENT or after `limit` events, so a parser that never ends still
// returns.
std::string Events(ZelXmlParser& parser, bool tokens, int limit = 100000) {
  std::string out;
  for (int i = 0; i < limit; ++i) {
    // nextToken also reports comments, processing instructions and CDATA as their own events,
    // which next() leaves out or joins into text, as the event rows show.
    auto event = tokens ? parser.nextToken() : parser.next();
    out += DescribeEvent(parser, event) + " ";
    if (event == ZelXmlParser::END_DOCUMENT) break;
  }
  // Drops the space added after the last event; the result is empty only when limit is 0.
  if (!out.empty()) out.pop_back();
  return out;
}

// Builds a ZelName from the shared name table; it is used for namespace URIs as well as local
// names.
ZelName Nm(const char* text) { return ZelName(ObraCommon::ZelNameTable::getSharedNameEnum(U(text))); }

// A stream whose buffer fails once `good` bytes have been read.
class FailingBuf : public std::streambuf {
 public:
  // `good` is how many bytes are handed out before the device fails.
  explicit FailingBuf(size_t good) : m_good(good) {}

 protected:
  // Hands out one byte per call, so m_given counts exactly the bytes read. With good 1000 the
  // reader sees '<' followed by 999 'a' bytes, and the next underflow throws
  // std::ios_base::failure.
  int_type underflow() override {
    if (m_given >= m_good) throw std::ios_base::failure("device failed");
    // The post-increment compares before counting, so only the very first byte is '<'.
    m_byte = m_given++ == 0 ? '<' : 'a';
    // The get area points at the member m_byte, which outlives the call, so it stays valid until
    // the next underflow.
    setg(&m_byte, &m_byte, &m_byte + 1);
    return traits_type::to_int_type(m_byte);
  }

 private:
  size_t m_good;
  size_t m_given = 0;
  char m_byte = 0;
};

class MsxmlParserTest : public ::testing::Test {
 protected:
  // Each test writes its inputs under TempDir()/in, the one entry TearDown accepts.
  void SetUp() override {
    m_dir = testsupport::TempDir() / "in";
    fs::create_directories(m_dir);
  }
  void TearDown() override {
    MsxmlTestReset();
    // Remote entity loading is switched off after every test, whatever the test set.
    ZelXmlUtil::setRemoteEntityLoading(false);
    // Nothing of the parser's is left in the temporary folder.
    for (const auto& entry : fs::directory_iterator(testsupport::TempDir()))
      EXPECT_EQ(entry.path(), m_dir) << "left behind: " << entry.path();
  }
  // Writes text to m_dir/name, recording a write failure without stopping the test, and returns
  // the full path in the form setInput and load take.
  UnicodeString Write(const std::string& name, const std::string& text) {
    EXPECT_TRUE(testsupport::WriteFile(m_dir / name, text));
    return U((m_dir / name).string());
  }
  // The parser on a document, through the file (stream false) or a stream.
  ZelPtr<ZelMSXmlParser> Open(const std::string& text, bool stream, int features = 0) {
    // Feature bits: 1 sets SKIP_EXTERNAL_DTD, 8 sets IGNORE_DTD_FAILURE, and 16 leaves
    // LOAD_EXTERNAL_ENTITIES false. For example, features 9 is 1|8, and features 0 turns external
    // loading on.
    ZelPtr<ZelMSXmlParser> parser(new ZelMSXmlParser());
    // These documents name their DTDs beside them; bit 16 keeps the
    // default, which reads none of them.
    parser->setFeature(ZelXmlParser::LOAD_EXTERNAL_ENTITIES, (features & 16) == 0);
    if (features & 1) parser->setFeature(ZelXmlParser::SKIP_EXTERNAL_DTD, true);
    if (features & 8) parser->setFeature(ZelXmlParser::IGNORE_DTD_FAILURE, true);
    // `in` dies at the end of this block, so setInput must take all it needs before returning; the
    // events read later prove it does.
    if (stream) {
      std::istringstream in(text);
      parser->setInput(in, UnicodeString(), UnicodeString());
    } else {
      // Every file-form call rewrites doc.xml, replacing the previous case's document.
      parser->setInput(Write("doc.xml", text), UnicodeString(), UnicodeString());
    }
    return parser;
  }
  // Opens the document and returns its whole event string; the parser is released on return.
  std::string Walk(const std::string& text, bool tokens, bool stream = false, int features = 0) {
    auto parser = Open(text, stream, features);
    return Events(*parser, tokens);
  }
  fs::path m_dir;
};

// In the expected strings "<x>" and "</x>" are tags, "$" is END_DOCUMENT, "T:" text, "C:" CDATA,
// "!" a comment and "P:" processing instruction data.
TEST_F(MsxmlParserTest, EventsOfLoadedDocuments) {
  struct Row {
    const char* name;
    std::string text;
    std::string next;
    std::string tokens;
  } rows[] = {
      {"empty root", "<r/>", "<r> </r> $", "<r> </r> $"},
      {"comment before the root is never delivered, after it only by nextToken", "<!--a--><r/><!--b-->",
       "<r> </r> $", "<r> </r> !b $"},
      {"text, CDATA and text with a comment between join", "<r>a<![CDATA[b]]><!--k-->c</r>",
       "<r> T:abc </r> $", "<r> T:a C:b !k T:c </r> $"},
      {"a reference to CR before LF is one line feed", "<r>a&#13;&#10;b&#13;c</r>", "<r> T:a\nb\nc </r> $",
       "<r> T:a\nb\nc </r> $"},
      {"white space between elements is text", "<r>\n <a/>\n</r>", "<r> T:\n  <a> </a> T:\n </r> $",
       "<r> T:\n  <a> </a> T:\n </r> $"},
      {"processing instruction text is its data", "<r><?t d e?></r><?u f?>", "<r> </r> $",
       "<r> P:d e </r> P:f $"},
      {"namespace declarations come first",
       "<p:r a='1' xmlns:p='urn:p' p:b='2'><p:c/></p:r>",
       "<p:r {urn:p} xmlns:p{http://www.w3.org/2000/xmlns/}=\"urn:p\" a=\"1\" p:b{urn:p}=\"2\"> <p:c {urn:p}> </p:c> "
       "</p:r> $",
       "<p:r {urn:p} xmlns:p{http://www.w3.org/2000/xmlns/}=\"urn:p\" a=\"1\" p:b{urn:p}=\"2\"> <p:c {urn:p}> </p:c> "
       "</p:r> $"},
      {"entity text in a default namespace",
       "<!DOCTYPE r [<!ENTITY e '<i>t</i>'>]><r xmlns='urn:d'>x&e;y</r>",
       "<r {urn:d} xmlns{http://www.w3.org/2000/xmlns/}=\"urn:d\"> T:x <i {urn:d}> T:t </i> T:y </r> $",
       "<r {urn:d} xmlns{http://www.w3.org/2000/xmlns/}=\"urn:d\"> T:x <i {urn:d}> T:t </i> T:y </r> $"},
      {"text around a reference is one node", "<!DOCTYPE r [<!ENTITY e 'b'>]><r>a&e;c</r>", "<r> T:abc </r> $",
       "<r> T:abc </r> $"},
      {"attribute defaults are applied", "<!DOCTYPE r [<!ATTLIST r d CDATA 'v'>]><r/>", "<r d=\"v\"> </r> $",
       "<r d=\"v\"> </r> $"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row runs four ways, file and stream with next and nextToken, and both input forms must
    // give the same strings.
    for (bool stream : {false, true}) {
      EXPECT_EQ(Walk(row.text, false, stream), row.next);
      EXPECT_EQ(Walk(row.text, true, stream), row.tokens);
    }
  }
}

TEST_F(MsxmlParserTest, AccessorsOnTheWay) {
  auto parser = Open("<r xmlns='urn:d' xmlns:p='urn:p'><a></a> <b>x</b></r>", false);
  EXPECT_EQ(parser->getEventType(), ZelXmlParser::START_DOCUMENT);
  // Before the first event, no line is known (-1) and no input encoding is reported.
  EXPECT_EQ(parser->getLineNumber(), -1);
  EXPECT_EQ(parser->getInputEncoding(), UnicodeString());
  ASSERT_EQ(parser->next(), ZelXmlParser::START_TAG);
  EXPECT_EQ(parser->getDepth(), 1);
  // Counts the two declarations on r, the element at depth 1.
  EXPECT_EQ(parser->getNamespaceCount(1), 2);
  EXPECT_EQ(parser->getNamespace(Nm("p")), Nm("urn:p"));
  // An empty ZelName asks for the default namespace.
  EXPECT_EQ(parser->getNamespace(ZelName()), Nm("urn:d"));
  EXPECT_FALSE(parser->isEmptyElementTag());
  // 2059 is thrown by a query that does not fit the current event. 2052 is thrown here because
  // index 2 is past the two namespace declarations, which the event rows show are reported as
  // attributes.
  EXPECT_EQ(Catch([&] { parser->isWhitespace(); }).code, 2059);
  EXPECT_EQ(Catch([&] { parser->getAttributeName(2); }).code, 2052);
  ASSERT_EQ(parser->next(), ZelXmlParser::START_TAG);
  EXPECT_TRUE(parser->isEmptyElementTag());  // <a></a> too
  EXPECT_EQ(parser->getDepth(), 2);
  EXPECT_EQ(parser->getAttributeCount(), 0);
  ASSERT_EQ(parser->next(), ZelXmlParser::END_TAG);
  // On an END_TAG the attribute count is -1, and lookups by name throw 2052.
  EXPECT_EQ(parser->getAttributeCount(), -1);
  EXPECT_EQ(Catch([&] { parser->getAttributeValue(ZelName(), Nm("a")); }).code, 2052);
  EXPECT_EQ(Catch([&] { parser->isEmptyElementTag(); }).code, 2059);
  // The single space between </a> and <b> arrives as whitespace-only text with no name.
  ASSERT_EQ(parser->next(), ZelXmlParser::TEXT);
  EXPECT_TRUE(parser->isWhitespace());
  EXPECT_EQ(parser->getName(), ZelName());
  // For a file input, the description is the event name followed by the file path.
  EXPECT_EQ(Utf8(parser->getPositionDescription()), "TEXT, '" + (m_dir / "doc.xml").string() + "'.");
  parser->setFeature(ZelXmlParser::LENIENT_ENTITIES, true);
  // The feature is accepted without error, but getFeature still reports false.
  EXPECT_FALSE(parser->getFeature(ZelXmlParser::LENIENT_ENTITIES));
  // Closed in the middle, then read anew from the next input's root.
  parser->closeStream();
  // closeStream ends the document mid-way: the event becomes END_DOCUMENT and the depth resets to
  // 0.
  EXPECT_EQ(parser->getEventType(), ZelXmlParser::END_DOCUMENT);
  EXPECT_EQ(parser->getDepth(), 0);
  std::istringstream in("<n/>");
  // The same parser object is reused for a new stream input and reads from its root.
  parser->setInput(in, UnicodeString(), UnicodeString());
  EXPECT_EQ(Events(*parser, false), "<n> </n> $");
  // After reading from a stream, the description names only the event, with no path.
  EXPECT_EQ(Utf8(parser->getPositionDescription()), "END_DOCUMENT.");
}

// An unprefixed attribute is in no namespace, not in the default one; a
// tag of many attributes (found through an index) answers the same.
TEST_F(MsxmlParserTest, AttributeLookUpByNamespace) {
  std::string fillers;
  // Forty extra attributes, f0 to f39, make the second pass a tag with many attributes.
  for (int i = 0; i < 40; ++i) fillers += " f" + std::to_string(i) + "='" + std::to_string(i) + "'";
  for (const std::string& more : {std::string(), fillers}) {
    // The trace shows size 0 for the plain pass and the fillers' length for the second.
    SCOPED_TRACE(more.size());
    auto parser = Open("<r xmlns='urn:d' xmlns:p='urn:p' a='plain' p:a='prefixed' e=''" + more + "/>", false);
    ASSERT_EQ(parser->next(), ZelXmlParser::START_TAG);
    struct Row {
      const char* ns;
      const char* local;
      const char* value;  // null: absent
    } rows[] = {
        {"", "a", "plain"},          {"urn:d", "a", nullptr},        {"urn:p", "a", "prefixed"},
        {"http://www.w3.org/2000/xmlns/", "xmlns", "urn:d"},         {"http://www.w3.org/2000/xmlns/", "p", "urn:p"},
        {"", "e", ""},               {"", "missing", nullptr},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.ns) + " " + row.local);
      // An empty ns string becomes an empty ZelName, meaning no namespace.
      UnicodeString value = parser->getAttributeValue(*row.ns ? Nm(row.ns) : ZelName(), Nm(row.local));
      if (row.value == nullptr) {
        // An absent attribute gives a bogus string, while e='' gives a non-bogus empty one, so
        // absent and empty stay distinct.
        EXPECT_TRUE(value.isBogus());
      } else {
        EXPECT_FALSE(value.isBogus());
        EXPECT_EQ(Utf8(value), row.value);
      }
    }
    if (!more.empty()) {
      // f39 is the last filler, so the lookup must reach the end of the attribute list.
      EXPECT_EQ(Utf8(parser->getAttributeValue(ZelName(), Nm("f39"))), "39");
    }
  }
}

TEST_F(MsxmlParserTest, ClassSearchOrderAndType) {
  struct Row {
    // fail40 and fail30 go to MsxmlTestFailCreation for each class; entry 0 expects the 40 class,
    // 1 the other, and -1 none. The rows show that asking for type 40 falls back to the 30 class,
    // while asking for type 30 never falls back to 40.
    int fail40, fail30;
    MSXMLTYPE type;
    int entry;  // -1: none
  } rows[] = {
      {0, 0, ObraCommon::MSXMLTYPE_40, 0}, {0, 0, ObraCommon::MSXMLTYPE_30, 1}, {1, 0, ObraCommon::MSXMLTYPE_40, 1},
      {2, 0, ObraCommon::MSXMLTYPE_40, 1}, {3, 0, ObraCommon::MSXMLTYPE_40, 1}, {0, 1, ObraCommon::MSXMLTYPE_30, -1},
      {3, 2, ObraCommon::MSXMLTYPE_40, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.fail40 << " " << row.fail30 << " " << row.type);
    MsxmlTestFailCreation(CLSID_DOMDocument40, row.fail40);
    MsxmlTestFailCreation(CLSID_DOMDocument30, row.fail30);
    ComPtr<IXMLDOMDocument2> document;
    // Returns the entry found and fills `document` with the created instance.
    const ObraCommon::MSXMLGUID* found = ZelMSXmlParser::searchMSXml(document, row.type);
    if (row.entry < 0) {
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ASSERT_NE(found, nullptr);
    // entry 0 means the 40 class was chosen; any other non-negative entry means it was not.
    EXPECT_EQ(found->clsid == CLSID_DOMDocument40, row.entry == 0);
    EXPECT_TRUE(document);
  }
  // Both entries failing: 0x1881 at each step.
  for (int step : {1, 2, 3}) {
    MsxmlTestFailCreation(CLSID_DOMDocument40, step);
    MsxmlTestFailCreation(CLSID_DOMDocument30, step);
    Caught caught = Catch([&] { Open("<r/>", false); });
    EXPECT_EQ(caught.code, 0x1881);
    EXPECT_EQ(caught.message, "MSXML CreateInstance is failed.\nEND_DOCUMENT.");
    EXPECT_EQ(caught.source, "ObraCommon::ZelMSXmlParser");
  }
}

TEST_F(MsxmlParserTest, FailingCallsBecomeComErrors) {
  struct Row {
    const char* method;
    const char16_t* description;
    // A null description leaves out the Description line. Failures while loading end with
    // END_DOCUMENT, while those met during the walk end with the START_TAG position and the file
    // path.
    std::string message;
  } rows[] = {
      {"put_async", u"injected", "MSXML COM interfase exception.\nDescription :injected\nEND_DOCUMENT."},
      {"load", nullptr, "MSXML COM interfase exception.\nEND_DOCUMENT."},
      {"get_firstChild", u"walk", "MSXML COM interfase exception.\nDescription :walk\nSTART_TAG, '" +
                                      (m_dir / "doc.xml").string() + "'."},
      {"get_attributes", u"map", "MSXML COM interfase exception.\nDescription :map\nSTART_TAG, '" +
                                     (m_dir / "doc.xml").string() + "'."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.method);
    MsxmlTestFailCall(row.method, E_FAIL, row.description);
    Caught caught = Catch([&] { Walk("<r><a/></r>", false); });
    EXPECT_EQ(caught.code, 0x1882);
    EXPECT_EQ(caught.message, row.message);
    // Puts the method back to S_OK before the next row, so only one call fails at a time.
    MsxmlTestFailCall(row.method, S_OK, nullptr);
  }
  // The accessors that pass the platform's exception out as it is.
  auto parser = Open("<r>t</r>", false);
  parser->next();
  MsxmlTestFailCall("hasChildNodes", E_FAIL, u"x");
  // These accessors let the ComError out instead of wrapping it in a ZelError, which Catch would
  // not catch anyway.
  EXPECT_THROW(parser->isEmptyElementTag(), ComError);
  MsxmlTestFailCall("get_nodeValue", E_FAIL, u"x");
  EXPECT_THROW(parser->getText(), ComError);
}

TEST_F(MsxmlParserTest, RejectedDocuments) {
  struct Row {
    std::string text;
    int line, column;
    // The line and column expected from the parser after the failed load; an empty document is
    // reported at 1, 1.
    std::string reason;
  } rows[] = {
      {"<r>\n<a></r>", 2, 8, "Opening and ending tag mismatch: a line 2 and r"},
      {"", 1, 1, "Document is empty"},
      {"<r>&u;</r>", 1, 7, "Entity 'u' not defined"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    for (bool stream : {false, true}) {
      // A fresh parser for each case, so line and column cannot carry over from the previous one.
      ZelPtr<ZelMSXmlParser> parser(new ZelMSXmlParser());
      Caught caught = Catch([&] {
        if (stream) {
          std::istringstream in(row.text);
          parser->setInput(in, UnicodeString(), UnicodeString());
        } else {
          parser->setInput(Write("bad.xml", row.text), UnicodeString(), UnicodeString());
        }
      });
      // Parse errors surface from setInput itself, as 0x1883 with the reason line.
      EXPECT_EQ(caught.code, 0x1883);
      EXPECT_EQ(caught.message, "MSXML parse error.\nReason :" + row.reason + "\nEND_DOCUMENT.");
      EXPECT_EQ(parser->getLineNumber(), row.line);
      EXPECT_EQ(parser->getColumnNumber(), row.column);
    }
  }
}

TEST_F(MsxmlParserTest, ExternalDtdAndFeatures) {
  Write("s.dtd", "<!ENTITY e 'from-dtd'>");
  Write("x.ent", "secret");
  testsupport::HttpServer server;
  server.answer("/s.dtd", {"HTTP/1.1 200 OK\r\nContent-Type: text/plain", "<!ENTITY e 'remote'>"});
  // Only s.dtd defines e, so "[from-dtd]" shows that the external DTD was read and "[]" that it
  // was not.
  const std::string here = "<!DOCTYPE r SYSTEM 's.dtd'><r>[&e;]</r>";
  const std::string missing = "<!DOCTYPE r SYSTEM 'missing.dtd'><r>[]</r>";
  // The server's DTD would define e as 'remote'; the expected "[]" and the empty request list show
  // that it is never fetched.
  const std::string remote = "<!DOCTYPE r SYSTEM '" + server.url("/s.dtd") + "'><r>[]</r>";
  const std::string entity = "<!DOCTYPE r [<!ENTITY x SYSTEM 'x.ent'>]><r>[&x;]</r>";
  struct Row {
    const std::string* text;
    int features;
    std::string events;  // empty: 0x1883
  } rows[] = {
      {&here, 0, "<r> T:[from-dtd] </r> $"},
      {&here, 1, "<r> T:[] </r> $"},  // nothing read
      {&missing, 0, ""},
      {&missing, 8, "<r> T:[] </r> $"},  // loaded by the retry
      {&missing, 9, "<r> T:[] </r> $"},
      {&remote, 0, "<r> T:[] </r> $"},  // refused, no request
      {&entity, 0, "<r> T:[secret] </r> $"},
      // By default nothing outside the document is read, and nothing
      // missing fails the load.
      {&here, 16, "<r> T:[] </r> $"},
      {&missing, 16, "<r> T:[] </r> $"},
      {&entity, 16, "<r> T:[] </r> $"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(*row.text + " " + std::to_string(row.features));
    // For rows expecting 0x1883, Open throws before the events are compared, and only the caught
    // code is checked.
    Caught caught = Catch([&] { EXPECT_EQ(Walk(*row.text, false, false, row.features), row.events); });
    EXPECT_EQ(caught.code, row.events.empty() ? 0x1883 : 0);
  }
  // No row, not even the remote one, made a request.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(MsxmlParserTest, ShiftJisAsCodePage932) {
  // 0x8740 is the circled digit one; 0x5C stays a backslash.
  std::string text = "<?xml version='1.0' encoding='Shift_JIS'?><r>\x87\x40\\</r>";
  for (bool stream : {false, true}) {
    auto parser = Open(text, stream);
    ASSERT_EQ(parser->next(), ZelXmlParser::START_TAG);
    ASSERT_EQ(parser->next(), ZelXmlParser::TEXT);
    // The expected text is U+2460 followed by a backslash, so 0x5C is not mapped to any other
    // character.
    EXPECT_EQ(parser->getText(), UnicodeString(u"\u2460\\"));
  }
}

TEST_F(MsxmlParserTest, DocumentHandedIn) {
  Write("doc.xml", "<r><a/></r>");
  ZelPtr<ZelMSXmlParser> parser(new ZelMSXmlParser());
  ComPtr<IXMLDOMDocument2> document;
  // A document is created and loaded outside the parser and then handed to setInput.
  ASSERT_NE(ZelMSXmlParser::searchMSXml(document, ObraCommon::MSXMLTYPE_40), nullptr);
  // URISTR_AUTO turns the local path into the URI string that load takes.
  UnicodeString name =
      ObraCommon::ZelUri(U((m_dir / "doc.xml").string()), ObraCommon::ZelUri::URISTR_AUTO).toString();
  ComBstr url(name.getTerminatedBuffer());
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_BSTR;
  // source only borrows url's buffer, which stays valid while url lives.
  source.bstrVal = url.get();
  VARIANT_BOOL ok = VARIANT_FALSE;
  document.call(&IXMLDOMDocument::load, source, &ok);
  ASSERT_EQ(ok, VARIANT_TRUE);
  parser->setInput(document.get());
  EXPECT_EQ(Events(*parser, true), "<r> <a> </a> </r> $");
  // For a handed-in document, the description carries no path.
  EXPECT_EQ(Utf8(parser->getPositionDescription()), "END_DOCUMENT.");
}

// A document loads through the installed parser into the tree the own
// parser makes.
TEST_F(MsxmlParserTest, DocumentLoadsThroughTheParser) {
  // The document holds a comment, namespaces, a prefixed attribute, text, CDATA and an empty
  // element, so the trees differ if any of these is handled differently.
  UnicodeString name = Write("doc.xml", "<!--c--><r xmlns='urn:d' xmlns:p='urn:p' p:a='1'>t<![CDATA[c]]><e/></r>");
  ObraCommon::ZelDocument own;
  own.load(name, nullptr);
  ObraCommon::ZelDocument ms;
  ms.setParser(ZelPtr<ZelXmlParser>(new ZelMSXmlParser()).get());
  ms.load(name, nullptr);
  // Both trees are described with the same two flags and must match exactly.
  EXPECT_EQ(xml_tree::DescribeTree(&ms, true, true), xml_tree::DescribeTree(&own, true, true));
}

// A failing input stream or temporary file is an error, not a shorter
// document; the temporary file goes either way.
TEST_F(MsxmlParserTest, CopyFailures) {
  // Fails after 1000 bytes; the parser must report 4102 instead of parsing the 1000 bytes it got.
  FailingBuf failing(1000);
  std::istream in(&failing);
  ZelPtr<ZelMSXmlParser> parser(new ZelMSXmlParser());
  Caught caught = Catch([&] { parser->setInput(in, UnicodeString(), UnicodeString()); });
  EXPECT_EQ(caught.code, 4102);
  EXPECT_EQ(caught.message, "Input stream error.");
  EXPECT_EQ(caught.source, "ObraCommon::ZelMSXmlParser");

  // A file-size limit stops the copy part way.
  std::string big = "<r>" + std::string(200000, 'x') + "</r>";
  // Lowers the file-size limit to 4096 bytes so that writing the 200,007-byte document fails.
  // SIGXFSZ is ignored so the write returns an error instead of killing the process.
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::istringstream bigIn(big);
  caught = Catch([&] { parser->setInput(bigIn, UnicodeString(), UnicodeString()); });
  // The limit and the handler are restored before the checks, so TearDown and later tests run
  // without them.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(caught.code, 4103);
  EXPECT_EQ(caught.message, "Output stream error.");
  EXPECT_EQ(caught.source, "ObraCommon::ZelMSXmlParser");
}

// Returns piece repeated count times; count 0 gives an empty string.
std::string Repeat(const std::string& piece, int count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// Hostile documents end with 0x1883 or load without the resource, through
// both input forms; the loopback server never sees a request.
TEST_F(MsxmlParserTest, HostileDocuments) {
  testsupport::HttpServer server;
  // The server answers /x.dtd, yet the final check requires that it is never asked.
  server.answer("/x.dtd", {"HTTP/1.1 200 OK\r\nContent-Type: text/plain", "<!ENTITY e 'remote'>"});
  const fs::path fifo = m_dir / "fifo";
  // Opening a FIFO for reading blocks until a writer appears, so this case only ends if the parser
  // does not read it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(m_dir / "folder");
  // l0 is 'ha' and each l(i) is ten references to l(i-1), so l11 expands to 10^11 copies of "ha".
  std::string laughs = "<!DOCTYPE r [<!ENTITY l0 'ha'>";
  for (int i = 1; i < 12; ++i)
    laughs += "<!ENTITY l" + std::to_string(i) + " '" + Repeat("&l" + std::to_string(i - 1) + ";", 10) + "'>";
  laughs += "]><r>&l11;</r>";
  std::string attributes = "<r";
  for (int i = 0; i < 20000; ++i) attributes += " a" + std::to_string(i) + "='v'";
  attributes += "/>";
  // Builds a document whose only definition of e would come from the given DTD.
  auto withDtd = [](const std::string& system) { return "<!DOCTYPE r SYSTEM '" + system + "'><r>[&e;]</r>"; };
  struct Row {
    const char* name;
    std::string text;
    int attributes;  // -1: 0x1883
  } rows[] = {
      {"recursive entities", "<!DOCTYPE r [<!ENTITY a '&b;'><!ENTITY b '&a;'>]><r>&a;</r>", -1},
      {"billion laughs", laughs, -1},
      {"300 nested elements", Repeat("<a>", 300) + Repeat("</a>", 300), -1},
      {"1,000,000 nested elements", Repeat("<a>", 1000000) + Repeat("</a>", 1000000), -1},
      {"20,000 attributes", attributes, 20000},
      {"a FIFO as DTD", withDtd(fifo.string()), -1},
      {"/dev/zero as DTD", withDtd("/dev/zero"), -1},
      {"a folder as DTD", withDtd((m_dir / "folder").string()), -1},
      {"the loopback server as DTD", "<!DOCTYPE r SYSTEM '" + server.url("/x.dtd") + "'><r/>", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (bool stream : {false, true}) {
      // count stays -1 when Open or the first next throws.
      int count = -1;
      Caught caught = Catch([&] {
        auto parser = Open(row.text, stream);
        // A failing ASSERT returns only from the lambda, leaving count at -1.
        ASSERT_EQ(parser->next(), ZelXmlParser::START_TAG);
        count = parser->getAttributeCount();
        // substr(0, 0) is always empty, so this line only makes Events walk the whole document,
        // letting any error raised during the walk reach Catch.
        EXPECT_EQ(Events(*parser, false).substr(0, 0), "");
      });
      // The message is printed on a mismatch to show the parser's reason.
      EXPECT_EQ(caught.code, row.attributes < 0 ? 0x1883 : 0) << caught.message;
      EXPECT_EQ(count, row.attributes);
    }
  }
  // Across all rows and both input forms, the loopback server received nothing.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
