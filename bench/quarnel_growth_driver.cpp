// Runs one of Quarnel's readers of outside input over a file and prints
// what it read: the timing runs of bench/growth_quarnel.py call it on
// inputs of growing size, and the same output taken from two builds shows
// that a change kept every result. Usage:
//   quarnel_growth_driver <reader> <file> [--dump]
// Without --dump it prints a count of what was read and a 64-bit FNV-1a
// digest of the full dump, so that outputs of large inputs compare cheaply.
// Readers taking a text read the file as UTF-8.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "quarnel/dom.h"
#include "quarnel/error.h"
#include "quarnel/gzip_stream.h"
#include "quarnel/msxml_parser.h"
#include "quarnel/ole_comp_file.h"
#include "quarnel/ole_summary.h"
#include "quarnel/tokenizer.h"
#include "quarnel/uri.h"
#include "quarnel/util.h"
#include "quarnel/value.h"
#include "quarnel/xls_format_string.h"
#include "quarnel/xml_parser_impl.h"
#include "quarnel/zel_lang.h"
#include "quarnel/zip_file.h"

using namespace ObraCommon;

namespace {

// The reader's output: appended to, then printed whole or as a digest.
struct Out {
  std::string text;
  long long items = 0;
  Out& operator<<(const std::string& s) {
    text += s;
    return *this;
  }
  Out& operator<<(const UnicodeString& s) {
    s.toUTF8String(text);
    return *this;
  }
  Out& operator<<(const char* s) {
    text += s;
    return *this;
  }
  Out& operator<<(long long n) {
    text += std::to_string(n);
    return *this;
  }
  void end() {
    text += '\n';
    ++items;
  }
};

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

UnicodeString FileText(const char* path) { return UnicodeString::fromUTF8(ReadFile(path)); }

void CollectReport(const ZelError& error, void* data) {
  *static_cast<Out*>(data) << "#" << static_cast<long long>(error.getErrorCode());
  static_cast<Out*>(data)->end();
}

std::string Q(ZelName prefix, ZelName local) {
  std::string out;
  if (!prefix.isEmpty()) prefix.toString().toUTF8String(out), out += ':';
  local.toString().toUTF8String(out);
  return out;
}

// Every event of the pull parser, errors carried on, as the XML tests
// describe them.
void XmlPull(const char* path, Out& out) {
  std::ifstream in(path, std::ios::binary);
  ZelPtr<XmlParserImpl> parser(new XmlParserImpl());
  parser->setCallbackError(CollectReport, &out);
  parser->setInput(in, UnicodeString(), UnicodeString());
  try {
    for (;;) {
      const ZelXmlParser::EventType event = parser->nextToken();
      out << std::to_string(event) << " ";
      switch (event) {
        case ZelXmlParser::START_TAG:
          out << Q(parser->getPrefix(), parser->getName()) << " {" << parser->getNamespace().toString() << "}";
          for (int i = 0; i < parser->getAttributeCount(); ++i)
            out << " " << Q(parser->getAttributePrefix(i), parser->getAttributeName(i)) << "{"
                << parser->getAttributeNamespace(i).toString() << "}=" << parser->getAttributeValue(i)
                << (parser->isAttributeDefault(i) ? "!" : "");
          break;
        case ZelXmlParser::END_TAG:
          out << Q(parser->getPrefix(), parser->getName());
          break;
        case ZelXmlParser::ENTITY_REF:
          // The entity's text as declared, the same for every reference:
          // its length stands for it, so that the output stays as long as
          // the document.
          out << Q(ZelName(), parser->getName()) << " " << static_cast<long long>(parser->getText().length());
          break;
        default:
          out << parser->getText();
      }
      out.end();
      if (event == ZelXmlParser::END_DOCUMENT) break;
    }
  } catch (const ZelError& error) {
    out << "throw " << static_cast<long long>(error.getErrorCode());
    out.end();
  }
}

// Tags, attributes and (where the parser tells them) supplied defaults of a
// pull parser counted rather than printed, so that a document whose
// defaults multiply with its tags is timed without an output of that size.
template <class Parser>
void CountTags(Parser* parser, const char* path, Out& out) {
  constexpr bool defaults = requires { parser->isAttributeDefault(0); };
  std::ifstream in(path, std::ios::binary);
  long long tags = 0, attributes = 0, supplied = 0, units = 0;
  try {
    parser->setInput(in, UnicodeString(), UnicodeString());
    for (ZelXmlParser::EventType event; (event = parser->next()) != ZelXmlParser::END_DOCUMENT;) {
      if (event != ZelXmlParser::START_TAG) continue;
      ++tags;
      for (int i = 0; i < parser->getAttributeCount(); ++i) {
        ++attributes;
        if constexpr (defaults) supplied += parser->isAttributeDefault(i) ? 1 : 0;
        units += parser->getAttributeValue(i).length();
      }
    }
  } catch (const ZelError& error) {
    out << "throw " << static_cast<long long>(error.getErrorCode());
    out.end();
  }
  out << "tags " << tags << " attributes " << attributes;
  if (defaults) out << " defaults " << supplied;
  out << " units " << units;
  out.end();
}

void XmlCount(const char* path, Out& out) {
  ZelPtr<XmlParserImpl> parser(new XmlParserImpl());
  parser->setCallbackError(CollectReport, &out);
  CountTags(parser.get(), path, out);
}

// The same counts through the pull parser over the MSXML stand-in.
void XmlMsCount(const char* path, Out& out) {
  ZelPtr<ZelMSXmlParser> parser(new ZelMSXmlParser());
  CountTags(parser.get(), path, out);
}

// Each start tag's namespace declarations read by position, as a caller
// that lists them does (getNamespacePrefix(i) and getNamespaceUri(i) for
// every i), then each of its attributes asked for by name.
void XmlPositions(const char* path, Out& out) {
  std::ifstream in(path, std::ios::binary);
  ZelPtr<XmlParserImpl> parser(new XmlParserImpl());
  parser->setCallbackError(CollectReport, &out);
  parser->setInput(in, UnicodeString(), UnicodeString());
  try {
    for (ZelXmlParser::EventType event; (event = parser->next()) != ZelXmlParser::END_DOCUMENT;) {
      if (event != ZelXmlParser::START_TAG) continue;
      for (int i = 0; i < parser->getNamespaceCount(parser->getDepth()); ++i)
        out << " " << Q(ZelName(), parser->getNamespacePrefix(i)) << "=" << parser->getNamespaceUri(i).toString();
      for (int i = 0; i < parser->getAttributeCount(); ++i)
        out << " " << Q(parser->getAttributePrefix(i), parser->getAttributeName(i)) << "="
            << parser->getAttributeValue(parser->getAttributeNamespace(i), parser->getAttributeName(i));
      out.end();
    }
  } catch (const ZelError& error) {
    out << "throw " << static_cast<long long>(error.getErrorCode());
    out.end();
  }
}


void DomWalk(ZelNode* node, Out& out) {
  // A stack of siblings to come rather than a recursion: the depth is the
  // file's.
  std::vector<std::pair<ZelNode*, int>> stack{{node, 0}};
  while (!stack.empty()) {
    auto [n, depth] = stack.back();
    stack.pop_back();
    if (n == nullptr) continue;
    stack.push_back({n->getNextSibling(), depth});
    out << static_cast<long long>(depth) << " " << n->getNodeName().toString() << "=" << n->getNodeValue().toString();
    // The attributes in order by the map's links: item(i) walks from the
    // first each time.
    if (ZelNamedNodeMap* attributes = n->getAttributes())
      for (ZelNode* a = attributes->getFirstNode(); a != nullptr; a = attributes->getNextNode(a))
        out << " " << a->getNodeName().toString() << "=" << a->getNodeValue().toString();
    out.end();
    stack.push_back({n->getFirstChild(), depth + 1});
  }
}

// The document of `path` as far as it loads; a load that throws is written.
ZelPtr<ZelDocument> LoadDocument(const char* path, Out& out) {
  std::ifstream in(path, std::ios::binary);
  ZelPtr<ZelDocument> document(new ZelDocument());
  try {
    document->load(in, nullptr);
  } catch (const ZelError& error) {
    out << "throw " << static_cast<long long>(error.getErrorCode());
    out.end();
  }
  return document;
}

void XmlDom(const char* path, Out& out) {
  ZelPtr<ZelDocument> document = LoadDocument(path, out);
  DomWalk(document->getFirstChild(), out);
}

// The document loaded and saved again as UTF-8.
void XmlSave(const char* path, Out& out) {
  ZelPtr<ZelDocument> document = LoadDocument(path, out);
  std::ostringstream saved;
  try {
    document->save(saved, nullptr, UnicodeString(u"UTF-8"));
  } catch (const ZelError& error) {
    out << "throw " << static_cast<long long>(error.getErrorCode());
    out.end();
  }
  out << saved.str();
  out.end();
}

// Every element's attributes read by index, as a caller's loop reads them:
// getLength and item(i) at each step.
void XmlDomIndexed(const char* path, Out& out) {
  ZelPtr<ZelDocument> document = LoadDocument(path, out);
  ZelNodeIterator nodes(document.get(), nullptr);
  while (nodes.hasNextNode()) {
    ZelNamedNodeMap* attributes = nodes.nextNode()->getAttributes();
    for (int i = 0; attributes != nullptr && i < attributes->getLength(); ++i) {
      out << attributes->item(i)->getNodeName().toString() << "=" << attributes->item(i)->getNodeValue().toString();
      out.end();
    }
  }
}

// Each element's attributes asked for by qualified name, then removed by
// qualified name from the first, or by namespace from the last back.
void XmlDomByName(const char* path, Out& out, bool fromBack) {
  ZelPtr<ZelDocument> document = LoadDocument(path, out);
  ZelNodeIterator nodes(document.get(), nullptr);
  while (nodes.hasNextNode()) {
    ZelNode* node = nodes.nextNode();
    if (!node->isElementNode()) continue;
    auto* element = static_cast<ZelElement*>(node);
    ZelNamedNodeMap* attributes = element->getAttributes();
    std::vector<ZelNode*> listed;
    for (ZelNode* at = attributes->getFirstNode(); at != nullptr; at = attributes->getNextNode(at)) listed.push_back(at);
    for (ZelNode* at : listed) {
      ZelAttr* found = element->getAttributeNode(at->getNodeName());
      out << at->getNodeName().toString() << "=" << (found == nullptr ? UnicodeString(u"-") : found->getText());
      out.end();
    }
    if (fromBack) {
      for (auto at = listed.rbegin(); at != listed.rend(); ++at)
        element->removeAttributeNS((*at)->getNamespaceUri(), (*at)->getLocalName());
    } else {
      for (ZelNode* at : listed) element->removeAttribute(at->getNodeName());
    }
    out << "left " << static_cast<long long>(attributes->getLength());
    out.end();
  }
}

// The document loaded and saved again as UTF-8: the length of what was
// written stands for it.
void XmlDomSave(const char* path, Out& out) {
  ZelPtr<ZelDocument> document = LoadDocument(path, out);
  std::ostringstream saved;
  try {
    document->save(saved, nullptr, UnicodeString(u"UTF-8"));
  } catch (const ZelError& error) {
    out << "throw " << static_cast<long long>(error.getErrorCode());
    out.end();
  }
  out << "saved " << static_cast<long long>(saved.str().size());
  out.end();
}

// The root's children and then the document's elements read by index, as
// a caller's loops read a node list: getLength and item(i) at each step.
void XmlDomListsIndexed(const char* path, Out& out) {
  ZelPtr<ZelDocument> document = LoadDocument(path, out);
  ZelNode* root = document->getDocumentElement();
  if (root == nullptr) return;
  ZelPtr<ZelNodeList> children = root->getChildNodes();
  for (int i = 0; i < children->getLength(); ++i) {
    out << children->item(i)->getNodeName().toString();
    out.end();
  }
  ZelPtr<ZelNodeList> elements = document->getElementsByTagName(ZelName(UnicodeString(u"*")));
  for (int i = 0; i < elements->getLength(); ++i) {
    out << elements->item(i)->getNodeName().toString();
    out.end();
  }
}

// The names of a file, one a line.
std::vector<ZelName> ReadNames(const char* path) {
  std::istringstream lines(ReadFile(path));
  std::vector<ZelName> names;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) names.emplace_back(UnicodeString::fromUTF8(line));
  return names;
}

// Names one a line set into a map in rising order, then removed from the
// first, the count read after each.
void ValueMapRemoveFront(const char* path, Out& out) {
  const std::vector<ZelName> names = ReadNames(path);
  ZelPtr<ZelNamedValueMap> map(new ZelNamedValueMap());
  for (size_t i = 0; i < names.size(); ++i) map->setNamedItem(names[i], ZelValue(static_cast<int>(i)));
  long long total = 0;
  for (const ZelName& name : names) {
    map->removeNamedItem(name);
    total += map->getCount();
  }
  out << "counts " << total << " left " << static_cast<long long>(map->getCount());
  out.end();
}

// Names one a line, numbered in the order of the file, set into a map in
// the opposite order (each before all those set so far), then read in
// order.
void ValueMapFalling(const char* path, Out& out) {
  const std::vector<ZelName> names = ReadNames(path);
  ZelPtr<ZelNamedValueMap> map(new ZelNamedValueMap());
  for (size_t i = names.size(); i-- > 0;) map->setNamedItem(names[i], ZelValue(static_cast<int>(i)));
  for (int i = 0; i < map->getCount(); ++i) {
    const ZelNamedValue entry = map->item(i);
    out << entry.getName().toString() << "=" << entry.toString();
    out.end();
  }
}

// The format at a few values of each kind.
void NumberFormat(const char* path, Out& out) {
  const UnicodeString format = FileText(path);
  for (double value : {0.0, 1234.5678, -0.125, 45000.75, 1e15}) {
    XlsFormatString object;
    CELLV cell;
    cell.type = 1;
    cell.value = value;
    UnicodeString text;
    unsigned char color = 0;
    const short result = object.fmtnum(&cell, ZelValue(255), format, text, &color, nullptr, ZelLength(0.0f), 0, 0, nullptr);
    out << static_cast<long long>(result) << " " << static_cast<long long>(color) << " " << text;
    out.end();
  }
}

void Value(const ZelValue& value, Out& out) {
  out << value.toString();
  out.end();
  if (!value.isCompound()) return;
  const ZelNamedValueMap* map = value.getNamedValueMap();
  for (int i = 0; map != nullptr && i < map->getCount(); ++i) {
    const ZelNamedValue entry = map->item(i);
    out << entry.getName().toString() << "=" << entry.toString();
    out.end();
  }
}

void Tokens(const char* path, Out& out) {
  ZelTokenizer tokens(FileText(path));
  for (;;) {
    ZelValue value = tokens.nextTokenValueFunc();
    if (tokens.getTokenType() == ZelTokenizer::TOKEN_END) break;
    out << static_cast<long long>(tokens.getTokenType()) << " " << value.toString();
    out.end();
  }
}

void Separated(const char* path, Out& out) {
  ZelTokenizer tokens(FileText(path));
  for (;;) {
    UnicodeString item = tokens.nextSeparatedValue(u',');
    if (tokens.getTokenType() == ZelTokenizer::TOKEN_END) break;
    out << item;
    out.end();
  }
}

void Zip(const char* path, Out& out) {
  try {
    ZelZipFile zip(path);
    for (unsigned i = 0; i < zip.getFileEntryCount(); ++i) {
      ZelZipFileEntry* entry = zip.getFileEntry(i);
      out << entry->getFileName() << " " << static_cast<long long>(entry->getUncompressedSize()) << " "
          << zip.getContentType(entry);
      out.end();
    }
    out << "kind " << static_cast<long long>(zip.detectOOXDocument());
    out.end();
  } catch (const ZelError& error) {
    out << "throw " << static_cast<long long>(error.getErrorCode());
    out.end();
  }
  out << "detect " << static_cast<long long>(ZelZipFile::detectOOXDocument(path));
  out.end();
}

// Every part's relationships, asked of one package in turn: the officeDocument
// target each names, or nothing.
void ZipRelationships(const char* path, Out& out) {
  ZelZipFile zip(path);
  const UnicodeString type(u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument");
  long long answered = 0;
  for (unsigned i = 0; i < zip.getFileEntryCount(); ++i)
    if (!zip.getRelationshipTargetFromType(type, zip.getFileEntry(i)).isEmpty()) ++answered;
  out << "answered " << answered;
  out.end();
}

void Gzip(const char* path, Out& out) {
  std::ifstream in(path, std::ios::binary);
  ZelGzipStream gz(in);
  char buffer[65536];
  long long total = 0;
  uint64_t sum = 0;
  while (gz.read(buffer, sizeof buffer) || gz.gcount() > 0) {
    for (std::streamsize i = 0; i < gz.gcount(); ++i) sum = sum * 31 + static_cast<unsigned char>(buffer[i]);
    total += gz.gcount();
  }
  out << total << " " << static_cast<long long>(sum);
  out.end();
}

void OleWalk(OleCompFile& file, Out& out) {
  const std::vector<OleDirInfo>& dir = file.getDirVec();
  std::vector<bool> seen(dir.size(), false);
  // Each entry once: its name, kind, size and the number of bytes its
  // stream gives, storages walked by their red-black trees.
  std::vector<std::pair<int32_t, std::vector<std::string>>> stack;
  if (const OleDirInfo* root = file.getDirInfo(0)) stack.push_back({root->getChildID(), {}});
  static unsigned char buffer[65536];
  while (!stack.empty()) {
    auto [id, names] = stack.back();
    stack.pop_back();
    const OleDirInfo* e = file.getDirInfo(id);
    if (e == nullptr || id < 0 || static_cast<size_t>(id) >= seen.size() || seen[static_cast<size_t>(id)]) continue;
    seen[static_cast<size_t>(id)] = true;
    stack.push_back({e->getLeftSiblingID(), names});
    stack.push_back({e->getRightSiblingID(), names});
    std::string name;
    e->getName().toUTF8String(name);
    names.push_back(name);
    std::string joined;
    for (const std::string& n : names) joined += "/" + n;
    out << joined << " " << static_cast<long long>(e->getStorageType()) << " " << static_cast<long long>(e->getStreamSize());
    if (e->isStream() && names.size() <= 8) {
      OleDirPath dirPath;
      for (const std::string& n : names) dirPath.names[dirPath.count++] = n.c_str();
      if (OleStream* s = file.OLEopenStream(&dirPath)) {
        long long total = 0;
        for (int n; (n = s->OLEread(buffer, sizeof buffer)) > 0;) total += n;
        out << " read " << total;
        file.OLEcloseStream(s);
      }
    }
    out.end();
    if (e->isStorage()) stack.push_back({e->getChildID(), names});
  }
}

void Ole(const char* path, Out& out) {
  OleCompFile file;
  if (!file.OLEopen(path)) {
    out << "not open";
    out.end();
    return;
  }
  OleWalk(file, out);
  for (int documentSummary = 0; documentSummary < 2; ++documentSummary) {
    OleSummaryInformation summary;
    int result = documentSummary ? summary.initDocumentSummaryInformation(&file) : summary.initSummaryInformation(&file);
    out << "summary " << static_cast<long long>(result);
    out.end();
    if (result != 1) continue;
    for (uint32_t id = 0; id < 40; ++id) {
      ZelValue value;
      if (summary.getProperty(id, value) == 1) {
        out << static_cast<long long>(id) << " " << value.toString();
        out.end();
      }
    }
    std::vector<UnicodeString> links;
    summary.getHyperLinks(links);
    for (const UnicodeString& link : links) {
      out << "link " << link;
      out.end();
    }
  }
}

using Reader = std::function<void(const char*, Out&)>;

const std::map<std::string, Reader>& Readers() {
  auto text = [](ZelValue (*parse)(const UnicodeString&)) {
    return Reader([parse](const char* path, Out& out) { Value(parse(FileText(path)), out); });
  };
  static const std::map<std::string, Reader> readers = {
      {"xml-pull", XmlPull},
      {"xml-dom", XmlDom},
      {"xml-count", XmlCount},
      {"xml-dom-indexed", XmlDomIndexed},
      {"xml-positions", XmlPositions},
      {"xml-save", XmlSave},
      {"value-map-falling", ValueMapFalling},
      {"xml-dom-by-name", [](const char* path, Out& out) { XmlDomByName(path, out, false); }},
      {"xml-dom-remove-back", [](const char* path, Out& out) { XmlDomByName(path, out, true); }},
      {"value-map-remove-front", ValueMapRemoveFront},
      {"numfmt", NumberFormat},
      {"value", text(ZelValue::parse)},
      {"color", text([](const UnicodeString& t) { return ZelValue::parseColor(t, true); })},
      {"pdf-open", text(ZelValue::parsePDFOpenParameters)},
      {"xlink", text(ZelValue::parseXlinkHref)},
      {"destination", text([](const UnicodeString& t) { return ZelValue::parseInternalDestination(t, 1); })},
      {"destination-type", text(ZelValue::parseDestinationType)},
      {"fragment", text([](const UnicodeString& t) { return ZelValue::parseUriFragmentParameters(t, true); })},
      {"excel-open", text(ZelValue::parseExcelOpenParameters)},
      {"tokens", Tokens},
      {"separated", Separated},
      {"uri", [](const char* path, Out& out) {
         // The canonical text, the reference resolved against bases of
         // each kind, the text as a relative reference to the same bases,
         // and the unescaped text.
         const UnicodeString text = FileText(path);
         ZelUri uri(text, ZelUri::URISTR_AUTO);
         out << uri.toString();
         out.end();
         for (const char16_t* base : {u"http://h/a/b/c", u"file:///x/y/", u"jar:file:///a.zip!/b/c", u"rel/dir/f",
                                      u"/abs/dir/f"}) {
           const UnicodeString baseText(base);
           out << ZelUri(ZelUri(baseText, ZelUri::URISTR_AUTO), text, ZelUri::URISTR_AUTO).toString() << " "
               << uri.getRelativeUri(baseText) << " " << ZelUri(baseText, ZelUri::URISTR_AUTO).getRelativeUri(text);
           out.end();
         }
         out << ZelUri::unescape(text);
         out.end();
       }},
      {"lang", [](const char* path, Out& out) {
         out << ZelLang(FileText(path)).toString();
         out.end();
       }},
      {"numbering", [](const char* path, Out& out) {
         const UnicodeString format = FileText(path);
         for (int number : {1, 12, 1234, 99999}) {
           out << ZelUtil::formatNumber(number, format, ZelLang());
           out.end();
         }
       }},
      {"zip", Zip},
      {"zip-relationships", ZipRelationships},
      {"gzip", Gzip},
      {"ole", Ole},
      {"xml-msxml-count", XmlMsCount},
      {"xml-dom-lists-indexed", XmlDomListsIndexed},
      {"xml-dom-save", XmlDomSave},
  };
  return readers;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || Readers().count(argv[1]) == 0) {
    std::fprintf(stderr, "usage: quarnel_growth_driver <reader> <file> [--dump]\nreaders:");
    for (const auto& [name, reader] : Readers()) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  Out out;
  Readers().at(argv[1])(argv[2], out);
  if (argc > 3 && std::strcmp(argv[3], "--dump") == 0) {
    std::fwrite(out.text.data(), 1, out.text.size(), stdout);
    return 0;
  }
  uint64_t hash = 14695981039346656037u;
  for (unsigned char c : out.text) hash = (hash ^ c) * 1099511628211u;
  std::printf("%lld items %zu bytes %016llx\n", out.items, out.text.size(), static_cast<unsigned long long>(hash));
  return 0;
}
