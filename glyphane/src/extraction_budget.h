// What one extraction may spend, its embedded drawings' extractions
// included: the bytes of the parts its passes read, and the bytes of text
// it writes. The outermost call opens the budget from its document stream;
// the nested calls of its embedded objects (made on the same thread while
// it runs) join it, so that drawings within drawings share one budget
// instead of each level bringing its own.
#pragma once

#include <cstdint>

namespace glyphane {

// The parts read by both passes of an extraction, and by the extractions
// of its embedded drawings, may hold this many times the document stream's
// bytes, and this much besides: a sound drawing's parts lie apart and are
// read once or twice, decompressed to a few times their stored size; parts
// that overlap could otherwise each hold the whole rest of the stream.
inline constexpr uint64_t kPartBytesPerStreamByte = 64;
inline constexpr uint64_t kPartBytesAtLeast = uint64_t{64} << 20;

// An embedded object spends its bytes and this much besides, for the
// temporary file and the nested extraction it brings: pages that overlap
// could otherwise hand out the same small object thousands of times.
inline constexpr uint64_t kPartBytesPerEmbeddedObject = uint64_t{64} << 10;

// The text an extraction writes is at most this many times its document
// stream's bytes, and this much besides for what the output adds of its
// own (byte-order mark, quotes, line ends, file names in headers and
// footers). A page's header and footer and a master's text are written
// again for every page and shape that shows them, so the bound is wide.
inline constexpr uint64_t kOutputBytesPerStreamByte = 64;
inline constexpr uint64_t kOutputBytesAtLeast = uint64_t{4} << 20;

struct ExtractionBudget {
  uint64_t part_bytes_left = 0;
  uint64_t output_bytes_left = 0;

  // Takes `bytes` from what is left of the part budget: false, taking
  // nothing, when they do not fit.
  bool SpendPartBytes(uint64_t bytes) {
    if (bytes > part_bytes_left) return false;
    part_bytes_left -= bytes;
    return true;
  }
};

// The budget of an extraction whose document stream holds `stream_bytes`;
// `output_limit`, when not negative, is the caller's limit on its text.
ExtractionBudget BudgetForStream(uint64_t stream_bytes, int64_t output_limit = -1);

// Joins the budget of the extraction that runs on this thread, or opens one
// for `stream_bytes` when none runs; the budget it opened closes with it.
class BudgetScope {
 public:
  BudgetScope(uint64_t stream_bytes, int64_t output_limit);
  ~BudgetScope();
  BudgetScope(const BudgetScope&) = delete;
  BudgetScope& operator=(const BudgetScope&) = delete;

  ExtractionBudget* budget() const { return budget_; }

 private:
  ExtractionBudget own_;
  ExtractionBudget* budget_;
  bool opened_;
};

}  // namespace glyphane
