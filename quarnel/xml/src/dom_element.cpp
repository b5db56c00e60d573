// Elements, attributes and their map, text, processing-instruction and
// fragment nodes.
#include <map>
#include <mutex>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "dom_internal.h"
#include "error_raise.h"
#include "quarnel/builtin_names.h"
#include "quarnel/xml_parser.h"

namespace ObraCommon {

namespace {

// Passed as the origin argument of throwLibraryError by setNamedItem, setNamedItemNS and
// removeAttributeNode, one value for each of these methods.
constexpr int kOriginSetNamedItem = 2;
constexpr int kOriginSetNamedItemNS = 3;
constexpr int kOriginRemoveAttributeNode = 4;

// Narrows a node to ZelAttr by its type ID. A null node or any node that is not an attribute gives
// null, so the lookups below never hand out another kind of node as an attribute.
ZelAttr* asAttr(ZelNode* node) {
  return node != nullptr && node->isA(kTypeIdZelAttr) ? static_cast<ZelAttr*>(node) : nullptr;
}

// Same as above for a held pointer: the result wraps the same node, or is empty.
ZelPtr<ZelAttr> asAttr(const ZelPtr<ZelNode>& node) { return ZelPtr<ZelAttr>(asAttr(node.get())); }

}  // namespace

// ---- ZelElement

ZelElement::ZelElement(ZelDocument* ownerDocument)
    : ZelNode(ownerDocument),
      m_attributes(new (ownerDocument) AttrNodeMap(this)),
      m_sourceLine(-1),
      m_sourceColumn(-1) {
  // The map is made in the document's arena like a node, with this element as its anchor, so it
  // starts empty. The element keeps this one reference until its destructor.
  m_attributes->addRef();
}

ZelElement::~ZelElement() {
  // A caller may still hold the map: it must not reach this element.
  m_attributes->dropOwner();
  // dropOwner has already released every attribute and cleared the anchor, so a map that outlives
  // this call reads as empty and has no owner.
  m_attributes->release();
}

unsigned int ZelElement::getTypeID() const { return kTypeIdZelElement; }
bool ZelElement::isA(unsigned int id) const { return id == kTypeIdZelElement || ZelNode::isA(id); }
UnicodeString ZelElement::getTypeName() const { return UnicodeString(u"ZelElement"); }
ZelNodeType ZelElement::getNodeType() const { return ELEMENT_NODE; }
ZelNamedNodeMap* ZelElement::getAttributes() const { return m_attributes; }
bool ZelElement::hasAttributes() const { return !m_attributes->isEmpty(); }
bool ZelElement::isElementNode() const { return true; }

int ZelElement::getSourceLineNumber() const {
  // -1, as the constructor leaves it, marks a position never set; then findSourcePosition is asked
  // instead, with true for the line and false for the column.
  return m_sourceLine != -1 ? m_sourceLine : findSourcePosition(this, true);
}
void ZelElement::setSourceLineNumber(int line) { m_sourceLine = line; }
int ZelElement::getSourceColumnNumber() const {
  return m_sourceColumn != -1 ? m_sourceColumn : findSourcePosition(this, false);
}
void ZelElement::setSourceColumnNumber(int column) { m_sourceColumn = column; }

ZelPtr<ZelNode> ZelElement::cloneNode(bool deep) const {
  // The clone is always an ElementNS holding the namespace this element resolves to now. For an
  // Element, which looks its namespace up by prefix, the clone keeps that URI wherever it is later
  // put.
  ZelPtr<ZelElement> clone = getOwnerDocument() == nullptr
                                 ? ZelPtr<ZelElement>()
                                 : getOwnerDocument()->createElementNS(getNamespaceUri(), getPrefix(), getLocalName());
  if (!clone) return ZelPtr<ZelNode>();
  // Attributes are copied in map order by namespace, prefix, local name and node value; each one
  // not yet present is appended, so the clone's order follows the source.
  for (ZelNode* attr = m_attributes->getFirstNode(); attr != nullptr; attr = m_attributes->getNextNode(attr))
    clone->setAttributeNS(attr->getNamespaceUri(), attr->getPrefix(), attr->getLocalName(), attr->getNodeValue());
  // No loader feeds a clone: one taken while loading is complete (the deep
  // walk below pulls in the rest) and is marked loaded, not loading.
  unsigned int flags = m_flags & ~FLAG_LOADING;
  // Example: a source with FLAG_LOADING set gives a clone with FLAG_LOADING cleared and
  // FLAG_LOADED set; every other flag is copied unchanged.
  if (isLoading()) flags |= FLAG_LOADED;
  clone->m_flags = flags;
  if (deep) cloneChildrenInto(this, clone.get());
  return ZelPtr<ZelNode>(clone.get());
}

// Looks up by node name, which is the qualified name for an AttrNS. A missing attribute gives
// NULL_VALUE, not an empty string.
ZelValue ZelElement::getAttribute(ZelName name) const {
  ZelAttr* attr = asAttr(m_attributes->getNamedItem(name));
  return attr == nullptr ? ZelValue::NULL_VALUE : attr->getValue();
}

ZelValue ZelElement::getAttributeNS(ZelName namespaceUri, ZelName localName) const {
  ZelAttr* attr = asAttr(m_attributes->getNamedItemNS(namespaceUri, localName));
  return attr == nullptr ? ZelValue::NULL_VALUE : attr->getValue();
}

// Matches by node name. A new attribute gets its kind from createAttribute: xmlns and xml prefixes
// get their fixed namespaces, and any other prefix gives an AttrNS with no stored URI. It is
// appended before its value is set.
void ZelElement::setAttribute(ZelName name, const ZelValue& value) {
  ZelPtr<ZelAttr> attr(asAttr(m_attributes->getNamedItem(name)));
  if (!attr) {
    attr = getOwnerDocument()->createAttribute(name);
    if (!attr) return;
    m_attributes->append(attr.get());
  }
  attr->setValue(value);
}

// Shared by setAttributeNS and setAttributeEx. Finds the attribute by namespace and local name; if
// found it takes the new prefix, otherwise one is created and appended. The result is empty only
// when creation gives nothing.
ZelPtr<ZelAttr> ZelElement::attributeToSet(ZelName namespaceUri, ZelName prefix, ZelName localName) {
  ZelPtr<ZelAttr> attr(asAttr(m_attributes->getNamedItemNS(namespaceUri, localName)));
  if (!attr) {
    attr = getOwnerDocument()->createAttributeNS(namespaceUri, prefix, localName);
    if (attr) m_attributes->append(attr.get());
  } else {
    // For an AttrNS this also re-files the attribute under its new qualified name in the map's
    // name index, through AttrNS::setPrefix.
    attr->setPrefix(prefix);
  }
  return attr;
}

void ZelElement::setAttributeNS(ZelName namespaceUri, ZelName prefix, ZelName localName, const ZelValue& value) {
  ZelPtr<ZelAttr> attr = attributeToSet(namespaceUri, prefix, localName);
  if (attr) attr->setValue(value);
}

void ZelElement::setAttributeNS(ZelName namespaceUri, ZelName qualifiedName, const ZelValue& value) {
  setAttributeNS(namespaceUri, ZelXmlUtil::getPrefixFromQName(qualifiedName),
                 ZelXmlUtil::getLocalPartFromQName(qualifiedName), value);
}

void ZelElement::removeAttribute(ZelName name) { m_attributes->removeNamedItem(name); }
void ZelElement::removeAttributeNS(ZelName namespaceUri, ZelName localName) {
  m_attributes->removeNamedItemNS(namespaceUri, localName);
}

ZelAttr* ZelElement::getAttributeNode(ZelName name) const { return asAttr(m_attributes->getNamedItem(name)); }
ZelAttr* ZelElement::getAttributeNodeNS(ZelName namespaceUri, ZelName localName) const {
  return asAttr(m_attributes->getNamedItemNS(namespaceUri, localName));
}
void ZelElement::getAttributeNodeLocal(ZelName localName, std::vector<ZelPtr<ZelAttr>>* found) const {
  m_attributes->getNamedItemLocal(localName, found);
}

ZelPtr<ZelAttr> ZelElement::setAttributeNode(ZelAttr* attr) { return asAttr(m_attributes->setNamedItem(attr)); }
ZelPtr<ZelAttr> ZelElement::setAttributeNodeNS(ZelAttr* attr) { return asAttr(m_attributes->setNamedItemNS(attr)); }

ZelPtr<ZelAttr> ZelElement::removeAttributeNode(ZelAttr* oldAttr) {
  // A null node raises error 2051 with this method's origin and the parameter's name. An attribute
  // this map does not hold gives an empty pointer, because remove finds no ring predecessor for
  // it.
  if (oldAttr == nullptr) throwLibraryError(2051, kOriginRemoveAttributeNode, u"oldAttr");
  return asAttr(m_attributes->remove(oldAttr));
}

bool ZelElement::hasAttribute(ZelName name) const { return m_attributes->getNamedItem(name) != nullptr; }
bool ZelElement::hasAttributeNS(ZelName namespaceUri, ZelName localName) const {
  return m_attributes->getNamedItemNS(namespaceUri, localName) != nullptr;
}

// Compares local names only, in any namespace, walking every attribute without the index; answers
// true at the first match.
bool ZelElement::hasAttributeLocal(ZelName localName) const {
  for (ZelNode* attr = m_attributes->getFirstNode(); attr != nullptr; attr = m_attributes->getNextNode(attr))
    if (attr->getLocalName() == localName) return true;
  return false;
}

void ZelElement::setAttributeEx(ZelName namespaceUri, ZelName prefix, ZelName localName, const UnicodeString& value) {
  // The library's own elements leave setAttributeNS as it is: its steps are
  // taken here, and the library's own attributes keep the text itself.
  if (typeid(*this) != typeid(ElementNS) && typeid(*this) != typeid(Element)) {
    setAttributeNS(namespaceUri, prefix, localName, ZelValue(value));
    return;
  }
  ZelPtr<ZelAttr> attr = attributeToSet(namespaceUri, prefix, localName);
  if (!attr) return;
  ZelAttr* made = attr.get();
  // Only the exact Attr and AttrNS types take the text as it is; AttrNS derives from Attr, so the
  // cast holds for both. Any other attribute type gets the text as a ZelValue through setValue.
  if (typeid(*made) == typeid(Attr) || typeid(*made) == typeid(AttrNS))
    static_cast<Attr*>(made)->setPlainText(UnicodeString(value));
  else
    made->setValue(ZelValue(value));
}

// Collects the values of every attribute with this local name, whatever its namespace, in map
// order. found is appended to, never cleared.
void ZelElement::getAttributeLocal(ZelName localName, std::vector<ZelValue>* found) const {
  if (found == nullptr) return;
  std::vector<ZelPtr<ZelAttr>> attrs;
  getAttributeNodeLocal(localName, &attrs);
  for (const ZelPtr<ZelAttr>& attr : attrs) found->push_back(attr->getValue());
}

// ---- Element, ElementNS

Element::Element(ZelDocument* ownerDocument, ZelName prefix, ZelName localName)
    : ZelElement(ownerDocument), m_prefix(prefix), m_localName(localName) {}
unsigned int Element::getTypeID() const { return kTypeIdElement; }
bool Element::isA(unsigned int id) const { return id == kTypeIdElement || ZelElement::isA(id); }
UnicodeString Element::getTypeName() const { return UnicodeString(u"Element"); }
ZelName Element::getLocalName() const { return m_localName; }
// Resolved from the prefix on every call, so the answer follows the declarations in scope where
// the element sits at that moment.
ZelName Element::getNamespaceUri() const { return lookupNamespaceUri(m_prefix); }
ZelName Element::getPrefix() const { return m_prefix; }
void Element::setPrefix(ZelName prefix) { m_prefix = prefix; }

ElementNS::ElementNS(ZelDocument* ownerDocument, ZelName namespaceUri, ZelName prefix, ZelName localName)
    : Element(ownerDocument, prefix, localName), m_namespaceUri(namespaceUri) {}
unsigned int ElementNS::getTypeID() const { return kTypeIdElementNS; }
bool ElementNS::isA(unsigned int id) const { return id == kTypeIdElementNS || ZelElement::isA(id); }
UnicodeString ElementNS::getTypeName() const { return UnicodeString(u"ElementNS"); }
ZelName ElementNS::getNamespaceUri() const { return m_namespaceUri; }

// ---- ZelAttr, Attr, AttrNS

ZelAttr::ZelAttr(ZelDocument* ownerDocument) : ZelNode(ownerDocument) {}
ZelAttr::~ZelAttr() = default;
unsigned int ZelAttr::getTypeID() const { return kTypeIdZelAttr; }
bool ZelAttr::isA(unsigned int id) const { return id == kTypeIdZelAttr || ZelNode::isA(id); }
UnicodeString ZelAttr::getTypeName() const { return UnicodeString(u"ZelAttr"); }

// The local name is packed into the value's name bits rather than a field of its own, so every
// assignment to m_value must put those bits back, as setValue and setPlainText do.
Attr::Attr(ZelDocument* ownerDocument, ZelName localName) : ZelAttr(ownerDocument) { m_value.setNameBits(localName); }
ZelName Attr::getNodeName() const { return getLocalName(); }
ZelName Attr::getLocalName() const { return ZelName(m_value.getNameBits()); }
ZelValue Attr::getNodeValue() const { return getValue(); }
void Attr::setNodeValue(const ZelValue& value) { setValue(value); }
ZelNodeType Attr::getNodeType() const { return ATTRIBUTE_NODE; }
// Parent and siblings answer null so tree walks do not meet an attribute as a child, even though
// the map keeps the owner element in its parent link and the ring in its next link.
ZelNode* Attr::getParentNode() const { return nullptr; }
ZelNode* Attr::getPreviousSibling() const { return nullptr; }
ZelNode* Attr::getNextSibling() const { return nullptr; }
UnicodeString Attr::getText() const { return m_plain ? m_text : getValue().toString(); }
void Attr::setText(const UnicodeString& text) { setValue(ZelValue(text)); }

// Switches to plain mode: the stored value is dropped, its name bits kept, and the text held
// beside it. setAttributeEx uses this for the library's own attribute types.
void Attr::setPlainText(UnicodeString&& text) {
  if (!m_value.isNull()) {
    ZelNameEnum name = m_value.getNameBits();
    m_value = ZelValue::NULL_VALUE;
    m_value.setNameBits(name);
  }
  m_text = std::move(text);
  m_plain = true;
}

ZelValue Attr::getValue() const {
  if (m_plain) return ZelValue(m_text);
  NamedAttrValue value;
  // The copy has its name bits cleared, so the caller gets the value alone, without the
  // attribute's name packed into it.
  value = m_value;
  value.setNameBits(ZEL_NAME_EMPTY);
  return value;
}

void Attr::setValue(const ZelValue& value) {
  // Assigning a value overwrites the name bits, so they are read first and written back
  // afterwards.
  ZelNameEnum name = m_value.getNameBits();
  m_value = value;
  m_value.setNameBits(name);
  // Leaving plain mode drops the text, so getText and getValue read the stored value again.
  if (m_plain) {
    m_plain = false;
    m_text = UnicodeString();
  }
}

// getParentNode answers null for attributes, so the parent link is read directly; the map sets it
// to the owner on insertion and clears it on removal, leaving a detached attribute with no owner.
ZelElement* Attr::getOwnerElement() const { return static_cast<ZelElement*>(getParentNodeFast()); }

AttrNS::AttrNS(ZelDocument* ownerDocument, ZelName namespaceUri, ZelName prefix, ZelName localName)
    : Attr(ownerDocument, localName), m_namespaceUri(namespaceUri), m_prefix(prefix) {}
unsigned int AttrNS::getTypeID() const { return kTypeIdAttrNS; }
bool AttrNS::isA(unsigned int id) const { return id == kTypeIdAttrNS || Attr::isA(id); }
UnicodeString AttrNS::getTypeName() const { return UnicodeString(u"AttrNS"); }
// Built from prefix and local name, so it changes whenever setPrefix does; that is why the map's
// name index must be told.
ZelName AttrNS::getNodeName() const { return ZelXmlUtil::makeQName(m_prefix, getLocalName()); }

ZelName AttrNS::getNamespaceUri() const {
  // With no stored URI but a prefix, the URI is looked up from the prefix each time and depends on
  // where the owner sits; such attributes get no stable key in the map's index.
  if (m_namespaceUri.isEmpty() && !m_prefix.isEmpty()) return lookupNamespaceUri(m_prefix);
  return m_namespaceUri;
}

ZelName AttrNS::getPrefix() const { return m_prefix; }
void AttrNS::setPrefix(ZelName prefix) {
  if (prefix == m_prefix) return;
  // The old qualified name is taken before the change, because the name index files the attribute
  // under it and needs it to find the entry to drop.
  ZelName before = getNodeName();
  m_prefix = prefix;
  ZelElement* owner = getOwnerElement();
  ZelNamedNodeMap* map = owner == nullptr ? nullptr : owner->getAttributes();
  // Only an AttrNodeMap keeps a name index; a detached attribute, or one whose owner holds another
  // kind of map, is just renamed.
  if (map != nullptr && map->isA(kTypeIdAttrNodeMap)) static_cast<AttrNodeMap*>(map)->renamed(this, before);
}

// ---- AttrNodeMap

namespace {

// Maps of at most this many attributes are only walked by place.
constexpr int kIndexFrom = 8;
// Maps of at most this many attributes are walked by name: a walk costs
// less than keeping the index beside a tag's usual few attributes.
constexpr int kNamesFrom = 32;

// Taken to make a map's list of attributes by place, so that readers on
// several threads make it once. Never destroyed: maps may be released by
// static destructors.
std::mutex& ItemsLock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}

// Namespace enum in the high 32 bits, local name enum in the low 32. Example: namespace 5 and
// local name 7 give (5 << 32) | 7 = 21474836487.
uint64_t IndexKey(ZelName namespaceUri, ZelName localName) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(static_cast<ZelNameEnum>(namespaceUri))) << 32) |
         static_cast<uint32_t>(static_cast<ZelNameEnum>(localName));
}

}  // namespace

// Made when an append takes the map past kNamesFrom attributes and kept until dropOwner. Ranks
// number attributes in append order and a replacement inherits its rank, so ranks rise along the
// ring from first to last, and entries sharing a key stay ordered by rank.
struct AttrNodeMap::Index {
  struct Place {
    // The ring predecessor: for the first attribute it is the last one, and for a lone attribute
    // itself. This turns ringPrevious into a lookup instead of a walk.
    ZelNode* previous;
    uint64_t rank;
  };
  using ByName = std::map<std::pair<ZelNameEnum, uint64_t>, ZelNode*>;
  std::unordered_map<const ZelNode*, Place> places;
  // Holds only attributes with a stable key, keyed by IndexKey and rank.
  std::map<std::pair<uint64_t, uint64_t>, ZelNode*> byKey;
  // Made by the first lookup by qualified name (under a lock, for readers
  // on several threads): a loader finds attributes by namespace only.
  mutable ByName byName;
  // Set once byName is built; until then enter, leave and renamed leave byName alone, and names()
  // builds it from places when first needed.
  mutable std::atomic<bool> named{false};
  uint64_t nextRank = 0;

  void enter(ZelNode* attr, ZelNode* previous, uint64_t rank) {
    // The caller fixes the following attribute's previous link itself.
    places[attr] = Place{previous, rank};
    uint64_t key;
    if (stableKey(attr, &key)) byKey.emplace(std::make_pair(key, rank), attr);
    ZelNameEnum name;
    if (named.load(std::memory_order_relaxed) && trackedName(attr, &name))
      byName.emplace(std::make_pair(name, rank), attr);
  }

  void leave(const ZelNode* attr, uint64_t rank) {
    places.erase(attr);
    uint64_t key;
    if (stableKey(attr, &key)) byKey.erase(std::make_pair(key, rank));
    ZelNameEnum name;
    if (named.load(std::memory_order_relaxed) && trackedName(attr, &name))
      byName.erase(std::make_pair(name, rank));
  }

  // Double-checked: the acquire load lets readers skip the lock once built, and the second check
  // under the lock stops two readers building it twice. Walking the unordered places is enough,
  // since the rank in each key restores ring order.
  const ByName& names() const {
    if (named.load(std::memory_order_acquire)) return byName;
    std::lock_guard<std::mutex> guard(ItemsLock());
    if (named.load(std::memory_order_relaxed)) return byName;
    for (const auto& [attr, place] : places) {
      ZelNameEnum name;
      if (trackedName(attr, &name)) byName.emplace(std::make_pair(name, place.rank), const_cast<ZelNode*>(attr));
    }
    named.store(true, std::memory_order_release);
    return byName;
  }

  // The first attribute in ring order under that key.
  template <typename Key>
  static ZelNode* first(const std::map<std::pair<Key, uint64_t>, ZelNode*>& by, Key key) {
    // lower_bound with rank 0 lands on the smallest rank under the key. Example: entries (k,3) and
    // (k,9) give the node ranked 3, the earlier one; if the entry found has another key, the
    // result is null.
    auto found = by.lower_bound(std::make_pair(key, uint64_t{0}));
    return found == by.end() || found->first.first != key ? nullptr : found->second;
  }
};

// The anchor is the owner element while the map is empty and its last attribute otherwise. The
// last attribute's next link closes the ring at the first, so the first is anchor->m_next.
AttrNodeMap::AttrNodeMap(ZelElement* owner) : m_anchor(owner) {}

AttrNodeMap::~AttrNodeMap() {
  releaseAll();
  forgetItems();
}

void AttrNodeMap::releaseAll() {
  if (isEmpty()) return;
  // The ring is opened at the last attribute so the walk from the first ends after it. Each
  // attribute's links are cleared before its reference goes.
  ZelNode* attr = m_anchor->m_next;
  m_anchor->m_next = nullptr;
  while (attr != nullptr) {
    ZelNode* next = attr->m_next;
    attr->m_parent = attr->m_next = nullptr;
    attr->release();
    attr = next;
  }
}

// The null anchor makes isEmpty true, getOwner null and setItem raise error 2058. Counters and
// index are cleared so nothing refers to the released attributes.
void AttrNodeMap::dropOwner() {
  releaseAll();
  m_anchor = nullptr;
  m_index.reset();
  forgetItems();
  m_count = m_unstable = m_untracked = 0;
}

unsigned int AttrNodeMap::getTypeID() const { return kTypeIdAttrNodeMap; }
bool AttrNodeMap::isA(unsigned int id) const { return id == kTypeIdAttrNodeMap || ZelNamedNodeMap::isA(id); }
UnicodeString AttrNodeMap::getTypeName() const { return UnicodeString(u"AttrNodeMap"); }

// The anchor is the owner element exactly when that element's getAttributes answers this map.
bool AttrNodeMap::isEmpty() const { return m_anchor == nullptr || m_anchor->getAttributes() == this; }

ZelElement* AttrNodeMap::getOwner() const {
  // With attributes present, the owner is read from the anchor's parent link, which append sets.
  return isEmpty() ? static_cast<ZelElement*>(m_anchor) : static_cast<ZelElement*>(m_anchor->m_parent);
}

ZelNode* AttrNodeMap::getFirstNode() const { return isEmpty() ? nullptr : m_anchor->m_next; }
ZelNode* AttrNodeMap::getLastNode() const { return isEmpty() ? nullptr : m_anchor; }
ZelNode* AttrNodeMap::getNextNode(ZelNode* node) const {
  // Stops at the anchor, the last attribute, instead of going round the ring again.
  return node == nullptr || node == m_anchor ? nullptr : node->m_next;
}

// Without the index, walks from the first attribute with the last as its predecessor. Example:
// ring A→B→C→A with anchor C gives C for A and B for C; an attribute not in the map gives null
// once C is passed.
ZelNode* AttrNodeMap::ringPrevious(ZelNode* attr) const {
  if (isEmpty() || attr == nullptr) return nullptr;
  if (m_index) {
    auto place = m_index->places.find(attr);
    return place == m_index->places.end() ? nullptr : place->second.previous;
  }
  ZelNode* previous = m_anchor;
  for (ZelNode* at = m_anchor->m_next;; previous = at, at = at->m_next) {
    if (at == attr) return previous;
    if (at == m_anchor) return nullptr;
  }
}

ZelNode* AttrNodeMap::getPreviousNode(ZelNode* node) const {
  // The first attribute's ring predecessor is the last one, so null is answered for it here
  // instead.
  if (node == nullptr || node == getFirstNode()) return nullptr;
  return ringPrevious(node);
}

int AttrNodeMap::getLength() const { return isEmpty() ? 0 : m_count; }

ZelNode* AttrNodeMap::item(int index) const {
  if (index < 0 || index >= getLength()) return nullptr;
  // Example: with 10 attributes item(4) reads items()[4]; with 5 it steps four times from the
  // first.
  if (m_count > kIndexFrom) return items()[static_cast<size_t>(index)];
  ZelNode* at = getFirstNode();
  for (; index > 0; --index) at = getNextNode(at);
  return at;
}

const std::vector<ZelNode*>& AttrNodeMap::items() const {
  // Built once under the shared lock with the same double check as Index::names. append keeps a
  // built list current; a replace or remove drops it.
  if (const std::vector<ZelNode*>* made = m_items.load(std::memory_order_acquire)) return *made;
  std::lock_guard<std::mutex> guard(ItemsLock());
  if (const std::vector<ZelNode*>* made = m_items.load(std::memory_order_relaxed)) return *made;
  auto* made = new std::vector<ZelNode*>();
  made->reserve(static_cast<size_t>(m_count));
  for (ZelNode* at = getFirstNode(); at != nullptr; at = getNextNode(at)) made->push_back(at);
  m_items.store(made, std::memory_order_release);
  return *made;
}

// Only on changes, which no reader runs beside.
void AttrNodeMap::forgetItems() { delete m_items.exchange(nullptr, std::memory_order_relaxed); }

ZelNode* AttrNodeMap::getNamedItem(ZelName name) const {
  // The name index serves only while every attribute is an exact Attr or AttrNS; otherwise the
  // walk calls each one's getNodeName. Both paths give the first match in ring order.
  if (m_index && m_untracked == 0) return Index::first<ZelNameEnum>(m_index->names(), name);
  for (ZelNode* at = getFirstNode(); at != nullptr; at = getNextNode(at))
    if (at->getNodeName() == name) return at;
  return nullptr;
}

ZelNode* AttrNodeMap::getNamedItemNS(ZelName namespaceUri, ZelName localName) const {
  // byKey serves only while every attribute has a stable key. One AttrNS resolving its URI through
  // its prefix forces the walk, which compares the URI each attribute resolves now.
  if (m_index && m_unstable == 0) return Index::first<uint64_t>(m_index->byKey, IndexKey(namespaceUri, localName));
  for (ZelNode* at = getFirstNode(); at != nullptr; at = getNextNode(at))
    if (at->getLocalName() == localName && at->getNamespaceUri() == namespaceUri) return at;
  return nullptr;
}

void AttrNodeMap::getNamedItemLocal(ZelName localName, std::vector<ZelPtr<ZelAttr>>* found) const {
  if (found == nullptr) return;
  for (ZelNode* at = getFirstNode(); at != nullptr; at = getNextNode(at))
    if (at->getLocalName() == localName) found->push_back(ZelPtr<ZelAttr>(asAttr(at)));
}

// A key is stable when it cannot change while the attribute sits in the map: a plain Attr is keyed
// under the empty namespace, an AttrNS under its stored URI. Other types, and an AttrNS with no
// stored URI, get none.
bool AttrNodeMap::stableKey(const ZelNode* attr, uint64_t* key) {
  if (typeid(*attr) == typeid(Attr)) {
    *key = IndexKey(ZelName(), attr->getLocalName());
    return true;
  }
  if (typeid(*attr) == typeid(AttrNS)) {
    ZelName stored = static_cast<const AttrNS*>(attr)->getStoredNamespaceUri();
    if (stored.isEmpty()) return false;
    *key = IndexKey(stored, attr->getLocalName());
    return true;
  }
  return false;
}

// For any other type getNamedItem cannot use the name index and falls back to calling getNodeName
// on each attribute.
bool AttrNodeMap::trackedName(const ZelNode* attr, ZelNameEnum* name) {
  if (typeid(*attr) != typeid(Attr) && typeid(*attr) != typeid(AttrNS)) return false;
  *name = attr->getNodeName();
  return true;
}

// step is +1 on entry and -1 on exit, with the attribute still of the type and stored URI it had
// when counted in. Any nonzero m_unstable or m_untracked bars byKey or byName lookups.
void AttrNodeMap::countIn(const ZelNode* attr, int step) {
  m_count += step;
  uint64_t key;
  if (!stableKey(attr, &key)) m_unstable += step;
  ZelNameEnum name;
  if (!trackedName(attr, &name)) m_untracked += step;
}

// Ranks start at 0 in ring order; the first attribute's predecessor is the anchor, the last one.
void AttrNodeMap::makeIndex() {
  m_index = std::make_unique<Index>();
  ZelNode* previous = m_anchor;
  for (ZelNode* at = getFirstNode(); at != nullptr; previous = at, at = getNextNode(at))
    m_index->enter(at, previous, m_index->nextRank++);
}

// Called by AttrNS::setPrefix with the old qualified name. Only byName changes: byKey uses stored
// URI and local name, which a prefix leaves alone. Before names() has run nothing is filed, and
// the later build reads current names.
void AttrNodeMap::renamed(ZelNode* attr, ZelName before) {
  if (!m_index) return;
  auto place = m_index->places.find(attr);
  if (place == m_index->places.end()) return;
  ZelNameEnum name;
  if (!trackedName(attr, &name)) return;
  uint64_t rank = place->second.rank;
  if (!m_index->named.load(std::memory_order_relaxed)) return;
  m_index->byName.erase(std::make_pair(static_cast<ZelNameEnum>(before), rank));
  m_index->byName.emplace(std::make_pair(name, rank), attr);
}

// The owner is read before the anchor moves: on an empty map getOwner answers the anchor itself,
// and afterwards it would read the new attribute's parent link.
void AttrNodeMap::append(ZelNode* attr) {
  attr->addRef();
  bool empty = isEmpty();
  ZelNode* last = m_anchor;
  attr->m_parent = getOwner();
  if (empty) {
    attr->m_next = attr;
  } else {
    attr->m_next = m_anchor->m_next;
    m_anchor->m_next = attr;
  }
  m_anchor = attr;
  countIn(attr, 1);
  if (m_index) {
    // The predecessor is the old last attribute, or the attribute itself when alone; the first
    // attribute's predecessor becomes the new one.
    m_index->enter(attr, empty ? attr : last, m_index->nextRank++);
    if (!empty) m_index->places[attr->m_next].previous = attr;
  } else if (m_count > kNamesFrom) {
    makeIndex();
  }
  if (std::vector<ZelNode*>* made = m_items.load(std::memory_order_relaxed)) made->push_back(attr);
}

// Checks run first, each raising its own error code with the caller's origin. A match, by
// namespace and local name or by node name, gives up its ring position and rank to the new
// attribute and is handed back detached; with no match the node is appended and the result is
// empty.
ZelPtr<ZelNode> AttrNodeMap::setItem(ZelNode* node, int origin, bool byNamespace) {
  if (node == nullptr) throwLibraryError(2051, origin);
  ZelElement* owner = getOwner();
  if (owner == nullptr) throwLibraryError(2058, origin);
  if (node->m_ownerDocument != owner->m_ownerDocument) throwLibraryError(2054, origin);
  if (node->getNodeType() != ATTRIBUTE_NODE) throwLibraryError(2055, origin);
  if (node->m_parent != nullptr) throwLibraryError(2056, origin);
  // An attribute holding the element, or one of its ancestors, among its own
  // children would keep itself alive through the map.
  if (node->m_lastChild != nullptr) {
    // Only an attribute with children can be an ancestor of the owner; the walk climbs from the
    // owner through parent links and raises 2058 on meeting it.
    for (const ZelNode* up = owner; up != nullptr; up = up->m_parent)
      if (up == node) throwLibraryError(2058, origin);
  }
  ZelNode* match = byNamespace ? getNamedItemNS(node->getNamespaceUri(), node->getLocalName())
                               : getNamedItem(node->getNodeName());
  if (match == nullptr) {
    append(node);
    return ZelPtr<ZelNode>();
  }
  forgetItems();
  node->addRef();
  node->m_parent = owner;
  // Taken while match is still linked. Example: ring A→B→C, replacing B by N gives previous A, N→C
  // and A→N; replacing a lone A gives previous A itself, N→N, and N becomes the anchor.
  ZelNode* previous = ringPrevious(match);
  bool alone = match->m_next == match;
  node->m_next = alone ? node : match->m_next;
  previous->m_next = node;
  if (m_anchor == match) m_anchor = node;
  // Counted separately because the new attribute may differ from the old in stability or tracking.
  countIn(match, -1);
  countIn(node, 1);
  if (m_index) {
    // The inherited rank keeps the new attribute at the old one's place in rank order.
    uint64_t rank = m_index->places[match].rank;
    m_index->leave(match, rank);
    m_index->enter(node, alone ? node : previous, rank);
    if (!alone) m_index->places[node->m_next].previous = node;
  }
  match->m_parent = match->m_next = nullptr;
  // The pointer for the caller is made before the map's own reference is dropped.
  ZelPtr<ZelNode> replaced(match);
  match->removeRef();
  return replaced;
}

ZelPtr<ZelNode> AttrNodeMap::setNamedItem(ZelNode* node) { return setItem(node, kOriginSetNamedItem, false); }
ZelPtr<ZelNode> AttrNodeMap::setNamedItemNS(ZelNode* node) { return setItem(node, kOriginSetNamedItemNS, true); }

ZelPtr<ZelNode> AttrNodeMap::remove(ZelNode* attr) {
  // A null attribute or one not in this map gives no predecessor and so an empty result.
  ZelNode* previous = ringPrevious(attr);
  if (previous == nullptr) return ZelPtr<ZelNode>();
  countIn(attr, -1);
  forgetItems();
  if (m_index) {
    m_index->leave(attr, m_index->places[attr].rank);
    if (previous != attr) m_index->places[attr->m_next].previous = previous;
  }
  ZelElement* owner = getOwner();
  // A lone attribute is its own predecessor; removing it makes the owner the anchor again,
  // emptying the map. Removing the last attribute moves the anchor back to its predecessor.
  if (previous == attr) {
    m_anchor = owner;
  } else {
    previous->m_next = attr->m_next;
    if (m_anchor == attr) m_anchor = previous;
  }
  attr->m_parent = attr->m_next = nullptr;
  ZelPtr<ZelNode> removed(attr);
  attr->removeRef();
  return removed;
}

ZelPtr<ZelNode> AttrNodeMap::removeNamedItem(ZelName name) { return remove(getNamedItem(name)); }
ZelPtr<ZelNode> AttrNodeMap::removeNamedItemNS(ZelName namespaceUri, ZelName localName) {
  return remove(getNamedItemNS(namespaceUri, localName));
}

// ---- Text, processing instructions, fragments

ZelTextNode::ZelTextNode(ZelDocument* ownerDocument, const UnicodeString& text)
    : ZelNode(ownerDocument), m_data(text) {}
ZelTextNode::~ZelTextNode() = default;
unsigned int ZelTextNode::getTypeID() const { return kTypeIdZelTextNode; }
bool ZelTextNode::isA(unsigned int id) const { return id == kTypeIdZelTextNode || ZelNode::isA(id); }
UnicodeString ZelTextNode::getTypeName() const { return UnicodeString(u"ZelTextNode"); }
ZelName ZelTextNode::getLocalName() const { return ZelName(NAME_NODE_TEXT); }
ZelValue ZelTextNode::getNodeValue() const { return ZelValue(m_data); }
// Any value is stored as its string form.
void ZelTextNode::setNodeValue(const ZelValue& value) { m_data = value.toString(); }
ZelNodeType ZelTextNode::getNodeType() const { return TEXT_NODE; }
bool ZelTextNode::isText() const { return true; }
UnicodeString ZelTextNode::getText() const { return m_data; }
void ZelTextNode::setText(const UnicodeString& text) { m_data = text; }
int ZelTextNode::getLength() const { return m_data.length(); }
UnicodeString ZelTextNode::getData() const { return m_data; }
void ZelTextNode::setData(const UnicodeString& text) { m_data = text; }

// deep is not used; only the text is copied into a new node of the same document.
ZelPtr<ZelNode> ZelTextNode::cloneNode(bool) const {
  if (getOwnerDocument() == nullptr) return ZelPtr<ZelNode>();
  return ZelPtr<ZelNode>(getOwnerDocument()->createTextNode(m_data).get());
}

ZelPINode::ZelPINode(ZelDocument* ownerDocument, const UnicodeString& text) : ZelTextNode(ownerDocument, text) {}
ZelPINode::~ZelPINode() = default;
unsigned int ZelPINode::getTypeID() const { return kTypeIdZelPINode; }
bool ZelPINode::isA(unsigned int id) const { return id == kTypeIdZelPINode || ZelTextNode::isA(id); }
UnicodeString ZelPINode::getTypeName() const { return UnicodeString(u"ZelPINode"); }
ZelNodeType ZelPINode::getNodeType() const { return PROCESSING_INSTRUCTION_NODE; }

// An instruction stays an instruction, so a saved copy writes it as one.
ZelPtr<ZelNode> ZelPINode::cloneNode(bool) const {
  if (getOwnerDocument() == nullptr) return ZelPtr<ZelNode>();
  return ZelPtr<ZelNode>(getOwnerDocument()->createProcessingInstruction(getData()).get());
}

ZelDocumentFragment::ZelDocumentFragment(ZelDocument* ownerDocument) : ZelNode(ownerDocument) {}
ZelDocumentFragment::~ZelDocumentFragment() = default;
unsigned int ZelDocumentFragment::getTypeID() const { return kTypeIdZelDocumentFragment; }
bool ZelDocumentFragment::isA(unsigned int id) const { return id == kTypeIdZelDocumentFragment || ZelNode::isA(id); }
UnicodeString ZelDocumentFragment::getTypeName() const { return UnicodeString(u"ZelDocumentFragment"); }
ZelName ZelDocumentFragment::getLocalName() const { return ZelName(NAME_NODE_DOCUMENT_FRAGMENT); }
ZelNodeType ZelDocumentFragment::getNodeType() const { return DOCUMENT_FRAGMENT_NODE; }

}  // namespace ObraCommon
