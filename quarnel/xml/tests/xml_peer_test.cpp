// The parser beside libxml2's reader on generated well-formed UTF-8
// documents: elements with their namespaces, attribute sets with values,
// and text joined across comments, processing instructions and CDATA must
// be the same; nextToken's tokens must add up to the same text.
#include <gtest/gtest.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "xml_test_support.h"

namespace {

using namespace xml_test;

// Converts one code point to UTF-8 by building an ICU UnicodeString from it and appending its
// UTF-8 form to an empty string.
std::string Utf8Of(char32_t c) {
  std::string out;
  UnicodeString(static_cast<UChar32>(c)).toUTF8String(out);
  return out;
}

// Well-formed documents without a DOCTYPE: nesting, prefixes, default
// namespaces redeclared and undeclared, references in attributes and text,
// CR and CR LF line ends, CDATA, comments, PIs, characters beyond the BMP.
class Generator {
 public:
  explicit Generator(uint32_t seed) : m_random(seed) {}

  std::string Document() {
    std::string out;
    if (Chance(3)) out += Chance(2) ? "<?xml version=\"1.0\"?>" : "<?xml version='1.0' encoding='UTF-8'?>\r\n";
    if (Chance(4)) out += "<!-- lead -->\n";
    if (Chance(4)) out += "<?lead data?>";
    Element(out, 0, {{"", ""}});
    if (Chance(3)) out += "\n<!--tail-->\r\n";
    return out;
  }

 private:
  using Bindings = std::vector<std::pair<std::string, std::string>>;  // prefix, uri; "" is the default

  // True with probability 1/n: a uniform draw from 0 to n-1 equals 0, so Chance(2) is a coin flip
  // and Chance(4) happens a quarter of the time.
  bool Chance(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random) == 0; }
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
  // Picks a uniformly random element; the vector must not be empty, since Pick(0) would build a
  // distribution from 0 to -1.
  template <typename T>
  const T& Of(const std::vector<T>& items) { return items[static_cast<size_t>(Pick(static_cast<int>(items.size())))]; }

  // Walks the scope from the back so the innermost, latest declaration of a prefix wins over outer
  // ones; an unbound prefix and a default undeclared with "" both give "".
  static std::string Uri(const Bindings& scope, const std::string& prefix) {
    for (auto it = scope.rbegin(); it != scope.rend(); ++it)
      if (it->first == prefix) return it->second;
    return "";
  }

  std::string Name() {
    static const std::vector<std::string> names = {"a", "b", "item", "x1", "n.m", "l-2", "\xE6\x97\xA5\xE6\x9C\xAC", "\xC3\xA9t\xC3\xA9", "_u"};
    return Of(names);
  }

  // Escaped text for an attribute value or element content, 0 to 11 pieces. Case 4 gives "&#x2F;"
  // for Pick(8)=0 up to "&#x9F;" for Pick(8)=7. Case 11 writes the quote not used to delimit the
  // value, so it needs no escaping, or a bare ">" in content, which is legal there.
  std::string Chars(bool attribute, char quote) {
    std::string out;
    int count = Pick(12);
    for (int i = 0; i < count; ++i) {
      switch (Pick(14)) {
        case 0: out += "&amp;"; break;
        case 1: out += "&lt;"; break;
        case 2: out += "&gt;"; break;
        case 3: out += Chance(2) ? "&quot;" : "&apos;"; break;
        case 4: out += "&#x" + std::to_string(Pick(8) + 2) + "F;"; break;
        case 5: out += "&#" + std::to_string(Chance(2) ? 128512 : 233) + ";"; break;
        case 6: out += Chance(2) ? "\r\n" : "\r"; break;
        case 7: out += "\n"; break;
        case 8: out += Utf8Of(Chance(2) ? U'\U0001F600' : U'\U00010348'); break;
        case 9: out += Utf8Of(Chance(2) ? U'\u65E5' : U'\u00E9'); break;
        case 10: out += attribute ? std::string(Chance(2) ? "\t" : " ") : std::string(" "); break;
        case 11: out += attribute ? (quote == '"' ? "'" : "\"") : ">"; break;
        default: out += static_cast<char>('a' + Pick(26)); break;
      }
    }
    return out;
  }

  // CDATA content: markup characters as they are, no "]]>", and no CR
  // (libxml2's reader keeps it there: a reviewed disagreement below).
  std::string Raw() {
    std::string out;
    int count = Pick(8);
    for (int i = 0; i < count; ++i) {
      switch (Pick(6)) {
        case 0: out += "<&"; break;
        case 1: out += "\n"; break;
        case 2: out += Utf8Of(U'\U0001F600'); break;
        case 3: out += "&amp;"; break;
        default: out += static_cast<char>('a' + Pick(26)); break;
      }
    }
    return out;
  }

  // Scope is taken by value, so this tag's declarations reach its descendants but not its siblings
  // or parent.
  void Element(std::string& out, int depth, Bindings scope) {
    std::string tag = "<";
    std::string prefix;
    std::vector<std::pair<std::string, std::string>> declarations;
    // Declarations of this tag.
    static const std::vector<std::string> uris = {"urn:a", "urn:b", "http://example.org/n", "urn:c?d#e"};
    static const std::vector<std::string> prefixes = {"p", "q", "r"};
    // A third of tags redeclare the default namespace, and a quarter of those undeclare it with an
    // empty URI; prefix declarations always get a non-empty URI.
    if (Chance(3)) declarations.push_back({"", Chance(4) ? "" : Of(uris)});
    for (const auto& p : prefixes)
      if (Chance(4)) declarations.push_back({p, Of(uris)});
    for (const auto& d : declarations) scope.push_back(d);
    std::vector<std::string> bound;
    for (const auto& p : prefixes)
      if (!Uri(scope, p).empty()) bound.push_back(p);
    if (!bound.empty() && Chance(2)) prefix = Of(bound);
    // The root is always "root", so the top start event is predictable.
    std::string name = depth == 0 ? "root" : Name();
    std::string qname = prefix.empty() ? name : prefix + ":" + name;
    tag += qname;
    // Attributes are deduplicated by expanded name, not qualified name. For example, if p and q
    // are both bound to "urn:a", then "p:x" and "q:x" collide and the second one is skipped.
    std::vector<std::pair<std::string, std::string>> seen;  // (uri, local) of attributes
    auto attribute = [&](const std::string& q, const std::string& uri, const std::string& local, const std::string* value) {
      if (std::find(seen.begin(), seen.end(), std::make_pair(uri, local)) != seen.end()) return;
      seen.push_back({uri, local});
      char quote = Chance(2) ? '"' : '\'';
      tag += std::string(Chance(3) ? "\n  " : " ") + q + (Chance(4) ? " = " : "=") + quote +
             (value != nullptr ? *value : Chars(true, quote)) + quote;
    };
    for (const auto& d : declarations)
      attribute(d.first.empty() ? "xmlns" : "xmlns:" + d.first, "xmlns", d.first.empty() ? "xmlns" : d.first, &d.second);
    int attributes = Pick(4);
    for (int i = 0; i < attributes; ++i) {
      std::string local = Name();
      if (!bound.empty() && Chance(3)) {
        const std::string& p = Of(bound);
        attribute(p + ":" + local, Uri(scope, p), local, nullptr);
      } else {
        attribute(local, "", local, nullptr);
      }
    }
    out += tag;
    // Depth 6 caps nesting. Otherwise one element in five is empty, written either as "/>" or as
    // an immediate end tag.
    if (depth >= 6 || Chance(5)) {
      out += Chance(2) ? "/>" : "></" + qname + ">";
      return;
    }
    out += ">";
    int children = Pick(6);
    for (int i = 0; i < children; ++i) {
      switch (Pick(6)) {
        case 0: Element(out, depth + 1, scope); break;
        // The optional prefix ends in "]]" but Raw never emits ">", so the section still closes
        // only at the final "]]>". With an empty Raw, "x<y&z]]]]>" yields the text "x<y&z]]".
        case 1: out += "<![CDATA[" + std::string(Chance(2) ? "x<y&z]]" : "") + Raw() + "]]>"; break;
        // The optional "-x-" never forms "--", and the PI data " d?a>" below never forms "?>", so
        // both stay well-formed.
        case 2: out += "<!-- c " + std::string(Chance(2) ? "-x-" : "") + " -->"; break;
        case 3: out += "<?pi" + std::string(Chance(2) ? " d?a>" : "") + "?>"; break;
        default: out += Chars(false, '"'); break;
      }
    }
    out += "</" + qname + ">";
  }

  std::mt19937 m_random;

 public:
  // A document whose internal subset declares entities with line ends,
  // tabs, character and entity references in their values, and attribute lists
  // with defaults (a default namespace among them) and typed attributes;
  // the body references the entities in text and attribute values and
  // leaves declared attributes out or writes them with stray spaces.
  std::string DocumentWithDeclarations() {
    static const std::vector<std::string> values = {"a\nb",         "x\ty",         "l&#10;m",       "t&#9;u&#10;v",
                                                    "  s  p  ",     "p\r\nq",       "a&amp;b&lt;c",  "o&gt;p&apos;q",
                                                    "r&#38;#60;s", "&#38;#38;#9;", "u]v",           ""};
    static const std::vector<std::string> types = {"CDATA", "NMTOKENS", "NMTOKEN", "ID", "IDREFS", "(x|y|z)"};
    static const std::vector<std::string> tokens = {"x", "y", "z"};
    std::string subset;
    // Declares one to three entities, e0 up to e2; each may start with a reference to the previous
    // one, so e0 is always reference-free and safe for the defaults below.
    const int entities = 1 + Pick(3);
    // A later entity may refer to the one before it.
    for (int i = 0; i < entities; ++i)
      subset += "<!ENTITY e" + std::to_string(i) + " \"" +
                (i > 0 && Chance(2) ? "&e" + std::to_string(i - 1) + ";" : "") + Of(values) + "\">\n";
    std::vector<std::pair<std::string, std::string>> attributes;  // element/attribute, type
    for (const std::string element : {"root", "a", "b"}) {
      if (Chance(3)) continue;
      subset += "<!ATTLIST " + element;
      if (Chance(3)) subset += " xmlns CDATA '" + std::string(Chance(2) ? "urn:d" : "") + "'";
      for (const std::string name : {"t", "u"}) {
        if (Chance(3)) continue;
        const std::string& type = Of(types);
        // The default is #IMPLIED a third of the time, otherwise a value fitting the type: a list
        // for NMTOKENS and IDREFS, one token for NMTOKEN, and a member of the enumeration.
        std::string deflt = Chance(3)           ? "#IMPLIED"
                            : type == "CDATA"   ? "'&e0; d\te'"
                            : type[0] == '('    ? "'y'"
                            : type == "NMTOKEN" ? "' z '"
                                                : "' z  y '";
        // An ID attribute may not have a default value, so it falls back to #IMPLIED.
        if (type == "ID" && deflt[0] == '\'') deflt = "#IMPLIED";
        if (Chance(4) && deflt[0] == '\'') deflt = "#FIXED " + deflt;
        subset += " " + name + " " + type + " " + deflt;
        attributes.push_back({element + "/" + name, type});
      }
      subset += ">\n";
    }
    // The root's attributes are appended directly to out, which is why the root gets no tag of its
    // own below.
    std::string out = "<!DOCTYPE root [\n" + subset + "]>\n<root";
    std::string body;
    int id = 0;
    for (const std::string element : {"root", "a", "b", "a"}) {
      std::string tag = element == "root" ? "" : "<" + element;
      for (const std::string name : {"t", "u"}) {
        if (!Chance(2)) continue;
        std::string type = "CDATA";
        for (const auto& [key, declaredType] : attributes)
          if (key == element + "/" + name) type = declaredType;
        // CDATA values reference random entities around tabs. ID values count up as " i0 ", " i1
        // ", and so on. Token types get surrounding and inner white space that normalisation must
        // collapse.
        std::string value = type == "CDATA" ? "&e" + std::to_string(Pick(entities)) + "; \tv&#9;&e" +
                                                  std::to_string(Pick(entities)) + ";" :
                            type == "ID" ? " i" + std::to_string(id++) + " " : "  " + Of(tokens) + " \n " + Of(tokens) + " ";
        if (type[0] == '(' || type == "NMTOKEN") value = "  " + Of(tokens) + " ";
        if (type == "IDREFS") value = " i0  ";
        // An IDREFS value " i0  " is written only after an ID has been written, so every reference
        // points at a declared ID.
        if (type == "IDREFS" && id == 0) continue;
        (element == "root" ? out : tag) += " " + name + "='" + value + "'";
      }
      if (element == "root") continue;
      // Each child holds one entity reference, sometimes followed by a CR LF line end.
      body += tag + ">&e" + std::to_string(Pick(entities)) + ";" + (Chance(2) ? "\r\n" : "") + "</" + element + ">";
    }
    return out + ">" + body + "</root>";
  }
};

// Canonical events: S{ns}local followed by sorted attributes, E, T:text
// (adjacent texts joined, empty ones dropped).
struct Events {
  std::vector<std::string> list;
  void Text(const std::string& text) {
    if (text.empty()) return;
    // rfind with position 0 only tests for a "T:" prefix. Consecutive texts merge, so splitting
    // text differently still compares equal.
    if (!list.empty() && list.back().rfind("T:", 0) == 0) list.back() += text;
    else list.push_back("T:" + text);
  }
  void Add(const std::string& event) { list.push_back(event); }
};

std::string Str(const xmlChar* text) { return text == nullptr ? std::string() : reinterpret_cast<const char*>(text); }

const char kXmlnsPrefix[] = " {http://www.w3.org/2000/xmlns/}";

// Namespace declarations taken out of a start event: libxml2's reader does
// not list those it supplies from attribute-list defaults.
std::string WithoutDeclarations(std::string start) {
  for (size_t at; (at = start.find(kXmlnsPrefix)) != std::string::npos;) {
    const size_t next = start.find(" {", at + 1);
    start.erase(at, next == std::string::npos ? std::string::npos : next - at);
  }
  return start;
}

bool ReadWithLibxml2(const std::string& document, Events& events, int options = 0) {
  xmlTextReaderPtr reader =
      xmlReaderForMemory(document.data(), static_cast<int>(document.size()), nullptr, nullptr, options);
  if (reader == nullptr) return false;
  int status;
  // xmlTextReaderRead returns 1 per node, 0 at the end and -1 on error, so only a clean 0 reports
  // success.
  while ((status = xmlTextReaderRead(reader)) == 1) {
    const int type = xmlTextReaderNodeType(reader);
    const int depth = xmlTextReaderDepth(reader);
    if (type == XML_READER_TYPE_ELEMENT) {
      std::string start = "S{" + Str(xmlTextReaderConstNamespaceUri(reader)) + "}" + Str(xmlTextReaderConstLocalName(reader));
      std::vector<std::string> attributes;
      // Queried while the reader is still on the element, before it moves onto the attributes.
      const bool empty = xmlTextReaderIsEmptyElement(reader);
      while (xmlTextReaderMoveToNextAttribute(reader) == 1)
        attributes.push_back(" {" + Str(xmlTextReaderConstNamespaceUri(reader)) + "}" +
                             Str(xmlTextReaderConstLocalName(reader)) + "=" + Str(xmlTextReaderConstValue(reader)));
      std::sort(attributes.begin(), attributes.end());
      for (const auto& a : attributes) start += a;
      events.Add(start);
      // The reader gives no END_ELEMENT for an empty element, so "E" is added here to match the
      // parser's separate END_TAG.
      if (empty) events.Add("E");
    } else if (type == XML_READER_TYPE_END_ELEMENT) {
      events.Add("E");
    } else if ((type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
                type == XML_READER_TYPE_WHITESPACE || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE) && depth > 0) {
      events.Text(Str(xmlTextReaderConstValue(reader)));
    }
  }
  xmlFreeTextReader(reader);
  return status == 0;
}

// Builds the same sorted "S{uri}local {uri}name=value" string as the libxml2 side, so the two
// event lists compare directly.
std::string OwnStart(XmlParserImpl& parser) {
  std::string start = "S{" + N(parser.getNamespace()) + "}" + N(parser.getName());
  std::vector<std::string> attributes;
  for (int i = 0; i < parser.getAttributeCount(); ++i)
    attributes.push_back(" {" + N(parser.getAttributeNamespace(i)) + "}" + N(parser.getAttributeName(i)) + "=" +
                         Utf8(parser.getAttributeValue(i)));
  std::sort(attributes.begin(), attributes.end());
  for (const auto& a : attributes) start += a;
  return start;
}

// The text a predefined entity's replacement ("&#38;", ">") stands for.
std::string Expand(const UnicodeString& replacement) {
  std::string text = Utf8(replacement);
  // Only decimal character references are handled; stoi reads the digits and stops at ';', so
  // "&#38;" gives code point 38. Any other replacement is used as it stands.
  if (text.rfind("&#", 0) == 0 && text.back() == ';') return Utf8Of(static_cast<char32_t>(std::stoi(text.substr(2))));
  return text;
}

void ReadOwn(const std::string& document, bool tokens, Events& events, std::string& reports) {
  Session session(document);
  XmlParserImpl& parser = *session.parser;
  for (;;) {
    // nextToken also reports comments, PIs and entity references; these fall through the switch or
    // are expanded, so both modes should give the same joined list.
    auto event = tokens ? parser.nextToken() : parser.next();
    if (event == ZelXmlParser::END_DOCUMENT) break;
    switch (event) {
      case ZelXmlParser::START_TAG: events.Add(OwnStart(parser)); break;
      case ZelXmlParser::END_TAG: events.Add("E"); break;
      case ZelXmlParser::TEXT:
      // CDATA content joins the surrounding text, as libxml2's CDATA nodes do in ReadWithLibxml2.
      case ZelXmlParser::CDSECT: events.Text(Utf8(parser.getText())); break;
      case ZelXmlParser::ENTITY_REF: events.Text(Expand(parser.getText())); break;
      default: break;
    }
  }
  reports = session.dump;
}

// Seeds 1 to 2000 make every document reproducible from the seed printed in a failure.
TEST(XmlPeer, GeneratedDocumentsReadAsLibxml2ReadsThem) {
  constexpr uint32_t kDocuments = 2000;
  int differences = 0;
  for (uint32_t seed = 1; seed <= kDocuments; ++seed) {
    const std::string document = Generator(seed).Document();
    Events peer, joined, tokens;
    // The generator must produce well-formed input; if libxml2 rejects a document, the whole test
    // stops.
    ASSERT_TRUE(ReadWithLibxml2(document, peer)) << "seed " << seed << " is not well-formed:\n" << document;
    std::string reports;
    ReadOwn(document, false, joined, reports);
    EXPECT_EQ(reports, "") << "seed " << seed;
    ReadOwn(document, true, tokens, reports);
    // A document counts once even if both the next and nextToken readings differ.
    const bool same = joined.list == peer.list && tokens.list == peer.list;
    if (!same) {
      ++differences;
      // Only the first three differing documents are printed, each up to its first differing
      // event.
      if (differences <= 3) {
        ADD_FAILURE() << "seed " << seed << ":\n" << document;
        for (size_t i = 0; i < std::max(peer.list.size(), joined.list.size()); ++i) {
          std::string p = i < peer.list.size() ? peer.list[i] : "-";
          std::string j = i < joined.list.size() ? joined.list[i] : "-";
          std::string t = i < tokens.list.size() ? tokens.list[i] : "-";
          if (p != j || p != t) {
            ADD_FAILURE() << "event " << i << "\n libxml2: " << ::testing::PrintToString(p)
                          << "\n next:    " << ::testing::PrintToString(j) << "\n tokens:  " << ::testing::PrintToString(t);
            break;
          }
        }
      }
    }
  }
  EXPECT_EQ(differences, 0) << "of " << kDocuments << " documents";
  std::printf("differences from libxml2: %d of %u documents\n", differences, kDocuments);
}

// Documents with an internal subset, read by libxml2 with defaults
// supplied and entities replaced.
TEST(XmlPeer, GeneratedDeclarationsReadAsLibxml2ReadsThem) {
  constexpr uint32_t kDocuments = 1000;
  int differences = 0;
  for (uint32_t seed = 1; seed <= kDocuments; ++seed) {
    const std::string document = Generator(seed).DocumentWithDeclarations();
    Events peer, joined, tokens;
    // XML_PARSE_DTDATTR makes libxml2 supply attribute-list defaults, and XML_PARSE_NOENT replaces
    // entity references with their text.
    ASSERT_TRUE(ReadWithLibxml2(document, peer, XML_PARSE_DTDATTR | XML_PARSE_NOENT))
        << "seed " << seed << " is not well-formed:\n" << document;
    std::string reports;
    ReadOwn(document, false, joined, reports);
    EXPECT_EQ(reports, "") << "seed " << seed;
    // Namespace declarations are stripped from both sides, because libxml2 omits those it takes
    // from defaults.
    for (Events* events : {&peer, &joined})
      for (std::string& event : events->list)
        if (event.rfind("S{", 0) == 0) event = WithoutDeclarations(event);
    // differences is incremented only when the lists differ, because && short-circuits.
    if (joined.list != peer.list && ++differences <= 3) {
      ADD_FAILURE() << "seed " << seed << ":\n" << document;
      for (size_t i = 0; i < std::max(peer.list.size(), joined.list.size()); ++i) {
        const std::string p = i < peer.list.size() ? peer.list[i] : "-";
        const std::string j = i < joined.list.size() ? joined.list[i] : "-";
        if (p != j) {
          ADD_FAILURE() << "event " << i << "\n libxml2: " << ::testing::PrintToString(p)
                        << "\n own:     " << ::testing::PrintToString(j);
          break;
        }
      }
    }
  }
  EXPECT_EQ(differences, 0) << "of " << kDocuments << " documents";
  std::printf("differences from libxml2 with declarations: %d of %u documents\n", differences, kDocuments);
}

// Where the two readers differ on purpose, each row with the reason.
TEST(XmlPeer, ReviewedDisagreements) {
  struct Row {
    std::string document;
    const char* own;
    const char* libxml2;
    const char* why;
  };
  const std::vector<Row> rows = {
      {"<a><![CDATA[x\r\ny\rz]]></a>", "T:x\ny\nz", "T:x\r\ny\rz",
       "XML 1.0 section 2.11 normalises line ends before parsing, CDATA included (conformance test "
       "valid/sa/116); libxml2 2.9's reader hands CDATA's CR on"},
  };
  for (const Row& row : rows) {
    Events own, peer;
    std::string reports;
    ReadOwn(row.document, false, own, reports);
    ASSERT_TRUE(ReadWithLibxml2(row.document, peer));
    // Each row's document reads as start, text, end, so index 1 is the text being compared.
    ASSERT_EQ(own.list.size(), 3u);
    ASSERT_EQ(peer.list.size(), 3u);
    EXPECT_EQ(own.list[1], row.own) << row.why;
    EXPECT_EQ(peer.list[1], row.libxml2) << row.why;
  }
}

}  // namespace
