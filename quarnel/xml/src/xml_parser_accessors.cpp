// The own parser's accessors: what the public interface answers about the
// event read last (its name, namespace, text, attributes, depth and
// position), the namespace bindings in scope, the input's encoding and
// base URI, and whether the document is HTML or XHTML.
#include <algorithm>
#include <cstdio>
#include <new>

#include "error_raise.h"
#include "quarnel/shared_strings.h"
#include "quarnel/xml_parser_impl.h"
#include "xml_attribute_index.h"
#include "xml_errors.h"
#include "xml_input.h"
#include "xml_names.h"

namespace ObraCommon {

namespace {

using namespace XmlInput;

const char16_t kXhtmlNamespace[] = u"http://www.w3.org/1999/xhtml";

// A text handed to a caller, who may keep it (a document's node does). A
// string whose units fit in its own object is copied there; a longer one
// shares its buffer only when that buffer is about its size: the parser's
// text and value buffers keep kilobytes of room, which each text kept
// would otherwise hold on to.
UnicodeString HandOut(const UnicodeString& text) {
  constexpr int32_t kInlineUnits = 27;
  const int32_t length = text.length();
  if (text.isBogus()) return text;
  // Units held inside the object itself are copied straight from there.
  if (text.getCapacity() <= kInlineUnits) return text;
  if (length <= kInlineUnits) return UnicodeString(text.getBuffer(), length);
  if (text.getCapacity() - length <= length / 8 + 16) return text;
  UnicodeString copy;
  char16_t* units = copy.getBuffer(length);
  if (units == nullptr) throw std::bad_alloc();
  std::copy_n(text.getBuffer(), length, units);
  copy.releaseBuffer(length);
  return copy;
}

const char16_t* EventName(ZelXmlParser::EventType type) {
  static const char16_t* const names[] = {u"START_DOCUMENT", u"END_DOCUMENT", u"START_TAG", u"END_TAG",
                                          u"TEXT", u"CDSECT", u"ENTITY_REF", u"IGNORABLE_WHITESPACE",
                                          u"PROCESSING_INSTRUCTION", u"COMMENT", u"DOCDECL"};
  return type >= 0 && type <= 10 ? names[type] : u"";
}

}  // namespace

const char16_t* xmlEventName(int type) { return EventName(static_cast<ZelXmlParser::EventType>(type)); }

UnicodeString XmlParserImpl::getInputEncoding() const { return m_inputEncoding; }
UnicodeString XmlParserImpl::getBaseUri() const { return m_baseUri; }

int XmlParserImpl::getNamespaceCount(int depth) const { return m_namespaces->getNamespaceCount(depth); }
ZelName XmlParserImpl::getNamespacePrefix(int pos) const { return m_namespaces->getDeclaredPrefix(pos); }
ZelName XmlParserImpl::getNamespaceUri(int pos) const { return m_namespaces->getDeclaredUri(pos); }

ZelName XmlParserImpl::getNamespace() const {
  return m_eventType == START_TAG || m_eventType == END_TAG ? m_namespaces->getElementNamespace() : ZelName();
}

ZelName XmlParserImpl::getNamespace(ZelName prefix) const { return m_namespaces->getNamespaceUri(prefix); }
int XmlParserImpl::getDepth() const { return m_namespaces->getDepth(); }

UnicodeString XmlParserImpl::getPositionDescription() const {
  UnicodeString text(EventName(m_eventType));
  const UnicodeString& where = !m_systemId.isEmpty() ? m_systemId : m_baseUri;
  if (!where.isEmpty()) text.append(u", '").append(where).append(u"'");
  char digits[16];
  if (m_lineNumber != -1) {
    std::snprintf(digits, sizeof digits, "%d", m_lineNumber);
    text.append(u", Line ").append(UnicodeString(digits, -1, US_INV));
  }
  if (m_columnNumber != -1) {
    std::snprintf(digits, sizeof digits, "%d", m_columnNumber);
    text.append(u", Col ").append(UnicodeString(digits, -1, US_INV));
  }
  return text.append(u'.');
}

int XmlParserImpl::getLineNumber() const { return m_lineNumber; }
int XmlParserImpl::getColumnNumber() const { return m_columnNumber; }

bool XmlParserImpl::isWhitespace() const {
  if (m_eventType == IGNORABLE_WHITESPACE) return true;
  if (m_eventType != TEXT && m_eventType != CDSECT) throwLibraryError(2059, kOriginIsWhitespace);
  for (int32_t i = m_tokenStart; i < m_textBuffer.length(); ++i)
    if (!IsSpace(m_textBuffer.charAt(i))) return false;
  return true;
}

UnicodeString XmlParserImpl::getText() {
  if (m_eventType == START_TAG || m_eventType == END_TAG) return UnicodeString();
  // A text from the buffer's start is handed out from the buffer itself,
  // without filling the cache.
  if (m_tokenStart == 0 && m_eventType != ENTITY_REF) return HandOut(m_textBuffer);
  if (m_cachedText.isBogus()) {
    if (m_eventType == ENTITY_REF && !m_entityName.isEmpty()) {
      m_cachedText = lookupEntity(m_entityName);
      // An undeclared name has no text, not the invalid one.
      if (m_cachedText.isBogus()) m_cachedText.remove();
    } else {
      m_cachedText = m_tokenStart == 0 ? m_textBuffer : UnicodeString(m_textBuffer, m_tokenStart);
    }
  }
  return m_cachedText;
}

ZelName XmlParserImpl::getName() const {
  if (m_eventType == START_TAG || m_eventType == END_TAG) return m_namespaces->getElementLocalName();
  if (m_eventType == ENTITY_REF) {
    if (!m_entityName.isEmpty()) return m_entityName;
    if (m_charRef == 0) return ZelName();
    char digits[16];
    std::snprintf(digits, sizeof digits, "#x%X", static_cast<unsigned>(m_charRef));
    return ZelName(UnicodeString(digits, -1, US_INV));
  }
  return ZelName();
}

ZelName XmlParserImpl::getPrefix() const {
  return m_eventType == START_TAG || m_eventType == END_TAG ? m_namespaces->getElementPrefix() : ZelName();
}

bool XmlParserImpl::isEmptyElementTag() const {
  if (m_eventType != START_TAG) throwLibraryError(2059, kOriginIsEmptyElementTag);
  return m_emptyElementTag;
}

int XmlParserImpl::getAttributeCount() const {
  return m_eventType == START_TAG ? static_cast<int>(m_attributes.size()) : -1;
}

ZelName XmlParserImpl::getAttributeNamespace(int index) const {
  if (index < 0 || index >= getAttributeCount()) throwLibraryError(2052, kOriginGetAttributeNamespace);
  return m_attributes[static_cast<size_t>(index)].namespaceName;
}

ZelName XmlParserImpl::getAttributeName(int index) const {
  if (index < 0 || index >= getAttributeCount()) throwLibraryError(2052, kOriginGetAttributeName);
  return m_attributes[static_cast<size_t>(index)].localName;
}

ZelName XmlParserImpl::getAttributePrefix(int index) const {
  if (index < 0 || index >= getAttributeCount()) throwLibraryError(2052, kOriginGetAttributePrefix);
  return m_attributes[static_cast<size_t>(index)].prefix;
}

bool XmlParserImpl::isAttributeDefault(int index) const {
  if (index < 0 || index >= getAttributeCount()) throwLibraryError(2052, kOriginGetAttributeValue);
  return !m_attributes[static_cast<size_t>(index)].specified;
}

UnicodeString XmlParserImpl::getAttributeValue(int index) const {
  if (index < 0 || index >= getAttributeCount()) throwLibraryError(2052, kOriginGetAttributeValue);
  return HandOut(m_attributes[static_cast<size_t>(index)].value);
}

// Unprefixed attributes are stored without a namespace; a caller asking
// with the default namespace in scope (as a reader of a vocabulary that
// declares one does) finds them too.
bool XmlParserImpl::attributeMatches(const Attribute& attribute, ZelName namespaceName, ZelName localName) const {
  if (attribute.localName != localName) return false;
  if (attribute.namespaceName == namespaceName) return true;
  if (attribute.prefix.isEmpty())
    return namespaceName.isEmpty() || namespaceName == m_namespaces->getDefaultNamespace();
  return m_namespaces->getNamespaceUri(attribute.prefix) == namespaceName;
}

UnicodeString XmlParserImpl::getAttributeValue(ZelName namespaceName, ZelName localName) const {
  if (m_eventType != START_TAG) throwLibraryError(2052, kOriginGetAttributeValue);
  const size_t count = m_attributes.size();
  if (count < XmlAttributeIndex::kIndexedFrom) {
    for (const Attribute& attribute : m_attributes)
      if (attributeMatches(attribute, namespaceName, localName)) return attribute.value;
    return ZelBogusString::BOGUS_VALUE;
  }
  // The first attribute that matches: the earliest of the first one
  // recorded with that namespace, the first one whose prefix is bound to
  // it here, and (for no namespace or the default one) the first
  // unprefixed one of that local name.
  if (!m_attributeIndex) m_attributeIndex = std::make_unique<XmlAttributeIndex>();
  XmlAttributeIndex& index = *m_attributeIndex;
  if (!index.isCurrent(m_attributes.changes(), m_namespaces->getChangeCount())) {
    index.restart(m_attributes.changes(), m_namespaces->getChangeCount(), count);
    for (size_t i = 0; i < count; ++i) {
      const Attribute& attribute = m_attributes[i];
      index.add(attribute.namespaceName, attribute.localName, i);
      if (attribute.prefix.isEmpty()) index.addUnprefixed(attribute.localName, i);
      else index.add(m_namespaces->getNamespaceUri(attribute.prefix), attribute.localName, i);
    }
  }
  size_t place = index.find(namespaceName, localName);
  if (namespaceName.isEmpty() || namespaceName == m_namespaces->getDefaultNamespace())
    place = std::min(place, index.findUnprefixed(localName));
  return place == XmlAttributeIndex::kNone ? ZelBogusString::BOGUS_VALUE : m_attributes[place].value;
}

ZelXmlParser::EventType XmlParserImpl::getEventType() const { return m_eventType; }

bool XmlParserImpl::isXhtmlDocument() const {
  if (m_rootLocalName == ZelName(UnicodeString(u"html")) && m_rootNamespace == ZelName(UnicodeString(kXhtmlNamespace)))
    return true;
  if (!m_streamMediaType.isEmpty()) return m_streamMediaType == u"application/xhtml+xml";
  return m_streamExtension == u".xht" || m_streamExtension == u".xhtml";
}

bool XmlParserImpl::isHtmlDocument() const {
  if (isXhtmlDocument()) return false;
  if (!m_streamMediaType.isEmpty()) return m_streamMediaType == u"text/html";
  if (!m_streamExtension.isEmpty()) return m_streamExtension == u".html" || m_streamExtension == u".htm";
  if (m_xmlDeclSeen || !m_rootNamespace.isEmpty()) return false;
  UnicodeString root(m_rootLocalName.toString());
  return root.toLower() == u"html";
}

}  // namespace ObraCommon
