// Where an extractor cuts its converted output at a size limit, for every
// charset, stateful ones included, keeping whole characters.
//
// An ISO-2022-JP output (and its JIS X 0213 forms) written in turns may
// stand in a set other than ASCII when a turn begins (JIS X 0201 Roman or
// katakana, a double-byte set), and a cut may leave it there. LimitCut
// follows the designations of what was written (iso2022_designations.h:
// the encoder's and no other byte string, an escape sequence begun in one
// write and ended in the next included), reads the next bytes in the set
// in force, and when the cut would leave the output in any set but ASCII
// it cuts three bytes earlier and closes it with ESC "(" "B", so that the
// kept output ends in ASCII within the limit. Bytes that fit but would
// leave the output outside ASCII with less than those three bytes of room
// (or inside an escape sequence without room for its rest and them) do
// not fit: the output could never return to ASCII within the limit, so
// the cut is made there already.
//
// A UTF-16 output (and a UCS-2 one, which holds a pair where its text had
// one) is cut where the engine's reading of its units in the output's byte
// order ends a character (WholeCharsWithin over "UTF-16LE" or "UTF-16BE":
// a high half with the low half after it is one character), never between
// a CR unit and the LF after it. Other charsets are cut where the
// engine's reading of the output ends a character (WholeCharsWithin: a
// letter keeps the mark it joins, a language tag its character), by CutStr
// within that (which keeps a CR with the LF after it); with no engine to
// ask, by CutStr alone, which reads the bytes from the initial state.
//
// Header-only over the exported CutStr and cconvCharEnds, so that Dalvex's
// export table stays its extern "C" functions. A UTF-16 cut asks the
// engine, started with its rules loaded as it is for the conversion whose
// output is cut; a caller that cuts bytes it did not convert, with no
// engine to ask, gets CutStr's cut of the charset.
#pragma once

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "dalvex/char_ends.h"
#include "dalvex/char_utils.h"
#include "dalvex/iso2022_designations.h"

namespace dalvex {

class LimitCut {
 public:
  static constexpr std::string_view kCloseToAscii = kIso2022Ascii;

  // `charset` is the output's, `big_endian` its byte order (the option of
  // the conversion that writes it).
  explicit LimitCut(std::string_view charset, bool big_endian = false)
      : charset_(charset), kind_(KindOf(charset_)), big_endian_(big_endian) {}

  // Whether the output has a shift state that a cut must close (ISO-2022).
  bool Stateful() const { return kind_ == Kind::kIso2022; }

  // Follows bytes written whole (a stateless charset needs nothing).
  void Wrote(std::string_view bytes) {
    if (kind_ == Kind::kIso2022) shift_.Read(bytes);
  }

  // Whether `bytes` may be written whole within `room` bytes.
  bool Fits(std::string_view bytes, size_t room) const {
    if (bytes.size() > room) return false;
    if (kind_ != Kind::kIso2022) return true;
    Shift after = shift_;
    after.Read(bytes);
    return room - bytes.size() >= after.RoomToClose();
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
    int max_room = static_cast<int>(std::min<size_t>(room, kMaxCut));
    switch (kind_) {
      case Kind::kUtf16:
        if (EngineReads(Utf16Source())) {
          cut.keep = Utf16Within(bytes, static_cast<size_t>(max_room));
          return cut;
        }
        [[fallthrough]];  // no engine to ask: CutStr's cut of the charset
      case Kind::kPlain:
        // Within the last character the engine's reading ends there (a
        // letter with the mark it joins, a language tag with its
        // character), where CutStr walks by lead bytes alone.
        if (EngineReads(charset_.c_str()))
          max_room = static_cast<int>(WholeCharsWithin(charset_.c_str(), bytes, static_cast<size_t>(max_room),
                                                       big_endian_));
        cut.keep = static_cast<size_t>(CutStr(bytes.data(), Length(bytes), max_room, charset_.c_str()));
        return cut;
      case Kind::kIso2022:
        break;
    }
    // The text read as the output stands: led by the designation in force
    // when it is not ASCII, and by an escape sequence the last write ended
    // inside.
    const std::string lead = std::string(shift_.InAscii() ? std::string_view() : shift_.designation) + shift_.open;
    std::string joined;
    joined.reserve(lead.size() + bytes.size());
    joined.append(lead).append(bytes);
    auto cut_at = [&](int max) -> size_t {
      int kept = CutStr(joined.data(), Length(joined), static_cast<int>(lead.size()) + max, charset_.c_str());
      return static_cast<size_t>(std::max(kept - static_cast<int>(lead.size()), 0));
    };
    auto ascii_after = [&](size_t kept) {
      Shift after = shift_;
      after.Read(bytes.substr(0, kept));
      return after.InAscii();
    };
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

  enum class Kind { kPlain, kUtf16, kIso2022 };

  static Kind KindOf(const std::string& charset) {
    if (strncasecmp(charset.c_str(), "ISO-2022-", 9) == 0) return Kind::kIso2022;
    if (strcasecmp(charset.c_str(), "UTF-16") == 0 || strcasecmp(charset.c_str(), "ISO-10646-UCS-2") == 0)
      return Kind::kUtf16;
    return Kind::kPlain;
  }

  static int Length(std::string_view bytes) { return static_cast<int>(std::min<size_t>(bytes.size(), kMaxCut)); }

  // The shift state of an ISO-2022 output: the last designation written
  // (empty: none yet, the initial ASCII) and the escape sequence a write
  // ended inside, read on with the next. An escape sequence is ESC, bytes
  // 0x20-0x2F, and the byte after them; one that is no designation of
  // the encoder's designates nothing.
  struct Shift {
    std::string_view designation;
    std::string open;

    bool InAscii() const { return designation.empty() || designation == kIso2022Ascii; }

    // The room the output needs to end in ASCII: none in ASCII, the close
    // elsewhere, and before it the rest of an escape sequence left open
    // (as long as the longest designation's would be).
    size_t RoomToClose() const {
      if (open.empty()) return InAscii() ? 0 : kCloseToAscii.size();
      const size_t rest = open.size() < kIso2022LongestDesignation ? kIso2022LongestDesignation - open.size() : 1;
      return rest + kCloseToAscii.size();
    }

    void Read(std::string_view bytes) {
      size_t at = 0;
      while (at < bytes.size()) {
        if (open.empty()) {
          const void* esc = std::memchr(bytes.data() + at, 0x1B, bytes.size() - at);
          if (esc == nullptr) return;
          at = static_cast<size_t>(static_cast<const char*>(esc) - bytes.data());
          open.assign(1, '\x1B');
          ++at;
          continue;
        }
        const char b = bytes[at];
        const bool intermediate = b >= 0x20 && b <= 0x2F;
        // Past the longest designation a sequence can be none: only its
        // length is kept, by a byte that matches no designation.
        if (open.size() < kIso2022LongestDesignation + 1) open.push_back(b);
        ++at;
        if (intermediate) continue;
        for (std::string_view known : kIso2022Designations)
          if (open == known) designation = known;
        open.clear();
        // A sequence ended by ESC is cut short; the ESC begins the next.
        if (b == 0x1B) --at;
      }
    }
  };

  // The engine's reading of UTF-16 units in the output's byte order.
  const char* Utf16Source() const { return big_endian_ ? "UTF-16BE" : "UTF-16LE"; }

  // Whether the engine reads `charset` (it is started, its rules loaded).
  static bool EngineReads(const char* charset) { return cconvCharEnds(charset, nullptr, nullptr, 0, nullptr, 0) >= 0; }

  // A UTF-16 cut in the output's byte order; a CR unit with LF after it
  // stays out.
  size_t Utf16Within(std::string_view bytes, size_t room) const {
    size_t keep = WholeCharsWithin(Utf16Source(), bytes, room);
    const size_t low = big_endian_ ? 1 : 0;  // the place of a unit's low byte
    auto unit_is = [&](size_t at, char value) {
      return at + 2 <= bytes.size() && bytes[at + low] == value && bytes[at + 1 - low] == 0;
    };
    if (keep >= 2 && unit_is(keep - 2, '\r') && unit_is(keep, '\n')) keep -= 2;
    return keep;
  }

  std::string charset_;
  Kind kind_;
  bool big_endian_;
  Shift shift_;
};

}  // namespace dalvex
