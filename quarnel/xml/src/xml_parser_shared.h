// What the parts of the own pull parser share (the token readers in
// xml_parser_impl.cpp, the decoding in xml_decoding.cpp, the nested inputs
// in xml_entity_inputs.cpp): the size of an input's byte buffer, the
// predefined entities, the scan of a reference written in a text, and the
// readers of the next character that the token loops take inline.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "quarnel/xml_parser_impl.h"
#include "xml_input.h"

namespace ObraCommon {

namespace XmlReading {

// The bytes an input is read in at a time.
inline constexpr size_t kByteBufferSize = 1 << 16;

// IsNameChar of every ASCII code, for the byte scans.
struct AsciiNameChars {
  bool table[128] = {};
  constexpr AsciiNameChars() {
    for (int c = 0; c < 128; ++c)
      table[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-' || c == '.' ||
                 (c >= '0' && c <= '9');
  }
};
inline constexpr AsciiNameChars kAsciiNameChars;

// IsNameStart of an ASCII code.
inline bool IsAsciiNameStart(unsigned c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

inline bool IsXmlChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// The five predefined entities in the order of their spellings: the
// character each gives and the length of the text setInput declares.
inline constexpr const char16_t* kPredefinedSpellings[] = {u"lt", u"gt", u"amp", u"apos", u"quot"};
inline constexpr char16_t kPredefinedChars[] = {u'<', u'>', u'&', u'\'', u'"'};
inline constexpr int32_t kPredefinedTextLengths[] = {5, 1, 5, 1, 1};

// The name of the predefined entity at index i of the spellings.
inline ZelName PredefinedName(int i) {
  static const ZelName kNames[] = {
      ZelName(UnicodeString(kPredefinedSpellings[0])), ZelName(UnicodeString(kPredefinedSpellings[1])),
      ZelName(UnicodeString(kPredefinedSpellings[2])), ZelName(UnicodeString(kPredefinedSpellings[3])),
      ZelName(UnicodeString(kPredefinedSpellings[4]))};
  return kNames[i];
}

// A character that an attribute value reads as a space.
inline bool IsValueSpace(char32_t c) { return c == 0x09 || c == 0x0A || c == 0x0D; }

// The predefined entity a name spells, or -1.
inline int PredefinedIndex(const char16_t* name, int32_t length) {
  // No two spellings share their length and first letter.
  constexpr int32_t kLengths[] = {2, 2, 3, 4, 4};
  for (int i = 0; i < 5; ++i) {
    if (kLengths[i] != length || kPredefinedSpellings[i][0] != name[0]) continue;
    return std::equal(name + 1, name + length, kPredefinedSpellings[i] + 1) ? i : -1;
  }
  return -1;
}

// The reference written at units[at] ("&" there), read as the parser reads
// one: its length up to and with ";", and either its character in c
// (nameLength 0) or the length of its name, of at most maxName ASCII name
// characters, which begins at units[at + 1]. 0 for anything else. Units
// are char16_t text or anything indexed like it.
template <class Units>
int32_t ScanReference(const Units& units, int32_t at, int32_t end, int32_t maxName, char32_t& c,
                      int32_t& nameLength) {
  int32_t i = at + 1;
  nameLength = 0;
  if (i < end && units[i] == u'#') {
    ++i;
    uint32_t base = 10;
    if (i < end && units[i] == u'x') {
      base = 16;
      ++i;
    }
    uint32_t v = 0;
    const int32_t first = i;
    for (; i < end; ++i) {
      const char16_t u = units[i];
      uint32_t d;
      if (u >= '0' && u <= '9') d = u - '0';
      else if (base == 16 && u >= 'a' && u <= 'f') d = u - 'a' + 10;
      else if (base == 16 && u >= 'A' && u <= 'F') d = u - 'A' + 10;
      else break;
      v = v * base + d;
      if (v > 0x10FFFF) return 0;
    }
    if (i == first || i >= end || units[i] != u';' || !IsXmlChar(v)) return 0;
    c = v;
    return i + 1 - at;
  }
  const int32_t first = i;
  while (i < end && i - first < maxName && units[i] < 0x80 && kAsciiNameChars.table[units[i]]) ++i;
  if (i >= end || units[i] != u';') return 0;
  nameLength = i - first;
  return nameLength == 0 ? 0 : i + 1 - at;
}

}  // namespace XmlReading

// The common cases of readChar and unreadChar: a character put back, a unit
// of an entity's text, an ASCII byte of UTF-8 input.

inline bool XmlParserImpl::takePlainByte(char32_t& c) {
  if (m_bytePos >= m_byteEnd || m_decoderMode != 1) return false;
  const unsigned char b = static_cast<unsigned char>(m_bytes[m_bytePos]);
  if (b >= 0x80 || (b < 0x20 && b != 0x0A && b != 0x09)) return false;
  ++m_bytePos;
  if (b == 0x0A) {
    ++m_lineNumber;
    m_columnNumber = 0;
  } else {
    ++m_columnNumber;
  }
  c = b;
  return true;
}

inline bool XmlParserImpl::readingBytes() const {
  return m_pushbackChar == XmlInput::kNoChar && m_segments.empty() && m_crLookahead == XmlInput::kNoChar;
}

inline char32_t XmlParserImpl::nextChar() {
  if (m_pushbackChar != XmlInput::kNoChar) {
    const char32_t c = m_pushbackChar;
    m_pushbackChar = XmlInput::kNoChar;
    return c;
  }
  if (!m_segments.empty()) {
    // A unit of the text on top that is no half of a pair.
    Segment& top = m_segments.back();
    if (top.index < top.text.length()) {
      const char16_t u = top.text.charAt(top.index);
      if (!U16_IS_SURROGATE(u)) {
        ++top.index;
        return u;
      }
    }
    return readChar();
  }
  char32_t plain;
  if (m_crLookahead == XmlInput::kNoChar && takePlainByte(plain)) return plain;
  return readChar();
}

inline void XmlParserImpl::putBack(char32_t c) {
  if (m_pushbackChar == XmlInput::kNoChar && c != XmlInput::kEnd) {
    m_pushbackChar = c;
    return;
  }
  unreadChar(c);
}

}  // namespace ObraCommon
