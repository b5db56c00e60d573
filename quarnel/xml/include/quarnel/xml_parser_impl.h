// XmlParserImpl: the library's own pull parser. It decodes its input
// (UTF-8 by default; UTF-16 and UTF-32 when byte order marks or the zero
// bytes around a leading "<" say so), keeps namespace scopes in a
// NamespaceManager and expands character references and the entities it
// knows. Nothing in it recurses per element or per reference: open elements
// are namespace scopes, text put back is a stack of segments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <istream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "quarnel/namespace_manager.h"
#include "quarnel/xml_limits.h"
#include "quarnel/xml_parser.h"

namespace ObraCommon {

class XmlAttributeIndex;
class XmlParserImplTestAccess;

class QUARNEL_API XmlParserImpl : public ZelXmlParser {
 public:
  XmlParserImpl();
  ~XmlParserImpl() override;
  XmlParserImpl(const XmlParserImpl&) = delete;
  XmlParserImpl& operator=(const XmlParserImpl&) = delete;

  unsigned int getTypeID() const override;
  bool isA(unsigned int id) const override;
  UnicodeString getTypeName() const override;
  static unsigned int getStaticTypeID() { return 0x5C58F35Au; }

  void setFeature(Feature feature, bool value) override;
  bool getFeature(Feature feature) override;
  void setStreamType(const UnicodeString& mediaType, const UnicodeString& name) override;
  void setCallbackError(ZelXmlErrorCallback callback, void* userData) override;
  void setInput(const UnicodeString& uri, const UnicodeString& encoding, const UnicodeString& baseUri) override;
  void setInput(std::istream& in, const UnicodeString& encoding, const UnicodeString& baseUri) override;
  void closeStream() override;
  UnicodeString getInputEncoding() const override;
  void defineEntityReplacementText(ZelName entityName, const UnicodeString& text) override;
  int getNamespaceCount(int depth) const override;
  ZelName getNamespacePrefix(int pos) const override;
  ZelName getNamespaceUri(int pos) const override;
  ZelName getNamespace() const override;
  ZelName getNamespace(ZelName prefix) const override;
  int getDepth() const override;
  UnicodeString getPositionDescription() const override;
  int getLineNumber() const override;
  int getColumnNumber() const override;
  bool isWhitespace() const override;
  UnicodeString getText() override;
  ZelName getName() const override;
  ZelName getPrefix() const override;
  bool isEmptyElementTag() const override;
  int getAttributeCount() const override;
  ZelName getAttributeNamespace(int index) const override;
  ZelName getAttributeName(int index) const override;
  ZelName getAttributePrefix(int index) const override;
  UnicodeString getAttributeValue(ZelName namespaceName, ZelName localName) const override;
  UnicodeString getAttributeValue(int index) const override;
  EventType getEventType() const override;
  EventType next() override;
  EventType nextToken() override;
  UnicodeString getBaseUri() const override;
  void addMathMLEntityMap() override;

  // The root element is html in the XHTML namespace, or the stream type
  // says XHTML.
  bool isXhtmlDocument() const;
  // Not XHTML, and the stream type says HTML, or nothing says XML and the
  // root element is called html.
  bool isHtmlDocument() const;

  // Makes the parser open nothing external at all (no external subset, no
  // external entity), whatever its features and the process-wide remote
  // switch say. Readers of packages set it on their parsers.
  void setExternalResourcesBlocked(bool blocked) { m_externalBlocked = blocked; }

  // The length bound of one value (XmlLimits::kMaxValueLength unless set);
  // a longer one reports 0x183C and ends the input.
  void setValueLengthLimit(int32_t units) { m_valueLimit = units; }
  int32_t getValueLengthLimit() const { return m_valueLimit; }

  // Whether the attribute at index was supplied from a default of an
  // attribute-list declaration rather than written in the tag.
  bool isAttributeDefault(int index) const;

  // Forgets every external subset read so far, so that a process that
  // reads endless different ones (a fuzzer) can bound its memory.
  static void clearSubsetCache();

 private:
  friend class XmlParserImplTestAccess;

  struct Attribute {
    ZelName prefix;
    ZelName localName;
    ZelName namespaceName;
    UnicodeString value;
    bool specified = true;
  };
  // The attributes of the tag read last, in slots kept from tag to tag so
  // that a value's storage serves the next tag's value too. A slot stays
  // where it is while more are added, so that one being read survives an
  // error callback that starts the parser on another document.
  class AttributeSlots {
   public:
    size_t size() const { return m_count; }
    void clear() {
      m_count = 0;
      ++m_changes;
    }
    Attribute& operator[](size_t i) {
      ++m_changes;
      return *m_index[i];
    }
    const Attribute& operator[](size_t i) const { return *m_index[i]; }
    auto begin() const { return m_slots.begin(); }
    auto end() const { return m_slots.begin() + static_cast<std::ptrdiff_t>(m_count); }
    // The slot after the last, emptied (a long value's storage let go);
    // it counts once taken.
    Attribute& next() {
      ++m_changes;
      if (m_count == m_slots.size()) {
        // Room first, so that the index never misses a slot made.
        if (m_index.size() == m_index.capacity()) m_index.reserve(2 * m_index.size() + 8);
        Attribute& slot = m_slots.emplace_back();
        m_index.push_back(&slot);
        return slot;
      }
      Attribute& slot = *m_index[m_count];
      slot.prefix = slot.localName = slot.namespaceName = ZelName();
      if (slot.value.getCapacity() > kKeptValueUnits) slot.value = UnicodeString();
      else slot.value.remove();
      slot.specified = true;
      return slot;
    }
    void take() {
      if (m_count < m_slots.size()) ++m_count;
      ++m_changes;
    }
    // Counts every change, or hand-out of a slot that may be changed.
    uint64_t changes() const { return m_changes; }

   private:
    static constexpr int32_t kKeptValueUnits = 1024;
    std::deque<Attribute> m_slots;
    // Each slot's place, found without the deque's arithmetic.
    std::vector<Attribute*> m_index;
    size_t m_count = 0;
    uint64_t m_changes = 0;
  };
  // One attribute of an attribute-list declaration: its name as written,
  // whether its type is other than CDATA (its values are then tokens), and
  // its default value, normalised, when it has one, with the units the
  // default would take written in a tag (name="value" and a space).
  struct AttributeDecl {
    ZelName prefix;
    ZelName localName;
    bool tokenized = false;
    bool hasDefault = false;
    UnicodeString value;
    int64_t writtenUnits = 0;
  };
  // The attribute-list declarations of one element in their order (the
  // first of a name binds), the place of each by its prefix and local name,
  // and the places of those with a default, so that neither a declaration
  // nor a tag walks the whole list for each attribute.
  struct AttributeList {
    std::vector<AttributeDecl> decls;
    std::map<std::pair<ZelNameEnum, ZelNameEnum>, size_t> places;
    std::vector<size_t> defaulted;
    // The place of the declaration of that name, or -1.
    ptrdiff_t placeOf(ZelName prefix, ZelName localName) const {
      auto found = places.find({static_cast<ZelNameEnum>(prefix), static_cast<ZelNameEnum>(localName)});
      return found == places.end() ? -1 : static_cast<ptrdiff_t>(found->second);
    }
  };
  // Keyed by the element's prefix and local name.
  using AttributeListMap = std::unordered_map<uint64_t, AttributeList>;
  static uint64_t attributeListKey(ZelName prefix, ZelName localName) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(static_cast<ZelNameEnum>(prefix))) << 32) |
           static_cast<uint32_t>(static_cast<ZelNameEnum>(localName));
  }
  // Text put back in front of the input. A literal being re-read is a
  // barrier: its end is the end of input until it is taken off.
  struct Segment {
    UnicodeString text;
    int32_t index = 0;
    ZelName entity;
    bool literal = false;
    int savedLine = 0;
    int savedColumn = 0;
  };

  // An input waiting under an external entity being read: everything
  // that belongs to one input, saved by pushStream and restored by
  // popStream.
  // A buffer of input bytes that is not cleared when it is made: only the
  // bytes read into it are ever taken, so a parser for a small document
  // does not write its 64 KB first.
  struct UninitializedBytes : std::allocator<char> {
    template <typename U>
    struct rebind {
      using other = UninitializedBytes;
    };
    void construct(char*) {}
    void construct(char* at, char value) { *at = value; }
  };
  using ByteBuffer = std::vector<char, UninitializedBytes>;

  struct Input {
    std::istream* input = nullptr;
    std::istream* source = nullptr;
    bool ownsSource = false;
    std::unique_ptr<std::istream> converterFeed;
    std::unique_ptr<std::istream> converter;
    ByteBuffer bytes;
    size_t bytePos = 0;
    size_t byteEnd = 0;
    bool inputEnded = false;
    bool stopAtEnd = false;
    char32_t pushbackChar = 0;
    char32_t crLookahead = 0;
    std::vector<Segment> segments;
    int lineNumber = 0;
    int columnNumber = 0;
    int decoderMode = 0;
    bool byteOrderMarkSeen = false;
    UnicodeString inputEncoding;
    UnicodeString systemId;
    UnicodeString baseUri;
    ZelName entity;
  };

  // An external entity: its system literal resolved where it was
  // declared, and whether it is unparsed (NDATA) and so never read.
  struct ExternalEntity {
    UnicodeString uri;
    bool unparsed = false;
  };
  using EntityMap = std::unordered_map<ZelNameEnum, UnicodeString>;
  using ExternalMap = std::unordered_map<ZelNameEnum, ExternalEntity>;

  void reset();
  void checkStream();
  void swapInput(Input& other);
  // Opens the resource a system literal names: what the URI resolver
  // serves, else, when LOAD_EXTERNAL_ENTITIES allows it, a local file, a
  // jar: entry, a data: text or (with the remote switch) a remote
  // resource. Null when it contributes nothing. Throws 4099 for a local file that cannot be read as one.
  std::istream* openExternal(const UnicodeString& systemLiteral, UnicodeString& resolved);
  // Reads an external entity's text in place of the current input, after
  // its text declaration. False when it contributes nothing; an entity
  // that is not opened is reported as a warning.
  bool pushStream(const UnicodeString& systemLiteral, ZelName entity);
  void popStream();
  void readTextDecl();
  char32_t readDeclEnd();
  void putConverter(const UnicodeString& name);
  void applyEncoding(const UnicodeString& encoding);
  void stopInput();

  // Bytes and code points.
  int readByte();
  void unreadByte();
  char32_t decodeChar();
  char32_t decodeUnit();
  char32_t readChar();
  void unreadChar(char32_t c);
  // readChar and unreadChar with their common cases (a character put back,
  // an ASCII byte of UTF-8 input) inline, for the token readers.
  char32_t nextChar();
  void putBack(char32_t c);
  // Takes the next byte of a UTF-8 input's buffer into c, counting its
  // position, when it is ASCII and neither CR nor a control XML forbids.
  bool takePlainByte(char32_t& c);
  // Whether the next character comes straight from the byte buffer:
  // nothing put back, no pending line end, no text pushed in front.
  bool readingBytes() const;
  void unreadText(const UnicodeString& text, ZelName entity);
  void detectByteOrder();
  void switchEncoding(const UnicodeString& name);
  bool isEntityOpen(ZelName entity) const;
  int openEntityCount() const;
  // The entity whose text is being read innermost, or the empty name in
  // the document's own text.
  ZelName innermostEntity() const;
  // Whether a report on a reference (an entity not declared, not read,
  // recursive, or external in a value) is made: in the document's own text
  // for each reference, in an entity's text for the first of each code and
  // name in that entity, however often the entity is read.
  bool reportsReference(uint16_t code, ZelName name);
  // Whether the report was made before at the same place of the same
  // entity's text, which is being read again.
  bool repeatsEntityTextReport(uint16_t code, const UnicodeString& a, const UnicodeString& b);
  bool pushEntityText(ZelName entity, const UnicodeString& text);
  // The checks and the count of pushEntityText for a text of that many
  // units, without pushing it.
  bool admitEntityText(ZelName entity, int32_t units);
  // Whether the entity texts read so far may come to that many units.
  bool withinEntityBudget(int64_t units) const;
  // Counts units delivered by other than an entity's text (a supplied
  // default) against the same budget; false, once reported, when they
  // pass it.
  bool admitDeliveredUnits(int64_t units);
  // A reference to one of the five predefined entities, put in as its
  // character once admitted as its text would be; false for other names
  // (and, with onlyReferences, for those whose text is not a character
  // reference: read as text, that text passes the text's checks).
  bool appendPredefined(ZelName name, UnicodeString& out, bool onlyReferences);

  // Tokens. Those read for next() (joining) take the simplest references
  // into the text they stand in.
  EventType readToken(bool joining);
  int classifyMarkup();
  void startDocument();
  void endDocument();
  void parseStartTag();
  void parseEndTag();
  bool readPlainAttributes(const AttributeList* declared, bool& separated);
  void finishAttribute(Attribute& attribute, const AttributeList* declared);
  void supplyDefaults(const AttributeList& declared);
  void bindNamespace(Attribute& attribute);
  bool closesOpenElement();
  bool joinSimpleReference();
  void parseText(bool joining);
  void parseCData();
  void parseComment();
  void parseMarkupDecl();
  // Document type declarations and their subsets.
  void parseDoctypeDecl();
  void scanDeclarations(bool external);
  void expandParameterEntity(bool inLiteral = false);
  void parseEntityDecl();
  void parseAttlistDecl();
  // The first declaration of an attribute of an element binds.
  void enterAttribute(ZelName elementPrefix, ZelName elementLocal, AttributeDecl decl);
  void skipIgnoredSection();
  void readExternalSubset(const UnicodeString& systemLiteral);
  void parseExternalSubset();
  void enterEntity(bool parameter, ZelName name, const UnicodeString* text, const ExternalEntity* external);
  // A reference to a general entity in content (inValue false) or in an
  // attribute value: its text is read in place, or it is reported.
  void expandGeneralEntity(ZelName name, bool inValue);
  void parsePI();
  void checkPITarget(const UnicodeString& target);
  void parseXmlDecl();
  void readDeclValue(const char16_t* what, UnicodeString& value);
  void parseEntityRefEvent();
  // After "&": a character reference's character in c (entityName 0), or
  // the entity's name in entityName. False when the reference was bad.
  bool parseReference(char32_t& c, ZelName& entityName);
  void skipSection();
  void skipDeclaration();
  bool skipWhitespace();
  ZelName readName();
  ZelName internName();
  // internName of first (unless 0) and the count ASCII units after it, one
  // every stride bytes.
  ZelName internBytes(char16_t first, const unsigned char* bytes, size_t count, size_t stride);
  ZelName internShort(const uint64_t key[2], size_t length);
  // The name of a text, through the same cache.
  ZelName internText(const UnicodeString& text);
  // delimiter 0: text; else the character that ends the run (a literal's
  // quotation mark, "]" in a CDATA section, "-" in a comment). The run stops
  // once out is longer than limit.
  void readTextRun(UnicodeString& out, char32_t delimiter, bool& allSpace, int32_t limit = INT32_MAX);
  // readTextRun's part in the texts put back: false when the run ends there.
  bool readSegmentRuns(UnicodeString& out, char32_t delimiter, bool& allSpace, int32_t limit);
  bool readQName(ZelName& prefix, ZelName& localName);
  bool readLiteral(UnicodeString& out, int mode);
  // readLiteral's steps: a quoted run of ASCII taken whole from the bytes
  // of UTF-8 or UTF-16 input, the text as written, the check for
  // references, and the re-reading that replaces them.
  bool takeQuotedAscii(UnicodeString& out, char32_t& delimiter, bool& marked);
  bool readLiteralAsWritten(UnicodeString& out, int mode, char32_t& delimiter, bool& quoted, bool& closed);
  bool literalNeedsReplacing(const UnicodeString& out, int mode, bool marked, bool& spaces) const;
  void rereadLiteral(UnicodeString& out, int mode);
  void appendLiteralRun(UnicodeString& out, int mode);
  // An attribute value as written whose references are all to characters,
  // to the predefined entities or to entities whose expansions may stand
  // for them, none of which can be refused: replaced as reading it again
  // would (its white space made spaces). False, with the value untouched,
  // for any other.
  bool replaceSimpleReferences(UnicodeString& value);
  // The same in place for a value of printable ASCII other than "<" whose
  // references are all to characters and predefined entities, with no
  // entity open: the value's new length, or -1 when it holds another kind
  // (its units then partly rewritten).
  int32_t replaceCharacterReferences(char16_t* text, int32_t length);
  // An internal general entity's text with the references in it replaced,
  // as reading it in place gives it in text (inValue false) or in an
  // attribute value; usable false where that reading may do more than
  // give it (report, fetch, stop at a bound, meet markup or a loop). units
  // is what its references count against the expansion budget, depth the
  // number of entities open at the deepest. Made once per entity, below
  // the given number of entities.
  struct Expansion {
    UnicodeString text;
    int64_t units = 0;
    int depth = 0;
    bool usable = false;
  };
  using ExpansionMap = std::unordered_map<ZelNameEnum, Expansion>;
  static constexpr int32_t kMaxExpansionLength = 1 << 16;
  static constexpr int64_t kMaxExpansionsHeld = 1 << 22;
  static constexpr int32_t kMaxExpandedNameLength = 256;
  static constexpr size_t kMaxExpansionEntries = 1 << 16;
  const Expansion& expansion(ZelName name, bool inValue, int level);
  // The expansion of name appended to out and counted, where no entity is
  // open and reading it in place would give the same; false, with nothing
  // done, where it must be read in place.
  bool appendExpansion(ZelName name, bool inValue, UnicodeString& out);
  void forgetExpansions();
  UnicodeString lookupEntity(ZelName name) const;
  void reportError(uint16_t code, const UnicodeString& a = UnicodeString(),
                   const UnicodeString& b = UnicodeString());
  void reportLimit(const char16_t* what);
  bool attributeMatches(const Attribute& attribute, ZelName namespaceName, ZelName localName) const;

  bool m_features[7] = {};
  int32_t m_valueLimit;
  EventType m_eventType = START_DOCUMENT;
  int m_pendingMarkup = 0;
  bool m_xmlDeclSeen = false;
  bool m_doctypeSeen = false;
  bool m_rootSeen = false;
  bool m_emptyElementTag = false;
  bool m_noEvent = false;
  ZelName m_rootNamespace;
  ZelName m_rootLocalName;
  UnicodeString m_textBuffer;
  int32_t m_tokenStart = 0;
  mutable UnicodeString m_cachedText;
  // Most events never fill the cache: a bogus one is left as it is.
  void forgetCachedText() {
    if (!m_cachedText.isBogus()) m_cachedText.setToBogus();
  }
  ZelPtr<NamespaceManager> m_namespaces;
  AttributeSlots m_attributes;
  // The tag's attributes by name, made at a lookup by name of a tag that
  // has many.
  mutable std::unique_ptr<XmlAttributeIndex> m_attributeIndex;
  ZelName m_entityName;
  char32_t m_charRef = 0;
  EntityMap m_generalEntities;
  EntityMap m_parameterEntities;
  ExternalMap m_externalGeneralEntities;
  ExternalMap m_externalParameterEntities;
  // Shared with the start tag being read, so that a callback starting
  // another document leaves that tag's declarations whole.
  std::shared_ptr<AttributeListMap> m_attributeLists;
  ExpansionMap m_expansions[2];
  int64_t m_expansionUnitsHeld = 0;
  // The expansions a value's references take, in order, while it is rewritten.
  std::vector<const Expansion*> m_valueExpansions;
  // An external parameter entity was not read: the declarations after it
  // may depend on it and are not taken.
  bool m_declarationsStopped = false;
  // The external subset was not read: an undeclared entity may be declared
  // there.
  bool m_subsetUnread = false;

  // Input: the stream read through a buffer of its bytes. External
  // entities will stack further inputs here.
  // m_input is what is read: the source itself, or a converter over it.
  std::istream* m_input = nullptr;
  std::istream* m_source = nullptr;
  bool m_ownsSource = false;
  std::unique_ptr<std::istream> m_converterFeed;
  std::unique_ptr<std::istream> m_converter;
  bool m_stopAtEnd = false;
  // An entity value is being read: parameter-entity references in it are
  // replaced by their texts.
  bool m_entityValue = false;
  // The internal subset is being scanned: there, parameter-entity
  // references may stand between declarations only.
  bool m_internalSubset = false;
  ZelName m_inputEntity;
  std::vector<Input> m_inputStack;
  bool m_externalBlocked = false;
  ByteBuffer m_bytes;
  size_t m_bytePos = 0;
  size_t m_byteEnd = 0;
  bool m_inputEnded = false;
  int64_t m_bytesRead = 0;

  int m_lineNumber = -1;
  int m_columnNumber = -1;
  UnicodeString m_systemId;
  UnicodeString m_baseUri;
  char32_t m_pushbackChar;
  char32_t m_crLookahead;
  std::vector<Segment> m_segments;
  int m_openEntities = 0;
  int64_t m_entityUnits = 0;
  bool m_expansionStopped = false;
  // The budget in force for this document (XmlLimits::entityBudget() when
  // its input was set).
  int64_t m_entityUnitBudget = XmlLimits::kMaxEntityUnits;
  int64_t m_expansionRatio = XmlLimits::kMaxExpansionRatio;
  // Reports on references made within entity texts: code, entity, name.
  std::set<std::tuple<uint16_t, ZelNameEnum, ZelNameEnum>> m_referencesReported;
  // Reports made within entity texts, by the entity and the place in its
  // text: each one's code and words.
  std::unordered_map<uint64_t, std::vector<std::tuple<uint16_t, UnicodeString, UnicodeString>>> m_entityTextReports;
  int m_decoderMode = 0;
  UnicodeString m_inputEncoding;
  bool m_byteOrderMarkSeen = false;
  bool m_closeAtEnd = true;

  ZelXmlErrorCallback m_errorCallback = nullptr;
  void* m_callbackData = nullptr;
  UnicodeString m_streamMediaType;
  UnicodeString m_streamExtension;

  // Names read so far, so that a name is interned in the shared table once:
  // two slots per hash of the text. Both caches start small and grow (to
  // kMaxNamePairBits) when a name entered displaces one that was kept, so
  // that a small document makes and frees a small table; they survive
  // setInput, since a name's number stays valid for every document.
  struct CachedName {
    std::u16string text;
    ZelNameEnum number = 0;
  };
  std::u16string m_nameScratch;
  std::vector<CachedName> m_nameCache;
  int m_namePairBits = 0;
  // ASCII names of up to 16 units read from the bytes, keyed by those
  // bytes: two slots per hash of the key.
  struct ShortName {
    uint64_t key[2] = {0, 0};
    ZelNameEnum number = 0;
  };
  static constexpr int kFirstNamePairBits = 5;
  static constexpr int kMaxNamePairBits = 9;
  std::vector<ShortName> m_shortNames;
  int m_shortPairBits = 0;
  void growNameCache();
  void growShortNames();
  // defineEntityReplacementText may have replaced a predefined entity's
  // text: the next reset puts the five back.
  bool m_predefinedChanged = false;

  // What a parser leaves to the next one its thread makes: the name caches
  // (their numbers hold until the name table's cleanup), the byte buffer
  // and a namespace manager back at its base scope. A caller that makes a
  // parser per document then pays for none of them again.
  struct Spare {
    std::vector<CachedName> nameCache;
    int namePairBits = 0;
    std::vector<ShortName> shortNames;
    int shortPairBits = 0;
    unsigned cleanups = 0;
    ByteBuffer bytes;
    ZelPtr<NamespaceManager> namespaces;
    Spare() = default;
    Spare(const Spare&) = delete;
    Spare& operator=(const Spare&) = delete;
    ~Spare();
  };
  // Null once the thread's spare is gone (a parser destroyed by a static
  // destructor after the thread's own ended).
  static Spare* threadSpare();
  void takeSpare();
  void leaveSpare();
};

}  // namespace ObraCommon
