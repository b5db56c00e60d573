// Where an extractor cuts its converted output at a size limit, for every
// charset, stateful ones included. CutStr alone reads the bytes it is given
// from the initial state; an ISO-2022-JP output (and its JIS X 0213 forms)
// written in turns may stand in a double-byte set when a turn begins, and a
// cut may leave it there. LimitCut follows the shift state of what was
// written, reads the next bytes in that state, and when the cut would leave
// the output in a double-byte set it cuts three bytes earlier and closes it
// with ESC "(" "B", so that the kept output ends in ASCII within the limit.
// Bytes that fit but would leave the output in a double-byte set with less
// than those three bytes of room do not fit: the output could never return
// to ASCII within the limit, so the cut is made there already.
//
// Header-only over the exported CutStr, so that Dalvex's export table stays
// its extern "C" functions.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "dalvex/char_utils.h"

namespace dalvex {

class LimitCut {
 public:
  static constexpr std::string_view kCloseToAscii{"\x1B(B", 3};

  explicit LimitCut(std::string_view charset)
      : charset_(charset), stateful_(charset.size() >= 9 && strncasecmp(charset.data(), "ISO-2022-", 9) == 0) {}

  // Follows bytes written whole (a stateless charset needs nothing).
  void Wrote(std::string_view bytes) {
    if (!stateful_) return;
    int set = LastSetIn(bytes, bytes.size());
    if (set != kNoEscape) double_byte_ = set == kDoubleByte;
  }

  // Whether `bytes` may be written whole within `room` bytes.
  bool Fits(std::string_view bytes, size_t room) const {
    if (bytes.size() > room) return false;
    if (!stateful_) return true;
    const int set = LastSetIn(bytes, bytes.size());
    const bool double_byte = set == kNoEscape ? double_byte_ : set == kDoubleByte;
    return !double_byte || room - bytes.size() >= kCloseToAscii.size();
  }

  struct Cut {
    size_t keep = 0;             // bytes of the text kept
    std::string_view close;      // written after them (empty or kCloseToAscii)
  };
  // How much of `bytes` may be written within `room` bytes when they do
  // not fit whole: keep + close.size() <= room.
  Cut Within(std::string_view bytes, size_t room) const {
    Cut cut;
    if (room == 0 || bytes.empty()) return cut;
    const int max_room = static_cast<int>(std::min<size_t>(room, kMaxCut));
    if (!stateful_) {
      cut.keep = static_cast<size_t>(CutStr(bytes.data(), Length(bytes), max_room, charset_.c_str()));
      return cut;
    }
    // The text read as the output stands: led by a designation of the
    // double-byte set when the output is in one.
    const std::string_view lead = double_byte_ ? std::string_view("\x1B$B", 3) : std::string_view();
    std::string joined;
    joined.reserve(lead.size() + bytes.size());
    joined.append(lead).append(bytes);
    auto cut_at = [&](int max) -> size_t {
      int kept = CutStr(joined.data(), Length(joined), static_cast<int>(lead.size()) + max, charset_.c_str());
      return static_cast<size_t>(std::max(kept - static_cast<int>(lead.size()), 0));
    };
    auto double_byte_after = [&](size_t kept) {
      int set = LastSetIn(joined, lead.size() + kept);
      return set == kDoubleByte;
    };
    cut.keep = cut_at(max_room);
    if (!double_byte_after(cut.keep)) return cut;
    // An output in a double-byte set always has room for its close (see
    // Fits), so three bytes less still leaves room for it.
    cut.keep = cut_at(std::max(max_room - static_cast<int>(kCloseToAscii.size()), 0));
    if (double_byte_after(cut.keep) && max_room >= static_cast<int>(kCloseToAscii.size())) cut.close = kCloseToAscii;
    return cut;
  }

 private:
  static constexpr int kNoEscape = 0, kSingleByte = 1, kDoubleByte = 2;
  static constexpr size_t kMaxCut = 0x7FFFFFF0;

  static int Length(std::string_view bytes) { return static_cast<int>(std::min<size_t>(bytes.size(), kMaxCut)); }

  // The set the last whole escape sequence in bytes[0, end) selects: ESC
  // "$" ... a double-byte set, any other a single-byte one.
  static int LastSetIn(std::string_view bytes, size_t end) {
    while (end > 0) {
      const void* found = memrchr(bytes.data(), 0x1B, end);
      if (found == nullptr) return kNoEscape;
      const size_t at = static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
      if (at + 1 < end) return bytes[at + 1] == '$' ? kDoubleByte : kSingleByte;
      end = at;  // an ESC the text ends with selects nothing yet
    }
    return kNoEscape;
  }

  std::string charset_;
  bool stateful_;
  bool double_byte_ = false;
};

}  // namespace dalvex
