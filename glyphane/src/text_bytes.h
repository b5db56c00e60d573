// Small rules about stored text that the reader applies everywhere: which
// bytes lead a double-byte character in a code page, cutting a text to a
// capacity without splitting a character, and taking a terminated text out
// of a part without leaving it. Where a character ends is the conversion
// engine's answer for the code page's charset (dalvex/char_ends.h), never a
// table of the reader's own: the engine must be started and its rules
// loaded (every extraction runs so).
#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "code_pages.h"
#include "dalvex/char_ends.h"
#include "part_bytes.h"

namespace glyphane {

// The charset a code page's text is read in, with the byte order the
// conversion reads it in: what the engine is asked where characters end.
struct TextCharset {
  const char* name;
  bool big_endian;
};
inline TextCharset TextCharsetOf(uint32_t code_page) {
  const char* name = CharsetOfCodePage(code_page);
  return {name, InputBigEndianFor(name) != 0};
}

// The lead bytes of a code page as a table: the bytes that the engine's
// decoder of a double-byte charset reads no character of alone, and with
// any byte after them reads at most those two bytes. A code page whose
// charset reads longer characters (UTF-8, UTF-16 units) or none of more
// than a byte has none: its text is scanned byte by byte or unit by unit.
// Made from the engine once for each charset and kept (text_bytes.cpp); an
// engine that does not know the charset (not started) gives none, and is
// asked again next time.
using LeadBytes = std::array<bool, 256>;
// With the lead bytes, the pairs of a lead byte and a byte after it that
// the decoder reads apart, the lead byte alone (no character of the
// charset) and the byte after it as the first of a character it has not
// finished: that byte takes the one after it, as a lead byte does.
struct LeadByteRules {
  LeadBytes lead{};
  std::bitset<65536> second_leads;
  bool ReadsApart(uint8_t lead_byte, uint8_t next) const { return second_leads[size_t{lead_byte} << 8 | next]; }
};
const LeadByteRules& LeadByteRulesOf(uint32_t code_page);
inline const LeadBytes& LeadByteTable(uint32_t code_page) { return LeadByteRulesOf(code_page).lead; }
inline bool IsLeadByte(uint32_t code_page, uint8_t byte) { return LeadByteTable(code_page)[byte]; }

// The bytes past a capacity that decide whether a character ends at it: a
// reader that takes no more of a long text than it keeps takes these too,
// so that its cut ends where the cut of the whole text ends.
inline constexpr uint64_t kCutDecidingBytes = dalvex::kCharEndLookahead;

// Cuts `text` to at most `capacity` bytes at the end of a character as the
// engine reads the code page's text (a double-byte character, a UTF-8
// sequence, a surrogate pair, a letter with its marks and a language tag
// with the character it tags are each one), so that nothing of a character
// cut in half stands after the kept bytes. Text of code page 1200 is whole
// units: an odd last byte is dropped first.
inline void CutToCapacity(std::string* text, uint64_t capacity, uint32_t code_page) {
  if (code_page == kCodePageUcs2 && (text->size() & 1)) text->pop_back();
  if (text->size() <= capacity) return;
  const TextCharset charset = TextCharsetOf(code_page);
  text->resize(dalvex::WholeCharsWithin(charset.name, *text, static_cast<size_t>(capacity), charset.big_endian));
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
