// Where a text may be cut or split: at the ends of its characters as the
// engine's decoder of its charset reads them (cconvCharEnds), never by a
// rule of the caller's own about lead bytes, marks, tags or surrogates.
// The two questions callers ask, answered over the bytes they need:
// the longest head within some room (a capacity, a size limit), and the
// first end at or past some place (where a piece of a long text ends).
//
// Each helper reads the bytes from their start, where the decoder is in
// its initial state, up to a little past the place asked about; it reads
// further only while a step of the decoder runs on (a stretch of skipped
// bytes or designations, invalid input whose end rests on a byte far
// ahead), doubling what it reads, so one call costs what the answer needs.
// A caller walking a long text in a charset whose decoder keeps no state
// between characters passes the text from its last cut on, so that the
// whole walk reads each byte a bounded number of times.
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

// Bytes read past a place to settle the ends around it: one step of a
// decoder on well-formed text, the longest being a language tag (U+E0001
// and 259 letters in four-byte forms) with the character after it and the
// mark that character joins, 1,052 bytes.
inline constexpr size_t kCharEndLookahead = 1100;

// The ends of the characters of `bytes` in `charset` (see cconvCharEnds),
// or nothing when the charset is unknown. `big_endian` is the source
// option of the same name; with `more`, more bytes may follow them and only
// the ends that stand whatever they are are given.
inline std::vector<int32_t> CharEnds(const char* charset, std::string_view bytes, bool big_endian = false,
                                     bool more = false) {
  std::vector<int32_t> ends;
  const size_t length = std::min<size_t>(bytes.size(), INT_MAX);
  if (length == 0) return ends;
  CconvCharsetOptions options{};
  options.big_endian = big_endian ? 1 : 0;
  options.skip_invalid = 1;
  ends.resize(length);
  const int n = cconvCharEnds(charset, &options, reinterpret_cast<const uint8_t*>(bytes.data()),
                              static_cast<int>(length), ends.data(), static_cast<int>(length), more ? 1 : 0);
  ends.resize(static_cast<size_t>(std::max(n, 0)));
  return ends;
}

// How many bytes of `bytes` may be kept within `room` so that they end at
// a character's end: all of them when they fit, else the last end at or
// before `room` (0 when there is none).
inline size_t WholeCharsWithin(const char* charset, std::string_view bytes, size_t room, bool big_endian = false) {
  if (bytes.size() <= room) return bytes.size();
  const int32_t limit = static_cast<int32_t>(std::min<size_t>(room, INT_MAX));
  // A cut reads a little past the room first (a name or value cut reads
  // little more than it keeps), twice as far each time that settles nothing.
  constexpr size_t kFirstLook = 16;
  for (size_t window = room + kFirstLook;; window *= 2) {
    window = std::min(window, bytes.size());
    const bool whole = window == bytes.size();
    // Ends that stand whatever follows the window; once one lies past
    // `room`, those before it are the text's own.
    const std::vector<int32_t> ends = CharEnds(charset, bytes.substr(0, window), big_endian, !whole);
    if (whole || (!ends.empty() && ends.back() > limit)) {
      auto past = std::upper_bound(ends.begin(), ends.end(), limit);
      return past == ends.begin() ? 0 : static_cast<size_t>(past[-1]);
    }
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
  const int32_t from = static_cast<int32_t>(std::min<size_t>(least, INT_MAX));
  for (size_t window = least + kCharEndLookahead;; window *= 2) {
    window = std::min(window, bytes.size());
    const bool whole = window == bytes.size();
    const std::vector<int32_t> ends = CharEnds(charset, bytes.substr(0, window), big_endian, !(whole && final));
    auto at = std::lower_bound(ends.begin(), ends.end(), from);
    if (at != ends.end()) return static_cast<size_t>(*at);
    if (whole) return final ? bytes.size() : 0;
  }
}

}  // namespace dalvex
