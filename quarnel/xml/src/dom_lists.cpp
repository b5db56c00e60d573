// Node collections, the live child and descendant lists, and the two
// iterators. Lists hold no reference on their nodes: a call walks the tree
// as it stands, from what the list kept of it while the tree is unchanged.
#include "dom_internal.h"

#include <cstdlib>

namespace ObraCommon {

namespace {

// The document whose edits a list on node follows: the document itself
// answers no owner.
const ZelDocument* DocumentOf(const ZelNode* node) {
  // A list on the document node follows that document's own edits, since the document answers no
  // owner; when the owner is null, the callers below walk without keeping a cursor.
  return node->getNodeType() == DOCUMENT_NODE ? static_cast<const ZelDocument*>(node) : node->getOwnerDocument();
}

// The node at index of a list, stepped to from whichever of its first
// node, the cursor and (with the length known) its last node is nearest.
// A walk forward may load nodes at the end of what is loaded, which
// leaves the places before it as they were: the cursor is kept at the
// edits the walk ends with, the length dropped when they moved.
template <class List>
ZelNode* ItemThroughCursor(const List& list, ListCursor& cursor, const ZelDocument* document, int index) {
  // A negative index answers null at once, before the lock is taken.
  if (index < 0) return nullptr;
  // The lock serialises callers on several threads that share this list's cursor.
  std::lock_guard<std::mutex> hold(cursor.lock);
  // Without a document there is no edit count to check a cursor against, so every call walks from
  // the first node and keeps nothing.
  if (document == nullptr) {
    ZelNode* node = list.getFirstNode();
    for (; node != nullptr && index > 0; --index) node = list.getNextNode(node);
    return node;
  }
  // A cursor taken on another document, or before any change to the tree, may point at a moved or
  // freed node, so all of it is dropped.
  if (cursor.document != document || cursor.edits != ListCursor::editsOf(document)) {
    cursor.document = document;
    cursor.edits = ListCursor::editsOf(document);
    cursor.node = nullptr;
    cursor.index = -1;
    cursor.length = -1;
  }
  // With the length known, an index at or past it answers null without walking.
  if (cursor.length >= 0 && index >= cursor.length) return nullptr;
  int at = 0;
  ZelNode* node = nullptr;
  // The walk starts from the first node, whose distance is the index itself, unless the cursor is
  // strictly nearer: with the cursor at 10 and index 12 the distance is 2, so the walk starts at
  // 10.
  int distance = index;
  if (cursor.node != nullptr && std::abs(index - cursor.index) < distance) {
    at = cursor.index;
    node = cursor.node;
    distance = std::abs(index - at);
  }
  // The last node wins only when strictly nearer than both: with length 20, index 18 is 1 step
  // from the last node; with the cursor at 10 and index 12, the last node is 7 away and the cursor
  // stays the start.
  if (cursor.length >= 0 && cursor.length - 1 - index < distance) {
    at = cursor.length - 1;
    node = list.getLastNode();
  } else if (node == nullptr) {
    node = list.getFirstNode();
  }
  // Only one of these loops runs; either stops at null when the list ends before index.
  for (; node != nullptr && at < index; ++at) node = list.getNextNode(node);
  for (; node != nullptr && at > index; --at) node = list.getPreviousNode(node);
  // A forward walk that loaded nodes moved the edit count; what the cursor found is still in
  // place, so it is kept at the new count, but the old length no longer holds.
  if (cursor.edits != ListCursor::editsOf(document)) {
    cursor.edits = ListCursor::editsOf(document);
    cursor.length = -1;
  }
  // A miss leaves the cursor where it was, so a probe past the end does not cost the next in-range
  // call its starting point.
  if (node != nullptr) {
    cursor.index = index;
    cursor.node = node;
  }
  return node;
}

// The list's length, counted again only when the tree changed since.
template <class List>
int LengthThroughCursor(const List& list, ListCursor& cursor, const ZelDocument* document) {
  std::lock_guard<std::mutex> hold(cursor.lock);
  // The length counted earlier is reused only while it was taken on this document at the current
  // edit count.
  if (document != nullptr && cursor.document == document && cursor.edits == ListCursor::editsOf(document) &&
      cursor.length >= 0)
    return cursor.length;
  // The edit count before counting tells whether the count itself loaded nodes.
  const uint64_t before = document == nullptr ? 0 : ListCursor::editsOf(document);
  int count = 0;
  for (ZelNode* node = list.getFirstNode(); node != nullptr; node = list.getNextNode(node)) ++count;
  // Without a document nothing could be checked later, so the count is returned and nothing is
  // kept.
  if (document == nullptr) return count;
  // The cursor's node is kept only when it was taken at the edit count this count started from and
  // counting changed nothing; otherwise it may be stale and is dropped.
  if (cursor.document != document || before != ListCursor::editsOf(document) || cursor.edits != before) {
    cursor.node = nullptr;
    cursor.index = -1;
  }
  // The length is stored at the edit count after counting, so it covers any nodes the count loaded
  // and serves the next call.
  cursor.document = document;
  cursor.edits = ListCursor::editsOf(document);
  cursor.length = count;
  return count;
}

}  // namespace


ZelNodeIterable::ZelNodeIterable() = default;
ZelNodeIterable::~ZelNodeIterable() = default;
unsigned int ZelNodeIterable::getTypeID() const { return kTypeIdZelNodeIterable; }
// Each isA answers true for its own type id and then defers to its base, so a list or map also
// answers to every type above it.
bool ZelNodeIterable::isA(unsigned int id) const { return id == kTypeIdZelNodeIterable || ZelRCObject::isA(id); }
UnicodeString ZelNodeIterable::getTypeName() const { return UnicodeString(u"ZelNodeIterable"); }
ZelNodeIterator ZelNodeIterable::getIterator() const { return ZelNodeIterator(this); }

ZelNodeList::ZelNodeList() = default;
ZelNodeList::~ZelNodeList() = default;
unsigned int ZelNodeList::getTypeID() const { return kTypeIdZelNodeList; }
bool ZelNodeList::isA(unsigned int id) const { return id == kTypeIdZelNodeList || ZelNodeIterable::isA(id); }
UnicodeString ZelNodeList::getTypeName() const { return UnicodeString(u"ZelNodeList"); }

ZelNamedNodeMap::ZelNamedNodeMap() = default;
ZelNamedNodeMap::~ZelNamedNodeMap() = default;
unsigned int ZelNamedNodeMap::getTypeID() const { return kTypeIdZelNamedNodeMap; }
bool ZelNamedNodeMap::isA(unsigned int id) const { return id == kTypeIdZelNamedNodeMap || ZelNodeIterable::isA(id); }
UnicodeString ZelNamedNodeMap::getTypeName() const { return UnicodeString(u"ZelNamedNodeMap"); }

ZelNodeIterator::ZelNodeIterator() : m_next(nullptr) {}

// A null collection gives an iterator with no next node, and its previous steps answer null.
ZelNodeIterator::ZelNodeIterator(const ZelNodeIterable* collection)
    : m_collection(const_cast<ZelNodeIterable*>(collection)),
      m_next(collection == nullptr ? nullptr : collection->getFirstNode()) {}

// The root's descendants are walked from the first one, or from the node after start, so start
// itself is not returned again.
ZelNodeIterator::ZelNodeIterator(const ZelNode* root, ZelNode* start)
    : m_collection(root->getDescendantNodes()),
      m_next(start == nullptr ? m_collection->getFirstNode() : m_collection->getNextNode(start)) {}

ZelNodeIterator::ZelNodeIterator(const ZelNodeIterator& other) = default;
ZelNodeIterator& ZelNodeIterator::operator=(const ZelNodeIterator& other) = default;
ZelNodeIterator::~ZelNodeIterator() = default;

// The iterator sits between nodes: m_next is what this call returns, null once past the last; a
// default-made iterator has it null, so its missing collection is never touched.
ZelNode* ZelNodeIterator::nextNode() {
  ZelNode* node = m_next;
  if (node != nullptr) m_next = m_collection->getNextNode(node);
  return node;
}

// Steps back and returns the node it lands on, so in a list A, B, nextNode yields A and
// previousNode then yields A again; from the end, the last node is returned.
ZelNode* ZelNodeIterator::previousNode() {
  if (!m_collection) return nullptr;
  m_next = m_next == nullptr ? m_collection->getLastNode() : m_collection->getPreviousNode(m_next);
  return m_next;
}

bool ZelNodeIterator::hasNextNode() const { return m_next != nullptr; }
// False at the start and on an empty collection, where the first node and m_next are both null.
bool ZelNodeIterator::hasPreviousNode() const { return m_collection && m_next != m_collection->getFirstNode(); }
void ZelNodeIterator::setToStart() { m_next = m_collection ? m_collection->getFirstNode() : nullptr; }
void ZelNodeIterator::setToEnd() { m_next = nullptr; }

ChildNodeList::ChildNodeList(const ZelNode* node) : m_node(node) {}
unsigned int ChildNodeList::getTypeID() const { return kTypeIdChildNodeList; }
bool ChildNodeList::isA(unsigned int id) const { return id == kTypeIdChildNodeList || ZelNodeList::isA(id); }
UnicodeString ChildNodeList::getTypeName() const { return UnicodeString(u"ChildNodeList"); }
// The list reads the parent's child links on each call and keeps no copy, so added or removed
// children show at once.
ZelNode* ChildNodeList::getFirstNode() const { return m_node->getFirstChild(); }
ZelNode* ChildNodeList::getLastNode() const { return m_node->getLastChild(); }
ZelNode* ChildNodeList::getNextNode(ZelNode* node) const { return node == nullptr ? nullptr : node->getNextSibling(); }
ZelNode* ChildNodeList::getPreviousNode(ZelNode* node) const {
  return node == nullptr ? nullptr : node->getPreviousSibling();
}
// Counts and cursors follow the edits of the parent's document.
int ChildNodeList::getLength() const { return LengthThroughCursor(*this, m_cursor, DocumentOf(m_node)); }

ZelNode* ChildNodeList::item(int index) const {
  return ItemThroughCursor(*this, m_cursor, DocumentOf(m_node), index);
}

// The wildcard name is made once here, so matches compares names without building it for each
// node.
TreeNodeList::TreeNodeList(const ZelNode* root, int mode, ZelName namespaceUri, ZelName localName)
    : m_root(root),
      m_mode(mode),
      m_namespaceUri(namespaceUri),
      m_localName(localName),
      m_anyName(UnicodeString(u"*")) {}

unsigned int TreeNodeList::getTypeID() const { return kTypeIdTreeNodeList; }
bool TreeNodeList::isA(unsigned int id) const { return id == kTypeIdTreeNodeList || ZelNodeList::isA(id); }
UnicodeString TreeNodeList::getTypeName() const { return UnicodeString(u"TreeNodeList"); }

// Mode 0 takes every node, text included; mode 1 takes elements by local name; mode 2 adds the
// namespace. With mode 2 and namespace "*", the namespace is not compared at all.
bool TreeNodeList::matches(const ZelNode* node) const {
  if (m_mode == 0) return true;
  if (node->getNodeType() != ELEMENT_NODE) return false;
  if (m_localName != m_anyName && m_localName != node->getLocalName()) return false;
  return m_mode != 2 || m_namespaceUri == m_anyName || m_namespaceUri == node->getNamespaceUri();
}

// The node after node in document order: its first child, else the next sibling of node or of its
// nearest ancestor below the root, so the root's own siblings are never reached; a null parent
// ends the walk.
ZelNode* TreeNodeList::stepForward(ZelNode* node) const {
  if (node->hasChildNodes()) return node->getFirstChild();
  for (const ZelNode* at = node; at != m_root;) {
    if (ZelNode* next = at->getNextSibling()) return next;
    at = at->getParentNode();
    if (at == nullptr) return nullptr;
  }
  return nullptr;
}

// The node before node in document order: the deepest last descendant of its previous sibling,
// else its parent, but never the root, which is not in the list.
ZelNode* TreeNodeList::stepBackward(ZelNode* node) const {
  if (node == m_root) return nullptr;
  ZelNode* previous = node->getPreviousSibling();
  if (previous == nullptr) {
    ZelNode* parent = node->getParentNode();
    return parent == m_root ? nullptr : parent;
  }
  while (previous->hasChildNodes()) previous = previous->getLastChild();
  return previous;
}

// The root itself is never in the list: the first node is the first match after it.
ZelNode* TreeNodeList::getFirstNode() const { return getNextNode(const_cast<ZelNode*>(m_root)); }

// The last node in document order is the root's deepest last descendant; when it does not match,
// the walk goes back to the nearest one that does.
ZelNode* TreeNodeList::getLastNode() const {
  ZelNode* node = m_root->getLastChild();
  if (node == nullptr) return nullptr;
  while (node->hasChildNodes()) node = node->getLastChild();
  return matches(node) ? node : getPreviousNode(node);
}

// Non-matching nodes are stepped over until a match or the end of the subtree.
ZelNode* TreeNodeList::getNextNode(ZelNode* node) const {
  while (node != nullptr) {
    node = stepForward(node);
    if (node != nullptr && matches(node)) return node;
  }
  return nullptr;
}

ZelNode* TreeNodeList::getPreviousNode(ZelNode* node) const {
  while (node != nullptr) {
    node = stepBackward(node);
    if (node != nullptr && matches(node)) return node;
  }
  return nullptr;
}

int TreeNodeList::getLength() const { return LengthThroughCursor(*this, m_cursor, DocumentOf(m_root)); }

ZelNode* TreeNodeList::item(int index) const {
  return ItemThroughCursor(*this, m_cursor, DocumentOf(m_root), index);
}

// A default iterator has no root and sits past the end, so both directions answer null.
ZelTreeIterator::ZelTreeIterator() : m_root(nullptr), m_current(nullptr), m_atPostVisit(true), m_order(PRE_AND_POST_ORDER) {}

ZelTreeIterator::ZelTreeIterator(const ZelNode* root, const ZelNode* current, bool atPostVisit, TraversalOrder order)
    : m_root(root), m_current(const_cast<ZelNode*>(current)), m_atPostVisit(atPostVisit), m_order(order) {}

namespace {

// Whether a node without children is reported when the walk turns around
// on it: entered in pre-order, left in post-order, both for elements.
bool reportedAtTurn(const ZelNode* node, ZelTreeIterator::TraversalOrder order, bool forward) {
  // In the combined order, elements are reported both entering and leaving, while a childless
  // non-element is reported only once, when entered.
  if (order == ZelTreeIterator::PRE_AND_POST_ORDER) return node->isElementNode();
  // Otherwise a forward turn is reported only in post-order, pre-order having reported the node on
  // entering; backward it is the mirror.
  return order == (forward ? ZelTreeIterator::POST_ORDER : ZelTreeIterator::PRE_ORDER);
}

}  // namespace

// m_atPostVisit false means m_current has been entered, true that it has been left; a null
// m_current with false is before the start, with true past the end. For an element root R with one
// text child T in the combined order, calls give R, T, R, then null.
ZelNode* ZelTreeIterator::nextNode() {
  if (m_current == nullptr) {
    if (m_root == nullptr || m_atPostVisit) return nullptr;
    m_current = const_cast<ZelNode*>(m_root);
    if (m_order != POST_ORDER) return m_current;
  }
  for (;;) {
    if (!m_atPostVisit) {
      if (ZelNode* child = m_current->getFirstChild()) {
        m_current = child;
        if (m_order != POST_ORDER) return child;
        continue;
      }
      m_atPostVisit = true;
      if (reportedAtTurn(m_current, m_order, true)) return m_current;
      continue;
    }
    // Leaving the root ends the walk; m_current goes null with m_atPostVisit still true, so a
    // previousNode call next starts again from the root's post side.
    if (m_current == m_root) {
      m_current = nullptr;
      return nullptr;
    }
    if (ZelNode* next = m_current->getNextSibling()) {
      m_current = next;
      m_atPostVisit = false;
      if (m_order != POST_ORDER) return next;
      continue;
    }
    // With no sibling left, the walk climbs to the parent, which stays on its post side and is
    // reported on leaving unless the order is pre-order.
    m_current = m_current->getParentNode();
    // Reaching a node with no parent before the root also ends the walk.
    if (m_current == nullptr) return nullptr;
    if (m_order != PRE_ORDER) return m_current;
  }
}

// The mirror of nextNode: nodes are entered on their post side from the last child back, and the
// walk ends on reaching the root's pre side.
ZelNode* ZelTreeIterator::previousNode() {
  if (m_current == nullptr) {
    if (m_root == nullptr || !m_atPostVisit) return nullptr;
    m_current = const_cast<ZelNode*>(m_root);
    if (m_order != PRE_ORDER) return m_current;
  }
  for (;;) {
    if (m_atPostVisit) {
      if (ZelNode* child = m_current->getLastChild()) {
        m_current = child;
        if (m_order != PRE_ORDER) return child;
        continue;
      }
      m_atPostVisit = false;
      if (reportedAtTurn(m_current, m_order, false)) return m_current;
      continue;
    }
    if (m_current == m_root) {
      m_current = nullptr;
      return nullptr;
    }
    if (ZelNode* previous = m_current->getPreviousSibling()) {
      m_current = previous;
      m_atPostVisit = true;
      if (m_order != PRE_ORDER) return previous;
      continue;
    }
    m_current = m_current->getParentNode();
    if (m_current == nullptr) return nullptr;
    if (m_order != POST_ORDER) return m_current;
  }
}

// At the root, a root without children is still reported once more when
// the walk turns on it (an element left after being entered), so the
// answer agrees with what the next step returns.
bool ZelTreeIterator::hasNextNode() const {
  if (m_root == nullptr) return false;
  // Before the start the root is still to come; past the end nothing is.
  if (m_current == nullptr) return !m_atPostVisit;
  if (m_current == m_root)
    return !m_atPostVisit && (m_root->hasChildNodes() || reportedAtTurn(m_root, m_order, true));
  // In the orders that report leaving, any node below the root still has at least its parent to
  // report on the way up.
  if (m_order != PRE_ORDER) return true;
  // In pre-order only entering counts: there is more only when the node has children still to
  // enter, or it or an ancestor below the root has a next sibling.
  if (!m_atPostVisit && m_current->hasChildNodes()) return true;
  for (const ZelNode* at = m_current; at != nullptr && at != m_root; at = at->getParentNode())
    if (at->getNextSibling() != nullptr) return true;
  return false;
}

bool ZelTreeIterator::hasPreviousNode() const {
  if (m_root == nullptr) return false;
  // Past the end the root's post side comes back; before the start nothing precedes.
  if (m_current == nullptr) return m_atPostVisit;
  if (m_current == m_root)
    return m_atPostVisit && (m_root->hasChildNodes() || reportedAtTurn(m_root, m_order, false));
  // As in hasNextNode, orders that report entering always have an ancestor to report on the way
  // back up.
  if (m_order != POST_ORDER) return true;
  if (m_atPostVisit && m_current->hasChildNodes()) return true;
  for (const ZelNode* at = m_current; at != nullptr && at != m_root; at = at->getParentNode())
    if (at->getPreviousSibling() != nullptr) return true;
  return false;
}

// The node is taken as given, with no check that it lies under the root; the side chosen decides
// which way the next step leaves it.
void ZelTreeIterator::setCurrentNode(const ZelNode* node, bool atPostVisit) {
  m_current = const_cast<ZelNode*>(node);
  m_atPostVisit = atPostVisit;
}

void ZelTreeIterator::setToStart() {
  // Leaves the iterator as just after the root was entered, so nextNode next moves to the root's
  // first child.
  m_current = const_cast<ZelNode*>(m_root);
  m_atPostVisit = false;
}

void ZelTreeIterator::setToEnd() {
  // Leaves the iterator as just after the root was left, so previousNode next moves to the root's
  // last child.
  m_current = const_cast<ZelNode*>(m_root);
  m_atPostVisit = true;
}

// Two iterators are equal only with the same root, current node, side and order; nodes compare by
// address.
bool ZelTreeIterator::operator==(const ZelTreeIterator& other) const {
  return m_root == other.m_root && m_current == other.m_current && m_atPostVisit == other.m_atPostVisit &&
         m_order == other.m_order;
}

}  // namespace ObraCommon
