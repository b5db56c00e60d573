// Where a text may be cut or split: at the ends of its characters as the
// engine's decoder of its charset reads them (cconvCharEnds), never by a
// rule of the caller's own about lead bytes, marks, tags or surrogates.
// The two questions callers ask, answered over the bytes they need:
// the longest head within some room (a capacity, a size limit), and the
// first end at or past some place (where a piece of a long text ends).
//
// Header-only over the exported cconvCharEnds, so that Dalvex's export
// table stays its extern "C" functions. The engine must be started and its
// rules loaded; an unknown charset answers as a text without ends.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>
#include <vector>

#include "dalvex/cconv.h"

namespace dalvex {

// Bytes past a place that decide whether it ends a character: the longest
// step of a decoder, a language tag of 259 letters in four-byte forms
// with the character after it and the mark that character joins.
inline constexpr size_t kCharEndLookahead = 1100;

// The ends of the characters of `bytes` in `charset` (see cconvCharEnds),
// or nothing when the charset is unknown. `big_endian` is the source
// option of the same name.
inline std::vector<int32_t> CharEnds(const char* charset, std::string_view bytes, bool big_endian = false) {
  std::vector<int32_t> ends;
  const size_t length = std::min<size_t>(bytes.size(), INT_MAX);
  if (length == 0) return ends;
  CconvCharsetOptions options{};
  options.big_endian = big_endian ? 1 : 0;
  options.skip_invalid = 1;
  ends.resize(length);
  const int n = cconvCharEnds(charset, &options, reinterpret_cast<const uint8_t*>(bytes.data()),
                              static_cast<int>(length), ends.data(), static_cast<int>(length));
  ends.resize(static_cast<size_t>(std::max(n, 0)));
  return ends;
}

// How many bytes of `bytes` may be kept within `room` so that they end at
// a character's end: all of them when they fit, else the last end at or
// before `room` that stands whatever follows it (0 when none does).
inline size_t WholeCharsWithin(const char* charset, std::string_view bytes, size_t room, bool big_endian = false) {
  if (bytes.size() <= room) return bytes.size();
  // Only the bytes that decide the ends up to `room` are read; an end that
  // is the last of them may still move with what follows, so then the
  // whole text is read.
  for (size_t window = room + kCharEndLookahead;; window = bytes.size()) {
    window = std::min(window, bytes.size());
    const std::vector<int32_t> ends = CharEnds(charset, bytes.substr(0, window), big_endian);
    auto past = std::upper_bound(ends.begin(), ends.end(), static_cast<int32_t>(std::min<size_t>(room, INT_MAX)));
    if (past == ends.begin()) return 0;
    if (past != ends.end() || window == bytes.size()) return static_cast<size_t>(past[-1]);
  }
}

// The first end at or past `least` in `bytes` that stands whatever follows
// them, reading no further than the bytes that decide it; `final` says no
// bytes follow, so that the last end stands too. Answers 0 when none is
// known yet (the caller waits for more bytes), and bytes.size() when `final`
// and the bytes end inside a character after the last end.
inline size_t CharEndFrom(const char* charset, std::string_view bytes, size_t least, bool final,
                          bool big_endian = false) {
  if (least >= bytes.size()) return final ? bytes.size() : 0;
  for (size_t window = least + kCharEndLookahead;; window *= 2) {
    window = std::min(window, bytes.size());
    const bool whole = window == bytes.size();
    const std::vector<int32_t> ends = CharEnds(charset, bytes.substr(0, window), big_endian);
    auto at = std::lower_bound(ends.begin(), ends.end(), static_cast<int32_t>(std::min<size_t>(least, INT_MAX)));
    if (at != ends.end() && (at + 1 != ends.end() || (whole && final))) return static_cast<size_t>(*at);
    if (whole) return final ? bytes.size() : 0;
  }
}

}  // namespace dalvex
