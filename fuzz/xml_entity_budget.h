// The entity budget of the harnesses that parse XML with the own parser.
// Under the sanitizers an entity unit costs some hundred times what it
// costs in a release build, and a document of a few hundred bytes that
// spends the parser's whole budget one reference at a time runs past the
// harness timeout: the fuzzer then stops on it and looks at nothing beyond.
// A budget small enough to be spent in a fraction of a second keeps every
// path of the expansion (references, nesting, the budget's end) in reach.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quarnel/xml_limits.h"

namespace fuzz {

inline constexpr ObraCommon::XmlLimits::EntityBudget kXmlEntityBudget{200'000, 4};

// Set before every input: a parser takes the budget when its input is set.
inline void UseXmlEntityBudget() { ObraCommon::XmlLimits::setEntityBudget(kXmlEntityBudget); }

// The most units the budget lets entity texts deliver for a document of
// `size` bytes.
inline size_t XmlEntityUnitsFor(size_t size) {
  return static_cast<size_t>(kXmlEntityBudget.units) + static_cast<size_t>(kXmlEntityBudget.ratio) * size;
}

}  // namespace fuzz
