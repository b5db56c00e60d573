// The pull parser over the MSXML DOM document: loading (with the retry
// without externals), the copy of a stream input to a temporary file, and
// the walk that turns the loaded tree into pull events.
#include "quarnel/msxml_parser.h"

#include <sys/stat.h>

#include <mutex>

#include "error_raise.h"
#include "quarnel/file_stream.h"
#include "quarnel/uri.h"
#include "xml_attribute_index.h"
#include "xml_errors.h"
#include "xml_names.h"

namespace ObraCommon {

namespace {

// Origin codes that go with thrown errors so the place that raised them can be told apart.
// throwError also passes kOriginMsParser to getErrorOriginName for its message.
constexpr int kOriginMsParser = 28;
constexpr int kOriginMsIsWhitespace = 29;
constexpr int kOriginMsIsEmptyElementTag = 30;
constexpr int kOriginMsGetAttributeNamespace = 31;
constexpr int kOriginMsGetAttributeName = 32;
constexpr int kOriginMsGetAttributePrefix = 33;
constexpr int kOriginMsGetAttributeValue = 34;

// Codes that throwError switches on to choose its message text. Any other code gets the generic
// message.
constexpr uint16_t kErrCreate = 0x1881;
constexpr uint16_t kErrCom = 0x1882;
constexpr uint16_t kErrParse = 0x1883;

// searchMSXml tries these in table order and skips an entry whose type compares above the
// requested type.
const MSXMLGUID kSearchTable[] = {
    {CLSID_DOMDocument40,
     {0x88D969C3, 0xF192, 0x11D4, {0xA6, 0x5F, 0x00, 0x40, 0x96, 0x32, 0x51, 0xE5}},
     MSXMLTYPE_40},
    {CLSID_DOMDocument30,
     {0xF5078F36, 0xC551, 0x11D3, {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21}},
     MSXMLTYPE_30},
};

// Passes the length that SysStringLen reports, so the conversion does not rely on a terminating
// null. A null BSTR gives length 0.
UnicodeString Text(BSTR text) { return ZelCStr(text, static_cast<int32_t>(SysStringLen(text))); }

// Consumes the variant: it is cleared here, so the caller must not clear it again. A variant that
// holds anything but a BSTR, such as the VT_NULL value of an element, gives an empty string.
UnicodeString Text(VARIANT& value) {
  UnicodeString text = value.vt == VT_BSTR ? Text(value.bstrVal) : UnicodeString();
  VariantClear(&value);
  return text;
}

// Empty text maps to the default ZelName and is not interned, so empty prefixes and namespaces
// compare equal to ZelName().
ZelName Name(const UnicodeString& text) {
  return text.isEmpty() ? ZelName() : ZelName(ZelNameTable::getSharedNameEnum(text));
}

// Whether the load running on this thread may read external subsets and
// entities beyond what the resolver serves.
thread_local bool t_externalEntities = false;

// The resources the stand-in reads, by the own parser's rules: the
// document as setInput opens it; DTDs and external entities through the
// resolver, and where the parser allows them local regular files, jar:
// and data:, and remote ones only when the process allowed remote
// entities; the document as named.
std::istream* OpenResource(const char16_t* text, int32_t length, MsxmlResourceKind kind, bool* refused) {
  *refused = false;
  // The resolver is asked first. A stream it serves is used for every kind, including external
  // entities that the checks below would refuse.
  ZelUri uri(UnicodeString(text, length), ZelUri::URISTR_URI);
  if (std::istream* served = uri.getStreamFromResolver()) return served;
  // load() sets t_externalEntities around the MSXML call, so this reads the LOAD_EXTERNAL_ENTITIES
  // feature of the parser whose load runs on this thread.
  if (kind == MSXML_RESOURCE_EXTERNAL && !t_externalEntities) {
    *refused = true;
    return nullptr;
  }
  // File URIs are decided here and never reach the remote-loading check below.
  if (uri.isFile()) {
    // A FIFO or a device would block or never end: only regular files.
    std::string path;
    uri.getLocalPath().toUTF8String(path);
    struct stat info {};
    // A failed stat or a non-regular file returns null without setting refused, so the read fails
    // instead of being reported as refused.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    return uri.getStream(nullptr);
  }
  // Only non-file URIs reach this point. External entities over jar: or data: pass, and others
  // need the process-wide remote entity switch. DTDs and the document itself skip this check.
  if (kind == MSXML_RESOURCE_EXTERNAL && !uri.isJarScheme() && !uri.isDataScheme() &&
      !ZelXmlUtil::getRemoteEntityLoading()) {
    *refused = true;
    return nullptr;
  }
  return uri.getStream(nullptr);
}

// call_once registers the opener once per process, however many parsers are built and on whatever
// threads.
void InstallOpener() {
  static std::once_flag once;
  std::call_once(once, [] { MsxmlSetResourceOpener(OpenResource); });
}

// The variant owns nothing, so callers need not clear it. VARIANT_TRUE has all bits set rather
// than being 1.
VARIANT BoolVariant(bool value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

// These node types become events. searchFrom walks through every other type, such as entity
// references and document types, without delivering it.
bool IsDelivered(DOMNodeType type) {
  return type == NODE_ELEMENT || type == NODE_TEXT || type == NODE_CDATA_SECTION ||
         type == NODE_PROCESSING_INSTRUCTION || type == NODE_COMMENT;
}

// Called only with types that IsDelivered accepts, so the default branch stands for NODE_COMMENT.
ZelXmlParser::EventType EventOf(DOMNodeType type) {
  switch (type) {
    case NODE_ELEMENT: return ZelXmlParser::START_TAG;
    case NODE_TEXT: return ZelXmlParser::TEXT;
    case NODE_CDATA_SECTION: return ZelXmlParser::CDSECT;
    case NODE_PROCESSING_INSTRUCTION: return ZelXmlParser::PROCESSING_INSTRUCTION;
    default: return ZelXmlParser::COMMENT;
  }
}

// If the call writes nothing, the result stays NODE_INVALID, which IsDelivered rejects.
DOMNodeType TypeOf(const ComPtr<IXMLDOMNode>& node) {
  DOMNodeType type = NODE_INVALID;
  node.call(&IXMLDOMNode::get_nodeType, &type);
  return type;
}

// If the call writes nothing, has stays VARIANT_FALSE and the node counts as childless.
bool HasChildren(const ComPtr<IXMLDOMNode>& node) {
  VARIANT_BOOL has = VARIANT_FALSE;
  node.call(&IXMLDOMNode::hasChildNodes, &has);
  return has != VARIANT_FALSE;
}

// Copies what the stream still holds into the file: 4102 when reading
// fails, 4103 when the file cannot be opened, written whole or closed.
void CopyToFile(std::istream& in, ZelCStr name) {
  ZelFileStreamBuf file;
  auto mode = static_cast<short>(std::ios_base::out | std::ios_base::binary);
  // A failed open skips the loop and ends in the throw at the bottom.
  bool written = file.open(name.getCString().c_str(), mode) != nullptr;
  char buffer[16384];
  while (written) {
    // Reads in 16 KiB blocks. A block shorter than the buffer means the input has ended.
    in.read(buffer, sizeof buffer);
    std::streamsize got = in.gcount();
    // After a short write, written is false, so the loop stops at its next check.
    if (got > 0 && file.sputn(buffer, got) != got) written = false;
    // bad() tells a read error apart from the plain end of input. The file is closed before
    // throwing so the partial copy is not left open.
    if (in.bad()) {
      file.close();
      throwIOError(4102, kOriginMsParser);
    }
    // Example: a 40000-byte stream gives blocks of 16384, 16384 and 7232, and the last one is
    // written before the break. An exact multiple ends with a read of 0 bytes.
    if (got < static_cast<std::streamsize>(sizeof buffer)) break;
  }
  // Flushing before the close makes buffered bytes that fail to reach the disk count as a failure.
  if (written && file.pubsync() != 0) written = false;
  if (file.is_open() && file.close() == nullptr) written = false;
  if (!written) throwIOError(4103, kOriginMsParser);
}

}  // namespace

// closeStream puts every member into the closed state (END_DOCUMENT, no document), so a new parser
// acts like one whose input has ended.
ZelMSXmlParser::ZelMSXmlParser() : m_namespaces(new NamespaceManager()) {
  InstallOpener();
  closeStream();
}

// closeStream can throw when the temporary file cannot be removed, and an exception must not leave
// a destructor.
ZelMSXmlParser::~ZelMSXmlParser() {
  try {
    closeStream();
  } catch (const ZelError&) {
    // A temporary file that cannot be removed is left behind.
  }
}

unsigned int ZelMSXmlParser::getTypeID() const { return getStaticTypeID(); }
bool ZelMSXmlParser::isA(unsigned int id) const { return id == getStaticTypeID() || ZelXmlParser::isA(id); }
UnicodeString ZelMSXmlParser::getTypeName() const { return u"ZelMSXmlParser"; }

// Features other than these three are ignored. Each one takes effect at the next setInput.
void ZelMSXmlParser::setFeature(Feature feature, bool value) {
  if (feature == SKIP_EXTERNAL_DTD) m_skipExternalDtd = value;
  if (feature == IGNORE_DTD_FAILURE) m_ignoreDtdFailure = value;
  if (feature == LOAD_EXTERNAL_ENTITIES) m_loadExternalEntities = value;
}

// Any other feature reads as false.
bool ZelMSXmlParser::getFeature(Feature feature) {
  if (feature == SKIP_EXTERNAL_DTD) return m_skipExternalDtd;
  if (feature == IGNORE_DTD_FAILURE) return m_ignoreDtdFailure;
  if (feature == LOAD_EXTERNAL_ENTITIES) return m_loadExternalEntities;
  return false;
}

// Releasing document before each attempt drops whatever an earlier entry left in it. On a null
// return document is empty. OleRun puts the object into its running state before it is queried.
// The IUnknown reference is released whether or not the query succeeded, and document keeps its
// own reference. The returned pointer points into the static table.
const MSXMLGUID* ZelMSXmlParser::searchMSXml(ComPtr<IXMLDOMDocument2>& document, MSXMLTYPE type) {
  for (const MSXMLGUID& entry : kSearchTable) {
    if (entry.type > type) continue;
    document.Release();
    IUnknown* unknown = nullptr;
    if (FAILED(CoCreateInstance(entry.clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                                IID_IUnknown, reinterpret_cast<void**>(&unknown))))
      continue;
    bool made = SUCCEEDED(OleRun(unknown)) &&
                SUCCEEDED(unknown->QueryInterface(IID_IXMLDOMDocument2, reinterpret_cast<void**>(&document)));
    unknown->Release();
    if (made) return &entry;
  }
  return nullptr;
}

// Releasing the document and setting END_DOCUMENT makes nextEvent report the end from now on. The
// scope loop pops back to the base scope, where popScope returns false.
void ZelMSXmlParser::closeStream() {
  m_document.Release();
  m_uri.remove();
  m_currentNode.Release();
  m_lookaheadNode.Release();
  m_lookaheadPending = false;
  m_parseError.Release();
  m_eventType = END_DOCUMENT;
  while (m_namespaces->popScope()) {
  }
  // Last, so that a file that cannot be removed leaves the parser closed.
  m_tempFile.setFileName(static_cast<const char*>(nullptr));
}

// Wraps the URI in a BSTR variant that VariantClear frees on both paths. The thread-local flag
// takes this parser's setting only for the duration of the MSXML load.
bool ZelMSXmlParser::load(const ComPtr<IXMLDOMDocument2>& document, const UnicodeString& uri) {
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_BSTR;
  source.bstrVal = SysAllocStringLen(uri.getBuffer(), static_cast<uint32_t>(uri.length()));
  VARIANT_BOOL ok = VARIANT_FALSE;
  // The value outside the call is restored on both normal and exceptional exit, so a load nested
  // on the same thread leaves the flag as it found it.
  const bool outer = t_externalEntities;
  t_externalEntities = m_loadExternalEntities;
  try {
    document.call(&IXMLDOMDocument::load, source, &ok);
  } catch (...) {
    t_externalEntities = outer;
    VariantClear(&source);
    throw;
  }
  t_externalEntities = outer;
  VariantClear(&source);
  return ok != VARIANT_FALSE;
}

// The encoding and base URI are not used. MSXML reads and decodes the named resource itself.
void ZelMSXmlParser::setInput(const UnicodeString& uri, const UnicodeString&, const UnicodeString&) {
  closeStream();
  ComPtr<IXMLDOMDocument2> document;
  // Only table entries of type MSXMLTYPE_40 or below are tried.
  if (searchMSXml(document, MSXMLTYPE_40) == nullptr) throwError(kErrCreate, UnicodeString());
  try {
    // A synchronous load returns only once the tree is complete, so ok and parseError are final.
    document.call(&IXMLDOMDocument::put_async, VARIANT_FALSE);
    ComBstr property(u"ServerHTTPRequest");
    document.call(&IXMLDOMDocument2::setProperty, property.get(), BoolVariant(true));
    // Keeping whitespace-only text nodes lets next() and isWhitespace see them.
    document.call(&IXMLDOMDocument::put_preserveWhiteSpace, VARIANT_TRUE);
    document.call(&IXMLDOMDocument::put_validateOnParse, VARIANT_FALSE);
    document.call(&IXMLDOMDocument::put_resolveExternals, m_skipExternalDtd ? VARIANT_FALSE : VARIANT_TRUE);
    ZelUri named(uri, ZelUri::URISTR_CSS_URI);
    bool loaded = load(document, named.toString());
    // The retry happens only when externals were being resolved and their failures may be ignored.
    // A load that failed on an external DTD can then succeed without externals. A failure of the
    // second load is reported like the first.
    if (!loaded && !m_skipExternalDtd && m_ignoreDtdFailure) {
      document.call(&IXMLDOMDocument::put_resolveExternals, VARIANT_FALSE);
      loaded = load(document, named.toString());
    }
    if (!loaded) {
      ComPtr<IXMLDOMParseError> error;
      document.call(&IXMLDOMDocument::get_parseError, &error);
      throwParseError(error);
    }
    ComPtr<IXMLDOMDocument> loadedDocument;
    // The inner setInput calls closeStream again and installs the loaded tree with event
    // START_DOCUMENT.
    document.queryInto(IID_IXMLDOMDocument, loadedDocument);
    setInput(loadedDocument.get());
  } catch (const ComError& error) {
    throwError(kErrCom, Text(error.Description()));
  }
  // Set last, because the closeStream inside the inner setInput clears m_uri.
  m_uri = uri;
}

void ZelMSXmlParser::setInput(std::istream& in, const UnicodeString& encoding, const UnicodeString& baseUri) {
  closeStream();
  // The copy is loaded by name. The name moves to m_tempFile only after a successful load, since
  // closeStream inside the inner setInput resets m_tempFile. Because m_tempFile is then a
  // temporary file, getPositionDescription leaves out this name.
  ZelTempFile copy(UnicodeString(), UnicodeString(u"xml"), UnicodeString(u"xml"));
  CopyToFile(in, copy.getFileName());
  setInput(copy.getFileName(), encoding, baseUri);
  m_tempFile.setFileName(copy.releaseFileName());
}

// With START_DOCUMENT set, the first nextEvent starts from the document element. A null document
// leads straight to END_DOCUMENT.
void ZelMSXmlParser::setInput(IXMLDOMDocument* document) {
  closeStream();
  m_document = document;
  m_eventType = START_DOCUMENT;
}

// The parse error object is kept so getLineNumber and getColumnNumber can report its position
// after the throw, until the next closeStream releases it.
void ZelMSXmlParser::throwParseError(const ComPtr<IXMLDOMParseError>& error) {
  m_parseError = error.get();
  ComBstr reason;
  error.call(&IXMLDOMParseError::get_reason, &reason);
  throwError(kErrParse, Text(reason.get()));
}

// Builds the message for code, adds the detail text when it is non-empty, and appends the position
// description. It always throws.
void ZelMSXmlParser::throwError(uint16_t code, const UnicodeString& text) const {
  UnicodeString message;
  switch (code) {
    case kErrCreate: message = u"MSXML CreateInstance is failed."; break;
    case kErrCom:
      message = u"MSXML COM interfase exception.";
      if (!text.isEmpty()) message.append(u"\nDescription :").append(text);
      break;
    case kErrParse:
      message = u"MSXML parse error.";
      if (!text.isEmpty()) message.append(u"\nReason :").append(text);
      break;
    default: message = u"MSXML parser error."; break;
  }
  UnicodeString position = getPositionDescription();
  if (!position.isEmpty()) message.append(u"\n").append(position);
  throw ZelError(code, message, getErrorOriginName(kOriginMsParser));
}

UnicodeString ZelMSXmlParser::getInputEncoding() const { return UnicodeString(); }
void ZelMSXmlParser::defineEntityReplacementText(ZelName, const UnicodeString&) {}
// These delegate to the scope stack: readStartTag pushes a scope and nextToken pops it after
// END_TAG, so depth counts the open elements.
int ZelMSXmlParser::getNamespaceCount(int depth) const { return m_namespaces->getNamespaceCount(depth); }
// Positions refer only to the declarations of the innermost scope, that is, of the current
// element.
ZelName ZelMSXmlParser::getNamespacePrefix(int pos) const { return m_namespaces->getDeclaredPrefix(pos); }
ZelName ZelMSXmlParser::getNamespaceUri(int pos) const { return m_namespaces->getDeclaredUri(pos); }
ZelName ZelMSXmlParser::getNamespace(ZelName prefix) const { return m_namespaces->getNamespaceUri(prefix); }
int ZelMSXmlParser::getDepth() const { return m_namespaces->getDepth(); }

// The name lives in the scope readStartTag filled. END_TAG still finds it because that scope is
// popped only on the following nextToken.
ZelName ZelMSXmlParser::getNamespace() const {
  return m_eventType == START_TAG || m_eventType == END_TAG ? m_namespaces->getElementNamespace() : ZelName();
}
ZelName ZelMSXmlParser::getName() const {
  return m_eventType == START_TAG || m_eventType == END_TAG ? m_namespaces->getElementLocalName() : ZelName();
}
ZelName ZelMSXmlParser::getPrefix() const {
  return m_eventType == START_TAG || m_eventType == END_TAG ? m_namespaces->getElementPrefix() : ZelName();
}

// The URI is added only for input loaded by name. For stream input m_uri holds the temporary
// file's name, which is left out.
UnicodeString ZelMSXmlParser::getPositionDescription() const {
  UnicodeString text(xmlEventName(m_eventType));
  if (!m_uri.isEmpty() && !m_tempFile.isTempFile()) text.append(u", '").append(m_uri).append(u"'");
  return text.append(u".");
}

// Returns -1 until a parse error is recorded. The value then describes where the failed load
// stopped, not the current event.
int ZelMSXmlParser::getLineNumber() const {
  if (!m_parseError) return -1;
  LONG line = -1;
  m_parseError.call(&IXMLDOMParseError::get_line, &line);
  return line;
}

int ZelMSXmlParser::getColumnNumber() const {
  if (!m_parseError) return -1;
  LONG column = -1;
  m_parseError.call(&IXMLDOMParseError::get_linepos, &column);
  return column;
}

// Throws unless at TEXT. Only space, tab, LF and CR count, and m_text may cover several merged
// nodes.
bool ZelMSXmlParser::isWhitespace() const {
  if (m_eventType != TEXT) throwLibraryError(2059, kOriginMsIsWhitespace);
  for (int32_t i = 0; i < m_text.length(); ++i) {
    char16_t c = m_text.charAt(i);
    if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') return false;
  }
  return true;
}

// At TEXT this returns the collected m_text, CR-normalised and possibly merged by next().
// Otherwise it returns the raw nodeValue of the current node, which is empty for elements.
UnicodeString ZelMSXmlParser::getText() {
  if (m_eventType == TEXT) return m_text;
  if (!m_currentNode) return UnicodeString();
  VARIANT value;
  VariantInit(&value);
  m_currentNode.call(&IXMLDOMNode::get_nodeValue, &value);
  return Text(value);
}

// The answer comes from whether the element has child nodes, so <a/> and <a></a> both count as
// empty.
bool ZelMSXmlParser::isEmptyElementTag() const {
  if (m_eventType != START_TAG) throwLibraryError(2059, kOriginMsIsEmptyElementTag);
  return !HasChildren(m_currentNode);
}

// Returning -1 outside START_TAG makes the index checks below reject every index there.
int ZelMSXmlParser::getAttributeCount() const {
  return m_eventType == START_TAG ? static_cast<int>(m_attributes.size()) : -1;
}

ZelName ZelMSXmlParser::getAttributeNamespace(int index) const {
  if (index < 0 || index >= getAttributeCount()) throwLibraryError(2052, kOriginMsGetAttributeNamespace);
  return m_attributes[index].namespaceName;
}

ZelName ZelMSXmlParser::getAttributeName(int index) const {
  if (index < 0 || index >= getAttributeCount()) throwLibraryError(2052, kOriginMsGetAttributeName);
  return m_attributes[index].localName;
}

ZelName ZelMSXmlParser::getAttributePrefix(int index) const {
  if (index < 0 || index >= getAttributeCount()) throwLibraryError(2052, kOriginMsGetAttributePrefix);
  return m_attributes[index].prefix;
}

UnicodeString ZelMSXmlParser::getAttributeValue(int index) const {
  if (index < 0 || index >= getAttributeCount()) throwLibraryError(2052, kOriginMsGetAttributeValue);
  return m_attributes[index].value;
}

// An unprefixed attribute is in no namespace, whatever the default
// namespace in scope: it matches by the namespace name it was recorded
// with. A prefixed one matches also through its prefix's binding.
UnicodeString ZelMSXmlParser::getAttributeValue(ZelName namespaceName, ZelName localName) const {
  if (m_eventType != START_TAG) throwLibraryError(2052, kOriginMsGetAttributeValue);
  // Attribute lists shorter than kIndexedFrom get a linear scan. Longer ones use an index that is
  // built once per start tag and namespace state.
  if (m_attributes.size() < XmlAttributeIndex::kIndexedFrom) {
    for (const AttributeRecord& record : m_attributes) {
      if (record.localName != localName) continue;
      // Example: with xmlns:p="u" in scope, a query for (u, a) finds p:a whether MSXML recorded u
      // or p resolves to u here.
      if (record.namespaceName == namespaceName ||
          (!record.prefix.isEmpty() && m_namespaces->getNamespaceUri(record.prefix) == namespaceName))
        return record.value;
    }
    // BOGUS_VALUE means not found, which is distinct from an attribute whose value is empty.
    return ZelBogusString::BOGUS_VALUE;
  }
  // The first that matches: the earlier of the first recorded with that
  // namespace and the first whose prefix is bound to it here.
  if (!m_attributeIndex) m_attributeIndex = std::make_unique<XmlAttributeIndex>();
  XmlAttributeIndex& index = *m_attributeIndex;
  // The index is rebuilt when another start tag has been read or a namespace binding has changed
  // since it was built.
  if (!index.isCurrent(m_startTags, m_namespaces->getChangeCount())) {
    index.restart(m_startTags, m_namespaces->getChangeCount(), m_attributes.size());
    for (size_t i = 0; i < m_attributes.size(); ++i) {
      const AttributeRecord& record = m_attributes[i];
      index.add(record.namespaceName, record.localName, i);
      // A prefixed attribute is added twice: under its recorded namespace and under the current
      // binding of its prefix.
      if (!record.prefix.isEmpty()) index.add(m_namespaces->getNamespaceUri(record.prefix), record.localName, i);
    }
  }
  const size_t place = index.find(namespaceName, localName);
  return place == XmlAttributeIndex::kNone ? ZelBogusString::BOGUS_VALUE : m_attributes[place].value;
}

ZelXmlParser::EventType ZelMSXmlParser::getEventType() const { return m_eventType; }

// The counter invalidates the attribute index. The scope is pushed before any xmlns attribute is
// declared, so those bindings belong to this element and are undone when its scope pops after
// END_TAG.
void ZelMSXmlParser::readStartTag() {
  ++m_startTags;
  m_namespaces->pushScope();
  m_attributes.clear();
  ComPtr<IXMLDOMNamedNodeMap> map;
  m_currentNode.call(&IXMLDOMNode::get_attributes, &map);
  // The map is null for nodes that carry no attributes.
  if (map) {
    map.call(&IXMLDOMNamedNodeMap::reset);
    for (;;) {
      ComPtr<IXMLDOMNode> node;
      // The loop ends when nextNode reports no more (S_FALSE) or yields no node.
      if (map.call(&IXMLDOMNamedNodeMap::nextNode, &node) != S_OK || !node) break;
      ComPtr<IXMLDOMAttribute> attribute;
      node.queryInto(IID_IXMLDOMAttribute, attribute);
      ComBstr local, prefix, ns;
      attribute.call(&IXMLDOMNode::get_baseName, &local);
      attribute.call(&IXMLDOMNode::get_prefix, &prefix);
      attribute.call(&IXMLDOMNode::get_namespaceURI, &ns);
      VARIANT value;
      VariantInit(&value);
      attribute.call(&IXMLDOMAttribute::get_value, &value);
      AttributeRecord record{Name(Text(prefix.get())), Name(Text(local.get())), Name(Text(ns.get())), Text(value)};
      // xmlns:p declares prefix p and a bare xmlns declares the default namespace. Both are
      // recorded under kXmlnsNamespaceName whatever namespace MSXML reported.
      bool prefixDeclaration = record.prefix == ZelName(NAME_XMLNS);
      bool defaultDeclaration = record.prefix.isEmpty() && record.localName == ZelName(NAME_XMLNS);
      if (prefixDeclaration || defaultDeclaration) {
        // declarePrefix records nothing when the prefix already resolves to the same URI.
        m_namespaces->declarePrefix(prefixDeclaration ? record.localName : ZelName(), Name(record.value));
        record.namespaceName = ZelName(kXmlnsNamespaceName);
      }
      m_attributes.push_back(std::move(record));
    }
  }
  ComBstr local, prefix, ns;
  m_currentNode.call(&IXMLDOMNode::get_baseName, &local);
  m_currentNode.call(&IXMLDOMNode::get_prefix, &prefix);
  m_currentNode.call(&IXMLDOMNode::get_namespaceURI, &ns);
  // The element's own name and namespace come from MSXML's resolution, not from the bindings just
  // declared.
  m_namespaces->setElementName(Name(Text(ns.get())), Name(Text(prefix.get())), Name(Text(local.get())));
}

// First pops the scope of an element whose END_TAG was the last event. Then it takes the
// look-ahead that nextEvent computed as the new current event and clears it.
ZelXmlParser::EventType ZelMSXmlParser::nextToken() {
  try {
    if (m_eventType == END_TAG) m_namespaces->popScope();
    nextEvent();
    m_currentNode = m_lookaheadNode;
    m_eventType = m_lookaheadType;
    m_lookaheadNode.Release();
    m_lookaheadPending = false;
    if (m_eventType == START_TAG) {
      readStartTag();
    } else if (m_eventType == TEXT || m_eventType == CDSECT) {
      // Pieces accumulate while next() is collecting. A direct call to nextToken delivers each
      // piece on its own.
      if (!m_collecting) m_text.remove();
      VARIANT value;
      VariantInit(&value);
      m_currentNode.call(&IXMLDOMNode::get_nodeValue, &value);
      UnicodeString piece = Text(value);
      // Only TEXT is normalised, and CDATA is kept as it is. Replacing CRLF first turns
      // "a\r\nb\rc" into "a\nb\nc" with one newline for each break, not two.
      if (m_eventType == TEXT && piece.indexOf(u'\r') >= 0) {
        piece.findAndReplace(u"\r\n", u"\n");
        piece.findAndReplace(u"\r", u"\n");
      }
      m_text.append(piece);
    }
  } catch (const ComError& error) {
    throwError(kErrCom, Text(error.Description()));
  }
  return m_eventType;
}

// Merges a run of text, CDATA and skipped kinds into one TEXT event. Skipped events that come
// before any text are dropped.
ZelXmlParser::EventType ZelMSXmlParser::next() {
  m_text.remove();
  // The guard resets m_collecting on every exit, including throws.
  struct Collecting {
    bool& flag;
    ~Collecting() { flag = false; }
  } collecting{m_collecting};
  m_collecting = true;
  EventType event = nextToken();
  for (;;) {
    bool textual = event == TEXT || event == CDSECT;
    bool skipped = event == IGNORABLE_WHITESPACE || event == PROCESSING_INSTRUCTION || event == COMMENT ||
                   event == DOCDECL;
    if (!textual && !skipped) return event;
    if (skipped && m_text.isEmpty()) {
      event = nextToken();
      continue;
    }
    // Setting TEXT means that when the run ends, getEventType and getText report the collected
    // text even if the last token was a comment.
    m_eventType = TEXT;
    EventType coming;
    try {
      // Peeks without consuming: nextEvent stores the look-ahead, and the next nextToken takes it.
      coming = nextEvent();
    } catch (const ComError& error) {
      throwError(kErrCom, Text(error.Description()));
    }
    // Example: text, comment, text, start tag gives one TEXT holding both texts. The start tag
    // stays pending for the following call.
    if (coming != TEXT && coming != CDSECT && coming != IGNORABLE_WHITESPACE && coming != PROCESSING_INSTRUCTION &&
        coming != COMMENT && coming != DOCDECL)
      return TEXT;
    event = nextToken();
  }
}

// The look-ahead stays stored until nextToken consumes it. While it is pending, nextEvent returns
// it unchanged.
ZelXmlParser::EventType ZelMSXmlParser::lookAhead(EventType type, IXMLDOMNode* node) {
  m_lookaheadNode = node;
  m_lookaheadType = type;
  m_lookaheadPending = true;
  return type;
}

// Moves node to what follows it and everything under it: its next
// sibling, or the next sibling of the nearest non-element above it. False
// when the end tag of an element above it, or the end of the document,
// comes first; that is then the look-ahead.
bool ZelMSXmlParser::advance(ComPtr<IXMLDOMNode>& node) {
  for (;;) {
    ComPtr<IXMLDOMNode> sibling;
    node.call(&IXMLDOMNode::get_nextSibling, &sibling);
    if (sibling) {
      node = sibling;
      return true;
    }
    ComPtr<IXMLDOMNode> parent;
    node.call(&IXMLDOMNode::get_parentNode, &parent);
    // Only the document node lacks a parent, so climbing to it means nothing is left.
    if (!parent) {
      lookAhead(END_DOCUMENT, nullptr);
      return false;
    }
    if (TypeOf(parent) == NODE_ELEMENT) {
      lookAhead(END_TAG, parent.get());
      return false;
    }
    // A non-element parent, such as an entity reference, is climbed past because it closes no tag.
    node = parent;
  }
}

// The first delivered node from candidate on, in document order; nodes of
// other types are passed through, so an entity reference's children stand
// in its place.
ZelXmlParser::EventType ZelMSXmlParser::searchFrom(ComPtr<IXMLDOMNode> candidate) {
  for (;;) {
    DOMNodeType type = TypeOf(candidate);
    if (IsDelivered(type)) return lookAhead(EventOf(type), candidate.get());
    ComPtr<IXMLDOMNode> child;
    candidate.call(&IXMLDOMNode::get_firstChild, &child);
    // Descends into nodes that are not delivered. A leaf that is not delivered is left through
    // advance.
    if (child) candidate = child;
    else if (!advance(candidate)) return m_lookaheadType;
  }
}

// Computes what follows the current event without consuming it. The result is stored by lookAhead.
ZelXmlParser::EventType ZelMSXmlParser::nextEvent() {
  if (m_lookaheadPending) return m_lookaheadType;
  switch (m_eventType) {
    case START_DOCUMENT: {
      if (!m_document) return lookAhead(END_DOCUMENT, nullptr);
      ComPtr<IXMLDOMNode> root;
      m_document.call(&IXMLDOMDocument::get_documentElement, &root);
      // A document without a root element ends at once.
      if (!root) return lookAhead(END_DOCUMENT, nullptr);
      return searchFrom(root);
    }
    case END_DOCUMENT: return lookAhead(END_DOCUMENT, nullptr);
    case START_TAG: {
      ComPtr<IXMLDOMNode> child;
      m_currentNode.call(&IXMLDOMNode::get_firstChild, &child);
      // An element without children goes straight to its END_TAG, whose node is the element
      // itself.
      if (!child) return lookAhead(END_TAG, m_currentNode.get());
      return searchFrom(child);
    }
    case END_TAG: {
      ComPtr<IXMLDOMNode> node = m_currentNode;
      // After END_TAG the walk continues after the element, so its subtree is not visited again.
      return advance(node) ? searchFrom(node) : m_lookaheadType;
    }
    // For text, CDATA, comments and processing instructions, any children are searched first, and
    // then whatever follows the node.
    default: {
      ComPtr<IXMLDOMNode> child;
      m_currentNode.call(&IXMLDOMNode::get_firstChild, &child);
      if (child) return searchFrom(child);
      ComPtr<IXMLDOMNode> node = m_currentNode;
      return advance(node) ? searchFrom(node) : m_lookaheadType;
    }
  }
}

}  // namespace ObraCommon
