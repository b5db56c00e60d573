// Namespace maps and the manager's scope stack.
#include "quarnel/namespace_manager.h"


#include "xml_names.h"

namespace ObraCommon {

namespace {

// Entries of prefixes bound nowhere any more that the binding index keeps.
constexpr size_t kKeptUnboundPrefixes = 64;

// Emptied maps kept for scopes to come.
constexpr size_t kSpareMaps = 16;

}  // namespace

NamespaceMap::NamespaceMap() = default;
NamespaceMap::~NamespaceMap() = default;

unsigned int NamespaceMap::getTypeID() const { return getStaticTypeID(); }
bool NamespaceMap::isA(unsigned int id) const { return id == getStaticTypeID() || ZelRCObject::isA(id); }
UnicodeString NamespaceMap::getTypeName() const { return UnicodeString(u"NamespaceMap"); }

// Replaces any existing binding for the prefix and marks the ordered view stale.
void NamespaceMap::declare(ZelName prefix, ZelName uri) {
  m_bindings[prefix] = uri;
  m_orderedStale = true;
}

// Removes the binding only when it maps to exactly uri. A mismatch leaves the map untouched.
void NamespaceMap::undeclare(ZelName prefix, ZelName uri) {
  auto it = m_bindings.find(prefix);
  if (it == m_bindings.end() || it->second != uri) return;
  m_bindings.erase(it);
  m_orderedStale = true;
}

// A vector copy of the bindings, rebuilt lazily after a change, so positional access between
// changes indexes it directly. Its order is the iteration order of m_bindings.
const std::vector<std::pair<ZelNameEnum, ZelNameEnum>>& NamespaceMap::ordered() const {
  if (m_orderedStale) {
    m_ordered.assign(m_bindings.begin(), m_bindings.end());
    m_orderedStale = false;
  }
  return m_ordered;
}

ZelName NamespaceMap::getUri(ZelName prefix) const {
  auto it = m_bindings.find(prefix);
  return it == m_bindings.end() ? ZelName() : ZelName(it->second);
}

bool NamespaceMap::hasPrefix(ZelName prefix) const { return m_bindings.count(prefix) != 0; }

ZelName NamespaceMap::getDefaultUri() const { return getUri(ZelName()); }

// Returns the first prefix bound to uri in iteration order. The default (empty) binding never
// counts.
ZelName NamespaceMap::getPrefix(ZelName uri) const {
  for (const auto& [prefix, bound] : m_bindings)
    if (prefix != ZEL_NAME_EMPTY && bound == uri) return prefix;
  return ZelName();
}

int NamespaceMap::getCount() const { return static_cast<int>(m_bindings.size()); }

// An out-of-range position gives an empty name instead of throwing.
ZelName NamespaceMap::getPrefixAt(int i) const {
  if (i < 0 || i >= getCount()) return ZelName();
  return ordered()[static_cast<size_t>(i)].first;
}

ZelName NamespaceMap::getUriAt(int i) const {
  if (i < 0 || i >= getCount()) return ZelName();
  return ordered()[static_cast<size_t>(i)].second;
}

// Keeps a pointer to the map's bindings, so the map must outlive the iterator.
NamespaceMapIterator::NamespaceMapIterator(const NamespaceMap& map)
    : m_bindings(&map.bindings()), m_at(map.bindings().begin()) {}

bool NamespaceMapIterator::hasNext() const { return m_at != m_bindings->end(); }

NamespaceMapIterator::Pair NamespaceMapIterator::next() {
  // Past the end, a default Pair is returned.
  if (m_at == m_bindings->end()) return {};
  Pair pair(m_at->first, m_at->second);
  ++m_at;
  return pair;
}

bool NamespaceMapIterator::hasPrevious() const { return m_at != m_bindings->begin(); }

NamespaceMapIterator::Pair NamespaceMapIterator::previous() {
  if (m_at == m_bindings->begin()) return {};
  --m_at;
  return Pair(m_at->first, m_at->second);
}

void NamespaceMapIterator::setToStart() { m_at = m_bindings->begin(); }
void NamespaceMapIterator::setToEnd() { m_at = m_bindings->end(); }

// Scope 0 holds the xml and xmlns bindings and is never popped, because popScope refuses to pop
// below two scopes.
NamespaceManager::NamespaceManager() {
  ZelNameTable::addRefSharedNameTable();
  m_scopes.emplace_back();
  m_scopes.back().declarations = new NamespaceMap();
  m_scopes.back().declarations->declare(ZelName(NAME_XML), ZelName(kXmlNamespaceName));
  m_scopes.back().declarations->declare(ZelName(NAME_XMLNS), ZelName(kXmlnsNamespaceName));
  index(ZelName(NAME_XML), ZelName(kXmlNamespaceName));
  index(ZelName(NAME_XMLNS), ZelName(kXmlnsNamespaceName));
}

// For each prefix, the index keeps a stack of (scope, uri). A second declaration in the same scope
// overwrites the top instead of pushing. Example: declaring "a" twice at scope 2 leaves the single
// entry (2, second uri). m_defaultNamespace follows the empty prefix.
void NamespaceManager::index(ZelName prefix, ZelName uri) {
  auto& bindings = m_bindingIndex[prefix];
  const size_t scope = m_scopes.size() - 1;
  if (!bindings.empty() && bindings.back().first == scope) bindings.back().second = uri;
  else bindings.emplace_back(scope, uri);
  if (prefix.isEmpty()) m_defaultNamespace = uri;
}

// Pops only an entry that belongs to the innermost scope. The default namespace falls back to the
// next outer binding, or to empty.
void NamespaceManager::unindex(ZelName prefix) {
  auto found = m_bindingIndex.find(prefix);
  if (found == m_bindingIndex.end()) return;
  auto& bindings = found->second;
  if (!bindings.empty() && bindings.back().first == m_scopes.size() - 1) bindings.pop_back();
  if (prefix.isEmpty()) m_defaultNamespace = bindings.empty() ? ZEL_NAME_EMPTY : bindings.back().second;
  // A prefix no longer bound keeps its empty entry while the index is
  // small, so that a prefix declared on element after element is not
  // made and dropped each time.
  if (bindings.empty() && m_bindingIndex.size() > kKeptUnboundPrefixes) m_bindingIndex.erase(found);
}

NamespaceManager::~NamespaceManager() {
  m_scopes.clear();
  ZelNameTable::releaseSharedNameTable();
}

unsigned int NamespaceManager::getTypeID() const { return getStaticTypeID(); }
bool NamespaceManager::isA(unsigned int id) const { return id == getStaticTypeID() || ZelRCObject::isA(id); }
UnicodeString NamespaceManager::getTypeName() const { return UnicodeString(u"NamespaceManager"); }

// No map is attached here. One is attached on the first declarePrefix. m_changes is the count that
// getAttributeValue's index compares against.
void NamespaceManager::pushScope() {
  m_scopes.emplace_back();
  ++m_changes;
}

// Unindexes every prefix declared in the scope. The map is kept for reuse only when nothing else
// references it and fewer than kSpareMaps are kept.
bool NamespaceManager::popScope() {
  if (m_scopes.size() < 2) return false;
  ZelPtr<NamespaceMap>& declarations = m_scopes.back().declarations;
  if (declarations) {
    for (const auto& binding : declarations->bindings()) unindex(binding.first);
    if (m_spareMaps.size() < kSpareMaps && declarations->getRefCount() == 1) {
      declarations->clear();
      m_spareMaps.push_back(declarations);
    }
  }
  m_scopes.pop_back();
  ++m_changes;
  return true;
}

// depth indexes the scope stack, where 0 is the base scope. Out of range gives 0.
int NamespaceManager::getNamespaceCount(int depth) const {
  if (depth < 0 || depth >= static_cast<int>(m_scopes.size())) return 0;
  const auto& map = m_scopes[static_cast<size_t>(depth)].declarations;
  return map ? map->getCount() : 0;
}

ZelName NamespaceManager::getDeclaredPrefix(int pos) const {
  const auto& map = m_scopes.back().declarations;
  return map ? map->getPrefixAt(pos) : ZelName();
}

ZelName NamespaceManager::getDeclaredUri(int pos) const {
  const auto& map = m_scopes.back().declarations;
  return map ? map->getUriAt(pos) : ZelName();
}

bool NamespaceManager::isDeclaredHere(ZelName prefix) const {
  const auto& map = m_scopes.back().declarations;
  return map && map->hasPrefix(prefix);
}

// When getNamespaceUri already returns uri for the prefix, nothing is recorded and the change
// count stays the same.
void NamespaceManager::declarePrefix(ZelName prefix, ZelName uri) {
  if (getNamespaceUri(prefix) == uri) return;
  auto& map = m_scopes.back().declarations;
  if (!map && !m_spareMaps.empty()) {
    map = m_spareMaps.back();
    m_spareMaps.pop_back();
  }
  if (!map) map = new NamespaceMap();
  map->declare(prefix, uri);
  index(prefix, uri);
  ++m_changes;
}

void NamespaceManager::undeclarePrefix(ZelName prefix, ZelName uri) {
  auto& map = m_scopes.back().declarations;
  if (!map || !map->hasPrefix(prefix) || map->getUri(prefix) != uri) return;
  map->undeclare(prefix, uri);
  unindex(prefix);
  ++m_changes;
}

// Searches from the innermost binding outward, skipping empty URIs, so the nearest non-empty
// binding wins.
ZelName NamespaceManager::boundUri(ZelName prefix) const {
  auto found = m_bindingIndex.find(prefix);
  if (found == m_bindingIndex.end()) return ZelName();
  for (auto it = found->second.rbegin(); it != found->second.rend(); ++it)
    if (it->second != ZEL_NAME_EMPTY) return it->second;
  return ZelName();
}


// Innermost scope first, so a nearer declaration hides outer ones.
ZelName NamespaceManager::getPrefix(ZelName uri) const {
  for (auto it = m_scopes.rbegin(); it != m_scopes.rend(); ++it) {
    if (!it->declarations) continue;
    ZelName prefix = it->declarations->getPrefix(uri);
    if (!prefix.isEmpty()) return prefix;
  }
  return ZelName();
}

// Entries kept empty by unindex answer false.
bool NamespaceManager::isPrefixDeclared(ZelName prefix) const {
  auto found = m_bindingIndex.find(prefix);
  return found != m_bindingIndex.end() && !found->second.empty();
}

// Stored in the innermost scope, so the name lasts until that scope is popped.
void NamespaceManager::setElementName(ZelName namespaceName, ZelName prefix, ZelName localName) {
  auto& scope = m_scopes.back();
  scope.elementNamespace = namespaceName;
  scope.elementPrefix = prefix;
  scope.elementLocalName = localName;
}

}  // namespace ObraCommon
