// The parser reads UTF-8 and UTF-16 input through scans of its byte buffer
// and every other input one character at a time. On generated tags, written
// plainly or not (white space of every kind, missing "=" and quotes,
// references good and bad in values and texts, namespace declarations,
// duplicates, declared defaults, mismatched end tags), the two readings
// must give the same events, values, positions and reports: ISO-8859-1 is
// the character loop's reading of the same document, whose texts have
// characters beyond ASCII too.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bytes/utf8.h"
#include "xml_test_support.h"

namespace {

using namespace xml_test;

class TagGenerator {
 public:
  explicit TagGenerator(uint32_t seed) : m_random(seed) {}

  // The document after its XML declaration.
  std::string Body() {
    std::string out;
    if (Chance(3))
      out += "<!DOCTYPE r [<!ENTITY e 'x&#38;amp;y'><!ENTITY m 'a <b/> c'>"
             "<!ATTLIST t k NMTOKENS #IMPLIED d CDATA 'd v' xmlns:d CDATA 'urn:d'>]>\n";
    out += "<r xmlns:p='urn:p'>";
    const int count = 1 + Pick(6);
    for (int i = 0; i < count; ++i) Element(out, 0);
    return out + "</r>\n";
  }

 private:
  bool Chance(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random) == 0; }
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
  const char* Of(const std::vector<const char*>& items) { return items[static_cast<size_t>(Pick(static_cast<int>(items.size())))]; }

  std::string Space() { return Of({"", " ", " ", "  ", "\t", "\n", "\r\n", "\r", " \n\t"}); }

  std::string Value() {
    std::string out;
    for (int i = Pick(5); i > 0; --i)
      out += Of({"v", "plain text", "&amp;", "&lt;x&gt;", "&#65;", "&#x10348;", "&e;", "&m;", "&u;", "&#0;", "&",
                 "<", "%", "\t", "\n", "\r\n", "&quot;", "a b  c", ""});
    return out;
  }

  std::string Attribute() {
    std::string out = Of({"a", "b", "k", "d", "p:a", "p:b", "q:a", "xmlns", "xmlns:p", "xmlns:q", "xmlns:xml",
                          "1x", ":a", "a:", "long-name.with_parts"});
    out += Chance(6) ? Space() : "";
    out += Chance(12) ? "" : "=";
    out += Chance(6) ? Space() : "";
    const char* quote = Of({"'", "\"", "\"", "'", ""});
    out += quote + Value() + (Chance(12) ? "" : quote);
    return out;
  }

  void Element(std::string& out, int depth) {
    const std::string name = Of({"t", "t", "p:t", "a", "q:x", "t2"});
    out += "<" + std::string(Chance(20) ? " " : "") + name;
    for (int i = Pick(4); i > 0; --i) out += (Chance(8) ? "" : Space()) + Attribute();
    out += Chance(6) ? Space() : "";
    if (Chance(4)) {
      out += Of({"/>", "/>", "/ >", "/"});
      return;
    }
    out += ">";
    for (int i = Pick(3); i > 0; --i) {
      if (depth < 3 && Chance(2)) Element(out, depth + 1);
      else
        out += Of({"text", " ", "\n  ", "a\n\tb\n c", "&amp;", "&e;", "a\r\nb", "]]>", "&#x41;", "x&lt;&amp;y",
                   "&#x10348;", "&quot;", "&#0;", "&#65", "&#38;&#60;", "]&#93;>", "\xE9t\xE9", "\xA0x", "\x85y",
                   "\xFF&amp;\xC0"});
    }
    out += "</" + (Chance(10) ? std::string("t") : name) + (Chance(5) ? Space() : "") + ">";
  }

  std::mt19937 m_random;
};

struct Trace {
  XmlParserImpl* parser = nullptr;
  std::string text;
};

void TraceReport(const ZelError& error, void* data) {
  auto* trace = static_cast<Trace*>(data);
  trace->text += "#" + std::to_string(error.getErrorCode()) + "@" + std::to_string(trace->parser->getLineNumber()) +
                 ":" + std::to_string(trace->parser->getColumnNumber()) + " ";
}

// Every event with the position after it, every report with its own.
std::string Read(const std::string& bytes, bool tokens) {
  std::istringstream input(bytes);
  ZelPtr<XmlParserImpl> parser(new XmlParserImpl());
  Trace trace{parser.get(), ""};
  parser->setCallbackError(TraceReport, &trace);
  parser->setInput(input, UnicodeString(), UnicodeString());
  for (int i = 0; i < 10000; ++i) {
    const auto event = tokens ? parser->nextToken() : parser->next();
    trace.text += DescribeEvent(*parser, event) + "@" + std::to_string(parser->getLineNumber()) + ":" +
                  std::to_string(parser->getColumnNumber()) + "\n";
    if (event == ZelXmlParser::END_DOCUMENT) break;
  }
  return trace.text;
}

// The ISO-8859-1 document's characters, each its byte's code point.
std::string Utf16(const std::string& latin1, bool bigEndian) {
  std::string out = bigEndian ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
  for (char c : latin1) {
    out += bigEndian ? '\0' : c;
    out += bigEndian ? c : '\0';
  }
  return out;
}

std::string Latin1AsUtf8(const std::string& latin1) {
  std::string out;
  for (char c : latin1) {
    bytes::AppendUtf8(&out, static_cast<unsigned char>(c));
  }
  return out;
}

TEST(XmlReadingAlike, ByteScansReadTagsAsTheCharacterLoopDoes) {
  // The body starts on the line after the declaration in every reading.
  auto declared = [](const char* encoding) { return std::string("<?xml version='1.0' encoding='") + encoding + "'?>\n"; };
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    const std::string body = TagGenerator(seed).Body();
    const bool tokens = seed % 2 == 0;
    const std::string expected = Read(declared("ISO-8859-1") + body, tokens);
    const struct {
      const char* name;
      std::string bytes;
    } readings[] = {
        {"UTF-8", declared("UTF-8") + Latin1AsUtf8(body)},
        {"UTF-16LE", Utf16(declared("UTF-16") + body, false)},
        {"UTF-16BE", Utf16(declared("UTF-16") + body, true)},
    };
    for (const auto& reading : readings)
      EXPECT_EQ(Read(reading.bytes, tokens), expected) << reading.name << " of seed " << seed << ":\n" << body;
  }
}

}  // namespace
