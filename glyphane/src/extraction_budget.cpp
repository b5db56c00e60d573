// The budget of one extraction (see extraction_budget.h).
#include "extraction_budget.h"

#include <algorithm>
#include <limits>

namespace glyphane {

namespace {

// The budget of the extraction running on this thread, if any.
thread_local ExtractionBudget* running = nullptr;

// Returns at_least + factor * bytes, or the uint64 maximum where that would overflow; e.g. bytes
// 10, factor 4, at_least 100 gives 140.
uint64_t Scaled(uint64_t bytes, uint64_t factor, uint64_t at_least) {
  const uint64_t most = std::numeric_limits<uint64_t>::max();
  if (bytes > (most - at_least) / factor) return most;
  return at_least + factor * bytes;
}

}  // namespace

// Both budgets grow with the stream's size from their floors; a limit of 0 or more can only lower
// the output budget, and a negative one leaves it as it is.
ExtractionBudget BudgetForStream(uint64_t stream_bytes, int64_t output_limit) {
  ExtractionBudget budget;
  budget.part_bytes_left = Scaled(stream_bytes, kPartBytesPerStreamByte, kPartBytesAtLeast);
  budget.output_bytes_left = Scaled(stream_bytes, kOutputBytesPerStreamByte, kOutputBytesAtLeast);
  if (output_limit >= 0) budget.output_bytes_left = std::min(budget.output_bytes_left, uint64_t(output_limit));
  return budget;
}

// Only a scope that finds no budget running on its thread opens and registers its own; one opened
// inside it shares that budget, and only the opener's destructor clears the registration.
BudgetScope::BudgetScope(uint64_t stream_bytes, int64_t output_limit)
    : budget_(running), opened_(running == nullptr) {
  if (!opened_) return;
  own_ = BudgetForStream(stream_bytes, output_limit);
  budget_ = &own_;
  running = budget_;
}

BudgetScope::~BudgetScope() {
  if (opened_) running = nullptr;
}

}  // namespace glyphane
