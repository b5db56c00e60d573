// The document model's own node and collection classes, hidden from the
// library's users: they reach them through the exported abstract classes.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "quarnel/dom.h"

namespace ObraCommon {

// An element made from a qualified name: its namespace is whatever the
// declarations in scope bind its prefix to, asked anew at every call.
class Element : public ZelElement {
 public:
  Element(ZelDocument* ownerDocument, ZelName prefix, ZelName localName);
  unsigned int getTypeID() const override;
  bool isA(unsigned int id) const override;
  UnicodeString getTypeName() const override;

  ZelName getLocalName() const override;
  ZelName getNamespaceUri() const override;
  ZelName getPrefix() const override;
  void setPrefix(ZelName prefix) override;

 protected:
  ZelName m_prefix;
  ZelName m_localName;
};

class ElementNS : public Element {
 public:
  ElementNS(ZelDocument* ownerDocument, ZelName namespaceUri, ZelName prefix, ZelName localName);
  unsigned int getTypeID() const override;
  // Answers as an element with a namespace, never as a plain Element.
  bool isA(unsigned int id) const override;
  UnicodeString getTypeName() const override;
  ZelName getNamespaceUri() const override;

 private:
  ZelName m_namespaceUri;
};

// A value whose name bits carry the attribute's local name.
class NamedAttrValue : public ZelValue {
 public:
  using ZelValue::getNameBits;
  using ZelValue::operator=;
  using ZelValue::setNameBits;
};

// The attribute's local name rides in the name bits of its value.
class Attr : public ZelAttr {
 public:
  Attr(ZelDocument* ownerDocument, ZelName localName);
  ZelName getNodeName() const override;
  ZelName getLocalName() const override;
  ZelValue getNodeValue() const override;
  void setNodeValue(const ZelValue& value) override;
  ZelNodeType getNodeType() const override;
  ZelNode* getParentNode() const override;
  ZelNode* getPreviousSibling() const override;
  ZelNode* getNextSibling() const override;
  UnicodeString getText() const override;
  void setText(const UnicodeString& text) override;
  ZelValue getValue() const override;
  void setValue(const ZelValue& value) override;
  ZelElement* getOwnerElement() const override;

  // A value that is an unknown string (as loading sets it) is kept as its
  // text alone: the value object is made when one is asked for.
  void setPlainText(UnicodeString&& text);
  // The text of such a value, or null for any other.
  const UnicodeString* getPlainText() const { return m_plain ? &m_text : nullptr; }

 private:
  // Null with the local name in its name bits while the value is plain.
  NamedAttrValue m_value;
  UnicodeString m_text;
  bool m_plain = false;
};

class AttrNS : public Attr {
 public:
  AttrNS(ZelDocument* ownerDocument, ZelName namespaceUri, ZelName prefix, ZelName localName);
  unsigned int getTypeID() const override;
  bool isA(unsigned int id) const override;
  UnicodeString getTypeName() const override;
  ZelName getNodeName() const override;
  ZelName getNamespaceUri() const override;
  ZelName getPrefix() const override;
  void setPrefix(ZelName prefix) override;
  // The namespace given at creation, before any lookup through the prefix.
  ZelName getStoredNamespaceUri() const { return m_namespaceUri; }

 private:
  ZelName m_namespaceUri;
  ZelName m_prefix;
};

// An element's attributes: a ring through the attributes' next links,
// anchored on the last attribute, or on the owner element when empty.
class AttrNodeMap : public ZelNamedNodeMap {
 public:
  // Made beside its element, in the element's document's arena.
  static void* operator new(size_t size, ZelDocument* document) { return ZelNode::operator new(size, document); }
  static void operator delete(void* map) { ZelNode::operator delete(map); }
  static void operator delete(void* map, ZelDocument*) { ZelNode::operator delete(map); }

  explicit AttrNodeMap(ZelElement* owner);
  ~AttrNodeMap() override;
  unsigned int getTypeID() const override;
  bool isA(unsigned int id) const override;
  UnicodeString getTypeName() const override;

  ZelNode* getFirstNode() const override;
  ZelNode* getLastNode() const override;
  ZelNode* getNextNode(ZelNode* node) const override;
  ZelNode* getPreviousNode(ZelNode* node) const override;
  int getLength() const override;
  ZelNode* item(int index) const override;
  ZelNode* getNamedItem(ZelName name) const override;
  ZelNode* getNamedItemNS(ZelName namespaceUri, ZelName localName) const override;
  void getNamedItemLocal(ZelName localName, std::vector<ZelPtr<ZelAttr>>* found) const override;
  ZelPtr<ZelNode> setNamedItem(ZelNode* node) override;
  ZelPtr<ZelNode> setNamedItemNS(ZelNode* node) override;
  ZelPtr<ZelNode> removeNamedItem(ZelName name) override;
  ZelPtr<ZelNode> removeNamedItemNS(ZelName namespaceUri, ZelName localName) override;

  bool isEmpty() const;
  ZelElement* getOwner() const;
  // Links a new attribute at the end; the map takes its reference.
  void append(ZelNode* attr);
  // Unlinks attr when it is in the map; its reference passes to the result.
  ZelPtr<ZelNode> remove(ZelNode* attr);
  // The owner element is going: its attributes are let go, and a map a
  // caller still holds reads as empty and takes no attribute.
  void dropOwner();
  // An attribute of the map was called before by another qualified name.
  void renamed(ZelNode* attr, ZelName before);

 private:
  struct Index;

  ZelPtr<ZelNode> setItem(ZelNode* node, int origin, bool byNamespace);
  void releaseAll();
  // The index key of an attribute whose namespace and local name cannot
  // change while it is in the map: the library's own plain attributes, and
  // its namespaced ones created with their namespace. False for any other.
  static bool stableKey(const ZelNode* attr, uint64_t* key);
  // The qualified name of one of the library's own attributes, which tells
  // the map when its prefix changes. False for any other.
  static bool trackedName(const ZelNode* attr, ZelNameEnum* name);
  void countIn(const ZelNode* attr, int step);
  void makeIndex();
  // The attribute before attr in the ring, or null when attr is not in it.
  ZelNode* ringPrevious(ZelNode* attr) const;
  // The attributes in ring order, made once for index reads past a few
  // attributes.
  const std::vector<ZelNode*>& items() const;
  void forgetItems();

  ZelNode* m_anchor;
  // Beside the ring, past kNamesFrom attributes: each attribute's place (its
  // ring predecessor and its rank in ring order) and the attributes by
  // (namespace, local name) and by qualified name in ring order, so that a
  // loader setting n attributes, or a caller finding or removing each one
  // by name, does not walk the ring n times. A lookup uses its part only
  // while every attribute in the map has a key there, so answers stay
  // those of the ring walk.
  std::unique_ptr<Index> m_index;
  // The attributes by place, so that a caller's loop over item(i) costs
  // linear time: made by the first item past kIndexFrom attributes (under
  // a lock, for readers on several threads), extended by append and
  // dropped by every other change. Null while not made.
  mutable std::atomic<std::vector<ZelNode*>*> m_items{nullptr};
  int m_count = 0;
  int m_unstable = 0;
  int m_untracked = 0;
};

// What a node list keeps of the tree between calls, so that a caller's
// loop over item(i), and getLength() asked on each turn, cost linear time:
// the last node found and its index, and the length once counted. Held
// while the owner document's tree is unchanged since they were taken.
struct ListCursor {
  std::mutex lock;
  uint64_t edits = 0;
  const ZelDocument* document = nullptr;
  int index = -1;
  ZelNode* node = nullptr;
  int length = -1;

  static uint64_t editsOf(const ZelDocument* document) { return document->m_treeEdits; }
};

class ChildNodeList : public ZelNodeList {
 public:
  explicit ChildNodeList(const ZelNode* node);
  unsigned int getTypeID() const override;
  bool isA(unsigned int id) const override;
  UnicodeString getTypeName() const override;
  ZelNode* getFirstNode() const override;
  ZelNode* getLastNode() const override;
  ZelNode* getNextNode(ZelNode* node) const override;
  ZelNode* getPreviousNode(ZelNode* node) const override;
  int getLength() const override;
  ZelNode* item(int index) const override;

 private:
  const ZelNode* m_node;
  mutable ListCursor m_cursor;
};

// The descendants of a root in document order, every node (mode 0), the
// elements of a local name (1) or of a namespace and local name (2); "*"
// matches any name.
class TreeNodeList : public ZelNodeList {
 public:
  TreeNodeList(const ZelNode* root, int mode, ZelName namespaceUri, ZelName localName);
  unsigned int getTypeID() const override;
  bool isA(unsigned int id) const override;
  UnicodeString getTypeName() const override;
  ZelNode* getFirstNode() const override;
  ZelNode* getLastNode() const override;
  ZelNode* getNextNode(ZelNode* node) const override;
  ZelNode* getPreviousNode(ZelNode* node) const override;
  int getLength() const override;
  ZelNode* item(int index) const override;

 private:
  bool matches(const ZelNode* node) const;
  ZelNode* stepForward(ZelNode* node) const;
  ZelNode* stepBackward(ZelNode* node) const;

  const ZelNode* m_root;
  int m_mode;
  ZelName m_namespaceUri;
  ZelName m_localName;
  ZelName m_anyName;
  mutable ListCursor m_cursor;
};

}  // namespace ObraCommon
