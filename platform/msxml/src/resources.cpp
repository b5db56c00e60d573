// Reading resources (see resources.h): the host's opener, the Source that
// feeds libxml2 from the opener's stream, the entity loader that sends
// every DTD and external entity of a load to the opener, and the handlers
// that keep a load's first error and silence libxml2's generic reports.
#include "resources.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>

#include "bytes/byte_cursor.h"
#include "texts.h"

namespace msxml {

namespace {

// The host's opener, read atomically by Open on any thread; while it is null, Open returns null
// for every resource.
std::atomic<MsxmlResourceOpener> g_opener{nullptr};

// The loader libxml2 had before InstallLoader; LoadEntity hands it the parses made while no load
// is in progress on the thread.
xmlExternalEntityLoader g_previousLoader = nullptr;

// Hands libxml2 an input that reads the resource through a Source. It returns null when externals
// are off, when the opener has nothing, or when the input cannot be built; only a missing resource
// that was not refused records an error.
xmlParserInputPtr LoadEntity(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
  // Every load on this thread while a document loads is that document's:
  // an external entity is parsed in a context of its own, which must not
  // reach libxml2's own loader and the file system through it.
  LoadState* load = t_load;
  if (load == nullptr) return g_previousLoader ? g_previousLoader(url, id, ctxt) : nullptr;
  // No error is recorded here, so a DTD that is not read just leaves its entities undeclared.
  if (!load->resolveExternals || url == nullptr) return nullptr;
  bool refused = false;
  std::istream* stream = Open(url, MSXML_RESOURCE_EXTERNAL, &refused);
  if (stream == nullptr) {
    // A refused resource fails nothing. A missing one fails the load once, at the place libxml2's
    // current input had reached: "<!DOCTYPE r SYSTEM 'missing.dtd'><r/>" reports 1:34.
    if (!refused && !load->resourceFailed) {
      load->resourceFailed = true;
      if (!load->hasError) {
        load->reason = u"Failed to load external entity \"" + FromUtf8(BAD_CAST url) + u"\"";
        load->line = ctxt->input ? ctxt->input->line : 0;
        load->column = ctxt->input ? ctxt->input->col : 0;
        load->hasError = true;
      }
    }
    return nullptr;
  }
  // The Source owns the stream; once the buffer exists, the buffer owns the Source through Close.
  auto* source = new Source(stream);
  xmlParserInputBufferPtr buffer =
      xmlParserInputBufferCreateIO(Source::Read, Source::Close, source, XML_CHAR_ENCODING_NONE);
  if (buffer == nullptr) {
    // No buffer was made, so Close never runs, and the Source and its stream are deleted here.
    delete source;
    return nullptr;
  }
  xmlParserInputPtr input = xmlNewIOInputStream(ctxt, buffer, XML_CHAR_ENCODING_NONE);
  if (input == nullptr) {
    // Freeing the buffer runs Close, which deletes the Source.
    xmlFreeParserInputBuffer(buffer);
    return nullptr;
  }
  // The input keeps its own copy of the URL as its filename.
  input->filename = reinterpret_cast<const char*>(xmlStrdup(BAD_CAST url));
  return input;
}

// Drops every generic report; QuietGenericErrors installs it.
void Silent(void*, const char*, ...) {}

// Keeps the load's first error: a bound passed at that place.
void Refuse(LoadState* load, const std::u16string& reason, long line, long column) {
  if (load == nullptr) return;
  // bounded is set even when an earlier error is kept, so Deliver stops counting after any bound
  // is passed.
  load->bounded = true;
  if (load->hasError) return;
  load->reason = reason;
  load->line = static_cast<LONG>(line);
  load->column = static_cast<LONG>(column);
  load->hasError = true;
}

// The numbers in these reasons repeat kMaxTagAttributes, kMaxDistinctNames and kMaxElementDefaults
// and must change with them.
const std::u16string kTooManyAttributes = u"A tag has more attributes than this reader takes (24576).";
const std::u16string kTooManyNames = u"The document has more distinct names than this reader takes (100000).";
const std::u16string kTooManyDefaults =
    u"An element is given more attribute defaults than this reader takes (1024).";
const std::u16string kTooMuchBuilt = u"The document builds more elements and attributes than this reader takes.";

// Counts units delivered by the load; false, the load stopped, once they
// pass its allowance.
bool Deliver(LoadState* load, xmlParserCtxtPtr ctxt, int64_t units) {
  // Once a bound has been passed, every call fails without counting or reporting again.
  if (load->bounded) return false;
  load->delivered += units;
  // The load passes while either limit holds, so delivered must exceed the larger of 8,000,000 and
  // 100 × bytesRead: with 1,000 bytes read that is 8,000,000 units, and with 200,000 bytes it is
  // 20,000,000.
  if (load->delivered <= kMaxDeliveredUnits || load->delivered <= kMaxExpansionRatio * load->bytesRead) return true;
  Refuse(load, kTooMuchBuilt, ctxt && ctxt->input ? ctxt->input->line : 0, ctxt && ctxt->input ? ctxt->input->col : 0);
  // With no context recorded for the load there is no parser to stop, but bounded still makes
  // later calls fail.
  if (ctxt != nullptr) xmlStopParser(ctxt);
  return false;
}

// Node handler installed by CountedNodes; it charges kNodeUnits for each element or attribute node
// made. Deliver's result is not needed, since xmlStopParser does the stopping.
void CountNode(xmlNodePtr node) {
  LoadState* load = t_load;
  if (load == nullptr || node == nullptr) return;
  if (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) Deliver(load, load->ctxt, kNodeUnits);
}

}  // namespace

// The width is settled from the first two bytes, which may arrive in separate calls: m_first holds
// them until then. In UTF-16, m_first later holds an odd byte until its pair arrives.
bool TagScan::feed(const char* data, size_t size) {
  size_t at = 0;
  if (m_width == 0) {
    for (; at < size && m_first.size() < 2; ++at) m_first += data[at];
    if (m_first.size() < 2) return true;
    const auto b0 = static_cast<unsigned char>(m_first[0]), b1 = static_cast<unsigned char>(m_first[1]);
    // FF FE, or "<" then 0, means little-endian UTF-16; FE FF, or 0 then "<", means big-endian.
    // Anything else is scanned byte by byte, so each byte of a UTF-8 sequence advances the column.
    if ((b0 == 0xFF && b1 == 0xFE) || (b0 == '<' && b1 == 0)) {
      m_width = 2;
    } else if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0 && b1 == '<')) {
      m_width = 2;
      m_bigEndian = true;
    } else {
      m_width = 1;
    }
    // m_first is emptied before the two held bytes are scanned again, now with the width known.
    std::string first;
    first.swap(m_first);
    if (!feed(first.data(), first.size())) return false;
  }
  if (m_width == 1) {
    for (; at < size; ++at)
      if (!unit(static_cast<unsigned char>(data[at]))) return false;
    return true;
  }
  for (; at < size; ++at) {
    m_first += data[at];
    if (m_first.size() < 2) continue;
    // Surrogate halves pass as separate units; only ASCII markup changes the state.
    const char16_t code = m_bigEndian ? bytes::LoadBe16(m_first.data()) : bytes::LoadLe16(m_first.data());
    m_first.clear();
    if (!unit(code)) return false;
  }
  return true;
}

// Lines count from 1, and the column is that of the unit just read, so a refusal reports the place
// of the '=' past the bound.
bool TagScan::unit(char16_t c) {
  if (c == u'\n') {
    ++m_line;
    m_column = 0;
  } else {
    ++m_column;
  }
  return step(c);
}

bool TagScan::step(char16_t c) {
  // A construct that closes inside a DOCTYPE's internal subset returns to kSubset; anywhere else
  // it returns to kText.
  const State outside = m_inSubset ? State::kSubset : State::kText;
  switch (m_state) {
    case State::kText:
      if (c == u'<') m_state = State::kOpen;
      break;
    case State::kSubset:
      if (c == u'<') m_state = State::kOpen;
      else if (c == u']') {
        m_inSubset = false;
        m_state = State::kDecl;
      }
      break;
    case State::kOpen:
      m_run = 0;
      m_attributes = 0;
      // "<>" returns straight to outside.
      m_state = c == u'!' ? State::kBang : c == u'?' ? State::kPi : State::kTag;
      if (c == u'>') m_state = outside;
      break;
    case State::kTag:
      if (c == u'"' || c == u'\'') {
        m_quote = c;
        m_state = State::kTagQuote;
      } else if (c == u'=') {
        // Attributes are counted by their '=' outside quotes: "<r a='x=y' b='1'>" counts 2. The
        // 24,577th fails.
        if (++m_attributes > kMaxTagAttributes) return false;
      } else if (c == u'>') {
        m_state = outside;
      }
      break;
    case State::kTagQuote:
      if (c == m_quote) m_state = State::kTag;
      break;
    case State::kBang: {
      // "<!--" opens a comment, "<![CDATA[" a CDATA section, anything
      // else a declaration.
      static constexpr char16_t kCData[] = u"[CDATA[";
      // m_run -1 marks one '-' after "<!"; a second '-' opens a comment, and anything else makes a
      // declaration.
      if (m_run == 0 && c == u'-') {
        m_run = -1;
      } else if (m_run == -1) {
        m_run = 0;
        m_state = c == u'-' ? State::kComment : State::kDecl;
      } else if (m_run >= 0 && m_run < 7 && c == kCData[m_run]) {
        if (++m_run == 7) {
          m_run = 0;
          m_state = State::kCData;
        }
      } else {
        m_run = 0;
        m_state = State::kDecl;
        // The unmatched character is stepped again as part of the declaration, so a quote or '['
        // right after "<!" is still seen.
        return step(c);
      }
      break;
    }
    case State::kComment:
      // The check comes before m_run is updated, so "-->" ends the comment and so does "--->".
      if (c == u'>' && m_run >= 2) m_state = outside;
      m_run = c == u'-' ? m_run + 1 : 0;
      break;
    case State::kCData:
      if (c == u'>' && m_run >= 2) m_state = outside;
      m_run = c == u']' ? m_run + 1 : 0;
      break;
    case State::kPi:
      // m_run is 1 only right after '?', so "?>" ends the instruction.
      if (c == u'>' && m_run == 1) m_state = outside;
      m_run = c == u'?' ? 1 : 0;
      break;
    case State::kDecl:
      if (c == u'"' || c == u'\'') {
        m_quote = c;
        m_state = State::kDeclQuote;
      } else if (c == u'[') {
        m_inSubset = true;
        m_state = State::kSubset;
      } else if (c == u'>') {
        m_state = outside;
      }
      break;
    case State::kDeclQuote:
      if (c == m_quote) m_state = State::kDecl;
      break;
  }
  return true;
}

// Reads up to 256 bytes ahead into head, so the declaration can be changed before libxml2 sees any
// byte.
Source::Source(std::istream* stream) : in(stream) {
  char buffer[256];
  head.assign(buffer, readIn(buffer, sizeof buffer));
  // Only head is searched, so a declaration longer than 256 bytes keeps its encoding name.
  renameShiftJis();
}

Source::~Source() {
  // The stream's destructor is host code and runs with the load set aside.
  HostCode host;
  in.reset();
}

size_t Source::readIn(char* buffer, size_t length) {
  HostCode host;
  in->read(buffer, static_cast<std::streamsize>(length));
  // Only bad() counts as a failure: a short read at the end of the stream just gives a smaller
  // gcount. Once failed, the Source stays failed.
  failed = failed || in->bad();
  return static_cast<size_t>(in->gcount());
}

void Source::renameShiftJis() {
  if (head.compare(0, 5, "<?xml") != 0) return;
  size_t end = head.find("?>");
  // "encoding" must come after "<?xml" and before the first "?>".
  size_t at = head.find("encoding", 5);
  if (end == std::string::npos || at == std::string::npos || at > end) return;
  size_t quote = head.find_first_of("\"'", at);
  if (quote == std::string::npos || quote > end) return;
  size_t close = head.find(head[quote], quote + 1);
  if (close == std::string::npos || close > end) return;
  std::string name = head.substr(quote + 1, close - quote - 1);
  // Upper-cases ASCII letters and turns '-' into '_', so "shift-jis" and "Shift_JIS" both match.
  for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c == '-' ? '_' : c);
  // head changes length here; this is safe only because headAt is still 0.
  if (name == "SHIFT_JIS") head.replace(quote + 1, close - quote - 1, "CP932");
}

// Serves head first and then the stream. Each chunk is added to bytesRead and scanned before
// libxml2 gets it, and -1 reports a failure to libxml2.
int Source::Read(void* context, char* buffer, int length) {
  auto* source = static_cast<Source*>(context);
  if (source->failed) return -1;
  int given = 0;
  if (source->headAt < source->head.size()) {
    // A head chunk never mixes with stream bytes: with 256 head bytes and a length of 4000, the
    // first call returns 256.
    given = static_cast<int>(std::min<size_t>(length, source->head.size() - source->headAt));
    std::memcpy(buffer, source->head.data() + source->headAt, given);
    source->headAt += given;
  } else {
    given = static_cast<int>(source->readIn(buffer, static_cast<size_t>(length)));
    if (source->failed) return -1;
  }
  // Bytes from every resource of the load raise the allowance Deliver grants.
  if (t_load != nullptr) t_load->bytesRead += given;
  if (!source->scan.feed(buffer, static_cast<size_t>(given))) {
    source->failed = true;
    // With no load, Refuse does nothing, but failed still ends the reading.
    Refuse(t_load, kTooManyAttributes, source->scan.line(), source->scan.column());
    return -1;
  }
  return given;
}

int Source::Close(void* context) {
  // Deleting the Source releases the stream under HostCode.
  delete static_cast<Source*>(context);
  return 0;
}

thread_local LoadState* t_load = nullptr;

// A refused flag the opener leaves untouched means the resource is missing. A URI that is not
// valid UTF-8 reaches the opener empty.
std::istream* Open(const std::string& uri, MsxmlResourceKind kind, bool* refused) {
  *refused = false;
  MsxmlResourceOpener opener = g_opener.load();
  if (opener == nullptr) return nullptr;
  std::u16string text = FromUtf8(BAD_CAST uri.c_str());
  HostCode host;
  return opener(text.data(), static_cast<int32_t>(text.size()), kind, refused);
}

void InstallLoader() {
  static std::once_flag once;
  // call_once runs the body once however many loads call this, and xmlInitParser runs before the
  // current loader is read.
  std::call_once(once, [] {
    xmlInitParser();
    g_previousLoader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(LoadEntity);
  });
}

// Checks the bounds and forwards to libxml2's SAX2 handler, which builds the element; when a bound
// stops the parse, the element is not built.
void BoundedStartElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                         int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaultedCount,
                         const xmlChar** attributes) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
  LoadState* load = t_load;
  if (load != nullptr) {
    const std::u16string* passed = nullptr;
    if (attributeCount > kMaxTagAttributes) passed = &kTooManyAttributes;
    // Names are filed by pointer, so two names count as one only when libxml2 hands the same
    // pointer for them.
    load->names.insert(localName);
    // Each attribute takes five pointers: local name, prefix, URI, value start and value end.
    for (int i = 0; i < attributeCount && passed == nullptr; ++i) load->names.insert(attributes[5 * i]);
    if (passed == nullptr && load->names.size() > kMaxDistinctNames) passed = &kTooManyNames;
    if (passed != nullptr) {
      Refuse(load, *passed, ctxt->input ? ctxt->input->line : 0, ctxt->input ? ctxt->input->col : 0);
      xmlStopParser(ctxt);
      return;
    }
    // The defaults, last of the attributes (name, prefix, namespace, value
    // and its end each), as written in the tag they would take.
    int64_t units = 0;
    for (int i = attributeCount - defaultedCount; i < attributeCount; ++i) {
      const xmlChar** attribute = attributes + 5 * i;
      // Defaults are the last defaultedCount attributes. A default d='v' costs 1 + 4 + 1 = 6
      // units, and a prefix p adds 2 more.
      units += xmlStrlen(attribute[0]) + 4 + (attribute[4] - attribute[3]);
      if (attribute[1] != nullptr) units += xmlStrlen(attribute[1]) + 1;
    }
    // A tag without defaults spends nothing here; CountNode charges its nodes.
    if (units > 0 && !Deliver(load, ctxt, units)) return;
  }
  xmlSAX2StartElementNs(context, localName, prefix, uri, namespaceCount, namespaces, attributeCount, defaultedCount,
                        attributes);
}

void BoundedAttributeDecl(void* context, const xmlChar* element, const xmlChar* name, int type, int def,
                          const xmlChar* defaultValue, xmlEnumerationPtr tree) {
  // The declaration is registered first, so a stopped parse already has it in the DTD.
  xmlSAX2AttributeDecl(context, element, name, type, def, defaultValue, tree);
  LoadState* load = t_load;
  // Only a declaration that supplies a default (a literal or #FIXED) counts.
  if (load == nullptr || element == nullptr || defaultValue == nullptr || def == XML_ATTRIBUTE_IMPLIED ||
      def == XML_ATTRIBUTE_REQUIRED)
    return;
  // Counted per element name across every declaration of the load: the 1024th passes and the
  // 1025th stops.
  if (++load->defaults[reinterpret_cast<const char*>(element)] <= kMaxElementDefaults) return;
  auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
  Refuse(load, kTooManyDefaults, ctxt->input ? ctxt->input->line : 0, ctxt->input ? ctxt->input->col : 0);
  xmlStopParser(ctxt);
}

// Destroying it restores the handler it replaced, so nested instances must end in reverse order.
CountedNodes::CountedNodes() : m_previous(xmlRegisterNodeDefault(CountNode)) {}

CountedNodes::~CountedNodes() { xmlRegisterNodeDefault(m_previous); }

void Collect(void*, xmlErrorPtr error) {
  LoadState* load = t_load;
  if (load == nullptr || error == nullptr || load->hasError) return;
  // Warnings are skipped, so a later error can still be kept.
  if (error->level < XML_ERR_ERROR) return;
  std::u16string reason = FromUtf8(BAD_CAST error->message);
  while (!reason.empty() && (reason.back() == u'\n' || reason.back() == u'\r')) reason.pop_back();
  load->reason = reason;
  load->line = error->line;
  // int2 carries the column of libxml2's error.
  load->column = error->int2;
  load->hasError = true;
}

// Saves the thread's handler and its context before silencing it.
QuietGenericErrors::QuietGenericErrors() : m_function(xmlGenericError), m_context(xmlGenericErrorContext) {
  xmlSetGenericErrorFunc(nullptr, Silent);
}

QuietGenericErrors::~QuietGenericErrors() { xmlSetGenericErrorFunc(m_context, m_function); }

}  // namespace msxml

// The store is atomic; every later Open sees the new opener.
extern "C" void MsxmlSetResourceOpener(MsxmlResourceOpener opener) { msxml::g_opener.store(opener); }
