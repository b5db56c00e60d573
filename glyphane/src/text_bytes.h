// Small rules about stored text that the reader applies everywhere: which
// bytes lead a double-byte character in a code page, cutting a text to a
// capacity without splitting a character, and taking a terminated text out
// of a part without leaving it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "part_bytes.h"

namespace glyphane {

// Lead bytes, as the conversion engine reads them: 932 0x81-0x9F and
// 0xE0-0xFC; 936, 949 and 950 0x81-0xFE. 0x80 (the euro sign of 936), 0xFF
// and 932's 0xFD-0xFF are characters of their own.
inline bool IsLeadByte(uint32_t code_page, uint8_t byte) {
  switch (code_page) {
    case 932: return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936: case 949: case 950: return byte >= 0x81 && byte <= 0xFE;
    default: return false;
  }
}

// Whether a byte can follow a lead byte in a character: no byte below 0x40
// and not 0x7F, in any of the code pages (the cleaning's rules and the
// stripped control codes are all such bytes).
inline bool MayBeTrailByte(uint8_t byte) { return byte >= 0x40 && byte != 0x7F; }

// Whether a code page has lead bytes at all.
inline bool HasLeadBytes(uint32_t code_page) {
  return code_page == 932 || code_page == 936 || code_page == 949 || code_page == 950;
}

// The lead bytes of a code page as a table, for loops over many bytes.
using LeadBytes = std::array<bool, 256>;
inline const LeadBytes& LeadByteTable(uint32_t code_page) {
  auto make = [](uint32_t page) {
    LeadBytes table{};
    for (int b = 0; b < 256; ++b) table[b] = IsLeadByte(page, static_cast<uint8_t>(b));
    return table;
  };
  static const LeadBytes kShiftJis = make(932), kDoubleByte = make(936), kNone{};
  switch (code_page) {
    case 932: return kShiftJis;
    case 936: case 949: case 950: return kDoubleByte;
    default: return kNone;
  }
}

// Whether a character starts at `pos` of `text`, which starts at one: a
// byte that is no lead byte ends a character (alone or as a trail byte),
// and the lead bytes after it pair up, so one starts at `pos` when the lead
// bytes just before it are even in number. Reads back over those only.
inline bool StartsCharacter(std::string_view text, size_t pos, const LeadBytes& lead) {
  size_t leads = 0;
  while (leads < pos && lead[static_cast<uint8_t>(text[pos - 1 - leads])]) ++leads;
  return leads % 2 == 0;
}

// Cuts `text` to at most `capacity` bytes at a whole character (UTF-16
// units for code page 1200, double-byte characters for the others).
inline void CutToCapacity(std::string* text, uint64_t capacity, uint32_t code_page) {
  if (code_page == 1200 && (text->size() & 1)) text->pop_back();
  if (text->size() <= capacity) return;
  if (code_page == 1200 || !HasLeadBytes(code_page)) {
    text->resize(code_page == 1200 ? capacity & ~uint64_t{1} : capacity);
    return;
  }
  // The last whole character ends at the capacity, or a byte before it.
  const size_t end = static_cast<size_t>(capacity);
  text->resize(end == 0 || StartsCharacter(*text, end, LeadByteTable(code_page)) ? end : end - 1);
}

// The text that starts at `pos` and ends before its terminator (a 0 byte,
// or a 0 unit in UTF-16), or at the span's end when none comes.
inline std::string TerminatedText(const PartBytes& bytes, uint64_t pos, bool utf16) {
  std::string text;
  if (pos >= bytes.size()) return text;
  uint64_t end = pos;
  if (utf16) {
    while (bytes.Has(end, 2) && (bytes.data()[end] | bytes.data()[end + 1]) != 0) end += 2;
  } else {
    while (end < bytes.size() && bytes.data()[end] != 0) ++end;
  }
  return bytes.Bytes(pos, end - pos);
}

}  // namespace glyphane
