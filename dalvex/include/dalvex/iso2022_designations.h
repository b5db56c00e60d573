// The escape sequences that designate a set in the engine's ISO-2022
// charsets (ISO-2022-JP and ISO-2022-JP-2004): ESC, one or two
// intermediate bytes and a final byte. The codec writes and reads these and
// no other, and a text's own ESC never reaches its output (it is
// substituted), so every escape sequence of an ISO-2022 output is one of
// them. An extractor that follows the shift state of what it wrote
// (LimitCut) reads them from here.
#pragma once

#include <cstddef>
#include <string_view>

namespace dalvex {

inline constexpr std::string_view kIso2022Ascii{"\x1B(B", 3};  // what an output starts and ends in
inline constexpr std::string_view kIso2022JisRoman{"\x1B(J", 3};
inline constexpr std::string_view kIso2022Katakana{"\x1B(I", 3};
inline constexpr std::string_view kIso2022JisC6226{"\x1B$@", 3};
inline constexpr std::string_view kIso2022JisX0208{"\x1B$B", 3};
inline constexpr std::string_view kIso2022JisX0213Plane1{"\x1B$(Q", 4};  // also JIS X 0208 in -2004
inline constexpr std::string_view kIso2022JisX0213Plane2{"\x1B$(P", 4};

inline constexpr std::string_view kIso2022Designations[] = {
    kIso2022Ascii,    kIso2022JisRoman,       kIso2022Katakana,       kIso2022JisC6226,
    kIso2022JisX0208, kIso2022JisX0213Plane1, kIso2022JisX0213Plane2,
};

// The longest of them.
inline constexpr size_t kIso2022LongestDesignation = 4;

// Whether every ESC of an ISO-2022 output begins one of the designations.
inline bool Iso2022EscapesDesignate(std::string_view bytes) {
  for (size_t at = bytes.find('\x1B'); at != std::string_view::npos; at = bytes.find('\x1B', at + 1)) {
    bool known = false;
    for (std::string_view designation : kIso2022Designations)
      known = known || bytes.substr(at, designation.size()) == designation;
    if (!known) return false;
  }
  return true;
}

// Whether an ISO-2022 output ends in ASCII: its last escape sequence, if it
// has one, designates ASCII (JIS X 0201 Roman and katakana are no end).
inline bool Iso2022EndsInAscii(std::string_view bytes) {
  const size_t at = bytes.rfind('\x1B');
  return at == std::string_view::npos || bytes.substr(at, kIso2022Ascii.size()) == kIso2022Ascii;
}

}  // namespace dalvex
