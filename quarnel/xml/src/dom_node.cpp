// The node base: links, tree operations, searches, namespace lookups and
// source positions, all walked with loops so that no depth of tree can
// exhaust the stack.
#include <vector>

#include "dom_internal.h"
#include "error_raise.h"
#include "quarnel/builtin_names.h"
#include "quarnel/xml_parser.h"

namespace ObraCommon {

namespace {

// Origins of the errors the tree operations raise.
constexpr int kOriginSetNodeValue = 5;
constexpr int kOriginInsertBefore = 6;
constexpr int kOriginReplaceChild = 7;
constexpr int kOriginRemoveChild = 8;
constexpr int kOriginAppendChild = 9;

// Children of nodes being destroyed wait here for their release, so that
// freeing a subtree of any depth runs as a loop rather than one destructor
// nested in the next.
thread_local std::vector<ZelNode*> t_pendingRelease;
// Set while one destructor is draining t_pendingRelease. A destructor entered through
// node->release() during that drain only pushes its own children and returns, so the outermost
// destructor does every release in one flat loop.
thread_local bool t_releasing = false;

// Goes by isA rather than by node type, so a null node or a node that is not a ZelElement gives
// null.
const ZelElement* asElement(const ZelNode* node) {
  return node != nullptr && node->isA(kTypeIdZelElement) ? static_cast<const ZelElement*>(node) : nullptr;
}

// Requires both the element node type and the ZelElement type. The namespace lookups climb through
// this, so a document or fragment parent ends their walk.
const ZelElement* parentElement(const ZelNode* node) {
  const ZelNode* parent = node->getParentNode();
  return parent != nullptr && parent->getNodeType() == ELEMENT_NODE ? asElement(parent) : nullptr;
}

bool isAttribute(const ZelNode* node) { return node->getNodeType() == ATTRIBUTE_NODE; }

// A pointer that takes over a reference already counted.
ZelPtr<ZelNode> adopt(ZelNode* node) {
  // Used on a child just unlinked from a parent that held a reference to it. removeRef comes only
  // after the returned pointer holds the node, so the node is held throughout the handover.
  ZelPtr<ZelNode> held(node);
  node->removeRef();
  return held;
}

}  // namespace

// A new node has no flags, parent, siblings or children; the owner document given here is what
// lazy navigation asks to load more nodes.
ZelNode::ZelNode(ZelDocument* ownerDocument)
    : m_flags(0),
      m_parent(nullptr),
      m_next(nullptr),
      m_previous(nullptr),
      m_lastChild(nullptr),
      m_ownerDocument(ownerDocument) {}

// Example of the drain: destroying A, whose child B has child C. A pushes B and starts draining;
// releasing B runs B's destructor, which pushes C and returns because t_releasing is set; A's loop
// then pops and releases C.
ZelNode::~ZelNode() {
  // A leaf has nothing to hand on (and no thread's list to look up).
  if (m_lastChild == nullptr) return;
  // Walks from the last child back to the first. Each child's links are cleared so that nothing
  // freed later reaches this dying node through them.
  for (ZelNode* child = m_lastChild; child != nullptr;) {
    ZelNode* previous = child->m_previous;
    child->m_parent = child->m_next = child->m_previous = nullptr;
    t_pendingRelease.push_back(child);
    child = previous;
  }
  m_lastChild = nullptr;
  if (t_releasing) return;
  t_releasing = true;
  while (!t_pendingRelease.empty()) {
    ZelNode* node = t_pendingRelease.back();
    t_pendingRelease.pop_back();
    node->release();
  }
  t_releasing = false;
}

unsigned int ZelNode::getTypeID() const { return kTypeIdZelNode; }
// The type test chains to the base class, so a node answers true for its own id and for every id
// ZelRCObject accepts.
bool ZelNode::isA(unsigned int id) const { return id == kTypeIdZelNode || ZelRCObject::isA(id); }
UnicodeString ZelNode::getTypeName() const { return UnicodeString(u"ZelNode"); }

ZelName ZelNode::getNodeName() const { return ZelXmlUtil::makeQName(getPrefix(), getLocalName()); }
ZelName ZelNode::getNamespaceUri() const { return ZelName(); }
ZelName ZelNode::getPrefix() const { return ZelName(); }
void ZelNode::setPrefix(ZelName) {}
ZelValue ZelNode::getNodeValue() const { return ZelValue::NULL_VALUE; }

// Nodes whose value cannot be set refuse with error 2059, naming their type.
void ZelNode::setNodeValue(const ZelValue&) { throwLibraryError(2059, kOriginSetNodeValue, getTypeName()); }

ZelNode* ZelNode::getParentNode() const { return m_parent; }

// One pull settles the question. A loading node without children is where the loader stands, so
// loadNextNode either appends its first child or passes its end tag.
bool ZelNode::hasChildNodes() const {
  if (m_lastChild != nullptr) return true;
  if (!isLoading()) return false;
  m_ownerDocument->loadNextNode();
  return m_lastChild != nullptr;
}

ZelPtr<ZelNodeList> ZelNode::getChildNodes() const { return ZelPtr<ZelNodeList>(new ChildNodeList(this)); }

// Children form a ring through m_next: the last child's m_next is the first child. So the first
// child is reached in one step.
ZelNode* ZelNode::getFirstChild() const {
  if (m_lastChild != nullptr) return m_lastChild->m_next;
  if (!isLoading() || m_ownerDocument->loadNextNode() == nullptr) return nullptr;
  return m_lastChild == nullptr ? nullptr : m_lastChild->m_next;
}

// The last child is known only after the end tag, so all of this node's remaining content is
// loaded first.
ZelNode* ZelNode::getLastChild() const {
  while (isLoading() && m_ownerDocument->loadNextNode() != nullptr) {
  }
  return m_lastChild;
}

ZelNode* ZelNode::getPreviousSibling() const { return m_previous; }

// The ring would lead from the last child back to the first, so the last child returns null
// instead. While the parent is still loading, nodes are pulled until a sibling is appended after
// this one or loading stops.
ZelNode* ZelNode::getNextSibling() const {
  if (m_parent == nullptr) return nullptr;
  while (m_parent->m_lastChild == this) {
    if (!m_parent->isLoading() || m_ownerDocument->loadNextNode() == nullptr) return nullptr;
  }
  return m_next;
}

ZelDocument* ZelNode::getOwnerDocument() const { return m_ownerDocument; }

// Nodes without an owner document count no edit.
void ZelNode::noteTreeEdit() const {
  if (m_ownerDocument != nullptr) ++m_ownerDocument->m_treeEdits;
}

void ZelNode::checkInsertable(ZelNode* newChild, int origin) const {
  // Also accepted is a node whose owner is this node itself, as when this node is the document
  // that made it.
  if (newChild->m_ownerDocument != m_ownerDocument && static_cast<const ZelNode*>(newChild->m_ownerDocument) != this)
    throwLibraryError(2054, origin);
  // A node under itself would hold its own last reference, and an attribute
  // among children would join two rings; both are refused. Only a node with
  // children or attributes (an attribute's parent link is its owner) can be
  // an ancestor, so building a tree never walks upwards.
  bool refused = newChild == this || isAttribute(newChild);
  if (!refused && (newChild->m_lastChild != nullptr || newChild->hasAttributes())) {
    // Example: inserting P under its grandchild G walks G's parent, then P, and refuses there.
    for (const ZelNode* up = m_parent; up != nullptr && !refused; up = up->m_parent) refused = up == newChild;
  }
  if (refused) throwLibraryError(2058, origin, u"newChild");
}

// removeChild hands back the parent's reference in a pointer that is dropped at once.
void ZelNode::detachFromParent(ZelNode* child) {
  if (child->m_parent != nullptr) child->m_parent->removeChild(child);
}

ZelNode* ZelNode::appendChild(ZelNode* newChild) {
  if (newChild == nullptr) throwLibraryError(2051, kOriginAppendChild, u"newChild");
  checkInsertable(newChild, kOriginAppendChild);
  // Held before detaching. Otherwise a node whose only owner was its old parent would be freed by
  // detachFromParent before being linked here.
  ZelPtr<ZelNode> held(newChild);
  detachFromParent(newChild);
  noteTreeEdit();
  // This reference belongs to the new parent; held gives up its own on return.
  newChild->addRef();
  newChild->m_parent = this;
  // Example with children A and B (B last, B.next is A): appending C sets C.previous to B, C.next
  // to A and B.next to C, and C becomes last. A's previous link stays null.
  newChild->m_previous = m_lastChild;
  if (m_lastChild == nullptr) {
    newChild->m_next = newChild;
  } else {
    newChild->m_next = m_lastChild->m_next;
    m_lastChild->m_next = newChild;
  }
  m_lastChild = newChild;
  return newChild;
}

ZelNode* ZelNode::insertBefore(ZelNode* newChild, ZelNode* refChild) {
  if (newChild == nullptr) throwLibraryError(2051, kOriginInsertBefore, u"newChild");
  // A null reference child means appending.
  if (refChild == nullptr) return appendChild(newChild);
  if (refChild->m_parent != this || isAttribute(refChild)) throwLibraryError(2057, kOriginInsertBefore, u"refChild");
  // Inserting a node before itself leaves the order unchanged.
  if (newChild == refChild) return newChild;
  checkInsertable(newChild, kOriginInsertBefore);
  ZelPtr<ZelNode> held(newChild);
  detachFromParent(newChild);
  noteTreeEdit();
  newChild->addRef();
  newChild->m_parent = this;
  newChild->m_next = refChild;
  // Read only after detaching, because taking newChild out of this same list may have changed
  // refChild's previous link.
  ZelNode* previous = refChild->m_previous;
  newChild->m_previous = previous;
  refChild->m_previous = newChild;
  // A null previous link means refChild was first, so the ring's closing link from the last child
  // now leads to newChild.
  if (previous == nullptr)
    m_lastChild->m_next = newChild;
  else
    previous->m_next = newChild;
  return newChild;
}

ZelPtr<ZelNode> ZelNode::replaceChild(ZelNode* newChild, ZelNode* oldChild) {
  if (newChild == nullptr) throwLibraryError(2051, kOriginReplaceChild, u"newChild");
  if (oldChild == nullptr) throwLibraryError(2051, kOriginReplaceChild, u"oldChild");
  if (oldChild->m_parent != this || isAttribute(oldChild)) throwLibraryError(2057, kOriginReplaceChild, u"oldChild");
  // Replacing a node with itself changes nothing; the node stays linked and is only returned.
  if (newChild == oldChild) return ZelPtr<ZelNode>(oldChild);
  checkInsertable(newChild, kOriginReplaceChild);
  ZelPtr<ZelNode> held(newChild);
  detachFromParent(newChild);
  noteTreeEdit();
  newChild->addRef();
  // Read after detaching newChild, which may have been oldChild's neighbour.
  ZelNode* next = oldChild->m_next;
  ZelNode* previous = oldChild->m_previous;
  oldChild->m_parent = oldChild->m_next = oldChild->m_previous = nullptr;
  newChild->m_parent = this;
  // An only child's next link is itself, so the replacement must point to itself as well.
  newChild->m_next = next == oldChild ? newChild : next;
  newChild->m_previous = previous;
  if (m_lastChild == oldChild)
    m_lastChild = newChild;
  else
    next->m_previous = newChild;
  (previous == nullptr ? m_lastChild : previous)->m_next = newChild;
  // The caller receives the reference the parent held; dropping it may free oldChild.
  return adopt(oldChild);
}

ZelPtr<ZelNode> ZelNode::removeChild(ZelNode* oldChild) {
  if (oldChild == nullptr) throwLibraryError(2051, kOriginRemoveChild, u"oldChild");
  if (oldChild->m_parent != this || isAttribute(oldChild)) throwLibraryError(2057, kOriginRemoveChild, u"oldChild");
  noteTreeEdit();
  ZelNode* next = oldChild->m_next;
  ZelNode* previous = oldChild->m_previous;
  oldChild->m_parent = oldChild->m_next = oldChild->m_previous = nullptr;
  // Removing the last child makes its predecessor last. Removing the first child moves the ring's
  // closing link to the new first child. When the list becomes empty, m_lastChild is null and
  // nothing is patched.
  if (m_lastChild == oldChild)
    m_lastChild = previous;
  else
    next->m_previous = previous;
  if (previous == nullptr) {
    if (m_lastChild != nullptr) m_lastChild->m_next = next;
  } else {
    previous->m_next = next;
  }
  return adopt(oldChild);
}

ZelNamedNodeMap* ZelNode::getAttributes() const { return nullptr; }
bool ZelNode::hasAttributes() const { return false; }
// A node that cannot be cloned yields an empty pointer, and cloneChildrenInto skips it.
ZelPtr<ZelNode> ZelNode::cloneNode(bool) const { return ZelPtr<ZelNode>(); }

// An explicit work stack replaces recursion, so a subtree of any depth is copied in a loop. Each
// entry pairs the next source child with the copy that receives it.
void ZelNode::cloneChildrenInto(const ZelNode* source, ZelNode* clone) {
  struct Pending {
    const ZelNode* next;  // the next source child to copy
    ZelPtr<ZelNode> into;
  };
  std::vector<Pending> work;
  work.push_back({source->getFirstChild(), ZelPtr<ZelNode>(clone)});
  while (!work.empty()) {
    Pending& top = work.back();
    const ZelNode* child = top.next;
    if (child == nullptr) {
      work.pop_back();
      continue;
    }
    top.next = child->getNextSibling();
    // Elements are copied one level at a time here; any other node copies
    // whatever its own deep clone holds.
    bool descend = child->isElementNode();
    // An element is cloned shallow and its children are queued under the copy. Every other node is
    // cloned deep in one call.
    ZelPtr<ZelNode> copy = child->cloneNode(!descend);
    if (!copy) continue;
    ZelPtr<ZelNode> into = top.into;
    into->appendChild(copy.get());
    if (descend) work.push_back({child->getFirstChild(), copy});
  }
}

// Chooses the element from which namespace lookups start: the node itself, the document element,
// an attribute's owner, or otherwise the parent element.
const ZelElement* ZelNode::namespaceContext() const {
  // Entity, document type, fragment and notation nodes are never in scope.
  int type = getNodeType();
  if (type == ELEMENT_NODE) return asElement(this);
  if (type == DOCUMENT_NODE) return static_cast<const ZelDocument*>(this)->getDocumentElement();
  if (type == ATTRIBUTE_NODE) return static_cast<const ZelAttr*>(this)->getOwnerElement();
  if (type == 6 || type == 10 || type == DOCUMENT_FRAGMENT_NODE || type == 12) return nullptr;
  return parentElement(this);
}

// On each element up the chain, the element's own name is tested before its attributes. xmlns:p
// answers prefix p, and a plain xmlns answers the empty prefix. Example: on <a:x xmlns:b="u">,
// looking up b gives u.
ZelName ZelNode::lookupNamespaceUri(ZelName prefix) const {
  for (const ZelElement* element = namespaceContext(); element != nullptr; element = parentElement(element)) {
    if (element->getTypeID() != kTypeIdElement) {
      ZelName uri = element->getNamespaceUri();
      if (!uri.isEmpty() && element->getPrefix() == prefix) return uri;
    }
    ZelPtr<ZelNamedNodeMap> map(element->getAttributes());
    if (!map) continue;
    for (ZelNode* attr = map->getFirstNode(); attr != nullptr; attr = map->getNextNode(attr)) {
      ZelName local = attr->getLocalName();
      if ((attr->getPrefix() == NAME_XMLNS && local == prefix) || (local == NAME_XMLNS && prefix.isEmpty()))
        return ZelName(attr->getNodeValue());
    }
  }
  return ZelName();
}

// A prefix found is returned only if it resolves back to the same URI from the starting element,
// so a prefix redeclared nearer is passed over. With no starting element, the answer is an empty
// name.
ZelName ZelNode::lookupPrefix(ZelName namespaceUri) const {
  const ZelElement* origin = namespaceContext();
  for (const ZelElement* element = origin; element != nullptr; element = parentElement(element)) {
    if (element->getTypeID() != kTypeIdElement) {
      ZelName prefix = element->getPrefix();
      if (element->getNamespaceUri() == namespaceUri && !prefix.isEmpty() &&
          origin->lookupNamespaceUri(prefix) == namespaceUri)
        return prefix;
    }
    ZelPtr<ZelNamedNodeMap> map(element->getAttributes());
    if (!map) continue;
    for (ZelNode* attr = map->getFirstNode(); attr != nullptr; attr = map->getNextNode(attr)) {
      if (attr->getPrefix() != NAME_XMLNS || ZelName(attr->getNodeValue()) != namespaceUri) continue;
      ZelName local = attr->getLocalName();
      if (origin->lookupNamespaceUri(local) == namespaceUri) return local;
    }
  }
  return ZelName();
}

// The nearest element without a prefix, or the first plain xmlns attribute met going up, decides
// the answer. With neither, the answer is false.
bool ZelNode::isDefaultNamespace(ZelName namespaceUri) const {
  for (const ZelElement* element = namespaceContext(); element != nullptr; element = parentElement(element)) {
    if (element->getPrefix().isEmpty()) return element->getNamespaceUri() == namespaceUri;
    ZelPtr<ZelNamedNodeMap> map(element->getAttributes());
    if (!map) continue;
    for (ZelNode* attr = map->getFirstNode(); attr != nullptr; attr = map->getNextNode(attr))
      if (attr->getLocalName() == NAME_XMLNS) return ZelName(attr->getNodeValue()) == namespaceUri;
  }
  return false;
}

void ZelNode::finishAttributes() {}
bool ZelNode::isElementNode() const { return false; }
bool ZelNode::isText() const { return false; }
bool ZelNode::isFO() const { return false; }
bool ZelNode::isNORV() const { return false; }
bool ZelNode::isArea() const { return false; }
bool ZelNode::isBlock() const { return false; }
bool ZelNode::isInline() const { return false; }
bool ZelNode::isNeutral() const { return false; }
bool ZelNode::isInlineBlock() const { return false; }
bool ZelNode::isOutOfLine() const { return false; }
UnicodeString ZelNode::getText() const { return UnicodeString(); }
void ZelNode::setText(const UnicodeString&) {}

ZelPtr<ZelNodeList> ZelNode::getElementsByTagName(ZelName name) const {
  return ZelPtr<ZelNodeList>(new TreeNodeList(this, 1, ZelName(), name));
}

ZelPtr<ZelNodeList> ZelNode::getElementsByTagNameNS(ZelName namespaceUri, ZelName localName) const {
  return ZelPtr<ZelNodeList>(new TreeNodeList(this, 2, namespaceUri, localName));
}

ZelPtr<ZelNodeList> ZelNode::getDescendantNodes() const {
  return ZelPtr<ZelNodeList>(new TreeNodeList(this, 0, ZelName(), ZelName()));
}

ZelNodeIterator ZelNode::getIterator() const { return ZelNodeIterator(this, nullptr); }

// The loader appends elements it did not build itself through this call. Here it appends plainly.
ZelNode* ZelNode::appendChildEx(ZelNode* newChild) { return appendChild(newChild); }

// The loader hands text content here; the text is wrapped by the document's factory and appended.
ZelNode* ZelNode::appendChildText(const UnicodeString& text) {
  ZelPtr<ZelNode> created = m_ownerDocument->createTextNodeElement(text, this);
  return appendChild(created.get());
}

int ZelNode::findSourcePosition(const ZelNode* node, bool line) {
  // Each step moves to the previous sibling, or to the parent when there is
  // none, and stops at the first element that knows its position.
  for (;;) {
    const ZelNode* next = node->getPreviousSibling();
    if (next == nullptr) next = node->getParentNode();
    if (next == nullptr) return -1;
    node = next;
    if (const ZelElement* element = asElement(node)) {
      int stored = line ? element->m_sourceLine : element->m_sourceColumn;
      if (stored != -1) return stored;
    }
  }
}

int ZelNode::getSourceLineNumber() const { return findSourcePosition(this, true); }
// Plain nodes keep no position; only elements store one.
void ZelNode::setSourceLineNumber(int) {}
int ZelNode::getSourceColumnNumber() const { return findSourcePosition(this, false); }
void ZelNode::setSourceColumnNumber(int) {}

void ZelNode::setFlag(int mask, bool on) {
  if (on)
    m_flags |= static_cast<unsigned int>(mask);
  else
    m_flags &= ~static_cast<unsigned int>(mask);
}

// Same climb as the loader's, but through the virtual getParentNode.
ZelNode* ZelNode::getParentNodeUncomplemental() const {
  ZelNode* parent = getParentNode();
  while (parent != nullptr && parent->getFlag(FLAG_COMPLEMENTAL)) parent = parent->getParentNode();
  return parent;
}

// Each child loses its links and the reference this node held. A child with no other holder is
// freed, with its subtree freed through the destructor's flat drain.
void ZelNode::removeAllChildNodes() {
  noteTreeEdit();
  ZelNode* child = m_lastChild;
  m_lastChild = nullptr;
  while (child != nullptr) {
    ZelNode* previous = child->m_previous;
    child->m_parent = child->m_next = child->m_previous = nullptr;
    child->release();
    child = previous;
  }
}

// Counts every node in the subtree, not only direct children. Example: children A (holding B) and
// C release C, then A, then B, and return 3. Each node's m_lastChild is cleared before its
// release, so its destructor has nothing to hand on.
long ZelNode::deleteAllChildNodes() {
  // Each entry starts a chain walked through previous links; a node's own
  // children are taken apart before its preceding sibling.
  noteTreeEdit();
  long count = 0;
  std::vector<ZelNode*> chains;
  if (m_lastChild != nullptr) chains.push_back(m_lastChild);
  m_lastChild = nullptr;
  while (!chains.empty()) {
    ZelNode* node = chains.back();
    chains.pop_back();
    if (node->m_previous != nullptr) chains.push_back(node->m_previous);
    ZelNode* lastChild = node->m_lastChild;
    node->m_parent = node->m_next = node->m_previous = node->m_lastChild = nullptr;
    if (lastChild != nullptr) chains.push_back(lastChild);
    node->release();
    ++count;
  }
  return count;
}

// Only proper ancestors count; the node itself does not.
bool ZelNode::isDescendantOf(const ZelNode* other) const {
  for (const ZelNode* up = getParentNode(); up != nullptr; up = up->getParentNode())
    if (up == other) return true;
  return false;
}

bool ZelNode::isDescendantOrSelfOf(const ZelNode* other) const { return other == this || isDescendantOf(other); }

// True when other lies inside a preceding sibling of this node or of one of its ancestors.
// Reaching other on the way up means it is an ancestor, which gives false.
bool ZelNode::isFollowingOf(const ZelNode* other) const {
  for (const ZelNode* at = this; at != nullptr;) {
    if (at == other) return false;
    if (const ZelNode* previous = at->getPreviousSibling()) {
      if (other != nullptr && other->isDescendantOrSelfOf(previous)) return true;
      at = previous;
    } else {
      at = at->getParentNode();
    }
  }
  return false;
}

// Mirrors isFollowingOf through next siblings. Since getNextSibling may load nodes, asking this of
// a loading tree can read more of the input.
bool ZelNode::isPrecedingOf(const ZelNode* other) const {
  for (const ZelNode* at = this;;) {
    if (at == other) return false;
    const ZelNode* parent = at->getParentNode();
    if (parent == nullptr) return false;
    const ZelNode* next = at->getNextSibling();
    if (next == nullptr) {
      at = parent;
      continue;
    }
    if (other != nullptr && other->isDescendantOrSelfOf(next)) return true;
    at = next;
  }
}

int ZelNode::countPrecedingSiblings() const {
  int count = 0;
  for (const ZelNode* at = getPreviousSibling(); at != nullptr; at = at->getPreviousSibling()) ++count;
  return count;
}

// Counting forward pulls in every sibling still loading, as does counting children below.
int ZelNode::countFollowingSiblings() const {
  int count = 0;
  for (const ZelNode* at = getNextSibling(); at != nullptr; at = at->getNextSibling()) ++count;
  return count;
}

int ZelNode::getChildNodeCount() const {
  int count = 0;
  for (const ZelNode* at = getFirstChild(); at != nullptr; at = at->getNextSibling()) ++count;
  return count;
}

// Stops below the document node, so the document element has depth 0 and its children depth 1.
int ZelNode::getNodeDepth() const {
  int depth = 0;
  for (const ZelNode* up = getParentNode(); up != nullptr && up->getNodeType() != DOCUMENT_NODE;
       up = up->getParentNode())
    ++depth;
  return depth;
}

// Only the local name is compared, and the first match in child order wins.
ZelNode* ZelNode::getChildNodeByName(ZelName name) const {
  for (ZelNode* at = getFirstChild(); at != nullptr; at = at->getNextSibling())
    if (at->getLocalName() == name) return at;
  return nullptr;
}

ZelNode* ZelNode::getChildNodeByNameNS(ZelName namespaceUri, ZelName localName) const {
  for (ZelNode* at = getFirstChild(); at != nullptr; at = at->getNextSibling())
    if (at->getLocalName() == localName && at->getNamespaceUri() == namespaceUri) return at;
  return nullptr;
}

ZelNode* ZelNode::getChildNodeByTypeID(unsigned int id) const {
  for (ZelNode* at = getFirstChild(); at != nullptr; at = at->getNextSibling())
    if (at->isA(id)) return at;
  return nullptr;
}

ZelNode* ZelNode::getAncestorByName(ZelName name) const {
  for (ZelNode* up = getParentNode(); up != nullptr; up = up->getParentNode())
    if (up->getLocalName() == name) return up;
  return nullptr;
}

ZelNode* ZelNode::getAncestorOrSelfByName(ZelName name) const {
  if (getLocalName() == name) return const_cast<ZelNode*>(this);
  return getAncestorByName(name);
}

ZelNode* ZelNode::getAncestorByNameNS(ZelName namespaceUri, ZelName localName) const {
  for (ZelNode* up = getParentNode(); up != nullptr; up = up->getParentNode())
    if (up->getLocalName() == localName && up->getNamespaceUri() == namespaceUri) return up;
  return nullptr;
}

ZelNode* ZelNode::getAncestorByTypeID(unsigned int id) const {
  for (ZelNode* up = getParentNode(); up != nullptr; up = up->getParentNode())
    if (up->isA(id)) return up;
  return nullptr;
}

// Tries other, then each of its ancestors, returning the first that contains this node or is this
// node.
ZelNode* ZelNode::getCommonAncestorOrSelf(const ZelNode* other) const {
  for (const ZelNode* up = other; up != nullptr; up = up->getParentNode())
    if (isDescendantOrSelfOf(up)) return const_cast<ZelNode*>(up);
  return nullptr;
}

// Starts above other, so neither node itself is ever returned.
ZelNode* ZelNode::getCommonAncestor(const ZelNode* other) const {
  if (other == nullptr) return nullptr;
  for (ZelNode* up = other->getParentNode(); up != nullptr; up = up->getParentNode())
    if (isDescendantOf(up)) return up;
  return nullptr;
}

// Elements join the text of every TEXT_NODE found by their iterator, in iterator order. Text and
// non-element nodes answer with their own text.
UnicodeString ZelNode::getInnerText() const {
  if (isText() || !isElementNode()) return getText();
  UnicodeString text;
  ZelNodeIterator it = getIterator();
  while (ZelNode* node = it.nextNode())
    if (node->getNodeType() == TEXT_NODE) text.append(node->getText());
  return text;
}

}  // namespace ObraCommon
