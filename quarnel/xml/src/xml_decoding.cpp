// The own parser's input decoding: the bytes of an input taken through its
// buffer, characters decoded from them per encoding (UTF-8, UTF-16 and
// UTF-32 in either byte order, ASCII, Latin-1; U+FFFD for what does not
// decode), line ends made line feeds, the characters put back, and the
// encoding switches: the byte order marks and leading bytes detected, an
// encoding declared or given, and the converter put in for any other.
#include <memory>
#include <streambuf>
#include <string>

#include "bytes/byte_cursor.h"
#include "quarnel/kvb_stream.h"
#include "quarnel/xml_limits.h"
#include "quarnel/xml_parser_impl.h"
#include "xml_errors.h"
#include "xml_input.h"
#include "xml_parser_shared.h"

namespace ObraCommon {

namespace {

using namespace XmlInput;

// The bytes already taken into the parser's buffer, then the rest of the
// source: a converter put in after the XML declaration must see both.
class PrefixedBuf : public std::streambuf {
 public:
  PrefixedBuf(std::string head, std::istream* rest) : m_head(std::move(head)), m_rest(rest) {
    setg(m_head.data(), m_head.data(), m_head.data() + m_head.size());
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (m_rest == nullptr) return traits_type::eof();
    m_rest->read(m_block, sizeof m_block);
    std::streamsize got = m_rest->gcount();
    if (got <= 0) return traits_type::eof();
    setg(m_block, m_block, m_block + got);
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::string m_head;
  std::istream* m_rest;
  char m_block[8192];
};

class PrefixedStream : public std::istream {
 public:
  PrefixedStream(std::string head, std::istream* rest) : std::istream(nullptr), m_buf(std::move(head), rest) {
    rdbuf(&m_buf);
  }

 private:
  PrefixedBuf m_buf;
};

struct EncodingName {
  const char16_t* name;
  int mode;
};

// Names decoded without a converter. Mode 2 and 5 stand for "UTF-16" and
// "UTF-32" without a byte order, which keep a detected one.
constexpr EncodingName kEncodingNames[] = {
    {u"ANSI_X3.4", 8},        {u"ANSI_X3.4-1968", 8},   {u"ANSI_X3.4-1986", 8}, {u"ASCII", 8},
    {u"ISO646-US", 8},        {u"ISO_646.IRV", 8},      {u"ISO_646.IRV:1991", 8}, {u"US-ASCII", 8},
    {u"ISO-8859-1", 9},       {u"ISO_8859-1", 9},       {u"ISO_8859-1:1987", 9}, {u"LATIN1", 9},
    {u"UTF-8", 1},            {u"UTF-16LE", 3},         {u"UTF-16BE", 4},       {u"UTF-32LE", 6},
    {u"UTF-32BE", 7},         {u"ISO-10646-UCS-2", 2},  {u"UCS-2", 2},          {u"UNICODE", 2},
    {u"UTF-16", 2},           {u"ISO-10646-UCS-4", 5},  {u"UCS-4", 5},          {u"UTF-32", 5},
};

// The decoder mode of a name the parser reads itself, or 0.
int BuiltInMode(const UnicodeString& name) {
  UnicodeString key(name);
  key.trim().toUpper();
  for (const EncodingName& entry : kEncodingNames)
    if (key == entry.name) return entry.mode;
  return 0;
}

bool IsWideMode(int mode) { return mode == 3 || mode == 4 || mode == 6 || mode == 7; }
bool IsEightBitMode(int mode) { return mode == 1 || mode == 8 || mode == 9; }

}  // namespace

void XmlParserImpl::applyEncoding(const UnicodeString& encoding) {
  if (!encoding.isEmpty()) switchEncoding(encoding);
}

int XmlParserImpl::readByte() {
  if (m_bytePos < m_byteEnd) return static_cast<unsigned char>(m_bytes[m_bytePos++]);
  if (m_input == nullptr || m_inputEnded) return -1;
  m_input->read(m_bytes.data(), static_cast<std::streamsize>(m_bytes.size()));
  std::streamsize got = m_input->gcount();
  if (got <= 0) {
    m_inputEnded = true;
    return -1;
  }
  m_bytePos = 0;
  m_byteEnd = static_cast<size_t>(got);
  if (m_inputStack.empty()) {
    m_bytesRead += got;
  } else {
    // An external entity's text is delivered like an internal one's.
    m_entityUnits += got;
    if (!withinEntityBudget(m_entityUnits)) {
      m_byteEnd = 0;
      m_inputEnded = true;
      if (!m_expansionStopped) {
        m_expansionStopped = true;
        reportError(kErrEntityExpansion);
      }
      return -1;
    }
  }
  return static_cast<unsigned char>(m_bytes[m_bytePos++]);
}

// Only right after a readByte that gave a byte.
void XmlParserImpl::unreadByte() {
  if (m_bytePos > 0) --m_bytePos;
}

// Every character read from an input passes here: one that XML has no
// place for in any construct (C0 controls but tab, line feed and carriage
// return; U+FFFE and U+FFFF) is reported and dropped.
char32_t XmlParserImpl::decodeChar() {
  for (;;) {
    const char32_t c = decodeUnit();
    if ((c >= 0x20 && c < 0xFFFE) || c == 0x0A || c == 0x09 || c == 0x0D || c > 0xFFFF) return c;
    reportError(0x1834);
  }
}

char32_t XmlParserImpl::decodeUnit() {
  if (m_crLookahead != kNoChar) {
    char32_t c = m_crLookahead;
    m_crLookahead = kNoChar;
    return c;
  }
  int b = readByte();
  if (b < 0) return kEnd;
  switch (m_decoderMode) {
    case 1: {
      if (b < 0x80) return static_cast<char32_t>(b);
      int need;
      char32_t cp;
      char32_t least;
      if ((b & 0xE0) == 0xC0) {
        need = 1, cp = b & 0x1F, least = 0x80;
      } else if ((b & 0xF0) == 0xE0) {
        need = 2, cp = b & 0x0F, least = 0x800;
      } else if ((b & 0xF8) == 0xF0) {
        need = 3, cp = b & 0x07, least = 0x10000;
      } else {
        return 0xFFFD;
      }
      for (int i = 0; i < need; ++i) {
        int n = readByte();
        if (n < 0) return 0xFFFD;
        if ((n & 0xC0) != 0x80) {
          // Not a continuation: it starts the next character.
          unreadByte();
          return 0xFFFD;
        }
        cp = (cp << 6) | static_cast<char32_t>(n & 0x3F);
      }
      if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
      return cp;
    }
    case 3:
    case 4: {
      auto unit = [&](int first) -> int {
        int second = readByte();
        if (second < 0) return -1;
        const uint8_t pair[2] = {static_cast<uint8_t>(first), static_cast<uint8_t>(second)};
        return m_decoderMode == 3 ? bytes::LoadLe16(pair) : bytes::LoadBe16(pair);
      };
      int u = unit(b);
      if (u < 0) return 0xFFFD;
      if (u < 0xD800 || u > 0xDBFF) return static_cast<char32_t>(u);
      int first = readByte();
      int low = first < 0 ? -1 : unit(first);
      if (low < 0xDC00 || low > 0xDFFF) return 0xFFFD;
      return static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
    }
    case 6:
    case 7: {
      uint8_t four[4] = {static_cast<uint8_t>(b)};
      for (int i = 1; i < 4; ++i) {
        int n = readByte();
        if (n < 0) return 0xFFFD;
        four[i] = static_cast<uint8_t>(n);
      }
      const uint32_t v = m_decoderMode == 6 ? bytes::LoadLe32(four) : bytes::LoadBe32(four);
      // Beyond Unicode and in the surrogate range there is no character (and
      // end of input lives beyond Unicode).
      return v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF) ? 0xFFFD : v;
    }
    default:
      return static_cast<char32_t>(b);
  }
}

char32_t XmlParserImpl::readChar() {
  // The common case: nothing put back, an ASCII byte other than CR in the
  // buffer of a UTF-8 input.
  char32_t plain;
  if (m_pushbackChar == kNoChar && m_segments.empty() && m_crLookahead == kNoChar && takePlainByte(plain))
    return plain;
  // The same for a UTF-16 input (and what a converter delivers): a unit
  // that is neither half of a pair, nor a line end, nor one XML forbids.
  if (m_bytePos + 1 < m_byteEnd && m_pushbackChar == kNoChar && m_segments.empty() && m_crLookahead == kNoChar &&
      (m_decoderMode == 3 || m_decoderMode == 4)) {
    const auto* pair = reinterpret_cast<const unsigned char*>(m_bytes.data()) + m_bytePos;
    const char32_t u = m_decoderMode == 3 ? bytes::LoadLe16(pair) : bytes::LoadBe16(pair);
    if ((u >= 0x20 || u == 0x0A || u == 0x09) && u != 0x85 && u != 0x2028 && (u < 0xD800 || u > 0xDFFF) &&
        u < 0xFFFE) {
      m_bytePos += 2;
      if (u == 0x0A) {
        ++m_lineNumber;
        m_columnNumber = 0;
      } else {
        ++m_columnNumber;
      }
      return u;
    }
  }
  char32_t c;
  for (;;) {
    if (m_pushbackChar != kNoChar) {
      c = m_pushbackChar;
      m_pushbackChar = kNoChar;
      return c;
    }
    while (!m_segments.empty()) {
      Segment& top = m_segments.back();
      if (top.index < top.text.length()) {
        UChar32 u = top.text.char32At(top.index);
        top.index += U16_LENGTH(u);
        return static_cast<char32_t>(u);
      }
      // An exhausted segment stays until the next read, so that a reference
      // at the very end of an entity's text still finds that entity open.
      if (top.literal) return kEnd;
      m_segments.pop_back();
    }
    c = decodeChar();
    // The end of an external entity: reading goes on where it was referenced.
    if (c != kEnd || m_inputStack.empty() || m_stopAtEnd) break;
    popStream();
  }
  if (c == kEnd) return kEnd;
  if (c == 0x0D) {
    char32_t d = decodeChar();
    if (d != 0x0A && d != 0x85 && d != kEnd) m_crLookahead = d;
    c = 0x0A;
  } else if (c == 0x85 || c == 0x2028) {
    c = 0x0A;
  }
  if (c == 0x0A) {
    ++m_lineNumber;
    m_columnNumber = 0;
  } else {
    ++m_columnNumber;
  }
  return c;
}

void XmlParserImpl::unreadChar(char32_t c) {
  if (c == kEnd || c == kNoChar) return;
  if (m_pushbackChar == kNoChar) {
    m_pushbackChar = c;
    return;
  }
  Segment both;
  both.text.append(static_cast<UChar32>(c)).append(static_cast<UChar32>(m_pushbackChar));
  m_pushbackChar = kNoChar;
  m_segments.push_back(std::move(both));
}

// The first bytes are in the buffer (checkStream filled it), so whatever
// is not a mark is read again from where it starts and counts in the
// position like any other character.
void XmlParserImpl::detectByteOrder() {
  const size_t start = m_bytePos;
  int b[4];
  for (int& byte : b) byte = readByte();
  size_t skip = 0;
  if (m_converter) {
    // The converter delivers UTF-16 little endian: only its mark is dropped.
    m_bytePos = start + (b[0] == 0xFF && b[1] == 0xFE ? 2 : 0);
    return;
  }
  auto setMode = [&](int mode, const char16_t* name, bool mark) {
    m_decoderMode = mode;
    m_inputEncoding = name;
    m_byteOrderMarkSeen = mark;
  };
  if (b[0] == 0xEF || b[0] == 0xFE || b[0] == 0xFF) {
    if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
      setMode(1, u"UTF-8", true);
      skip = 3;
    } else if (b[0] == 0xFE && b[1] == 0xFF) {
      setMode(4, u"UTF-16", true);
      skip = 2;
    } else if (b[0] == 0xFF && b[1] == 0xFE) {
      bool wide = b[2] == 0 && b[3] == 0;
      setMode(wide ? 6 : 3, wide ? u"UTF-32" : u"UTF-16", true);
      skip = wide ? 4 : 2;
    } else {
      // A broken mark: its bytes up to the one that breaks it are dropped.
      skip = b[0] == 0xEF && b[1] == 0xBB ? 2 : 1;
      m_bytePos = start + skip;
      reportError(0x1834);
      if (m_decoderMode == 0) setMode(1, u"UTF-8", false);
      return;
    }
  } else if (b[0] == 0x00) {
    if (b[1] > 0) {
      setMode(4, u"UTF-16BE", false);
    } else if (b[2] == 0xFE && b[3] == 0xFF) {
      setMode(7, u"UTF-32", true);
      skip = 4;
    } else {
      setMode(7, u"UTF-32BE", false);
    }
  } else if (b[0] == '<' && (m_decoderMode == 0 || m_decoderMode == 2 || m_decoderMode == 5)) {
    if (b[1] != 0) setMode(1, u"UTF-8", false);
    else if (b[2] != 0 || b[3] != 0) setMode(3, u"UTF-16LE", false);
    else setMode(6, u"UTF-32LE", false);
  } else if (m_decoderMode == 0) {
    // Nothing recognised and nothing given: XML's default.
    setMode(1, u"UTF-8", false);
  }
  m_bytePos = start + skip;
}

void XmlParserImpl::switchEncoding(const UnicodeString& name) {
  if (name.isEmpty() || m_converter) {
    m_inputEncoding = name;
    return;
  }
  if (int mode = BuiltInMode(name)) {
    // 16- or 32-bit units over input read byte by byte so far (the
    // declaration naming them was): the bytes are no such units, and read as
    // them the rest would be garbage. The decoding in use stays, and so does
    // its name; after a mark the names conflict.
    if (IsEightBitMode(m_decoderMode) && !IsEightBitMode(mode)) {
      if (m_byteOrderMarkSeen) reportError(0x1839, name);
      return;
    }
    m_inputEncoding = name;
    // A bare UTF-16 or UTF-32 keeps the byte order already detected.
    if ((mode == 2 && (m_decoderMode == 3 || m_decoderMode == 4)) ||
        (mode == 5 && (m_decoderMode == 6 || m_decoderMode == 7)))
      return;
    m_decoderMode = mode;
    return;
  }
  // A converter reads bytes: over 16- or 32-bit units, or where a mark has
  // fixed the encoding, it would turn the text into garbage. The decoding
  // in use stays, and so does its name.
  if (IsWideMode(m_decoderMode) || m_byteOrderMarkSeen) {
    if (m_byteOrderMarkSeen) reportError(0x1839, name);
    return;
  }
  m_inputEncoding = name;
  if (m_features[REPORT_CONVERTED_ENCODING]) reportError(0x1835, name);
  putConverter(name);
}

void XmlParserImpl::putConverter(const UnicodeString& name) {
  UnicodeString trimmed(name);
  std::string charset;
  trimmed.trim().toUTF8String(charset);
  auto feed = std::make_unique<PrefixedStream>(std::string(m_bytes.data() + m_bytePos, m_byteEnd - m_bytePos),
                                               m_inputEnded ? nullptr : m_source);
  auto converter = std::make_unique<ZelKVBStream>(feed.get(), charset.c_str());
  if (!converter->is_open()) {
    // Without a converter (or without a started engine) the source is
    // read on in the decoding already in force.
    if (!m_features[IGNORE_UNKNOWN_ENCODING]) reportError(0x1835, name);
    return;
  }
  m_converterFeed = std::move(feed);
  m_converter = std::move(converter);
  m_input = m_converter.get();
  m_bytePos = m_byteEnd = 0;
  m_inputEnded = false;
  m_decoderMode = 3;
}

}  // namespace ObraCommon
