// The DOM document stand-in over libxml2: the COM basics (BSTR and VARIANT
// values, the class registry, error descriptions), the node, map and error
// objects and the document's load. A loaded document is one libxml2 tree
// owned by a reference-counted Tree; every node, map and error object
// handed out holds a reference on it, so the tree lives as long as anything
// still points into it, whatever order the client releases them in.
// Resources are read through resources.h; the tests' failure hooks come in
// through hook_points.h.
#include "msxml/msxml.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "hook_points.h"
#include "resources.h"
#include "texts.h"

// Weak: a program without the test-hooks library leaves them null.
#pragma weak MsxmlHookCreationStep
#pragma weak MsxmlHookCall

namespace {

using msxml::Collect;
using msxml::FromUtf8;
using msxml::InstallLoader;
using msxml::LoadState;
using msxml::Open;
using msxml::QuietGenericErrors;
using msxml::Source;
using msxml::ToUtf8;

// ---- texts ----------------------------------------------------------------

BSTR MakeBstr(const std::u16string& text) { return SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size())); }
BSTR MakeBstr(const xmlChar* text) { return MakeBstr(FromUtf8(text)); }

// ---- error descriptions and failure hooks ----------------------------------

thread_local std::u16string t_description;
// Kept apart from the text so that an empty description still counts as one. TakeErrorDescription
// returns null only when this flag is false. Both are thread-local, so each thread keeps its own
// last failure.
thread_local bool t_hasDescription = false;

// Records the description for the calling thread and passes hr back unchanged, so callers can
// write `return Fail(...)`. A later failure overwrites an earlier one that was never taken.
HRESULT Fail(HRESULT hr, const std::u16string& description) {
  t_description = description;
  t_hasDescription = true;
  return hr;
}

// The failure a test asked for on this operation, with its description
// left for the thread, or S_OK.
HRESULT Hooked(const char* method) {
  // While the weak reference is unresolved, the function's address is null, so every operation
  // goes ahead as normal.
  if (MsxmlHookCall == nullptr) return S_OK;
  BSTR description = nullptr;
  HRESULT hr = MsxmlHookCall(method, &description);
  // Success codes, S_FALSE included, are treated as no failure; only a failing result reaches the
  // caller.
  if (!FAILED(hr)) return S_OK;
  // A failure set without a description clears the flag, so TakeErrorDescription gives null rather
  // than an older, stale text.
  t_hasDescription = description != nullptr;
  // SysStringLen of null is 0, so a missing description becomes an empty string of length 0.
  t_description.assign(description ? description : u"", SysStringLen(description));
  SysFreeString(description);
  return hr;
}

// 0 means no failure is asked for, which is always the case when the hook is unresolved.
int32_t CreationFailureStep(const CLSID& clsid) {
  return MsxmlHookCreationStep != nullptr ? MsxmlHookCreationStep(clsid) : 0;
}

// Used as the first statement of each operation, so a requested failure returns before any
// argument check or change of state. The do/while(0) makes the macro a single statement, and the
// if-initializer keeps hooked_ local.
#define MSXML_HOOK(name)                               \
  do {                                                 \
    if (HRESULT hooked_ = Hooked(name); FAILED(hooked_)) return hooked_; \
  } while (0)

// ---- reference counting ----------------------------------------------------

template <class Base>
class Counted : public Base {
 public:
  // Virtual so that the delete in Release also runs derived destructors, such as the TreeRef
  // release in a node object.
  virtual ~Counted() = default;
  ULONG AddRef() override { return ++m_refs; }
  // At zero the object deletes itself and returns 0; the caller must not touch it after that.
  ULONG Release() override {
    ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

 private:
  // Starts at 1: the creator holds the first reference, so a newly made object is handed out
  // without an AddRef.
  ULONG m_refs = 1;
};

// A loaded tree, shared by its document and everything handed out of it.
class Tree {
 public:
  // Takes ownership of doc; xmlFreeDoc runs when the last reference is released.
  explicit Tree(xmlDocPtr doc) : doc(doc) {}
  ~Tree() { xmlFreeDoc(doc); }
  void acquire() { ++m_refs; }
  void release() {
    if (--m_refs == 0) delete this;
  }
  xmlDocPtr const doc;

 private:
  // Starts at 1, the reference that TreeRef::adopt takes over without an acquire.
  unsigned m_refs = 1;
};

// Holds one reference on a Tree, or none when empty, as for a document that is not loaded. A copy
// acquires a reference and destruction releases it.
class TreeRef {
 public:
  TreeRef() = default;
  // Takes over the reference a new tree starts with.
  static TreeRef adopt(Tree* tree) {
    TreeRef ref;
    ref.m_tree = tree;
    return ref;
  }
  TreeRef(const TreeRef& other) : m_tree(other.m_tree) {
    if (m_tree) m_tree->acquire();
  }
  // Acquiring the other tree before releasing this one keeps a shared tree alive. In a
  // self-assignment at count 1, releasing first would delete the tree.
  TreeRef& operator=(const TreeRef& other) {
    if (other.m_tree) other.m_tree->acquire();
    if (m_tree) m_tree->release();
    m_tree = other.m_tree;
    return *this;
  }
  ~TreeRef() {
    if (m_tree) m_tree->release();
  }
  Tree* get() const { return m_tree; }

 private:
  Tree* m_tree = nullptr;
};

// libxml2's node types as DOM node types; 0 for those of its own, which
// never surface.
DOMNodeType DomType(xmlElementType type) {
  // Two libxml2 kinds map to one DOM kind here: both XML_DOCUMENT_TYPE_NODE and XML_DTD_NODE
  // become NODE_DOCUMENT_TYPE.
  switch (type) {
    case XML_ELEMENT_NODE: return NODE_ELEMENT;
    case XML_ATTRIBUTE_NODE: return NODE_ATTRIBUTE;
    case XML_TEXT_NODE: return NODE_TEXT;
    case XML_CDATA_SECTION_NODE: return NODE_CDATA_SECTION;
    case XML_ENTITY_REF_NODE: return NODE_ENTITY_REFERENCE;
    case XML_ENTITY_NODE: return NODE_ENTITY;
    case XML_PI_NODE: return NODE_PROCESSING_INSTRUCTION;
    case XML_COMMENT_NODE: return NODE_COMMENT;
    case XML_DOCUMENT_NODE: return NODE_DOCUMENT;
    case XML_DOCUMENT_TYPE_NODE:
    case XML_DTD_NODE: return NODE_DOCUMENT_TYPE;
    case XML_DOCUMENT_FRAG_NODE: return NODE_DOCUMENT_FRAGMENT;
    case XML_NOTATION_NODE: return NODE_NOTATION;
    default: return NODE_INVALID;
  }
}

// Returns the first node, from node onward along its siblings, that has a DOM type, or null. Both
// firstChild and get_nextSibling go through it, so nodes that exist only in libxml2 are never
// handed out.
xmlNodePtr Visible(xmlNodePtr node) {
  while (node != nullptr && DomType(node->type) == NODE_INVALID) node = node->next;
  return node;
}

// The namespace a prefix (null: the default) is bound to at node, from the
// declarations of node and its ancestors; declarations without a name
// (libxml2 makes them up for prefixed names in entity text) do not count.
const xmlChar* LookUpNamespace(xmlNodePtr node, const xmlChar* prefix) {
  // The walk stops at the first ancestor that is not an element, so only declarations on elements
  // are searched. The innermost matching declaration wins.
  for (; node != nullptr && node->type == XML_ELEMENT_NODE; node = node->parent) {
    for (xmlNsPtr ns = node->nsDef; ns != nullptr; ns = ns->next) {
      if (ns->href == nullptr) continue;
      // A null prefix matches only a default declaration (one without a prefix). A declaration
      // with an empty href unbinds the prefix, giving null.
      if (prefix == nullptr ? ns->prefix == nullptr : ns->prefix != nullptr && xmlStrEqual(ns->prefix, prefix))
        return ns->href[0] ? ns->href : nullptr;
    }
  }
  // The xml prefix is bound even without a declaration.
  if (prefix != nullptr && xmlStrEqual(prefix, BAD_CAST "xml")) return XML_XML_NAMESPACE;
  return nullptr;
}

// An element's prefix. libxml2 leaves an element of entity text that
// names its prefix without a namespace, keeping the prefix in a
// declaration without a name among the element's own.
const xmlChar* ElementPrefix(xmlNodePtr node) {
  if (node->ns) return node->ns->prefix;
  for (xmlNsPtr ns = node->nsDef; ns != nullptr; ns = ns->next)
    if (ns->href == nullptr) return ns->prefix;
  return nullptr;
}

// The namespace URI reported for every namespace declaration that is listed as an attribute.
const xmlChar* kXmlnsName = BAD_CAST "http://www.w3.org/2000/xmlns/";

// Gives the caller a new BSTR, which the caller owns. An empty text yields a zero-length BSTR, not
// null.
HRESULT Out(BSTR* out, const std::u16string& text) {
  if (out == nullptr) return Fail(E_POINTER, u"A null out pointer.");
  *out = MakeBstr(text);
  return S_OK;
}

// S_FALSE with a null result means that no such node exists. It does not check out itself; each
// caller checks for a null out pointer first.
template <class I>
HRESULT NoNode(I** out) {
  *out = nullptr;
  return S_FALSE;
}

class NodeObject;
// Declared ahead of use because NodeOps calls Wrap before NodeObject is defined.
HRESULT Wrap(const TreeRef& tree, xmlNodePtr node, IXMLDOMNode** out);

// ---- nodes -----------------------------------------------------------------

// What a node object stands for: a libxml2 node, or one namespace
// declaration of an element listed as its attribute.
struct Target {
  // For a declaration, this is the element that declares it. For a document, it is the libxml2
  // document, or null before a load succeeds.
  xmlNodePtr node = nullptr;
  // When set, the object stands for this namespace declaration, and every operation tests it
  // before node.
  xmlNsPtr decl = nullptr;
};

// The node operations, over the target the derived object names.
template <class I>
class NodeOps : public Counted<I> {
 public:
  HRESULT get_nodeType(DOMNodeType* type) override {
    MSXML_HOOK("get_nodeType");
    if (type == nullptr) return Fail(E_POINTER, u"A null out pointer.");
    Target t = target();
    *type = t.decl ? NODE_ATTRIBUTE : t.node ? DomType(t.node->type) : NODE_DOCUMENT;
    return S_OK;
  }
  // Elements, documents and the other kinds give VT_NULL. Text, CDATA, comments and processing
  // instructions give their content, and a declaration gives its namespace URI.
  HRESULT get_nodeValue(VARIANT* value) override {
    MSXML_HOOK("get_nodeValue");
    if (value == nullptr) return Fail(E_POINTER, u"A null out pointer.");
    // Initialised first so the variant is defined on every path; the caller frees it with
    // VariantClear.
    VariantInit(value);
    value->vt = VT_NULL;
    Target t = target();
    if (t.decl) return textValue(value, t.decl->href);
    if (t.node == nullptr) return S_OK;
    switch (t.node->type) {
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
      case XML_COMMENT_NODE:
      case XML_PI_NODE: return textValue(value, t.node->content);
      case XML_ATTRIBUTE_NODE: {
        // An attribute's value may be split over several children (text and entity references), so
        // the text is joined and then freed once copied.
        xmlChar* text = xmlNodeGetContent(t.node);
        textValue(value, text);
        xmlFree(text);
        return S_OK;
      }
      default: return S_OK;
    }
  }
  HRESULT get_parentNode(IXMLDOMNode** parent) override {
    MSXML_HOOK("get_parentNode");
    if (parent == nullptr) return Fail(E_POINTER, u"A null out pointer.");
    Target t = target();
    // Attributes have no parent in the DOM.
    if (t.decl || t.node == nullptr || t.node->type == XML_ATTRIBUTE_NODE || t.node->parent == nullptr)
      return NoNode(parent);
    return Wrap(tree(), t.node->parent, parent);
  }
  HRESULT get_firstChild(IXMLDOMNode** child) override {
    MSXML_HOOK("get_firstChild");
    if (child == nullptr) return Fail(E_POINTER, u"A null out pointer.");
    xmlNodePtr first = firstChild();
    return first ? Wrap(tree(), first, child) : NoNode(child);
  }
  HRESULT get_nextSibling(IXMLDOMNode** sibling) override {
    MSXML_HOOK("get_nextSibling");
    if (sibling == nullptr) return Fail(E_POINTER, u"A null out pointer.");
    Target t = target();
    // Attributes and declarations report no siblings, even in an element's attribute list.
    if (t.decl || t.node == nullptr || t.node->type == XML_ATTRIBUTE_NODE) return NoNode(sibling);
    xmlNodePtr next = Visible(t.node->next);
    return next ? Wrap(tree(), next, sibling) : NoNode(sibling);
  }
  // Agrees with get_firstChild because both go through firstChild.
  HRESULT hasChildNodes(VARIANT_BOOL* has) override {
    MSXML_HOOK("hasChildNodes");
    if (has == nullptr) return Fail(E_POINTER, u"A null out pointer.");
    *has = firstChild() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_attributes(IXMLDOMNamedNodeMap** map) override;
  HRESULT get_baseName(BSTR* name) override {
    MSXML_HOOK("get_baseName");
    Target t = target();
    // For xmlns:a="..." the base name is "a"; for xmlns="..." it is "xmlns".
    if (t.decl) return Out(name, FromUtf8(t.decl->prefix ? t.decl->prefix : BAD_CAST "xmlns"));
    // libxml2 keeps only the local part in name, so <a:b> gives "b". Every other kind gives an
    // empty name.
    bool named = t.node && (t.node->type == XML_ELEMENT_NODE || t.node->type == XML_ATTRIBUTE_NODE ||
                            t.node->type == XML_PI_NODE);
    return Out(name, named ? FromUtf8(t.node->name) : std::u16string());
  }
  HRESULT get_prefix(BSTR* prefix) override {
    MSXML_HOOK("get_prefix");
    Target t = target();
    // For xmlns:a the prefix is "xmlns" and for a default declaration it is empty, the reverse of
    // get_baseName.
    if (t.decl) return Out(prefix, t.decl->prefix ? u"xmlns" : u"");
    if (t.node && t.node->type == XML_ELEMENT_NODE) return Out(prefix, FromUtf8(ElementPrefix(t.node)));
    bool named = t.node && t.node->type == XML_ATTRIBUTE_NODE;
    // An attribute without a namespace, and any node that is neither an element nor an attribute,
    // gives an empty prefix.
    return Out(prefix, named && t.node->ns ? FromUtf8(t.node->ns->prefix) : std::u16string());
  }
  HRESULT get_namespaceURI(BSTR* uri) override {
    MSXML_HOOK("get_namespaceURI");
    Target t = target();
    if (t.decl) return Out(uri, FromUtf8(kXmlnsName));
    if (t.node == nullptr) return Out(uri, u"");
    if (t.node->type == XML_ELEMENT_NODE) {
      if (t.node->ns && t.node->ns->href) return Out(uri, FromUtf8(t.node->ns->href));
      // An element whose namespace has no href is resolved by its prefix through the declarations
      // of its ancestors.
      return Out(uri, FromUtf8(LookUpNamespace(t.node, ElementPrefix(t.node))));
    }
    if (t.node->type == XML_ATTRIBUTE_NODE && t.node->ns) {
      if (t.node->ns->href) return Out(uri, FromUtf8(t.node->ns->href));
      return Out(uri, FromUtf8(LookUpNamespace(t.node->parent, t.node->ns->prefix)));
    }
    // Attributes without a prefix take no default namespace and give "", as do all other kinds.
    return Out(uri, u"");
  }

 protected:
  // NodeObject returns a fixed target, while DocumentObject derives its target from its current
  // tree, so a document's target changes with each load.
  virtual Target target() const = 0;
  virtual TreeRef tree() const = 0;

 private:
  static HRESULT textValue(VARIANT* value, const xmlChar* text) {
    value->vt = VT_BSTR;
    value->bstrVal = MakeBstr(text);
    return S_OK;
  }
  xmlNodePtr firstChild() const {
    Target t = target();
    // An attribute's text children are not exposed as DOM children here.
    if (t.decl || t.node == nullptr || t.node->type == XML_ATTRIBUTE_NODE) return nullptr;
    return Visible(t.node->children);
  }
};

// A single class serves every kind of node, which is why its interface is IXMLDOMAttribute;
// QueryInterface grants that interface only to attributes and declarations. Its TreeRef keeps the
// tree alive for as long as the object lives.
class NodeObject : public NodeOps<IXMLDOMAttribute> {
 public:
  NodeObject(const TreeRef& tree, Target target) : m_tree(tree), m_target(target) {}

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (object == nullptr) return Fail(E_POINTER, u"A null out pointer.");
    bool attribute = m_target.decl || (m_target.node && m_target.node->type == XML_ATTRIBUTE_NODE);
    if (iid == IID_IUnknown || iid == IID_IXMLDOMNode || (attribute && iid == IID_IXMLDOMAttribute)) {
      AddRef();
      *object = static_cast<IXMLDOMAttribute*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT get_value(VARIANT* value) override {
    MSXML_HOOK("get_value");
    // Both hooks run, so a failure asked for on get_nodeValue fails get_value too.
    return get_nodeValue(value);
  }

 protected:
  Target target() const override { return m_target; }
  TreeRef tree() const override { return m_tree; }

 private:
  TreeRef m_tree;
  Target m_target;
};

// The new object's first reference becomes the caller's; out is checked by the callers.
HRESULT Wrap(const TreeRef& tree, xmlNodePtr node, IXMLDOMNode** out) {
  *out = new NodeObject(tree, Target{node, nullptr});
  return S_OK;
}

// An element's attributes: its namespace declarations first (libxml2 keeps
// them apart, so their place among the others is lost), then the rest in
// document order.
class MapObject : public Counted<IXMLDOMNamedNodeMap> {
 public:
  // The entries are a snapshot taken at construction. Declarations without an href are skipped, as
  // in LookUpNamespace, and each attribute is held through its xmlNode view.
  MapObject(const TreeRef& tree, xmlNodePtr element) : m_tree(tree) {
    for (xmlNsPtr ns = element->nsDef; ns != nullptr; ns = ns->next)
      if (ns->href != nullptr) m_entries.push_back(Target{element, ns});
    for (xmlAttrPtr attr = element->properties; attr != nullptr; attr = attr->next)
      m_entries.push_back(Target{reinterpret_cast<xmlNodePtr>(attr), nullptr});
  }
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (object == nullptr) return Fail(E_POINTER, u"A null out pointer.");
    if (iid == IID_IUnknown || iid == IID_IXMLDOMNamedNodeMap) {
      AddRef();
      *object = static_cast<IXMLDOMNamedNodeMap*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT reset() override {
    MSXML_HOOK("reset");
    m_next = 0;
    return S_OK;
  }
  // Each call makes a new object, so two passes over the same entry give distinct objects. Past
  // the end, every call returns S_FALSE until reset.
  HRESULT nextNode(IXMLDOMNode** node) override {
    MSXML_HOOK("nextNode");
    if (node == nullptr) return Fail(E_POINTER, u"A null out pointer.");
    if (m_next >= m_entries.size()) return NoNode(node);
    *node = new NodeObject(m_tree, m_entries[m_next++]);
    return S_OK;
  }

 private:
  TreeRef m_tree;
  std::vector<Target> m_entries;
  size_t m_next = 0;
};

// Only elements have a map. Each call builds a new map with its own cursor at the start.
template <class I>
HRESULT NodeOps<I>::get_attributes(IXMLDOMNamedNodeMap** map) {
  MSXML_HOOK("get_attributes");
  if (map == nullptr) return Fail(E_POINTER, u"A null out pointer.");
  Target t = target();
  if (t.decl || t.node == nullptr || t.node->type != XML_ELEMENT_NODE) return NoNode(map);
  *map = new MapObject(tree(), t.node);
  return S_OK;
}

class ParseErrorObject : public Counted<IXMLDOMParseError> {
 public:
  ParseErrorObject(std::u16string reason, LONG line, LONG column)
      : m_reason(std::move(reason)), m_line(line), m_column(column) {}
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (object == nullptr) return Fail(E_POINTER, u"A null out pointer.");
    if (iid == IID_IUnknown || iid == IID_IXMLDOMParseError) {
      AddRef();
      *object = static_cast<IXMLDOMParseError*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT get_reason(BSTR* reason) override {
    MSXML_HOOK("get_reason");
    return Out(reason, m_reason);
  }
  HRESULT get_line(LONG* line) override {
    MSXML_HOOK("get_line");
    if (line == nullptr) return Fail(E_POINTER, u"A null out pointer.");
    *line = m_line;
    return S_OK;
  }
  HRESULT get_linepos(LONG* column) override {
    MSXML_HOOK("get_linepos");
    if (column == nullptr) return Fail(E_POINTER, u"A null out pointer.");
    *column = m_column;
    return S_OK;
  }

 private:
  std::u16string m_reason;
  LONG m_line;
  LONG m_column;
};

// ---- the document ----------------------------------------------------------

class DocumentObject : public NodeOps<IXMLDOMDocument2> {
 public:
  // A new document has no tree. Validation and resolving externals start on, and whitespace is not
  // preserved.
  explicit DocumentObject(const CLSID& clsid) : m_clsid(clsid) {}
  // Drops only the document's own reference; clients may still hold the error object.
  ~DocumentObject() override {
    if (m_parseError) m_parseError->Release();
  }
  // Read by OleRun to find the creation hook for this class.
  const CLSID& clsid() const { return m_clsid; }

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (object == nullptr) return Fail(E_POINTER, u"A null out pointer.");
    *object = nullptr;
    // Step 3 fails only requests for IXMLDOMDocument2; every other interface is still granted.
    if (iid == IID_IXMLDOMDocument2 && CreationFailureStep(m_clsid) == 3) return E_NOINTERFACE;
    if (iid == IID_IUnknown || iid == IID_IXMLDOMNode || iid == IID_IXMLDOMDocument || iid == IID_IXMLDOMDocument2) {
      AddRef();
      *object = static_cast<IXMLDOMDocument2*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  HRESULT get_documentElement(IXMLDOMNode** element) override {
    MSXML_HOOK("get_documentElement");
    if (element == nullptr) return Fail(E_POINTER, u"A null out pointer.");
    // Before a load succeeds there is no tree, so the result is S_FALSE with null.
    xmlNodePtr root = m_tree.get() ? xmlDocGetRootElement(m_tree.get()->doc) : nullptr;
    return root ? Wrap(m_tree, root, element) : NoNode(element);
  }
  HRESULT put_async(VARIANT_BOOL async) override {
    MSXML_HOOK("put_async");
    // Loading is always synchronous here.
    if (async != VARIANT_FALSE) return Fail(E_NOTIMPL, u"Only synchronous loading is offered.");
    return S_OK;
  }
  HRESULT put_preserveWhiteSpace(VARIANT_BOOL preserve) override {
    MSXML_HOOK("put_preserveWhiteSpace");
    // The three settings below take effect at the next load.
    m_preserveWhiteSpace = preserve != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT put_validateOnParse(VARIANT_BOOL validate) override {
    MSXML_HOOK("put_validateOnParse");
    m_validate = validate != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT put_resolveExternals(VARIANT_BOOL resolve) override {
    MSXML_HOOK("put_resolveExternals");
    m_resolveExternals = resolve != VARIANT_FALSE;
    return S_OK;
  }
  // The value is ignored. Names compare exactly, so a null name is treated as empty and fails as
  // an unknown property.
  HRESULT setProperty(BSTR name, VARIANT value) override {
    MSXML_HOOK("setProperty");
    (void)value;
    // The length comes from SysStringLen, so embedded zeros are kept.
    std::u16string text(name ? name : u"", SysStringLen(name));
    // Requests go through the host's opener whatever transport is asked.
    if (text == u"ServerHTTPRequest") return S_OK;
    return Fail(E_INVALIDARG, u"Unknown property: " + text);
  }
  HRESULT get_parseError(IXMLDOMParseError** error) override {
    MSXML_HOOK("get_parseError");
    if (error == nullptr) return Fail(E_POINTER, u"A null out pointer.");
    // Made on first use when there has been no load. A caller's reference stays valid after a
    // later load, because setParseError releases only the document's own reference.
    if (m_parseError == nullptr) m_parseError = new ParseErrorObject(u"", 0, 0);
    m_parseError->AddRef();
    *error = m_parseError;
    return S_OK;
  }
  HRESULT load(VARIANT source, VARIANT_BOOL* ok) override;

 protected:
  Target target() const override {
    return Target{m_tree.get() ? reinterpret_cast<xmlNodePtr>(m_tree.get()->doc) : nullptr, nullptr};
  }
  TreeRef tree() const override { return m_tree; }

 private:
  void setParseError(std::u16string reason, LONG line, LONG column) {
    if (m_parseError) m_parseError->Release();
    m_parseError = new ParseErrorObject(std::move(reason), line, column);
  }

  CLSID m_clsid;
  TreeRef m_tree;
  // The document owns one reference, replaced by every load.
  ParseErrorObject* m_parseError = nullptr;
  bool m_preserveWhiteSpace = false;
  bool m_validate = true;
  bool m_resolveExternals = true;
};

HRESULT DocumentObject::load(VARIANT source, VARIANT_BOOL* ok) {
  MSXML_HOOK("load");
  if (ok == nullptr) return Fail(E_POINTER, u"A null out pointer.");
  if (source.vt != VT_BSTR) return Fail(E_INVALIDARG, u"The source must be a URL.");
  InstallLoader();
  // Dropping the previous tree and error first means a failed load leaves the document empty,
  // carrying only that load's error. Nodes already handed out keep the old tree alive.
  m_tree = TreeRef();
  setParseError(u"", 0, 0);
  *ok = VARIANT_FALSE;
  std::string url = ToUtf8(source.bstrVal, SysStringLen(source.bstrVal));
  bool refused = false;
  std::istream* stream = Open(url, MSXML_RESOURCE_DOCUMENT, &refused);
  // An unopenable source is S_FALSE with a parse error, not a failing HRESULT.
  if (stream == nullptr) {
    setParseError(u"The system cannot locate the object specified.", 0, 0);
    return S_FALSE;
  }
  auto* input = new Source(stream);
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) {
    delete input;
    return Fail(E_OUTOFMEMORY, u"Out of memory.");
  }
  LoadState state;
  state.ctxt = ctxt;
  state.resolveExternals = m_resolveExternals;
  ctxt->sax->serror = Collect;
  ctxt->sax->startElementNs = msxml::BoundedStartElement;
  ctxt->sax->attributeDecl = msxml::BoundedAttributeDecl;
  // The previous load state is saved and restored, so a nested load does not leave the outer one
  // pointing at a state that no longer exists.
  LoadState* outer = msxml::t_load;
  msxml::t_load = &state;
  QuietGenericErrors quiet;
  // NOENT replaces entity references with their text, and DTDATTR adds default attributes from the
  // DTD.
  int options = XML_PARSE_NOENT | XML_PARSE_DTDATTR;
  // DTDLOAD fetches the external subset only when externals are resolved.
  if (m_resolveExternals) options |= XML_PARSE_DTDLOAD;
  // NOBLANKS drops text nodes made only of whitespace.
  if (!m_preserveWhiteSpace) options |= XML_PARSE_NOBLANKS;
  if (m_validate) options |= XML_PARSE_DTDVALID;
  xmlDocPtr doc = nullptr;
  {
    msxml::CountedNodes counted;
    // The input goes to libxml2 along with Source's read and close callbacks.
    doc = xmlCtxtReadIO(ctxt, Source::Read, Source::Close, input, url.c_str(), nullptr, options);
  }
  msxml::t_load = outer;
  // Validation needs a DTD to check against; a document without one passes.
  bool invalid = m_validate && doc != nullptr && (doc->intSubset || doc->extSubset) && !ctxt->valid;
  bool accepted = doc != nullptr && ctxt->wellFormed && ctxt->nsWellFormed && !state.resourceFailed && !state.bounded && !invalid;
  // The parsed tree does not depend on the context, so the context can be freed before the tree is
  // used.
  xmlFreeParserCtxt(ctxt);
  if (!accepted) {
    if (doc) xmlFreeDoc(doc);
    // The generic reason is used only when no error was recorded during the parse.
    if (!state.hasError) state.reason = u"The document could not be read.";
    setParseError(state.reason, state.line, state.column);
    return S_FALSE;
  }
  // The Tree starts at count 1, which the document's TreeRef takes over.
  m_tree = TreeRef::adopt(new Tree(doc));
  *ok = VARIANT_TRUE;
  return S_OK;
}

}  // namespace

// ---- exported functions ----------------------------------------------------

extern "C" {

// Only the two document classes, created in process, are known here. These early failures return a
// code without a description.
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, uint32_t context, const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  if (!(clsid == CLSID_DOMDocument40 || clsid == CLSID_DOMDocument30) || !(context & CLSCTX_INPROC_SERVER))
    return REGDB_E_CLASSNOTREG;
  // Step 1 fails here as if the class were not registered.
  if (CreationFailureStep(clsid) == 1) return REGDB_E_CLASSNOTREG;
  auto* document = new DocumentObject(clsid);
  // QueryInterface adds the caller's reference, and Release drops the creation reference. If
  // QueryInterface fails, this deletes the object and *object stays null.
  HRESULT hr = document->QueryInterface(iid, object);
  document->Release();
  return hr;
}

HRESULT OleRun(IUnknown* object) {
  if (object == nullptr) return E_INVALIDARG;
  IXMLDOMDocument* document = nullptr;
  // Objects that do not answer IXMLDOMDocument pass with S_OK.
  if (SUCCEEDED(object->QueryInterface(IID_IXMLDOMDocument, reinterpret_cast<void**>(&document)))) {
    // Every document of the registry is a DocumentObject.
    bool fail = CreationFailureStep(static_cast<DocumentObject*>(static_cast<IXMLDOMDocument2*>(
                                        static_cast<IXMLDOMDocument*>(document)))->clsid()) == 2;
    document->Release();
    if (fail) return E_FAIL;
  }
  return S_OK;
}

// For a length of 3, the block is 4 + 4×2 = 12 bytes: a prefix of 6, three characters and a
// terminator. The returned pointer is just past the prefix.
BSTR SysAllocStringLen(const char16_t* text, uint32_t length) {
  // The length in bytes goes before the text, a terminator after it.
  auto* block = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) + (size_t{length} + 1) * sizeof(char16_t)));
  if (block == nullptr) return nullptr;
  block[0] = length * sizeof(char16_t);
  auto* out = reinterpret_cast<char16_t*>(block + 1);
  // Null text gives a zero-filled string of the requested length.
  if (text != nullptr) std::memcpy(out, text, length * sizeof(char16_t));
  else std::memset(out, 0, length * sizeof(char16_t));
  // The terminator is not counted in the length.
  out[length] = 0;
  return out;
}

// Counts up to the first zero, so text with embedded zeros needs SysAllocStringLen.
BSTR SysAllocString(const char16_t* text) {
  if (text == nullptr) return nullptr;
  uint32_t length = 0;
  while (text[length]) ++length;
  return SysAllocStringLen(text, length);
}

uint32_t SysStringLen(BSTR text) {
  // The prefix holds bytes, so a value of 6 gives a length of 3.
  return text ? reinterpret_cast<const uint32_t*>(text)[-1] / sizeof(char16_t) : 0;
}

void SysFreeString(BSTR text) {
  // Frees from the start of the block, four bytes before the text.
  if (text) std::free(reinterpret_cast<uint32_t*>(text) - 1);
}

// Only the type and the BSTR field are set.
void VariantInit(VARIANT* value) {
  value->vt = VT_EMPTY;
  value->bstrVal = nullptr;
}

HRESULT VariantClear(VARIANT* value) {
  if (value == nullptr) return E_INVALIDARG;
  // Only BSTR values own memory here; every other kind is just reset.
  if (value->vt == VT_BSTR) SysFreeString(value->bstrVal);
  VariantInit(value);
  return S_OK;
}

// Each description is given out once and then cleared; null means the last failure left none. The
// caller frees the result with SysFreeString.
BSTR TakeErrorDescription() {
  if (!t_hasDescription) return nullptr;
  t_hasDescription = false;
  return MakeBstr(std::exchange(t_description, std::u16string()));
}

}  // extern "C"
