// The budget of one extraction call: what the readers of one request may
// read, write and unpack, however many archived files, embedded objects
// and nested calls it walks.
//
// The outermost call opens the budget from the bytes its input really
// holds (a drawing's document stream, an archive's volumes). A nested
// extraction joins it only by being handed it: the extractors' port
// (dalvex/interface_port.h) hands the budget of the call that asks for an
// embedded object or an archived file to the extraction it starts, and
// that extraction takes it as it begins, before it runs any code of its
// caller's. Nothing else joins a budget. A caller's own code that a call
// runs (its error callback, the buffer of its output stream, a FILE of its
// own) may start extractions of its own: each opens its own budget, and
// the call that ran the code finds its budget as it left it. The records
// live in their calls; Dalvex keeps, for each thread, which one runs and
// which one is being handed on, so that the extractors, loaded apart from
// one another, find the same one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "dalvex/export.h"

extern "C" {

struct KVB_CallBudget {
  uint64_t part_bytes_left;      // bytes of parts and embedded objects still to be read
  uint64_t output_bytes_left;    // bytes of text still to be written
  uint64_t unpacked_bytes_left;  // bytes archived files may still unpack to
};

// The budget of the innermost call running on this thread; null when none
// runs.
DALVEX_API KVB_CallBudget* KVB_GetCallBudget(void);
// Makes `budget` (null: none) the running one of this thread; answers the
// one it replaces.
DALVEX_API KVB_CallBudget* KVB_SetCallBudget(KVB_CallBudget* budget);
// Makes `budget` (null: none) the one the next extraction to begin on this
// thread joins; answers the one it replaces. An extraction takes the one
// handed to it with KVB_HandCallBudget(nullptr) as it begins.
DALVEX_API KVB_CallBudget* KVB_HandCallBudget(KVB_CallBudget* budget);

}  // extern "C"

namespace dalvex {

// The parts one call reads may hold this many times its input's bytes and
// this much besides: a sound drawing's parts lie apart and are read once or
// twice, decompressed to a few times their stored size; parts that overlap
// could otherwise each hold the whole rest of the stream.
inline constexpr uint64_t kPartBytesPerInputByte = 64;
inline constexpr uint64_t kPartBytesAtLeast = uint64_t{64} << 20;

// The text one call writes is at most this many times its input's bytes,
// and this much besides for what the output adds of its own (byte-order
// mark, quotes, line ends, names in headers and footers and in the entry
// headers of archived files). A drawing's header, footer and master texts
// are written again for every page and shape that shows them, so the bound
// is wide.
inline constexpr uint64_t kOutputBytesPerInputByte = 64;
inline constexpr uint64_t kOutputBytesAtLeast = uint64_t{4} << 20;

// The archived files one call unpacks hold together at most the larger of
// these: so many times the archive's bytes, or the floor.
inline constexpr uint64_t kUnpackedBytesPerInputByte = 64;
inline constexpr uint64_t kUnpackedBytesAtLeast = uint64_t{256} << 20;

// at_least + factor * bytes, or the largest value when that overflows.
inline uint64_t ScaledBytes(uint64_t bytes, uint64_t factor, uint64_t at_least) {
  const uint64_t most = std::numeric_limits<uint64_t>::max();
  if (bytes > (most - at_least) / factor) return most;
  return at_least + factor * bytes;
}

// The budget of a call whose input holds `input_bytes`; `output_limit`,
// when not negative, is the caller's limit on its text.
inline KVB_CallBudget CallBudgetFor(uint64_t input_bytes, int64_t output_limit = -1) {
  KVB_CallBudget budget{};
  budget.part_bytes_left = ScaledBytes(input_bytes, kPartBytesPerInputByte, kPartBytesAtLeast);
  budget.output_bytes_left = ScaledBytes(input_bytes, kOutputBytesPerInputByte, kOutputBytesAtLeast);
  if (output_limit >= 0) budget.output_bytes_left = std::min(budget.output_bytes_left, uint64_t(output_limit));
  budget.unpacked_bytes_left = std::max(ScaledBytes(input_bytes, kUnpackedBytesPerInputByte, 0), kUnpackedBytesAtLeast);
  return budget;
}

// Takes `bytes` from `*left`: false, taking nothing, when they do not fit.
inline bool SpendBytes(uint64_t* left, uint64_t bytes) {
  if (bytes > *left) return false;
  *left -= bytes;
  return true;
}

// The budget of one extraction: takes the budget handed to it, or opens
// one for `input_bytes` when none was; either runs on this thread until the
// scope ends, when the one that ran before runs again. Constructed before
// the extraction runs any code of its caller's.
class CallBudgetScope {
 public:
  CallBudgetScope(uint64_t input_bytes, int64_t output_limit) : budget_(KVB_HandCallBudget(nullptr)) {
    if (budget_ == nullptr) {
      own_ = CallBudgetFor(input_bytes, output_limit);
      budget_ = &own_;
      opened_ = true;
    }
    before_ = KVB_SetCallBudget(budget_);
  }
  ~CallBudgetScope() { KVB_SetCallBudget(before_); }
  CallBudgetScope(const CallBudgetScope&) = delete;
  CallBudgetScope& operator=(const CallBudgetScope&) = delete;

  KVB_CallBudget* budget() const { return budget_; }
  bool opened() const { return opened_; }

 private:
  KVB_CallBudget own_{};
  KVB_CallBudget* budget_;
  KVB_CallBudget* before_ = nullptr;
  bool opened_ = false;
};

// Hands the running budget (or `budget`) to the nested extraction started
// within the scope, and withdraws it when the scope ends, whether or not
// that extraction took it.
class CallBudgetHandOver {
 public:
  CallBudgetHandOver() : CallBudgetHandOver(KVB_GetCallBudget()) {}
  explicit CallBudgetHandOver(KVB_CallBudget* budget) : before_(KVB_HandCallBudget(budget)) {}
  ~CallBudgetHandOver() { KVB_HandCallBudget(before_); }
  CallBudgetHandOver(const CallBudgetHandOver&) = delete;
  CallBudgetHandOver& operator=(const CallBudgetHandOver&) = delete;

 private:
  KVB_CallBudget* before_;
};

}  // namespace dalvex
