// The places of a tag's attributes by name, for the pull parsers' lookup
// of an attribute by namespace and local name: a tag of many attributes is
// listed once, at its first lookup, so that a caller asking for each of
// them by name does not scan the tag for each one. The owner says when
// the list was made (a stamp of its attributes and namespace scopes) and
// makes it again when the stamp differs: a count of changes to the
// attributes and one of changes to the namespace scopes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "quarnel/name.h"

namespace ObraCommon {

class XmlAttributeIndex {
 public:
  // Tags of fewer attributes are scanned.
  static constexpr size_t kIndexedFrom = 16;
  static constexpr size_t kNone = static_cast<size_t>(-1);

  bool isCurrent(uint64_t attributes, uint64_t scopes) const {
    return m_made && m_attributesStamp == attributes && m_scopesStamp == scopes;
  }
  void restart(uint64_t attributes, uint64_t scopes, size_t count) {
    m_byName.clear();
    m_unprefixed.clear();
    m_byName.reserve(2 * count);
    m_attributesStamp = attributes;
    m_scopesStamp = scopes;
    m_made = true;
  }
  // Both keep the first place given for a key.
  void add(ZelName namespaceName, ZelName localName, size_t place) {
    m_byName.emplace(Key(namespaceName, localName), place);
  }
  void addUnprefixed(ZelName localName, size_t place) { m_unprefixed.emplace(localName, place); }
  size_t find(ZelName namespaceName, ZelName localName) const {
    auto found = m_byName.find(Key(namespaceName, localName));
    return found == m_byName.end() ? kNone : found->second;
  }
  size_t findUnprefixed(ZelName localName) const {
    auto found = m_unprefixed.find(localName);
    return found == m_unprefixed.end() ? kNone : found->second;
  }

 private:
  static uint64_t Key(ZelName namespaceName, ZelName localName) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(static_cast<ZelNameEnum>(namespaceName))) << 32) |
           static_cast<uint32_t>(static_cast<ZelNameEnum>(localName));
  }

  std::unordered_map<uint64_t, size_t> m_byName;
  std::unordered_map<ZelNameEnum, size_t> m_unprefixed;
  uint64_t m_attributesStamp = 0;
  uint64_t m_scopesStamp = 0;
  bool m_made = false;
};

}  // namespace ObraCommon
