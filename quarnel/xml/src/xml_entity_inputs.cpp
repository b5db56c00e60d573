// The own parser's nested inputs: entity texts put back in front of the
// input, external entities read as inputs of their own after their text
// declarations, the budget every entity text (and every supplied attribute
// default) counts against, and the expansions made once of entities whose
// reading is always the same.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "error_raise.h"
#include "quarnel/shared_strings.h"
#include "quarnel/uri.h"
#include "quarnel/xml_limits.h"
#include "quarnel/xml_parser_impl.h"
#include "xml_errors.h"
#include "xml_input.h"
#include "xml_parser_shared.h"

namespace ObraCommon {

namespace {

using namespace XmlInput;
using namespace XmlReading;

std::atomic<bool> g_remoteEntityLoading{false};
std::atomic<int64_t> g_entityUnitBudget{XmlLimits::kMaxEntityUnits};
std::atomic<int64_t> g_expansionRatio{XmlLimits::kMaxExpansionRatio};

// "&name;", or "%name;" for a parameter entity (kept under "%name").
UnicodeString ReferenceText(ZelName entity) {
  const UnicodeString& name = entity.toString();
  return (name.startsWith(u"%") ? UnicodeString(name) : UnicodeString(u"&").append(name)).append(u';');
}

}  // namespace

XmlLimits::EntityBudget XmlLimits::entityBudget() {
  return EntityBudget{g_entityUnitBudget.load(std::memory_order_relaxed),
                      g_expansionRatio.load(std::memory_order_relaxed)};
}

void XmlLimits::setEntityBudget(EntityBudget budget) {
  g_entityUnitBudget.store(std::max<int64_t>(budget.units, 1), std::memory_order_relaxed);
  g_expansionRatio.store(std::max<int64_t>(budget.ratio, 1), std::memory_order_relaxed);
}

void ZelXmlUtil::setRemoteEntityLoading(bool allowed) { g_remoteEntityLoading = allowed; }
bool ZelXmlUtil::getRemoteEntityLoading() { return g_remoteEntityLoading; }

void XmlParserImpl::unreadText(const UnicodeString& text, ZelName entity) {
  if (m_pushbackChar != kNoChar) {
    Segment pending;
    pending.text.append(static_cast<UChar32>(m_pushbackChar));
    m_pushbackChar = kNoChar;
    m_segments.push_back(std::move(pending));
  }
  Segment segment;
  segment.text = text;
  segment.entity = entity;
  m_segments.push_back(std::move(segment));
}

bool XmlParserImpl::isEntityOpen(ZelName entity) const {
  auto inSegments = [&](const std::vector<Segment>& segments) {
    for (const Segment& segment : segments)
      if (segment.entity == entity) return true;
    return false;
  };
  if (m_inputEntity == entity || inSegments(m_segments)) return true;
  for (const Input& input : m_inputStack)
    if (input.entity == entity || inSegments(input.segments)) return true;
  return false;
}

ZelName XmlParserImpl::innermostEntity() const {
  for (auto it = m_segments.rbegin(); it != m_segments.rend(); ++it)
    if (!it->entity.isEmpty()) return it->entity;
  return m_inputEntity;
}

bool XmlParserImpl::reportsReference(uint16_t code, ZelName name) {
  const ZelName entity = innermostEntity();
  if (entity.isEmpty()) return true;
  return m_referencesReported.emplace(code, entity, name).second;
}

bool XmlParserImpl::repeatsEntityTextReport(uint16_t code, const UnicodeString& a, const UnicodeString& b) {
  for (auto it = m_segments.rbegin(); it != m_segments.rend(); ++it) {
    if (it->entity.isEmpty()) continue;
    const uint64_t place = (static_cast<uint64_t>(static_cast<uint32_t>(static_cast<ZelNameEnum>(it->entity))) << 32) |
                           static_cast<uint32_t>(it->index);
    auto& made = m_entityTextReports[place];
    for (const auto& [madeCode, madeA, madeB] : made)
      if (madeCode == code && madeA == a && madeB == b) return true;
    made.emplace_back(code, a, b);
    return false;
  }
  return false;
}

int XmlParserImpl::openEntityCount() const {
  auto count = [](const std::vector<Segment>& segments) {
    int open = 0;
    for (const Segment& segment : segments) open += segment.entity.isEmpty() ? 0 : 1;
    return open;
  };
  int open = count(m_segments) + static_cast<int>(m_inputStack.size());
  for (const Input& input : m_inputStack) open += count(input.segments);
  return open;
}

bool XmlParserImpl::pushEntityText(ZelName entity, const UnicodeString& text) {
  if (!admitEntityText(entity, text.length())) return false;
  if (!text.isEmpty()) unreadText(text, entity);
  return true;
}

bool XmlParserImpl::withinEntityBudget(int64_t units) const {
  return units <= m_entityUnitBudget || units <= m_expansionRatio * m_bytesRead;
}

bool XmlParserImpl::admitDeliveredUnits(int64_t units) {
  if (m_expansionStopped) return false;
  if (!withinEntityBudget(m_entityUnits + units)) {
    m_expansionStopped = true;
    reportError(kErrEntityExpansion);
    return false;
  }
  m_entityUnits += units;
  return true;
}

bool XmlParserImpl::admitEntityText(ZelName entity, int32_t length) {
  if (m_expansionStopped) return false;
  if (isEntityOpen(entity)) {
    if (reportsReference(kErrRecursiveEntity, entity)) reportError(kErrRecursiveEntity, ReferenceText(entity));
    return false;
  }
  if (openEntityCount() >= XmlLimits::kMaxOpenEntities) {
    reportError(kErrEntityExpansion);
    return false;
  }
  const int64_t units = m_entityUnits + length;
  if (!withinEntityBudget(units)) {
    // From here on every reference contributes nothing: one report ends
    // the expansion rather than one per reference still to come.
    m_expansionStopped = true;
    reportError(kErrEntityExpansion);
    return false;
  }
  m_entityUnits = units;
  return true;
}

// The texts are those setInput defines ("&#38;" and "&#60;" read as the
// one character they give), which no declaration replaces.
bool XmlParserImpl::appendPredefined(ZelName name, UnicodeString& out, bool onlyReferences) {
  for (int i = 0; i < 5; ++i) {
    if (name != PredefinedName(i)) continue;
    if (onlyReferences && kPredefinedTextLengths[i] == 1) return false;
    if (admitEntityText(name, kPredefinedTextLengths[i])) out.append(kPredefinedChars[i]);
    return true;
  }
  return false;
}

void XmlParserImpl::swapInput(Input& other) {
  std::swap(m_input, other.input);
  std::swap(m_source, other.source);
  std::swap(m_ownsSource, other.ownsSource);
  std::swap(m_converterFeed, other.converterFeed);
  std::swap(m_converter, other.converter);
  std::swap(m_bytes, other.bytes);
  std::swap(m_bytePos, other.bytePos);
  std::swap(m_byteEnd, other.byteEnd);
  std::swap(m_inputEnded, other.inputEnded);
  std::swap(m_stopAtEnd, other.stopAtEnd);
  std::swap(m_pushbackChar, other.pushbackChar);
  std::swap(m_crLookahead, other.crLookahead);
  std::swap(m_segments, other.segments);
  std::swap(m_lineNumber, other.lineNumber);
  std::swap(m_columnNumber, other.columnNumber);
  std::swap(m_decoderMode, other.decoderMode);
  std::swap(m_byteOrderMarkSeen, other.byteOrderMarkSeen);
  std::swap(m_inputEncoding, other.inputEncoding);
  std::swap(m_systemId, other.systemId);
  std::swap(m_baseUri, other.baseUri);
  std::swap(m_inputEntity, other.entity);
}

std::istream* XmlParserImpl::openExternal(const UnicodeString& systemLiteral, UnicodeString& resolved) {
  if (m_externalBlocked) return nullptr;
  ZelUri uri = ResolveLiteral(m_baseUri, systemLiteral);
  resolved = uri.toString();
  if (std::istream* served = uri.getStreamFromResolver()) return served;
  if (!m_features[LOAD_EXTERNAL_ENTITIES]) return nullptr;
  if (uri.isFile()) {
    // A FIFO or a device would block or never end: only regular files.
    std::string path;
    uri.getLocalPath().toUTF8String(path);
    struct stat info {};
    std::istream* stream = nullptr;
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) stream = uri.getStream(nullptr);
    if (stream == nullptr) throwIOError(4099, kOriginPushStream, resolved);
    return stream;
  }
  // Everything else but jar: entries and data: texts is fetched by the
  // remote reader, which the process must have allowed.
  if (!uri.isJarScheme() && !uri.isDataScheme() && !g_remoteEntityLoading) return nullptr;
  return uri.getStream(nullptr);
}

bool XmlParserImpl::pushStream(const UnicodeString& systemLiteral, ZelName entity) {
  if (m_expansionStopped) return false;
  if (!entity.isEmpty() && isEntityOpen(entity)) {
    if (reportsReference(kErrRecursiveEntity, entity)) reportError(kErrRecursiveEntity, ReferenceText(entity));
    return false;
  }
  if (openEntityCount() >= XmlLimits::kMaxOpenEntities) {
    reportError(kErrEntityExpansion);
    return false;
  }
  UnicodeString resolved;
  std::unique_ptr<std::istream> stream(openExternal(systemLiteral, resolved));
  if (!stream) {
    if (entity.isEmpty()) reportError(kWarnExternalNotRead, resolved);
    else if (reportsReference(kWarnExternalNotRead, entity)) reportError(kWarnExternalNotRead, ReferenceText(entity));
    return false;
  }
  Input saved;
  saved.pushbackChar = saved.crLookahead = kNoChar;
  swapInput(saved);
  m_inputStack.push_back(std::move(saved));
  m_input = m_source = stream.release();
  m_ownsSource = true;
  m_bytes.resize(kByteBufferSize);
  m_inputEntity = entity;
  ZelUri uri(resolved, ZelUri::URISTR_URI);
  m_systemId = uri.getLocalPath();
  if (uri.isAbsolute()) m_baseUri = uri.getBaseString();
  m_lineNumber = 1;
  m_columnNumber = 0;
  // The document's UTF-8 default holds for every external entity too.
  detectByteOrder();
  // The declaration lies inside the entity: a short entity must not be
  // popped while its first characters are looked at (nor stay unpoppable
  // when a report throws).
  struct StopAtEnd {
    bool& flag;
    ~StopAtEnd() { flag = false; }
  };
  m_stopAtEnd = true;
  StopAtEnd stop{m_stopAtEnd};
  readTextDecl();
  return true;
}

void XmlParserImpl::popStream() {
  m_converter.reset();
  m_converterFeed.reset();
  if (m_ownsSource) delete m_source;
  Input saved = std::move(m_inputStack.back());
  m_inputStack.pop_back();
  swapInput(saved);
}

// "<?xml" and white space start a text declaration: an optional version,
// an encoding applied as the XML declaration's is, and "?>". Anything else
// is the entity's first text.
void XmlParserImpl::readTextDecl() {
  UnicodeString head;
  char32_t c = kEnd;
  while (head.length() < 6) {
    c = nextChar();
    if (c == kEnd || IsSpace(c)) break;
    head.append(static_cast<UChar32>(c));
  }
  if (head != u"<?xml" || !IsSpace(c)) {
    if (c != kEnd && IsSpace(c)) head.append(static_cast<UChar32>(c));
    if (!head.isEmpty()) unreadText(head, ZelName());
    return;
  }
  UnicodeString value;
  skipWhitespace();
  ZelName name = readName();
  if (name.toString() == u"version") {
    readDeclValue(u"<?xml version", value);
    skipWhitespace();
    name = readName();
  }
  if (name.toString() == u"encoding") {
    readDeclValue(u"encoding", value);
    switchEncoding(value);
    skipWhitespace();
  }
  readDeclEnd();
}

// The "?>" closing a declaration; otherwise the character found instead,
// after its report.
char32_t XmlParserImpl::readDeclEnd() {
  char32_t c = nextChar();
  char32_t d = c == '?' ? nextChar() : 0;
  if (c == '?' && d == '>') return kNoChar;
  if (c == '?') putBack(d);
  reportError(0x180C, Char(c));
  return c;
}

// The text of an internal general entity; an external one has none here
// (it is read by expandGeneralEntity).
UnicodeString XmlParserImpl::lookupEntity(ZelName name) const {
  auto found = m_generalEntities.find(name);
  if (found != m_generalEntities.end()) return found->second;
  if (m_features[LENIENT_ENTITIES] || m_externalGeneralEntities.count(name) != 0) return UnicodeString();
  return ZelBogusString::BOGUS_VALUE;
}

// Reading an entity's text in place pushes it in front of the input and
// reads it again unit by unit, with every reference in it; most entities
// are words or sentences with a few references, which read the same every
// time. Such an entity's expansion is made once, for text and for
// attribute values, and appended whole where nothing could make its reading
// differ: no entity open (none can then be met again), nor anything that
// the reading would report, stop at or fetch.
const XmlParserImpl::Expansion& XmlParserImpl::expansion(ZelName name, bool inValue, int level) {
  ExpansionMap& made = m_expansions[inValue ? 1 : 0];
  if (auto found = made.find(name); found != made.end()) return found->second;
  static const Expansion kUnusable;
  if (made.size() >= kMaxExpansionEntries) return kUnusable;
  // Entered unusable first: a reference back to it from within is a loop.
  Expansion& entry = made[name];
  auto internal = m_generalEntities.find(name);
  if (internal == m_generalEntities.end() || level >= XmlLimits::kMaxOpenEntities) return entry;
  const UnicodeString& text = internal->second;
  const char16_t* units = text.getBuffer();
  const int32_t end = text.length();
  Expansion result;
  result.units = end;
  result.depth = 1;
  for (int32_t at = 0; at < end;) {
    int32_t run = at;
    while (run < end && units[run] != u'&' && units[run] != u'<' && (inValue || units[run] != u']')) ++run;
    if (run != at) {
      // White space written in the text is a space in a value; white space
      // from a character reference stays.
      if (!inValue) result.text.append(units, at, run - at);
      else
        for (int32_t i = at; i < run; ++i) result.text.append(IsValueSpace(units[i]) ? u' ' : units[i]);
      at = run;
      continue;
    }
    // Markup, and in text a "]" that may close "]]>" with what follows.
    if (units[at] != u'&') return entry;
    char32_t c = 0;
    int32_t nameLength = 0;
    const int32_t length = ScanReference(units, at, end, kMaxExpandedNameLength, c, nameLength);
    if (length == 0 || (nameLength != 0 && !IsAsciiNameStart(units[at + 1]))) return entry;
    at += length;
    if (nameLength == 0) {
      result.text.append(static_cast<UChar32>(c));
      continue;
    }
    // In text only the references of "&lt;" and "&amp;" are taken as
    // characters; the others are read as the entities they are.
    const int predefined = PredefinedIndex(units + at - length + 1, nameLength);
    if (predefined >= 0 && (inValue || kPredefinedTextLengths[predefined] != 1)) {
      result.text.append(kPredefinedChars[predefined]);
      result.units += kPredefinedTextLengths[predefined];
      result.depth = std::max(result.depth, 2);
      continue;
    }
    const Expansion& inner =
        expansion(internText(UnicodeString(false, units + at - length + 1, nameLength)), inValue, level + 1);
    if (!inner.usable) return entry;
    result.text.append(inner.text);
    result.units += inner.units;
    result.depth = std::max(result.depth, inner.depth + 1);
    if (result.text.length() > kMaxExpansionLength || result.units > m_entityUnitBudget) return entry;
  }
  if (m_expansionUnitsHeld + result.text.length() > kMaxExpansionsHeld) return entry;
  m_expansionUnitsHeld += result.text.length();
  result.usable = true;
  entry = std::move(result);
  return entry;
}

bool XmlParserImpl::appendExpansion(ZelName name, bool inValue, UnicodeString& out) {
  if (m_expansionStopped || m_entityValue || !m_inputEntity.isEmpty() || openEntityCount() != 0) return false;
  // Text outside the root element is reported as it is read.
  if (!inValue && getDepth() == 0) return false;
  const Expansion& made = expansion(name, inValue, 0);
  if (!made.usable || made.depth >= XmlLimits::kMaxOpenEntities) return false;
  if (static_cast<int64_t>(out.length()) + made.text.length() > m_valueLimit) return false;
  const int64_t units = m_entityUnits + made.units;
  if (!withinEntityBudget(units)) return false;
  m_entityUnits = units;
  out.append(made.text);
  return true;
}

void XmlParserImpl::forgetExpansions() {
  m_expansions[0].clear();
  m_expansions[1].clear();
  m_expansionUnitsHeld = 0;
}

}  // namespace ObraCommon
