// The bounds the own XML parser keeps on hostile input. Entity texts and
// supplied attribute defaults count against a budget of UTF-16 units
// delivered; the structural and length bounds end the input once passed
// (0x183C).
#pragma once

#include <cstdint>

#include "quarnel/export.h"

namespace ObraCommon::XmlLimits {

// Entities whose text is being read at one time.
inline constexpr int kMaxOpenEntities = 64;
// Units entity texts and attribute defaults may deliver; passed only when
// they are also more than kMaxExpansionRatio times the bytes read from the
// document.
inline constexpr int64_t kMaxEntityUnits = 8'000'000;
inline constexpr int64_t kMaxExpansionRatio = 100;
// Units each start tag and each attribute read from an entity's text, and
// each attribute default supplied, count against the same budget on top of
// the units they are written in: a reader keeps some hundred bytes per
// element or attribute however short it was written, so a budget of units
// alone would let three-unit tags multiply into gigabytes.
inline constexpr int64_t kNodeUnits = 64;

// The entity budget the own parser gives each document of this process,
// taken when its input is set: kMaxEntityUnits and kMaxExpansionRatio
// unless the process sets another. A process whose every parse must end
// within a short time (a fuzzing harness) sets a smaller one before it
// parses; neither number is taken below 1.
struct EntityBudget {
  int64_t units = kMaxEntityUnits;
  int64_t ratio = kMaxExpansionRatio;
};
QUARNEL_API EntityBudget entityBudget();
QUARNEL_API void setEntityBudget(EntityBudget budget);
// Open elements, attributes of one tag, UTF-16 units of one name.
inline constexpr int kMaxDepth = 1 << 22;
inline constexpr int kMaxAttributes = 1 << 20;
inline constexpr int kMaxNameLength = 1 << 16;
// UTF-16 units of one value the parser builds: an attribute value, a text
// (as next joins it, or as one token), a CDATA section, a comment, a
// processing instruction, a literal of a declaration (an entity value
// among them) and the document type declaration's text. A caller that
// expects larger ones raises it with XmlParserImpl::setValueLengthLimit.
inline constexpr int32_t kMaxValueLength = 10'000'000;

}  // namespace ObraCommon::XmlLimits
