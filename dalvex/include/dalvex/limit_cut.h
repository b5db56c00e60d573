// Where an extractor cuts its converted output at a size limit, for every
// charset, stateful ones included. CutStr alone reads the bytes it is given
// from the initial state; an ISO-2022-JP output (and its JIS X 0213 forms)
// written in turns may stand in a set other than ASCII when a turn begins
// (JIS X 0201 Roman or katakana, a double-byte set), and a cut may leave it
// there. LimitCut follows the designations of what was written, reads the
// next bytes in the set in force, and when the cut would leave the output
// in any set but ASCII it cuts three bytes earlier and closes it with
// ESC "(" "B", so that the kept output ends in ASCII within the limit.
// Bytes that fit but would leave the output outside ASCII with less than
// those three bytes of room do not fit: the output could never return to
// ASCII within the limit, so the cut is made there already.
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
    const std::string_view designation = LastDesignationIn(bytes, bytes.size());
    if (!designation.empty()) designation_.assign(designation);
  }

  // Whether `bytes` may be written whole within `room` bytes.
  bool Fits(std::string_view bytes, size_t room) const {
    if (bytes.size() > room) return false;
    if (!stateful_) return true;
    const std::string_view designation = LastDesignationIn(bytes, bytes.size());
    return IsAscii(designation.empty() ? std::string_view(designation_) : designation) ||
           room - bytes.size() >= kCloseToAscii.size();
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
    // The text read as the output stands: led by the designation in force
    // when it is not ASCII.
    const std::string_view lead = IsAscii(designation_) ? std::string_view() : std::string_view(designation_);
    std::string joined;
    joined.reserve(lead.size() + bytes.size());
    joined.append(lead).append(bytes);
    auto cut_at = [&](int max) -> size_t {
      int kept = CutStr(joined.data(), Length(joined), static_cast<int>(lead.size()) + max, charset_.c_str());
      return static_cast<size_t>(std::max(kept - static_cast<int>(lead.size()), 0));
    };
    auto ascii_after = [&](size_t kept) { return IsAscii(LastDesignationIn(joined, lead.size() + kept)); };
    cut.keep = cut_at(max_room);
    if (ascii_after(cut.keep)) return cut;
    // An output outside ASCII always has room for its close (see Fits), so
    // three bytes less still leaves room for it.
    cut.keep = cut_at(std::max(max_room - static_cast<int>(kCloseToAscii.size()), 0));
    if (!ascii_after(cut.keep) && max_room >= static_cast<int>(kCloseToAscii.size())) cut.close = kCloseToAscii;
    return cut;
  }

 private:
  static constexpr size_t kMaxCut = 0x7FFFFFF0;

  static int Length(std::string_view bytes) { return static_cast<int>(std::min<size_t>(bytes.size(), kMaxCut)); }

  // ASCII is what an output starts in and what ESC "(" "B" designates.
  static bool IsAscii(std::string_view designation) { return designation.empty() || designation == kCloseToAscii; }

  // The last whole escape sequence in bytes[0, end) (ESC, bytes 0x20-0x2F,
  // a final byte), or empty when there is none. A sequence the text ends
  // inside designates nothing yet.
  static std::string_view LastDesignationIn(std::string_view bytes, size_t end) {
    while (end > 0) {
      const void* found = memrchr(bytes.data(), 0x1B, end);
      if (found == nullptr) return {};
      const size_t at = static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
      size_t final = at + 1;
      while (final < end && bytes[final] >= 0x20 && bytes[final] <= 0x2F) ++final;
      if (final < end) return bytes.substr(at, final + 1 - at);
      end = at;
    }
    return {};
  }

  std::string charset_;
  bool stateful_;
  std::string designation_;  // the last designation written; empty: none yet (ASCII)
};

}  // namespace dalvex
