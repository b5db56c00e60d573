// The indexes of the run loops (codecs_runs.cpp) and what the loops share
// with their building (codec_indexes.cpp): a target charset's merged index
// (cconv_internal.h), the same index as an encoder's bytes, and a source
// charset's codes as its decoder reads them.
//
// Each index is built once per charset, from the loops' own decoder and
// encoder steps, which the builders are handed, and published under one
// lock with release order; the loops read it without a lock.
#pragma once

#include <cstdint>

#include "codecs.h"

namespace cconv {

// Bytes of output a run keeps free: no character of the loop writes more.
constexpr int32_t kRoom = 8;

// One character of a run: what the decoder read and the encoder maps.
struct RunChar {
  uint32_t raw, code, unicode, out_code;
  int bytes;
  int32_t shift;  // ISO-2022 input: the set designated after the character
  int source;  // slot of the plan's source sets
  int target;  // slot of the plan's target sets
};

// A table that takes lookups without a lock: no file, or settled.
inline bool Settled(const CconvTable* table) {
  return !table->has_file() || table->state() != CconvTable::State::kNotLoaded;
}

// The bytes of a set's codes.
inline int Width(const CconvCodeSet* set) { return set->id == kIdJisX0213 ? 2 : set->unit_width; }

// Whether a target charset's merged index can be built: now, once the
// handlers have loaded its further tables, or never.
enum class IndexState { kReady, kLater, kNever };
IndexState TablesFor(const CconvCharset* charset);

// The merged index of a target charset, built on the first call that finds
// it ready; null when it cannot be built (yet).
const MapIndex* TargetIndex(const CconvCharset* charset);

// A loop's encoder step (its Put) and decoder step (its Next).
using PutStep = int (*)(const RunPlan& p, const RunChar& c, uint8_t* out);
using NextStep = bool (*)(const RunPlan& p, const uint8_t* in, int32_t avail, RunChar* c);

// The target's encoded index, built from the plan's merged index with the
// encoder step `put`; null when the merged index is not built yet.
const EncodedIndex* EncodedFor(const CconvCharset* charset, const RunPlan& p, PutStep put);

// UCS-2 with numeric references has no merged index (its set maps every
// value to itself): its encoded index tells which BMP values WINDOWS31J
// shows, as the references encoder's step `put` writes them plainly. For a
// plan whose answer depends on the value alone (ShownByValue, and so not
// on the byte order).
const EncodedIndex* ShownIndexFor(const CconvCharset* charset, const RunPlan& p, PutStep put);

// The source's decoded index, built with the decoder step `next` from what
// it answers for every byte and pair, and for every three bytes after
// `triple_lead` (-1: none); null while a source table is not settled (a
// table loaded later would change the answers).
const DecodedIndex* DecodedFor(const CconvCharset* charset, const RunPlan& p, NextStep next, int triple_lead);

}  // namespace cconv
