// What one extraction may spend, its embedded drawings' extractions
// included: the bytes of the parts its passes read, and the bytes of text
// it writes. The budget is the call's (dalvex/call_budget.h): the
// outermost call opens it from its input, which for a drawing read on its
// own is the document stream's held bytes. The nested calls of its
// embedded objects, and the drawings of an archive, join it only because
// the port hands it to the extraction it starts; a call that finds none
// handed to it opens its own, even when another runs on its thread.
#pragma once

#include <cstdint>

#include "dalvex/call_budget.h"

namespace glyphane {

using ExtractionBudget = KVB_CallBudget;

// An embedded object spends its bytes and this much besides, for the
// temporary file and the nested extraction it brings: pages that overlap
// could otherwise hand out the same small object thousands of times.
inline constexpr uint64_t kPartBytesPerEmbeddedObject = uint64_t{64} << 10;

// Takes `bytes` from what is left of the part budget: false, taking
// nothing, when they do not fit.
inline bool SpendPartBytes(ExtractionBudget* budget, uint64_t bytes) {
  return dalvex::SpendBytes(&budget->part_bytes_left, bytes);
}

}  // namespace glyphane
