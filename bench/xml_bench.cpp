// Quarnel's own XML pull parser beside libxml2's reader and expat on two
// generated 64 MB UTF-8 documents held in memory: one markup-heavy
// (namespaced elements, attributes, references), one text-heavy (long
// text, CDATA, non-ASCII); their UTF-16LE twins; a 16 MB Shift_JIS
// document (own parser through the engine's converter, libxml2 through
// iconv; expat has no Shift_JIS); a 16 MB document whose internal subset
// declares entities that the body references throughout; and the
// conformance suite's Japanese pr-xml document in UTF-8 and UTF-16 with its
// local DTD, read again and again; and a generated 50 MB data feed (many
// small indented records with attributes, short texts, a few character
// references); and every document of the test data's XML folder, each read
// from memory with a parser made for it, as a caller with many small files
// reads them (only the documents all three read to their end; their events
// are compared first, and the own case stops where its events equal
// neither peer's). Each reader touches every name,
// namespace, attribute value and text. Cases are named <reader>/<document>.
//
// The document rows load the same two documents and the conformance
// suite's japanese/pr-xml-utf-8.xml into a tree and save the tree in
// memory as UTF-8 and as Shift_JIS: ZelDocument beside libxml2's
// xmlReadMemory and xmlDocDumpMemoryEnc. Cases are named
// <library> <load|save UTF-8|save SHIFT_JIS>/<document>.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>

#include <unistd.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bytes/byte_cursor.h"
#include "bytes_in_place.h"
#include "dalvex/cconv.h"
#include "quarnel/dom.h"
#include "quarnel/xml_parser_impl.h"

namespace {

using namespace ObraCommon;

namespace fs = std::filesystem;

constexpr size_t kSize = 64u << 20;
constexpr size_t kSmallSize = 16u << 20;
constexpr size_t kFeedSize = 50u << 20;

const std::string& MarkupHeavy() {
  static const std::string document = [] {
    std::string out = "<?xml version='1.0' encoding='UTF-8'?>\n<r:root xmlns:r='urn:root' xmlns='urn:default'>\n";
    for (int i = 0; out.size() < kSize; ++i) {
      out += "<r:item id='" + std::to_string(i) + "' r:kind=\"a&amp;b\" note='x&#x41;&lt;'>";
      out += "<name xmlns:q='urn:q' q:lang='en'>n" + std::to_string(i % 97) + " &amp; m</name>";
      out += "<value unit='pt'>" + std::to_string(i * 7) + "</value><empty a='1' b='2'/></r:item>\n";
    }
    return out + "</r:root>\n";
  }();
  return document;
}

const std::string& TextHeavy() {
  static const std::string document = [] {
    std::string paragraph;
    for (int i = 0; i < 40; ++i)
      paragraph += "The quick brown fox jumps over the lazy dog. \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE"
                   "\xE6\x96\x87\xE7\xAB\xA0 \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 ";
    std::string out = "<?xml version='1.0'?>\n<doc>\n";
    for (int i = 0; out.size() < kSize; ++i) {
      out += "<p>" + paragraph + "</p>\n";
      if (i % 4 == 0) out += "<![CDATA[" + paragraph + " <raw> & ]]>\n";
    }
    return out + "</doc>\n";
  }();
  return document;
}

// The same document in UTF-16LE with a byte-order mark.
std::string Utf16Twin(std::string utf8) {
  const size_t at = utf8.find("encoding='UTF-8'");
  if (at != std::string::npos) utf8.replace(at, 16, "encoding='UTF-16'");
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
  std::string out("\xFF\xFE", 2);
  out.reserve(2 + 2 * static_cast<size_t>(text.length()));
  for (int32_t i = 0; i < text.length(); ++i) bytes::AppendLe16(&out, text.charAt(i));
  return out;
}

const std::string& MarkupHeavy16() {
  static const std::string document = Utf16Twin(MarkupHeavy());
  return document;
}

const std::string& TextHeavy16() {
  static const std::string document = Utf16Twin(TextHeavy());
  return document;
}

// Japanese text in Shift_JIS: kana, kanji, half-width kana, ASCII between.
const std::string& ShiftJis() {
  static const std::string document = [] {
    std::string paragraph;
    for (int i = 0; i < 20; ++i)
      paragraph += "\x82\xa0\x82\xa2\x82\xa4 \x93\xfa\x96\x7b\x8c\xea text \xb1\xb2\xb3 \x88\x9f\x88\xa0 ";
    std::string out = "<?xml version='1.0' encoding='Shift_JIS'?>\n<doc>\n";
    for (int i = 0; out.size() < kSmallSize; ++i) out += "<p n='" + std::to_string(i) + "'>" + paragraph + "</p>\n";
    return out + "</doc>\n";
  }();
  return document;
}

// An internal subset of 100 text entities and 20 that refer to them; the
// body references both in content and in attribute values.
const std::string& Subset() {
  static const std::string document = [] {
    std::string out = "<?xml version='1.0'?>\n<!DOCTYPE doc [\n";
    for (int i = 0; i < 100; ++i)
      out += "<!ENTITY e" + std::to_string(i) + " 'entity text " + std::to_string(i) + " &#x41;&amp;b'>\n";
    for (int i = 0; i < 20; ++i)
      out += "<!ENTITY n" + std::to_string(i) + " '&e" + std::to_string(i) + "; and &e" + std::to_string(99 - i) + ";'>\n";
    out += "]>\n<doc>\n";
    for (int i = 0; out.size() < kSmallSize; ++i) {
      const std::string k = std::to_string(i % 100), n = std::to_string(i % 20);
      out += "<p a='&e" + k + ";'>&e" + k + "; plain text &n" + n + "; &e" + std::to_string((i * 7) % 100) + ";</p>\n";
    }
    return out + "</doc>\n";
  }();
  return document;
}

// A data feed as exporters write one: indented records of a few short
// fields each, attributes on most elements, the odd character reference.
const std::string& RealFeed() {
  static const std::string document = [] {
    static const char* const kStatus[] = {"active", "pending", "retired"};
    static const char* const kCategory[] = {"Garden &amp; Outdoor", "Books", "Kitchen", "Toys &amp; Games",
                                            "Office"};
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<feed xmlns=\"http://example.com/ns/feed\" version=\"2.1\" generated=\"2026-03-01T08:00:00Z\">\n";
    for (int i = 0; out.size() < kFeedSize; ++i) {
      const std::string id = std::to_string(100000 + i);
      out += "  <record id=\"" + id + "\" status=\"" + kStatus[i % 3] + "\" updated=\"2026-02-" +
             std::to_string(10 + i % 18) + "T12:" + std::to_string(10 + i % 50) + ":00Z\">\n";
      out += "    <title>Item " + id + (i % 5 == 0 ? " &#8211; blue" : " red") + "</title>\n";
      out += "    <price currency=\"EUR\">" + std::to_string(i % 1000) + "." + std::to_string(10 + i % 90) +
             "</price>\n";
      out += "    <category>" + std::string(kCategory[i % 5]) + "</category>\n";
      out += "    <link rel=\"alternate\" href=\"https://example.com/p/" + id + "?ref=feed&amp;v=" +
             std::to_string(i % 7) + "\"/>\n";
      out += "    <stock>" + std::to_string(i % 250) + "</stock>\n  </record>\n";
    }
    return out + "</feed>\n";
  }();
  return document;
}

fs::path TestData() {
  const char* env = std::getenv("TESTDATA_DIR");
  return fs::path(env != nullptr && *env != '\0' ? env : TESTDATA_DEFAULT);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A document of the conformance suite, held in memory; its DTD is read
// from beside it through the base given to each reader.
struct SuiteDocument {
  fs::path path;
  std::string bytes;
};

const SuiteDocument& PrXml(const char* name) {
  static std::map<std::string, SuiteDocument> documents;
  SuiteDocument& document = documents[name];
  if (document.path.empty()) {
    document.path = TestData() / "xml" / "xmlconf" / "japanese" / name;
    document.bytes = ReadFile(document.path);
  }
  return document;
}

// Our pull parser through a whole document (by tokens or by events):
// every name, namespace, attribute and text is touched.
int64_t OwnWalk(XmlParserImpl& parser, bool tokens) {
  int64_t touched = 0;
  for (;;) {
    auto event = tokens ? parser.nextToken() : parser.next();
    if (event == ZelXmlParser::END_DOCUMENT) break;
    if (event == ZelXmlParser::START_TAG) {
      touched += parser.getName().toString().length() + parser.getNamespace().toString().length();
      for (int i = 0; i < parser.getAttributeCount(); ++i)
        touched += parser.getAttributeName(i).toString().length() +
                   parser.getAttributeNamespace(i).toString().length() + parser.getAttributeValue(i).length();
    } else if (event == ZelXmlParser::END_TAG) {
      touched += parser.getName().toString().length();
    } else {
      touched += parser.getText().length();
    }
  }
  return touched;
}

void Own(benchmark::State& state, const std::string& document, bool tokens, const std::string& base = std::string()) {
  for (auto _ : state) {
    bench::BytesInPlace bytes(document);
    std::istream in(&bytes);
    XmlParserImpl parser;
    parser.setInput(in, UnicodeString(), UnicodeString::fromUTF8(base));
    benchmark::DoNotOptimize(OwnWalk(parser, tokens));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
}

size_t Length(const xmlChar* text) { return text == nullptr ? 0 : std::strlen(reinterpret_cast<const char*>(text)); }

// Every document of the test data's XML folder (the conformance suite and
// its catalogues), found by walking it, held in memory in path order.
struct CorpusDocument {
  std::string name;
  std::string bytes;
};

std::vector<CorpusDocument> CorpusDocuments() {
  std::vector<CorpusDocument> documents;
  const fs::path root = TestData() / "xml";
  std::error_code error;
  if (!fs::is_directory(root, error)) return documents;
  for (const auto& entry : fs::recursive_directory_iterator(root, error))
    if (entry.is_regular_file() && entry.path().extension() == ".xml")
      documents.push_back({fs::relative(entry.path(), root).string(), ReadFile(entry.path())});
  std::sort(documents.begin(), documents.end(),
            [](const CorpusDocument& a, const CorpusDocument& b) { return a.name < b.name; });
  return documents;
}

// A reader's events in one form: "S{ns}local" with its attributes sorted
// (namespace declarations left out, as expat does not report them), "E",
// and "T:" with the text between tags joined, outside the root element
// none. Empty when the reader stopped at an error.
struct CorpusEvents {
  std::vector<std::string> list;
  int depth = 0;
  void Start(std::string start, std::vector<std::string> attributes) {
    std::sort(attributes.begin(), attributes.end());
    for (const std::string& attribute : attributes)
      if (attribute.rfind(" {http://www.w3.org/2000/xmlns/}", 0) != 0) start += attribute;
    list.push_back(std::move(start));
    ++depth;
  }
  void End() {
    list.push_back("E");
    --depth;
  }
  void Text(const char* text, size_t length) {
    if (length == 0 || depth <= 0) return;
    if (!list.empty() && list.back().rfind("T:", 0) == 0) list.back().append(text, length);
    else list.push_back("T:" + std::string(text, length));
  }
};

std::string Utf8Of(const UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool OwnEvents(const std::string& document, CorpusEvents& events) {
  bench::BytesInPlace bytes(document);
  std::istream in(&bytes);
  XmlParserImpl parser;
  try {
    parser.setInput(in, UnicodeString(), UnicodeString());
    for (;;) {
      const auto event = parser.next();
      if (event == ZelXmlParser::END_DOCUMENT) return true;
      if (event == ZelXmlParser::START_TAG) {
        std::vector<std::string> attributes;
        for (int i = 0; i < parser.getAttributeCount(); ++i)
          attributes.push_back(" {" + Utf8Of(parser.getAttributeNamespace(i).toString()) + "}" +
                               Utf8Of(parser.getAttributeName(i).toString()) + "=" +
                               Utf8Of(parser.getAttributeValue(i)));
        events.Start("S{" + Utf8Of(parser.getNamespace().toString()) + "}" + Utf8Of(parser.getName().toString()),
                     std::move(attributes));
      } else if (event == ZelXmlParser::END_TAG) {
        events.End();
      } else if (event == ZelXmlParser::TEXT || event == ZelXmlParser::CDSECT) {
        const std::string text = Utf8Of(parser.getText());
        events.Text(text.data(), text.size());
      }
    }
  } catch (const ZelError&) {
    return false;
  }
}

std::string Libxml2Text(const xmlChar* text) {
  return text == nullptr ? std::string() : reinterpret_cast<const char*>(text);
}

// Entities substituted and attribute-list defaults supplied, as the other
// readers do.
constexpr int kCorpusLibxml2Options =
    XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Documents read from memory without a base open nothing beside them: no
// reader looks for their DTDs and external entities (libxml2 would look in
// the working folder). Installed around each use.
xmlParserInputPtr NoExternalEntity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

void Silent(void*, const char*, ...) {}

struct Libxml2Alone {
  xmlExternalEntityLoader saved = xmlGetExternalEntityLoader();
  Libxml2Alone() { xmlSetExternalEntityLoader(NoExternalEntity); }
  ~Libxml2Alone() { xmlSetExternalEntityLoader(saved); }
  Libxml2Alone(const Libxml2Alone&) = delete;
  Libxml2Alone& operator=(const Libxml2Alone&) = delete;
};

bool Libxml2Events(const std::string& document, CorpusEvents& events) {
  xmlTextReaderPtr reader = xmlReaderForMemory(document.data(), static_cast<int>(document.size()), nullptr,
                                               nullptr, kCorpusLibxml2Options);
  if (reader == nullptr) return false;
  int status;
  while ((status = xmlTextReaderRead(reader)) == 1) {
    const int type = xmlTextReaderNodeType(reader);
    if (type == XML_READER_TYPE_ELEMENT) {
      std::string start = "S{" + Libxml2Text(xmlTextReaderConstNamespaceUri(reader)) + "}" +
                          Libxml2Text(xmlTextReaderConstLocalName(reader));
      const bool empty = xmlTextReaderIsEmptyElement(reader) == 1;
      std::vector<std::string> attributes;
      while (xmlTextReaderMoveToNextAttribute(reader) == 1)
        attributes.push_back(" {" + Libxml2Text(xmlTextReaderConstNamespaceUri(reader)) + "}" +
                             Libxml2Text(xmlTextReaderConstLocalName(reader)) + "=" +
                             Libxml2Text(xmlTextReaderConstValue(reader)));
      events.Start(std::move(start), std::move(attributes));
      if (empty) events.End();
    } else if (type == XML_READER_TYPE_END_ELEMENT) {
      events.End();
    } else if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA || type == XML_READER_TYPE_WHITESPACE ||
               type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE) {
      const std::string text = Libxml2Text(xmlTextReaderConstValue(reader));
      events.Text(text.data(), text.size());
    }
  }
  xmlFreeTextReader(reader);
  return status == 0;
}

// expat's "uri\x01local" or "local" in the form of the others.
std::string ExpatName(const XML_Char* name) {
  const char* separator = std::strchr(name, '\x01');
  return separator == nullptr ? "{}" + std::string(name)
                              : "{" + std::string(name, separator) + "}" + std::string(separator + 1);
}

bool ExpatEvents(const std::string& document, CorpusEvents& events) {
  XML_Parser parser = XML_ParserCreateNS(nullptr, '\x01');
  XML_SetUserData(parser, &events);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char** attributes) {
        std::vector<std::string> list;
        for (int i = 0; attributes[i] != nullptr; i += 2)
          list.push_back(" " + ExpatName(attributes[i]) + "=" + attributes[i + 1]);
        static_cast<CorpusEvents*>(data)->Start("S" + ExpatName(name), std::move(list));
      },
      [](void* data, const XML_Char*) { static_cast<CorpusEvents*>(data)->End(); });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
    static_cast<CorpusEvents*>(data)->Text(text, static_cast<size_t>(length));
  });
  const XML_Status status = XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1);
  XML_ParserFree(parser);
  return status == XML_STATUS_OK;
}

// The documents that all three readers read to their end, and how the rest
// went: a document one of them rejects is left out of every reader's run,
// so that each reads the same bytes to the end. The own events must equal
// one peer's on every document read (the peers differ from each other on
// a few: libxml2's reader keeps a CR in CDATA, expat reports no default of
// an attribute whose declaration follows a parameter-entity reference).
struct Corpus {
  std::vector<std::string> documents;
  size_t walked = 0;
  size_t rejected = 0;
  std::string differing;  // the first document whose own events equal neither peer's
  size_t differences = 0;
  // Documents whose own events equal neither peer's where U+0085 or U+2028
  // stands in a text or value: the own parser reads both as line ends in
  // every document, the peers only in XML 1.1 ones, which they do not read.
  size_t lineEnds = 0;
  size_t bytes = 0;
};

bool HoldsLineSeparator(const CorpusEvents& events) {
  for (const std::string& event : events.list)
    if (event.find("\xC2\x85") != std::string::npos || event.find("\xE2\x80\xA8") != std::string::npos) return true;
  return false;
}

const Corpus& SmallDocuments() {
  static const Corpus corpus = [] {
    Corpus out;
    Libxml2Alone alone;
    // The validity messages of DTDATTR's checks are not turned off by its
    // options.
    xmlSetGenericErrorFunc(nullptr, Silent);
    for (CorpusDocument& document : CorpusDocuments()) {
      ++out.walked;
      CorpusEvents own, libxml2, expat;
      const bool ownRead = OwnEvents(document.bytes, own);
      const bool libxml2Read = Libxml2Events(document.bytes, libxml2);
      const bool expatRead = ExpatEvents(document.bytes, expat);
      if (!ownRead || !libxml2Read || !expatRead) {
        ++out.rejected;
        continue;
      }
      if (own.list != libxml2.list && own.list != expat.list) {
        if (HoldsLineSeparator(libxml2) || HoldsLineSeparator(expat)) ++out.lineEnds;
        else if (out.differences++ == 0) out.differing = document.name;
      }
      out.bytes += document.bytes.size();
      out.documents.push_back(std::move(document.bytes));
    }
    return out;
  }();
  return corpus;
}

// Each reader makes a parser per document, as a caller with many files
// does; one iteration reads them all.
void OwnSmall(benchmark::State& state) {
  const Corpus& corpus = SmallDocuments();
  if (corpus.documents.empty()) return state.SkipWithError("no test data");
  if (corpus.differences != 0)
    return state.SkipWithError(("events equal neither peer's on " + std::to_string(corpus.differences) +
                                " documents, the first " + corpus.differing)
                                   .c_str());
  for (auto _ : state) {
    int64_t touched = 0;
    for (const std::string& document : corpus.documents) {
      bench::BytesInPlace bytes(document);
      std::istream in(&bytes);
      XmlParserImpl parser;
      parser.setInput(in, UnicodeString(), UnicodeString());
      touched += OwnWalk(parser, false);
    }
    benchmark::DoNotOptimize(touched);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.bytes));
  state.SetLabel(std::to_string(corpus.documents.size()) + " of " + std::to_string(corpus.walked) + " documents, " +
                 std::to_string(corpus.lineEnds) + " with U+0085 or U+2028 as line ends");
}

// libxml2's reader over one document: every name, namespace, attribute and
// text is touched, as our pull parser's callers touch them.
int64_t Libxml2Walk(const std::string& document, const char* base, int options) {
  xmlTextReaderPtr reader =
      xmlReaderForMemory(document.data(), static_cast<int>(document.size()), base, nullptr, options);
  int64_t touched = 0;
  while (xmlTextReaderRead(reader) == 1) {
    const int type = xmlTextReaderNodeType(reader);
    touched += Length(xmlTextReaderConstLocalName(reader)) + Length(xmlTextReaderConstNamespaceUri(reader));
    if (type == XML_READER_TYPE_ELEMENT) {
      while (xmlTextReaderMoveToNextAttribute(reader) == 1)
        touched += Length(xmlTextReaderConstLocalName(reader)) + Length(xmlTextReaderConstNamespaceUri(reader)) +
                   Length(xmlTextReaderConstValue(reader));
    } else if (type != XML_READER_TYPE_END_ELEMENT) {
      touched += Length(xmlTextReaderConstValue(reader));
    }
  }
  xmlFreeTextReader(reader);
  return touched;
}

void Libxml2Small(benchmark::State& state) {
  const Corpus& corpus = SmallDocuments();
  if (corpus.documents.empty()) return state.SkipWithError("no test data");
  Libxml2Alone alone;
  for (auto _ : state) {
    int64_t touched = 0;
    for (const std::string& document : corpus.documents) {
      touched += Libxml2Walk(document, nullptr, kCorpusLibxml2Options);
    }
    benchmark::DoNotOptimize(touched);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.bytes));
}

void ExpatSmall(benchmark::State& state) {
  const Corpus& corpus = SmallDocuments();
  if (corpus.documents.empty()) return state.SkipWithError("no test data");
  for (auto _ : state) {
    int64_t touched = 0;
    for (const std::string& document : corpus.documents) {
      XML_Parser parser = XML_ParserCreateNS(nullptr, '\x01');
      XML_SetUserData(parser, &touched);
      XML_SetElementHandler(
          parser,
          [](void* data, const XML_Char* name, const XML_Char** attributes) {
            auto* t = static_cast<int64_t*>(data);
            *t += static_cast<int64_t>(std::strlen(name));
            for (int i = 0; attributes[i] != nullptr; i += 2)
              *t += static_cast<int64_t>(std::strlen(attributes[i]) + std::strlen(attributes[i + 1]));
          },
          [](void* data, const XML_Char* name) {
            *static_cast<int64_t*>(data) += static_cast<int64_t>(std::strlen(name));
          });
      XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char*, int length) {
        *static_cast<int64_t*>(data) += length;
      });
      XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1);
      XML_ParserFree(parser);
    }
    benchmark::DoNotOptimize(touched);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.bytes));
}


void Libxml2(benchmark::State& state, const std::string& document, const char* base = nullptr) {
  // Entities are substituted as the other readers substitute them.
  const int options = XML_PARSE_HUGE | XML_PARSE_NOENT | XML_PARSE_NONET | (base != nullptr ? XML_PARSE_DTDLOAD : 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Libxml2Walk(document, base, options));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
}

// An external DTD or entity read from its file by a parser of its own.
int ExpatExternal(XML_Parser parser, const XML_Char* context, const XML_Char* base, const XML_Char* system,
                  const XML_Char*) {
  if (system == nullptr) return XML_STATUS_ERROR;
  const fs::path path = base != nullptr ? fs::path(base).parent_path() / system : fs::path(system);
  const std::string bytes = ReadFile(path);
  XML_Parser external = XML_ExternalEntityParserCreate(parser, context, nullptr);
  const XML_Status status = XML_Parse(external, bytes.data(), static_cast<int>(bytes.size()), 1);
  XML_ParserFree(external);
  return status;
}

void Expat(benchmark::State& state, const std::string& document, const char* base = nullptr) {
  for (auto _ : state) {
    int64_t touched = 0;
    XML_Parser parser = XML_ParserCreateNS(nullptr, '\x01');
    XML_SetUserData(parser, &touched);
    if (base != nullptr) {
      XML_SetBase(parser, base);
      XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_UNLESS_STANDALONE);
      XML_SetExternalEntityRefHandler(parser, ExpatExternal);
    }
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
          auto* t = static_cast<int64_t*>(data);
          *t += static_cast<int64_t>(std::strlen(name));
          for (int i = 0; attributes[i] != nullptr; i += 2)
            *t += static_cast<int64_t>(std::strlen(attributes[i]) + std::strlen(attributes[i + 1]));
        },
        [](void* data, const XML_Char* name) { *static_cast<int64_t*>(data) += static_cast<int64_t>(std::strlen(name)); });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char*, int length) {
      *static_cast<int64_t*>(data) += length;
    });
    const XML_Status status = XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1);
    const std::string error = status == XML_STATUS_OK ? std::string() : XML_ErrorString(XML_GetErrorCode(parser));
    XML_ParserFree(parser);
    // A reader that stopped early read less than the document.
    if (!error.empty()) return state.SkipWithError(("expat: " + error).c_str());
    benchmark::DoNotOptimize(touched);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
}

void OwnNextMarkup(benchmark::State& state) { Own(state, MarkupHeavy(), false); }
void OwnTokensMarkup(benchmark::State& state) { Own(state, MarkupHeavy(), true); }
void Libxml2Markup(benchmark::State& state) { Libxml2(state, MarkupHeavy()); }
void ExpatMarkup(benchmark::State& state) { Expat(state, MarkupHeavy()); }
void OwnNextText(benchmark::State& state) { Own(state, TextHeavy(), false); }
void OwnTokensText(benchmark::State& state) { Own(state, TextHeavy(), true); }
void Libxml2Text(benchmark::State& state) { Libxml2(state, TextHeavy()); }
void ExpatText(benchmark::State& state) { Expat(state, TextHeavy()); }
void OwnNextFeed(benchmark::State& state) { Own(state, RealFeed(), false); }
void Libxml2Feed(benchmark::State& state) { Libxml2(state, RealFeed()); }
void ExpatFeed(benchmark::State& state) { Expat(state, RealFeed()); }
void OwnNextMarkup16(benchmark::State& state) { Own(state, MarkupHeavy16(), false); }
void Libxml2Markup16(benchmark::State& state) { Libxml2(state, MarkupHeavy16()); }
void ExpatMarkup16(benchmark::State& state) { Expat(state, MarkupHeavy16()); }
void OwnNextText16(benchmark::State& state) { Own(state, TextHeavy16(), false); }
void Libxml2Text16(benchmark::State& state) { Libxml2(state, TextHeavy16()); }
void ExpatText16(benchmark::State& state) { Expat(state, TextHeavy16()); }
void OwnNextShiftJis(benchmark::State& state) { Own(state, ShiftJis(), false); }
void Libxml2ShiftJis(benchmark::State& state) { Libxml2(state, ShiftJis()); }
void OwnNextSubset(benchmark::State& state) { Own(state, Subset(), false); }
void Libxml2Subset(benchmark::State& state) { Libxml2(state, Subset()); }
void ExpatSubset(benchmark::State& state) { Expat(state, Subset()); }

void OwnPrXml(benchmark::State& state, const char* name) {
  const SuiteDocument& document = PrXml(name);
  Own(state, document.bytes, false, "file://" + document.path.string());
}
void Libxml2PrXml(benchmark::State& state, const char* name) {
  const SuiteDocument& document = PrXml(name);
  Libxml2(state, document.bytes, document.path.c_str());
}
void ExpatPrXml(benchmark::State& state, const char* name) {
  const SuiteDocument& document = PrXml(name);
  Expat(state, document.bytes, document.path.c_str());
}

// The engine reads its configuration from $TMPDIR/etc: a private folder
// with a copy of the build's, for the Shift_JIS converter.
struct Engine {
  fs::path folder = fs::temp_directory_path() / ("xml_bench_" + std::to_string(getpid()));
  Engine() {
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy(fs::path(PROJECT_BUILD_DIR) / "etc", folder / "etc", fs::copy_options::recursive);
    setenv("TMPDIR", folder.c_str(), 1);
    if (startProcess() != 1 || cconvLoadRule() != 1) std::fprintf(stderr, "xml_bench: the charset engine did not start\n");
  }
  ~Engine() {
    endProcess();
    fs::remove_all(folder);
  }
};

// The suite's Japanese specification, or the empty text when the test
// data is missing (its cases then report an error).
const std::string& JapaneseSpec() { return PrXml("pr-xml-utf-8.xml").bytes; }

std::unique_ptr<ZelDocument> OwnTree(const std::string& document) {
  auto tree = std::make_unique<ZelDocument>();
  // The Japanese specification names an external subset it does not need.
  tree->getParser()->setFeature(ZelXmlParser::SKIP_EXTERNAL_DTD, true);
  // Read in place, as xmlReadMemory reads its block.
  bench::BytesInPlace bytes(document);
  std::istream in(&bytes);
  tree->load(in, nullptr);
  return tree;
}

void OwnLoad(benchmark::State& state, const std::string& document) {
  if (document.empty()) return state.SkipWithError("no test data");
  for (auto _ : state) benchmark::DoNotOptimize(OwnTree(document));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
}

// Saved bytes in one block that grows as libxml2's memory dump grows its
// own, by realloc: a string stream instead copies its whole text on every
// doubling into fresh pages, which timed the sink more than the saving.
class ReallocSink : public std::streambuf {
 public:
  ReallocSink() = default;
  ~ReallocSink() override { std::free(m_data); }
  ReallocSink(const ReallocSink&) = delete;
  ReallocSink& operator=(const ReallocSink&) = delete;
  size_t size() const { return m_size; }

 protected:
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    const size_t n = static_cast<size_t>(count);
    if (m_size + n > m_capacity) {
      m_capacity = std::max(m_size + n, 2 * m_capacity + 4096);
      m_data = static_cast<char*>(std::realloc(m_data, m_capacity));
      if (m_data == nullptr) std::abort();
    }
    std::memcpy(m_data + m_size, bytes, n);
    m_size += n;
    return count;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    xsputn(&byte, 1);
    return c;
  }

 private:
  char* m_data = nullptr;
  size_t m_size = 0;
  size_t m_capacity = 0;
};

void OwnSave(benchmark::State& state, const std::string& document, const char16_t* encoding) {
  if (document.empty()) return state.SkipWithError("no test data");
  std::unique_ptr<ZelDocument> tree = OwnTree(document);
  for (auto _ : state) {
    ReallocSink sink;
    std::ostream out(&sink);
    tree->save(out, nullptr, UnicodeString(encoding));
    benchmark::DoNotOptimize(sink.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
}

xmlDoc* LibxmlTree(const std::string& document) {
  return xmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr, nullptr,
                       XML_PARSE_HUGE | XML_PARSE_NONET);
}

void LibxmlLoad(benchmark::State& state, const std::string& document) {
  if (document.empty()) return state.SkipWithError("no test data");
  for (auto _ : state) xmlFreeDoc(LibxmlTree(document));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
}

void LibxmlSave(benchmark::State& state, const std::string& document, const char* encoding) {
  if (document.empty()) return state.SkipWithError("no test data");
  xmlDoc* tree = LibxmlTree(document);
  for (auto _ : state) {
    xmlChar* bytes = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(tree, &bytes, &size, encoding);
    benchmark::DoNotOptimize(size);
    xmlFree(bytes);
  }
  xmlFreeDoc(tree);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
}

}  // namespace

#define DOCUMENT_CASES(label, document)                                                                         \
  BENCHMARK_CAPTURE(OwnLoad, label, document())->Name("quarnel load/" label)->Unit(benchmark::kMillisecond);    \
  BENCHMARK_CAPTURE(LibxmlLoad, label, document())->Name("libxml2 load/" label)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(OwnSave, label, document(), u"UTF-8")                                                       \
      ->Name("quarnel save UTF-8/" label)                                                                       \
      ->Unit(benchmark::kMillisecond);                                                                          \
  BENCHMARK_CAPTURE(LibxmlSave, label, document(), "UTF-8")                                                     \
      ->Name("libxml2 save UTF-8/" label)                                                                       \
      ->Unit(benchmark::kMillisecond);                                                                          \
  BENCHMARK_CAPTURE(OwnSave, label, document(), u"SHIFT_JIS")                                                   \
      ->Name("quarnel save SHIFT_JIS/" label)                                                                   \
      ->Unit(benchmark::kMillisecond);                                                                          \
  BENCHMARK_CAPTURE(LibxmlSave, label, document(), "SHIFT_JIS")                                                 \
      ->Name("libxml2 save SHIFT_JIS/" label)                                                                   \
      ->Unit(benchmark::kMillisecond)

DOCUMENT_CASES("markup-heavy", MarkupHeavy);
DOCUMENT_CASES("text-heavy", TextHeavy);
DOCUMENT_CASES("pr-xml-utf-8", JapaneseSpec);

BENCHMARK(OwnNextMarkup)->Name("quarnel next/markup-heavy")->Unit(benchmark::kMillisecond);
BENCHMARK(OwnTokensMarkup)->Name("quarnel nextToken/markup-heavy")->Unit(benchmark::kMillisecond);
BENCHMARK(Libxml2Markup)->Name("libxml2 reader/markup-heavy")->Unit(benchmark::kMillisecond);
BENCHMARK(ExpatMarkup)->Name("expat/markup-heavy")->Unit(benchmark::kMillisecond);
BENCHMARK(OwnNextText)->Name("quarnel next/text-heavy")->Unit(benchmark::kMillisecond);
BENCHMARK(OwnTokensText)->Name("quarnel nextToken/text-heavy")->Unit(benchmark::kMillisecond);
BENCHMARK(Libxml2Text)->Name("libxml2 reader/text-heavy")->Unit(benchmark::kMillisecond);
BENCHMARK(ExpatText)->Name("expat/text-heavy")->Unit(benchmark::kMillisecond);
BENCHMARK(OwnNextFeed)->Name("quarnel next/real feed")->Unit(benchmark::kMillisecond);
BENCHMARK(Libxml2Feed)->Name("libxml2 reader/real feed")->Unit(benchmark::kMillisecond);
BENCHMARK(ExpatFeed)->Name("expat/real feed")->Unit(benchmark::kMillisecond);
BENCHMARK(OwnNextMarkup16)->Name("quarnel next/markup-heavy UTF-16LE")->Unit(benchmark::kMillisecond);
BENCHMARK(Libxml2Markup16)->Name("libxml2 reader/markup-heavy UTF-16LE")->Unit(benchmark::kMillisecond);
BENCHMARK(ExpatMarkup16)->Name("expat/markup-heavy UTF-16LE")->Unit(benchmark::kMillisecond);
BENCHMARK(OwnNextText16)->Name("quarnel next/text-heavy UTF-16LE")->Unit(benchmark::kMillisecond);
BENCHMARK(Libxml2Text16)->Name("libxml2 reader/text-heavy UTF-16LE")->Unit(benchmark::kMillisecond);
BENCHMARK(ExpatText16)->Name("expat/text-heavy UTF-16LE")->Unit(benchmark::kMillisecond);
BENCHMARK(OwnNextShiftJis)->Name("quarnel next/Shift_JIS")->Unit(benchmark::kMillisecond);
BENCHMARK(Libxml2ShiftJis)->Name("libxml2 reader/Shift_JIS")->Unit(benchmark::kMillisecond);
BENCHMARK(OwnNextSubset)->Name("quarnel next/internal subset")->Unit(benchmark::kMillisecond);
BENCHMARK(Libxml2Subset)->Name("libxml2 reader/internal subset")->Unit(benchmark::kMillisecond);
BENCHMARK(ExpatSubset)->Name("expat/internal subset")->Unit(benchmark::kMillisecond);
BENCHMARK(OwnSmall)->Name("quarnel next/small documents")->Unit(benchmark::kMillisecond);
BENCHMARK(Libxml2Small)->Name("libxml2 reader/small documents")->Unit(benchmark::kMillisecond);
BENCHMARK(ExpatSmall)->Name("expat/small documents")->Unit(benchmark::kMillisecond);

// The documents are made before any case is timed.
int main(int argc, char** argv) {
  Engine engine;
  MarkupHeavy16();
  TextHeavy16();
  ShiftJis();
  Subset();
  RealFeed();
  SmallDocuments();
  // The suite's documents only where the test data is.
  for (const char* name : {"pr-xml-utf-8.xml", "pr-xml-utf-16.xml"}) {
    if (PrXml(name).bytes.empty()) continue;
    const std::string measure = std::string("/") + (std::strstr(name, "16") ? "pr-xml UTF-16" : "pr-xml UTF-8");
    benchmark::RegisterBenchmark(("quarnel next" + measure).c_str(), OwnPrXml, name);
    benchmark::RegisterBenchmark(("libxml2 reader" + measure).c_str(), Libxml2PrXml, name);
    benchmark::RegisterBenchmark(("expat" + measure).c_str(), ExpatPrXml, name);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
