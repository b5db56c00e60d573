// The own pull parser: its set-up and input, the names it reads and caches,
// the token readers, next's text joining and error reports. The decoding
// of its input is in xml_decoding.cpp, the nested inputs of entities and
// their budget in xml_entity_inputs.cpp, the accessors of the public
// interface in xml_parser_accessors.cpp, the document type declaration in
// xml_dtd.cpp.
#include "quarnel/xml_parser_impl.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bytes/byte_cursor.h"
#include "error_raise.h"
#include "quarnel/uri.h"
#include "quarnel/xml_limits.h"
#include "xml_attribute_index.h"
#include "xml_errors.h"
#include "xml_input.h"
#include "xml_names.h"
#include "xml_parser_shared.h"

namespace ObraCommon {

namespace {

using namespace XmlInput;
using namespace XmlReading;

// The first of the two slots a name's hash may take in a cache of
// 2 << pairBits slots.
size_t NameCachePair(uint32_t hash, int pairBits) {
  return 2 * ((hash ^ (hash >> 15)) & ((size_t{1} << pairBits) - 1));
}

// The first of the two slots a short name's key may take.
uint64_t ShortNameMix(const uint64_t key[2]) { return (key[0] ^ (key[1] * 0x9E3779B97F4A7C15u)) * 0xD6E8FEB86659FD93u; }
size_t ShortNamePair(uint64_t mixed, int pairBits) { return 2 * static_cast<size_t>(mixed >> (64 - pairBits)); }

// The five predefined entities and their texts, named once.
struct PredefinedEntity {
  ZelName name;
  const char16_t* text;
};
const PredefinedEntity* PredefinedEntities() {
  static const PredefinedEntity entities[5] = {{ZelName(UnicodeString(u"lt")), u"&#60;"},
                                               {ZelName(UnicodeString(u"gt")), u">"},
                                               {ZelName(UnicodeString(u"amp")), u"&#38;"},
                                               {ZelName(UnicodeString(u"apos")), u"'"},
                                               {ZelName(UnicodeString(u"quot")), u"\""}};
  return entities;
}

const char16_t kChartNamespace[] = u"http://quarnel.invalid/names/Grafeln";

inline bool IsNameStart(char32_t c) {
  if (c < 0x80) [[likely]] return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  return (c >= 0xC0 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xEFFFF);
}

inline bool IsNameChar(char32_t c) {
  if (c < 0x80) [[likely]]
    return IsNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9');
  return IsNameStart(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// The hash the name cache files a name under, one unit at a time.
constexpr uint32_t kNameHashStart = 2166136261u;
uint32_t NameHash(uint32_t hash, char16_t unit) { return (hash ^ unit) * 16777619u; }

UnicodeString QName(ZelName prefix, ZelName local) {
  return ZelXmlUtil::makeQNameStr(prefix.toString(), local.toString());
}

// Keeps the markup look-ahead at 1 while a report runs, so that a callback
// calling next meets the end of the document, and puts it back afterwards.
class PendingMarkupGuard {
 public:
  explicit PendingMarkupGuard(int& pending) : m_pending(pending), m_saved(pending) { pending = 1; }
  ~PendingMarkupGuard() { m_pending = m_saved; }
  PendingMarkupGuard(const PendingMarkupGuard&) = delete;
  PendingMarkupGuard& operator=(const PendingMarkupGuard&) = delete;

 private:
  int& m_pending;
  int m_saved;
};

// The byte buffer of UTF-8 or UTF-16 input seen as units of `width` bytes,
// for the scans that take ASCII runs whole.
template <size_t width>
struct UnitBytes {
  // The low byte of each unit; its high byte is zero for ASCII.
  const unsigned char* bytes;
  // 1 for big-endian UTF-16, where the low byte comes second.
  size_t low;
  // Where a unit can start with all of its bytes in the buffer.
  size_t end;

  template <typename Buffer>
  UnitBytes(const Buffer& buffer, size_t byteEnd, int decoderMode)
      : low(width == 2 && decoderMode == 4 ? 1 : 0),
        end(byteEnd >= width ? byteEnd + 1 - width : 0) {
    bytes = reinterpret_cast<const unsigned char*>(buffer.data()) + low;
  }
  bool ascii(size_t at) const {
    if constexpr (width == 1) return bytes[at] < 0x80;
    // The high byte is after the low one, or (big-endian) before it.
    else return bytes[at] < 0x80 && (bytes - low)[at + 1 - low] == 0;
  }
};

// The units of a byte buffer from base on, read as text: an ASCII unit as
// itself, any other as U+FFFF, which nothing that reads them takes.
template <size_t width>
struct AsciiUnitView {
  const UnitBytes<width>& units;
  size_t base;
  // How many whole units the buffer holds from base on.
  int32_t count(int32_t most) const {
    const size_t have = units.end > base ? (units.end - base + width - 1) / width : 0;
    return static_cast<int32_t>(std::min(have, static_cast<size_t>(most)));
  }
  char16_t operator[](int32_t i) const {
    const size_t at = base + static_cast<size_t>(i) * width;
    return units.ascii(at) ? units.bytes[at] : char16_t{0xFFFF};
  }
};

// From pos, the spaces, tabs and line feeds of the units, counted into line
// and column as readChar counts them; the position after them.
template <size_t width>
size_t SkipSpaceUnits(const UnitBytes<width>& units, size_t pos, int& line, int& column) {
  for (; pos < units.end && units.ascii(pos); pos += width) {
    const unsigned char b = units.bytes[pos];
    if (b == ' ' || b == '\t') {
      ++column;
    } else if (b == '\n') {
      ++line;
      column = 0;
    } else {
      break;
    }
  }
  return pos;
}

// From pos, the units of a quoted text up to the first that is not
// printable ASCII or is the quotation mark; marks is set when "&", "<" or
// "%" came before it.
template <size_t width>
size_t ScanQuoted(const UnitBytes<width>& units, size_t pos, unsigned char quote, bool& marks) {
  const unsigned char* const bytes = units.bytes;
  const size_t low = units.low, end = units.end;
  while (pos < end) {
#if defined(__SSE2__)
    if (end - pos >= 16) {
      __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes - low + pos));
      __m128i stops;
      __m128i found;
      if constexpr (width == 1) {
        // Controls and bytes above ASCII are below 0x20 as signed bytes.
        stops = _mm_or_si128(_mm_cmplt_epi8(block, _mm_set1_epi8(0x20)),
                             _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(quote))));
        found = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('&')),
                                          _mm_cmpeq_epi8(block, _mm_set1_epi8('<'))),
                             _mm_cmpeq_epi8(block, _mm_set1_epi8('%')));
      } else {
        if (low != 0) block = _mm_or_si128(_mm_slli_epi16(block, 8), _mm_srli_epi16(block, 8));
        // Units from 0x8000 up are below 0x20 as signed ones.
        stops = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi16(block, _mm_set1_epi16(0x20)),
                                          _mm_cmpgt_epi16(block, _mm_set1_epi16(0x7F))),
                             _mm_cmpeq_epi16(block, _mm_set1_epi16(static_cast<int16_t>(quote))));
        found = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(block, _mm_set1_epi16('&')),
                                          _mm_cmpeq_epi16(block, _mm_set1_epi16('<'))),
                             _mm_cmpeq_epi16(block, _mm_set1_epi16('%')));
      }
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
      const unsigned within = mask == 0 ? 0xFFFFu : (1u << std::countr_zero(mask)) - 1;
      marks = marks || (static_cast<unsigned>(_mm_movemask_epi8(found)) & within) != 0;
      if (mask == 0) {
        pos += 16;
        continue;
      }
      pos += static_cast<size_t>(std::countr_zero(mask));
      break;
    }
#endif
    if (!units.ascii(pos) || bytes[pos] < 0x20 || bytes[pos] == quote) break;
    marks = marks || bytes[pos] == '&' || bytes[pos] == '<' || bytes[pos] == '%';
    pos += width;
  }
  return pos;
}

// The units of a text run written straight into a string's buffer, which
// grows by half again when full; nothing else touches the string until
// release.
class RunWriter {
 public:
  explicit RunWriter(UnicodeString& out)
      : m_out(out), m_length(out.length()), m_units(out.getBuffer(-1)), m_capacity(out.getCapacity()) {}
  bool ready() const { return m_units != nullptr; }
  int32_t length() const { return m_length; }
  // Room for more units after those written.
  [[gnu::always_inline]] inline void reserve(int32_t more) {
    if (m_capacity - m_length >= more) return;
    m_out.releaseBuffer(m_length);
    m_units = m_out.getBuffer(std::max(m_length + more, m_capacity + m_capacity / 2));
    if (m_units == nullptr) throw std::bad_alloc();
    m_capacity = m_out.getCapacity();
  }
  // Where the next units go, and whether 16 fit there without reserve.
  char16_t* next() { return m_units + m_length; }
  bool roomFor16() const { return m_capacity - m_length >= 16; }
  void put(char16_t u) { m_units[m_length++] = u; }
  void advance(int32_t count) { m_length += count; }
  void release() { m_out.releaseBuffer(m_length); }

 private:
  UnicodeString& m_out;
  int32_t m_length;
  char16_t* m_units;
  int32_t m_capacity;
};

// The position a text run keeps as readChar keeps it, whether it is all
// white space so far, and the character that ends it (0: a text's "<",
// "&" and "]").
struct RunPosition {
  int& line;
  int& column;
  bool& allSpace;
  char32_t delimiter;

  bool ends(unsigned u) const { return delimiter == 0 ? (u == '<' || u == '&' || u == ']') : u == delimiter; }
  // Ends the run before an ASCII unit that ends it; else counts it.
  [[gnu::always_inline]] inline bool takeAscii(unsigned b) {
    if (ends(b)) return false;
    if (b < 0x20 && b != '\n' && b != '\t') return false;
    if (b == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
      if (b != ' ' && b != '\t') allSpace = false;
    }
    return true;
  }
  // A line end written CR LF: the one line feed readChar makes of it.
  [[gnu::always_inline]] inline void crLf(RunWriter& out) {
    ++line;
    column = 0;
    out.reserve(1);
    out.put(u'\n');
  }
  // The position after count units of a block taken whole, whose line
  // feeds are the set bits of feeds (each unit width bits of it).
  [[gnu::always_inline]] inline void countLines(unsigned feeds, int32_t count, int width) {
    if (feeds == 0) {
      column += count;
      return;
    }
    int bits = 0;
    for (unsigned rest = feeds; rest != 0; rest &= rest - 1) ++bits;
    line += bits / width;
    column = count - (31 - std::countl_zero(feeds)) / width - 1;
  }
};

// A text run of UTF-16 input in one byte order from pos: the position
// where it stops.
template <bool bigEndian>
[[gnu::always_inline]] inline size_t ReadUtf16Run(const unsigned char* bytes, size_t pos, size_t end, int32_t limit,
                                                  RunWriter& out, RunPosition& at) {
  while (pos + 1 < end && out.length() <= limit) {
#if defined(__SSE2__)
    // Eight units at a time while they are printable ASCII that ends
    // nothing: the bytes are the units (swapped in big-endian input).
    if (end - pos >= 16) {
      __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos));
      if constexpr (bigEndian) block = _mm_or_si128(_mm_slli_epi16(block, 8), _mm_srli_epi16(block, 8));
      const __m128i feeds = _mm_cmpeq_epi16(block, _mm_set1_epi16('\n'));
      const __m128i blanks = _mm_or_si128(_mm_cmpeq_epi16(block, _mm_set1_epi16(' ')),
                                          _mm_or_si128(feeds, _mm_cmpeq_epi16(block, _mm_set1_epi16('\t'))));
      const __m128i printable =
          _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi16(block, _mm_set1_epi16(0x1F)),
                                     _mm_cmplt_epi16(block, _mm_set1_epi16(0x80))),
                       blanks);
      __m128i stops;
      if (at.delimiter == 0)
        stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(block, _mm_set1_epi16('<')),
                                          _mm_cmpeq_epi16(block, _mm_set1_epi16('&'))),
                             _mm_cmpeq_epi16(block, _mm_set1_epi16(']')));
      else
        stops = _mm_cmpeq_epi16(block, _mm_set1_epi16(static_cast<int16_t>(at.delimiter)));
      const unsigned plain = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(stops, printable)));
      const int32_t count =
          static_cast<int32_t>(std::min<int64_t>((plain == 0xFFFF ? 16 : std::countr_one(plain)) / 2,
                                                 static_cast<int64_t>(limit) - out.length() + 1));
      if (count > 0) {
        const unsigned taken = count == 8 ? 0xFFFFu : (1u << (2 * count)) - 1;
        const unsigned spaces = static_cast<unsigned>(_mm_movemask_epi8(blanks)) & taken;
        if (spaces != taken) at.allSpace = false;
        at.countLines(static_cast<unsigned>(_mm_movemask_epi8(feeds)) & taken, count, 2);
        out.reserve(count);
        if constexpr (bigEndian) {
          char16_t wide[8];
          _mm_storeu_si128(reinterpret_cast<__m128i*>(wide), block);
          std::memcpy(out.next(), wide, 2 * static_cast<size_t>(count));
        } else {
          std::memcpy(out.next(), bytes + pos, 2 * static_cast<size_t>(count));
        }
        out.advance(count);
        pos += 2 * static_cast<size_t>(count);
        continue;
      }
    }
#endif
    const unsigned u = bigEndian ? bytes::LoadBe16(bytes + pos) : bytes::LoadLe16(bytes + pos);
    if (u == 0x0D) {
      if (pos + 3 >= end || bytes[bigEndian ? pos + 3 : pos + 2] != 0x0A || bytes[bigEndian ? pos + 2 : pos + 3] != 0)
        break;
      at.crLf(out);
      pos += 4;
      continue;
    }
    if (u < 0x80) {
      if (!at.takeAscii(u)) break;
    } else {
      if ((u >= 0xD800 && u <= 0xDFFF) || u == 0x85 || u == 0x2028 || u == 0xFFFE || u == 0xFFFF) break;
      ++at.column;
      at.allSpace = false;
    }
    out.reserve(1);
    out.put(static_cast<char16_t>(u));
    pos += 2;
  }
  return pos;
}

// Three-byte characters of UTF-8 input (most of CJK text) from pos, in a
// loop of their own with the checks of the general one: the position
// after them.
[[gnu::always_inline]] inline size_t ReadUtf8ThreeByteRun(const unsigned char* bytes, size_t pos, size_t end,
                                                          int32_t limit, RunWriter& out) {
  while (pos + 2 < end && out.length() <= limit && (bytes[pos] & 0xF0) == 0xE0) {
    const unsigned second = bytes[pos + 1];
    const unsigned third = bytes[pos + 2];
    if ((second & 0xC0) != 0x80 || (third & 0xC0) != 0x80) break;
    const char32_t cp = ((bytes[pos] & 0x0Fu) << 12) | ((second & 0x3Fu) << 6) | (third & 0x3Fu);
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0x2028 || cp >= 0xFFFE) break;
    out.reserve(1);
    out.put(static_cast<char16_t>(cp));
    pos += 3;
  }
  return pos;
}

// A text run of UTF-8 input from pos: the position where it stops.
[[gnu::always_inline]] inline size_t ReadUtf8Run(const unsigned char* bytes, size_t pos, size_t end, int32_t limit,
                                                 RunWriter& out, RunPosition& at) {
  while (pos < end && out.length() <= limit) {
#if defined(__SSE2__)
    // Sixteen bytes at a time while they are printable ASCII that ends
    // nothing: copied as they are, one column each.
    if (end - pos >= 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos));
      const __m128i feeds = _mm_cmpeq_epi8(block, _mm_set1_epi8('\n'));
      const __m128i blanks = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(' ')),
                                          _mm_or_si128(feeds, _mm_cmpeq_epi8(block, _mm_set1_epi8('\t'))));
      const __m128i printable = _mm_or_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8(0x1F)), blanks);
      __m128i stops;
      if (at.delimiter == 0)
        stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('<')),
                                          _mm_cmpeq_epi8(block, _mm_set1_epi8('&'))),
                             _mm_cmpeq_epi8(block, _mm_set1_epi8(']')));
      else
        stops = _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(at.delimiter)));
      const unsigned plain = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(stops, printable)));
      const int32_t count = static_cast<int32_t>(std::min<int64_t>(plain == 0xFFFF ? 16 : std::countr_one(plain),
                                                                   static_cast<int64_t>(limit) - out.length() + 1));
      if (count > 0) {
        const unsigned taken = count == 16 ? 0xFFFFu : (1u << count) - 1;
        const unsigned spaces = static_cast<unsigned>(_mm_movemask_epi8(blanks)) & taken;
        if (spaces != taken) at.allSpace = false;
        at.countLines(static_cast<unsigned>(_mm_movemask_epi8(feeds)) & taken, count, 1);
        const __m128i zero = _mm_setzero_si128();
        char16_t wide[16];
        char16_t* to = out.roomFor16() ? out.next() : wide;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(block, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), _mm_unpackhi_epi8(block, zero));
        if (to == wide) {
          out.reserve(count);
          std::memcpy(out.next(), wide, sizeof(char16_t) * static_cast<size_t>(count));
        }
        out.advance(count);
        pos += static_cast<size_t>(count);
        continue;
      }
    }
#endif
    unsigned b = bytes[pos];
    if (b == 0x0D) {
      if (pos + 1 >= end || bytes[pos + 1] != 0x0A) break;
      at.crLf(out);
      pos += 2;
      continue;
    }
    if (b < 0x80) {
      if (!at.takeAscii(b)) break;
      out.reserve(1);
      out.put(static_cast<char16_t>(b));
      ++pos;
      continue;
    }
    if ((b & 0xF0) == 0xE0) {
      const size_t first = pos;
      pos = ReadUtf8ThreeByteRun(bytes, pos, end, limit, out);
      if (pos != first) {
        at.column += static_cast<int>((pos - first) / 3);
        at.allSpace = false;
        continue;
      }
    }
    size_t need = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
    if (need == 0 || pos + need >= end) break;
    char32_t cp = b & (need == 1 ? 0x1F : need == 2 ? 0x0F : 0x07);
    bool valid = true;
    for (size_t i = 1; i <= need; ++i) {
      unsigned n = bytes[pos + i];
      valid = valid && (n & 0xC0) == 0x80;
      cp = (cp << 6) | (n & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (!valid || cp < kLeast[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0x85 ||
        cp == 0x2028 || cp == 0xFFFE || cp == 0xFFFF)
      break;
    ++at.column;
    at.allSpace = false;
    out.reserve(2);
    if (cp <= 0xFFFF) {
      out.put(static_cast<char16_t>(cp));
    } else {
      out.put(static_cast<char16_t>(U16_LEAD(cp)));
      out.put(static_cast<char16_t>(U16_TRAIL(cp)));
    }
    pos += need + 1;
  }
  return pos;
}

// count ASCII units of UTF-8 or UTF-16 input as UTF-16, from the low
// byte of the first (low is 1 in big-endian input, whose units then start
// a byte before).
// With readable bytes from bytes on and room for count rounded up to 16
// units at to, UTF-8 is widened in whole blocks of 16.
void WidenAscii(const unsigned char* bytes, size_t count, size_t width, size_t low, char16_t* to,
                size_t readable = 0) {
  size_t i = 0;
  if (width == 2 && low == 0) {
    std::memcpy(to, bytes, 2 * count);
    return;
  }
#if defined(__SSE2__)
  if (width == 1) {
    for (; i < count && i + 16 <= std::max(readable, count); i += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_unpacklo_epi8(block, _mm_setzero_si128()));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 8), _mm_unpackhi_epi8(block, _mm_setzero_si128()));
    }
  }
#endif
  for (; i < count; ++i) to[i] = bytes[i * width];
}

}  // namespace

XmlParserImpl::XmlParserImpl()
    : m_valueLimit(XmlLimits::kMaxValueLength), m_pushbackChar(kNoChar), m_crLookahead(kNoChar) {
  takeSpare();
  m_bytes.resize(kByteBufferSize);
  reset();
}

XmlParserImpl::~XmlParserImpl() {
  closeStream();
  leaveSpare();
}

namespace {
// Set when the thread's spare is destroyed; plain data, so it outlives it.
thread_local bool t_spareGone = false;
}  // namespace

XmlParserImpl::Spare::~Spare() { t_spareGone = true; }

XmlParserImpl::Spare* XmlParserImpl::threadSpare() {
  if (t_spareGone) return nullptr;
  thread_local Spare spare;
  return &spare;
}

void XmlParserImpl::takeSpare() {
  Spare* const found = threadSpare();
  if (found == nullptr) return;
  Spare& spare = *found;
  // A parser made while another of the thread is open (the reader of an
  // external subset) finds the caches taken and starts its own.
  if (spare.cleanups == ZelNameTable::getCleanupCount() && !spare.nameCache.empty() &&
      !spare.shortNames.empty()) {
    m_nameCache.swap(spare.nameCache);
    m_shortNames.swap(spare.shortNames);
    m_namePairBits = spare.namePairBits;
    m_shortPairBits = spare.shortPairBits;
  }
  spare.nameCache.clear();
  spare.shortNames.clear();
  m_bytes.swap(spare.bytes);
  m_namespaces = spare.namespaces;
  spare.namespaces.reset();
}

// Only what is whole and in its first state goes back: a buffer of the
// usual size, a manager that only this parser holds, with nothing bound
// beyond "xml" and "xmlns".
void XmlParserImpl::leaveSpare() {
  Spare* const found = threadSpare();
  if (found == nullptr) return;
  Spare& spare = *found;
  if (spare.nameCache.empty() && spare.shortNames.empty() && !m_nameCache.empty() && !m_shortNames.empty()) {
    spare.nameCache.swap(m_nameCache);
    spare.shortNames.swap(m_shortNames);
    spare.namePairBits = m_namePairBits;
    spare.shortPairBits = m_shortPairBits;
    spare.cleanups = ZelNameTable::getCleanupCount();
  }
  if (spare.bytes.empty() && m_bytes.size() == kByteBufferSize) spare.bytes.swap(m_bytes);
  if (!spare.namespaces && m_namespaces && m_namespaces->getRefCount() == 1) {
    while (m_namespaces->popScope()) {
    }
    if (m_namespaces->getNamespaceCount(0) == 2) {
      spare.namespaces = m_namespaces;
      m_namespaces.reset();
    }
  }
}

unsigned int XmlParserImpl::getTypeID() const { return getStaticTypeID(); }
bool XmlParserImpl::isA(unsigned int id) const { return id == getStaticTypeID() || ZelXmlParser::isA(id); }
UnicodeString XmlParserImpl::getTypeName() const { return UnicodeString(u"XmlParserImpl"); }

// ---------------------------------------------------------------------------
// Set-up and input

void XmlParserImpl::reset() {
  m_eventType = START_DOCUMENT;
  m_pendingMarkup = 0;
  m_xmlDeclSeen = m_doctypeSeen = m_rootSeen = false;
  m_emptyElementTag = false;
  m_rootNamespace = m_rootLocalName = ZelName();
  m_input = m_source = nullptr;
  m_ownsSource = false;
  m_stopAtEnd = false;
  m_inputEntity = ZelName();
  m_bytePos = m_byteEnd = 0;
  m_inputEnded = false;
  m_bytesRead = 0;
  m_decoderMode = 0;
  m_inputEncoding.remove();
  m_byteOrderMarkSeen = false;
  m_lineNumber = m_columnNumber = -1;
  m_systemId.remove();
  m_baseUri.remove();
  m_pushbackChar = m_crLookahead = kNoChar;
  m_segments.clear();
  m_entityUnits = 0;
  m_expansionStopped = false;
  const XmlLimits::EntityBudget budget = XmlLimits::entityBudget();
  m_entityUnitBudget = budget.units;
  m_expansionRatio = budget.ratio;
  m_referencesReported.clear();
  m_entityTextReports.clear();
  m_textBuffer.remove();
  forgetCachedText();
  m_tokenStart = 0;
  m_entityName = ZelName();
  m_charRef = 0;
  // Always exactly the predefined five, so that no definition of an earlier
  // document (an overwritten "amp" among them) leaks into the next; a map
  // that holds those five alone is kept as it is.
  if (m_generalEntities.size() != 5 || m_predefinedChanged) {
    m_generalEntities.clear();
    for (int i = 0; i < 5; ++i) m_generalEntities.emplace(PredefinedEntities()[i].name, PredefinedEntities()[i].text);
    m_predefinedChanged = false;
  }
  m_parameterEntities.clear();
  m_externalGeneralEntities.clear();
  m_externalParameterEntities.clear();
  // A start tag still reading the lists (a callback started this
  // document) keeps them: the next document gets lists of its own.
  if (m_attributeLists && m_attributeLists.use_count() == 1) m_attributeLists->clear();
  else m_attributeLists = std::make_shared<AttributeListMap>();
  forgetExpansions();
  m_declarationsStopped = false;
  m_subsetUnread = false;
  m_attributes.clear();
  if (!m_namespaces) {
    m_namespaces = new NamespaceManager();
  } else {
    while (m_namespaces->popScope()) {
    }
    // An SVG DOCTYPE binds its namespaces before the root element, in the
    // base scope: the next document starts with "xml" and "xmlns" alone.
    if (m_namespaces->getNamespaceCount(0) != 2) m_namespaces = new NamespaceManager();
  }
}

void XmlParserImpl::setFeature(Feature feature, bool value) {
  if (feature >= 0 && feature <= LOAD_EXTERNAL_ENTITIES) m_features[feature] = value;
}

bool XmlParserImpl::getFeature(Feature feature) {
  return feature >= 0 && feature <= LOAD_EXTERNAL_ENTITIES && m_features[feature];
}

void XmlParserImpl::setStreamType(const UnicodeString& mediaType, const UnicodeString& name) {
  m_streamMediaType = mediaType;
  m_streamMediaType.toLower();
  m_streamExtension = name;
  m_streamExtension.toLower();
}

void XmlParserImpl::setCallbackError(ZelXmlErrorCallback callback, void* userData) {
  m_errorCallback = callback;
  m_callbackData = userData;
}

void XmlParserImpl::setInput(std::istream& in, const UnicodeString& encoding, const UnicodeString& baseUri) {
  closeStream();
  reset();
  m_input = m_source = &in;
  applyEncoding(encoding);
  m_baseUri = baseUri;
  checkStream();
}

void XmlParserImpl::setInput(const UnicodeString& uri, const UnicodeString& encoding, const UnicodeString& baseUri) {
  closeStream();
  reset();
  ZelUri resource(uri, ZelUri::URISTR_CSS_URI);
  std::istream* stream = resource.getStream(nullptr);
  if (stream == nullptr) throwIOError(4099, kOriginSetInput, uri);
  m_input = m_source = stream;
  m_ownsSource = true;
  m_systemId = uri;
  m_baseUri = baseUri;
  if (m_baseUri.isEmpty() && resource.isAbsolute() && !resource.isDataScheme()) m_baseUri = resource.getBaseString();
  applyEncoding(encoding);
  checkStream();
}

void XmlParserImpl::closeStream() {
  while (!m_inputStack.empty()) popStream();
  m_converter.reset();
  m_converterFeed.reset();
  if (m_source != nullptr && m_ownsSource) delete m_source;
  m_input = m_source = nullptr;
  m_ownsSource = false;
  m_bytePos = m_byteEnd = 0;
  m_inputEnded = true;
  // Whatever was put back belongs to the closed input: a token interrupted
  // by a callback that closed it reads on to the end of input.
  m_segments.clear();
  m_pushbackChar = m_crLookahead = kNoChar;
}

void XmlParserImpl::checkStream() {
  if (m_input == nullptr) throwLibraryError(2059, kOriginCheckStream);
  if (readByte() >= 0) {
    unreadByte();
    return;
  }
  throwIOError(m_input->bad() ? 4102 : 4100, kOriginCheckStream);
}

void XmlParserImpl::stopInput() { closeStream(); }

void XmlParserImpl::defineEntityReplacementText(ZelName entityName, const UnicodeString& text) {
  m_generalEntities[entityName] = text;
  m_predefinedChanged = true;
  forgetExpansions();
}

// ---------------------------------------------------------------------------
// Reports

void XmlParserImpl::reportError(uint16_t code, const UnicodeString& a, const UnicodeString& b) {
  // An entity's text read many times (each reference to it) makes the same
  // reports each time: they are made at its first reading only.
  if (repeatsEntityTextReport(code, a, b)) return;
  UnicodeString message = xmlErrorMessage(code, a, b);
  PendingMarkupGuard guard(m_pendingMarkup);
  const UnicodeString source(u"ObraCommon::XmlParserImpl");
  if (m_errorCallback != nullptr) {
    m_errorCallback(ZelError(code, message, source, -1, -1, UnicodeString()), m_callbackData);
    return;
  }
  UnicodeString where = getPositionDescription();
  if (!where.isEmpty()) message.append(u'\n').append(where);
  ZelError error(static_cast<uint16_t>(code & 0xF8FF), message, source, -1, -1, UnicodeString());
  if ((code & 0x400) == 0) throw error;
}

// A structural bound was passed: the report, then the input ends, so the
// parse reaches END_DOCUMENT whatever the callback does.
void XmlParserImpl::reportLimit(const char16_t* what) {
  m_noEvent = true;
  reportError(kErrParserLimit, UnicodeString(what));
  stopInput();
}

// ---------------------------------------------------------------------------
// Lexical pieces

bool XmlParserImpl::skipWhitespace() {
  bool skipped = false;
  // A character put back comes first: one that is no white space stays.
  if (m_pushbackChar != kNoChar) {
    if (!IsSpace(m_pushbackChar)) return false;
    m_pushbackChar = kNoChar;
    skipped = true;
  }
  if (m_segments.empty() && m_crLookahead == kNoChar) {
    // Spaces, tabs and line feeds straight from the bytes, and a printable
    // ASCII character after them put back, as readChar and unreadChar would.
    auto fromBytes = [&](auto unitWidth) {
      constexpr size_t kWidth = decltype(unitWidth)::value;
      const UnitBytes<kWidth> units(m_bytes, m_byteEnd, m_decoderMode);
      const size_t pos = SkipSpaceUnits(units, m_bytePos, m_lineNumber, m_columnNumber);
      skipped = skipped || pos != m_bytePos;
      m_bytePos = pos;
      if (pos >= units.end || !units.ascii(pos) || units.bytes[pos] <= 0x20) return false;
      m_bytePos += kWidth;
      ++m_columnNumber;
      m_pushbackChar = units.bytes[pos];
      return true;
    };
    if (m_decoderMode == 1 && fromBytes(std::integral_constant<size_t, 1>())) return skipped;
    if ((m_decoderMode == 3 || m_decoderMode == 4) && fromBytes(std::integral_constant<size_t, 2>())) return skipped;
  }
  char32_t c;
  while (IsSpace(c = nextChar())) skipped = true;
  putBack(c);
  return skipped;
}

ZelName XmlParserImpl::readName() {
  // The common case whole from the bytes of UTF-8 or UTF-16 input: ASCII
  // name characters (the first may have been put back) up to a printable
  // ASCII character or line feed in the same buffer, which is read and put
  // back as the loop below would.
  ZelName name;
  auto fromBytes = [&](auto unitWidth) {
    constexpr size_t width = decltype(unitWidth)::value;
    const UnitBytes<width> units(m_bytes, m_byteEnd, m_decoderMode);
    const unsigned char* const bytes = units.bytes;
    const size_t end = units.end;
    auto ascii = [&](size_t at) { return units.ascii(at); };
    const char16_t first = m_pushbackChar == kNoChar ? 0 : static_cast<char16_t>(m_pushbackChar);
    const size_t start = m_bytePos;
    if (first == 0 && !(start < end && ascii(start) && IsAsciiNameStart(bytes[start]))) return false;
    size_t pos = start;
    while (pos < end && ascii(pos) && kAsciiNameChars.table[bytes[pos]]) pos += width;
    const unsigned char after = pos < end && ascii(pos) ? bytes[pos] : 0;
    const size_t count = (pos - start) / width;
    if ((after < 0x20 && after != 0x0A && after != 0x09) ||
        count + (first != 0 ? 1 : 0) >= static_cast<size_t>(XmlLimits::kMaxNameLength))
      return false;
    m_columnNumber += static_cast<int>(count);
    if (after == 0x0A) {
      ++m_lineNumber;
      m_columnNumber = 0;
    } else {
      ++m_columnNumber;
    }
    m_bytePos = pos + width;
    m_pushbackChar = after;
    // A first character put back is most often the byte before.
    if (first != 0 && start >= width && bytes[start - width] == first && ascii(start - width))
      name = internBytes(0, bytes + start - width, count + 1, width);
    else
      name = internBytes(first, bytes + start, count, width);
    return true;
  };
  if (m_segments.empty() && m_crLookahead == kNoChar &&
      (m_pushbackChar == kNoChar || (m_pushbackChar < 0x80 && IsNameStart(m_pushbackChar)))) {
    if (m_decoderMode == 1 ? fromBytes(std::integral_constant<size_t, 1>())
                           : (m_decoderMode == 3 || m_decoderMode == 4) && fromBytes(std::integral_constant<size_t, 2>()))
      return name;
  }
  // The same from the text on top of the input (an entity's), which moves
  // no position.
  if (!m_segments.empty() && m_pushbackChar == kNoChar) {
    Segment& top = m_segments.back();
    const char16_t* text = top.text.getBuffer();
    const int32_t end = top.text.length();
    const int32_t start = top.index;
    if (start < end && text[start] < 0x80 && IsNameStart(text[start])) {
      int32_t at = start;
      while (at < end && text[at] < 0x80 && kAsciiNameChars.table[text[at]]) ++at;
      if (at < end && text[at] < 0x80 && at - start < XmlLimits::kMaxNameLength) {
        m_nameScratch.assign(text + start, static_cast<size_t>(at - start));
        m_pushbackChar = text[at];
        top.index = at + 1;
        return internName();
      }
    }
  }
  char32_t c = nextChar();
  if (!IsNameStart(c)) {
    putBack(c);
    return ZelName();
  }
  m_nameScratch.clear();
  for (;;) {
    if (static_cast<int>(m_nameScratch.size()) >= XmlLimits::kMaxNameLength) {
      reportLimit(u"name length");
      return internName();
    }
    if (c <= 0xFFFF) {
      m_nameScratch.push_back(static_cast<char16_t>(c));
    } else {
      m_nameScratch.push_back(static_cast<char16_t>(U16_LEAD(c)));
      m_nameScratch.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
    // ASCII name characters straight from the byte buffer.
    if (readingBytes() && m_decoderMode == 1) {
      // Taken anew each time: the end of an external entity swaps buffers.
      const auto* bytes = reinterpret_cast<const unsigned char*>(m_bytes.data());
      const size_t have = m_nameScratch.size();
      const size_t most = static_cast<size_t>(XmlLimits::kMaxNameLength);
      const size_t room = most - std::min(have, most);
      const size_t limit = std::min(m_byteEnd, m_bytePos + room);
      size_t pos = m_bytePos;
      while (pos < limit && bytes[pos] < 0x80 && kAsciiNameChars.table[bytes[pos]]) ++pos;
      m_nameScratch.resize(have + (pos - m_bytePos));
      for (size_t i = m_bytePos, at = have; i < pos; ++i, ++at) m_nameScratch[at] = static_cast<char16_t>(bytes[i]);
      m_columnNumber += static_cast<int>(pos - m_bytePos);
      m_bytePos = pos;
    } else if (readingBytes() && (m_decoderMode == 3 || m_decoderMode == 4)) {
      // The same two bytes a unit.
      const auto* bytes = reinterpret_cast<const unsigned char*>(m_bytes.data());
      const size_t low = m_decoderMode == 4 ? 1 : 0;
      const size_t have = m_nameScratch.size();
      const size_t most = static_cast<size_t>(XmlLimits::kMaxNameLength);
      const size_t room = most - std::min(have, most);
      size_t units = 0;
      size_t pos = m_bytePos;
      while (units < room && pos + 1 < m_byteEnd && bytes[pos + 1 - low] == 0 && bytes[pos + low] < 0x80 &&
             kAsciiNameChars.table[bytes[pos + low]]) {
        m_nameScratch.push_back(static_cast<char16_t>(bytes[pos + low]));
        pos += 2;
        ++units;
      }
      m_columnNumber += static_cast<int>(units);
      m_bytePos = pos;
    }
    c = nextChar();
    if (!IsNameChar(c)) break;
  }
  putBack(c);
  return internName();
}

namespace {

uint32_t CachedNameHash(const std::u16string& text) {
  uint32_t hash = kNameHashStart;
  for (char16_t u : text) hash = NameHash(hash, u);
  return hash;
}

}  // namespace

// Twice the pairs, the names kept entered again (a pair's newer one last,
// so that it comes first again).
void XmlParserImpl::growNameCache() {
  std::vector<CachedName> old = std::move(m_nameCache);
  m_namePairBits = old.empty() ? kFirstNamePairBits : m_namePairBits + 1;
  m_nameCache = std::vector<CachedName>(size_t{2} << m_namePairBits);
  for (int way = 1; way >= 0; --way) {
    for (size_t at = static_cast<size_t>(way); at < old.size(); at += 2) {
      if (old[at].number == ZEL_NAME_EMPTY) continue;
      CachedName* pair = &m_nameCache[NameCachePair(CachedNameHash(old[at].text), m_namePairBits)];
      std::swap(pair[0], pair[1]);
      pair[0] = std::move(old[at]);
    }
  }
}

ZelName XmlParserImpl::internName() {
  if (m_nameCache.empty()) growNameCache();
  const uint32_t hash = CachedNameHash(m_nameScratch);
  CachedName* pair = &m_nameCache[NameCachePair(hash, m_namePairBits)];
  for (int way = 0; way < 2; ++way)
    if (pair[way].number != ZEL_NAME_EMPTY && pair[way].text == m_nameScratch) return ZelName(pair[way].number);
  ZelNameEnum number = ZelNameTable::getSharedNameEnum(
      UnicodeString(m_nameScratch.data(), static_cast<int32_t>(m_nameScratch.size())));
  if (pair[1].number != ZEL_NAME_EMPTY && m_namePairBits < kMaxNamePairBits) {
    growNameCache();
    pair = &m_nameCache[NameCachePair(hash, m_namePairBits)];
  }
  // The newest first; the one it displaces stays second.
  std::swap(pair[0], pair[1]);
  pair[0].text = m_nameScratch;
  pair[0].number = number;
  return ZelName(number);
}

void XmlParserImpl::growShortNames() {
  std::vector<ShortName> old = std::move(m_shortNames);
  m_shortPairBits = old.empty() ? kFirstNamePairBits : m_shortPairBits + 1;
  m_shortNames = std::vector<ShortName>(size_t{2} << m_shortPairBits);
  for (int way = 1; way >= 0; --way) {
    for (size_t at = static_cast<size_t>(way); at < old.size(); at += 2) {
      if (old[at].number == ZEL_NAME_EMPTY) continue;
      ShortName* pair = &m_shortNames[ShortNamePair(ShortNameMix(old[at].key), m_shortPairBits)];
      pair[1] = pair[0];
      pair[0] = old[at];
    }
  }
}

// A name of up to 16 ASCII characters by its key: its bytes, zero after
// its end, as two words.
[[gnu::always_inline]] inline ZelName XmlParserImpl::internShort(const uint64_t key[2], size_t length) {
  const uint64_t mixed = ShortNameMix(key);
  if (m_shortNames.empty()) [[unlikely]]
    growShortNames();
  ShortName* pair = &m_shortNames[ShortNamePair(mixed, m_shortPairBits)];
  for (int way = 0; way < 2; ++way)
    if (pair[way].key[0] == key[0] && pair[way].key[1] == key[1] && pair[way].number != ZEL_NAME_EMPTY)
      return ZelName(pair[way].number);
  const auto* text = reinterpret_cast<const unsigned char*>(key);
  m_nameScratch.assign(text, text + length);
  const ZelName name = internName();
  if (pair[1].number != ZEL_NAME_EMPTY && m_shortPairBits < kMaxNamePairBits) {
    growShortNames();
    pair = &m_shortNames[ShortNamePair(mixed, m_shortPairBits)];
  }
  // The newest first; the one it displaces stays second.
  pair[1] = pair[0];
  pair[0] = ShortName{{key[0], key[1]}, static_cast<ZelNameEnum>(name)};
  return name;
}

ZelName XmlParserImpl::internBytes(char16_t first, const unsigned char* bytes, size_t count, size_t stride) {
  const size_t length = count + (first != 0 ? 1 : 0);
  if (length > 16 || length == 0) {
    m_nameScratch.clear();
    if (first != 0) m_nameScratch.push_back(first);
    for (size_t i = 0; i < count; ++i) m_nameScratch.push_back(bytes[i * stride]);
    return internName();
  }
  // The name's bytes, zero after its end, are its key: no name character
  // is zero, so the two words tell every name of up to 16 apart.
  uint64_t key[2] = {0, 0};
  const auto* bufferEnd = reinterpret_cast<const unsigned char*>(m_bytes.data()) + m_bytes.size();
  if (first == 0 && stride == 1 && bufferEnd - bytes >= 16) {
    std::memcpy(key, bytes, 16);
    if (length < 8) {
      key[0] &= (uint64_t{1} << (8 * length)) - 1;
      key[1] = 0;
    } else if (length < 16) {
      key[1] &= (uint64_t{1} << (8 * (length - 8))) - 1;
    }
  } else {
    unsigned char packed[16] = {};
    size_t at = 0;
    if (first != 0) packed[at++] = static_cast<unsigned char>(first);
    for (size_t i = 0; i < count; ++i) packed[at++] = bytes[i * stride];
    std::memcpy(key, packed, 16);
  }
  return internShort(key, length);
}

ZelName XmlParserImpl::internText(const UnicodeString& text) {
  const char16_t* units = text.getBuffer();
  const int32_t length = text.length();
  if (length > 0 && length <= 16) {
    unsigned char packed[16] = {};
    int32_t at = 0;
    while (at < length && units[at] != 0 && units[at] < 0x80) {
      packed[at] = static_cast<unsigned char>(units[at]);
      ++at;
    }
    if (at == length) {
      uint64_t key[2];
      std::memcpy(key, packed, 16);
      return internShort(key, static_cast<size_t>(length));
    }
  }
  m_nameScratch.assign(units, static_cast<size_t>(length));
  return internName();
}

bool XmlParserImpl::readQName(ZelName& prefix, ZelName& localName) {
  prefix = localName = ZelName();
  ZelName first = readName();
  if (first.isEmpty()) return false;
  char32_t c = nextChar();
  if (c != ':') {
    putBack(c);
    localName = first;
    return true;
  }
  prefix = first;
  localName = readName();
  return !localName.isEmpty();
}

bool XmlParserImpl::parseReference(char32_t& value, ZelName& entityName) {
  value = 0;
  entityName = ZelName();
  char32_t c = nextChar();
  if (c == '#') {
    UnicodeString digits;
    uint32_t base = 10;
    c = nextChar();
    if (c == 'x') {
      base = 16;
      digits.append(u'x');
      c = nextChar();
    }
    uint32_t v = 0;
    bool any = false;
    bool beyond = false;
    for (;; c = nextChar()) {
      uint32_t d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else break;
      any = true;
      digits.append(static_cast<UChar32>(c));
      // Past U+10FFFF the value can only stay wrong: stop adding, so that
      // no long run wraps around to a valid character.
      if (!beyond) {
        v = v * base + d;
        if (v > 0x10FFFF) beyond = true;
      }
    }
    if (!any || c != ';') {
      UnicodeString text = digits + Char(c);
      if (c != ';') putBack(c);
      reportError(IsSpace(c) ? 0x1831 : 0x1832, text);
      return false;
    }
    if (beyond || !IsXmlChar(v)) {
      reportError(0x1833, digits);
      return false;
    }
    value = v;
    return true;
  }
  putBack(c);
  ZelName name = readName();
  if (m_noEvent) return false;
  if (name.isEmpty()) {
    reportError(0x181B);
    return false;
  }
  c = nextChar();
  if (c != ';') {
    putBack(c);
    reportError(0x181C, name.toString() + Char(c));
    return false;
  }
  entityName = name;
  return true;
}

// A quoted literal as mode reads it: 0 as written (a system or public
// identifier), 1 an attribute value (references replaced, white space made
// spaces), 2 an entity value (character and parameter-entity references
// replaced, white space kept), 3 and 4 as 0 without reports for a missing
// quotation mark, 4 with the quotation marks kept. False when it is not
// closed or a bound stopped it.
bool XmlParserImpl::readLiteral(UnicodeString& out, int mode) {
  out.remove();
  char32_t delimiter = 0;
  bool quoted = true;
  bool closed = false;
  // Whether out may hold "&", "<" or "%", which the scan below looks for.
  bool marked = true;
  const bool plainInput = m_segments.empty() && m_crLookahead == kNoChar;
  if (plainInput && takeQuotedAscii(out, delimiter, marked)) {
    closed = true;
  } else if (!readLiteralAsWritten(out, mode, delimiter, quoted, closed)) {
    return false;
  }

  // No reference to replace: the raw text is the value, its white space
  // made spaces in place (an entity value keeps its white space: it is
  // normalised where the entity is referenced in an attribute value, if at
  // all). A large value is held once.
  bool spaces = false;
  if (!literalNeedsReplacing(out, mode, marked, spaces)) {
    if (out.length() > m_valueLimit) {
      out.remove();
      reportLimit(u"value length");
      return false;
    }
    if (spaces) {
      for (int32_t i = 0; i < out.length(); ++i) {
        char16_t u = out.charAt(i);
        if (IsValueSpace(u)) out.setCharAt(i, u' ');
      }
    }
  } else if (mode == 1 && replaceSimpleReferences(out)) {
    return closed;
  } else {
    rereadLiteral(out, mode);
  }
  if (mode == 4 && quoted) {
    out.insert(0, static_cast<UChar32>(delimiter));
    if (closed) out.append(static_cast<UChar32>(delimiter));
  }
  return closed;
}

// The common case from the bytes of UTF-8 or UTF-16 input: a quotation
// mark (read already and put back, or the next unit), printable ASCII and
// the same mark again in the buffer, taken whole as the general loop
// would read it. False, with nothing read, for anything else.
bool XmlParserImpl::takeQuotedAscii(UnicodeString& out, char32_t& delimiter, bool& marked) {
  auto take = [&](auto unitWidth) {
    constexpr size_t width = decltype(unitWidth)::value;
    const UnitBytes<width> units(m_bytes, m_byteEnd, m_decoderMode);
    const unsigned char* const bytes = units.bytes;
    const size_t low = units.low, end = units.end;
    size_t pos = m_bytePos;
    char32_t quote = m_pushbackChar;
    if (quote == kNoChar && pos < end && units.ascii(pos)) {
      quote = bytes[pos];
      pos += width;
    }
    if (quote != '"' && quote != '\'') return false;
    const size_t start = pos;
    bool marks = false;
    pos = ScanQuoted(units, pos, static_cast<unsigned char>(quote), marks);
    if (pos >= end || !units.ascii(pos) || bytes[pos] != quote) return false;
    const size_t length = (pos - start) / width;
    if (static_cast<int64_t>(length) > 2 * static_cast<int64_t>(m_valueLimit)) return false;
    if (m_pushbackChar == kNoChar) ++m_columnNumber;
    m_pushbackChar = kNoChar;
    if (length > 0) {
      char16_t* to = out.getBuffer(static_cast<int32_t>(length));
      if (to == nullptr) throw std::bad_alloc();
      WidenAscii(bytes + start, length, width, low, to);
      out.releaseBuffer(static_cast<int32_t>(length));
    }
    m_columnNumber += static_cast<int>(length) + 1;
    m_bytePos = pos + width;
    delimiter = quote;
    marked = marks;
    return true;
  };
  if (m_decoderMode == 1) return take(std::integral_constant<size_t, 1>());
  return (m_decoderMode == 3 || m_decoderMode == 4) && take(std::integral_constant<size_t, 2>());
}

// The literal's text as written, read up to its quotation mark (or, not
// quoted, to the end of input): delimiter and quoted say how it began,
// closed whether it ended. False when it passed twice the value bound.
bool XmlParserImpl::readLiteralAsWritten(UnicodeString& out, int mode, char32_t& delimiter, bool& quoted,
                                         bool& closed) {
  char32_t c = nextChar();
  delimiter = c;
  quoted = c == '"' || c == '\'';
  if (!quoted) {
    putBack(c);
    delimiter = ' ';
    if (mode != 3 && mode != 4) reportError(0x182E);
  }
  // The raw text is read into out: most values have nothing to replace
  // and are done then.
  bool allSpace = true;
  for (;;) {
    if (quoted) readTextRun(out, delimiter, allSpace);
    // As written, references may make the text up to twice the value.
    if (out.length() > 2 * static_cast<int64_t>(m_valueLimit)) {
      out.remove();
      reportLimit(u"value length");
      return false;
    }
    c = nextChar();
    if (c == kEnd) break;
    if (c == delimiter) {
      closed = true;
      break;
    }
    out.append(static_cast<UChar32>(c));
  }
  if (!closed && mode != 3 && mode != 4) reportError(0x182F, Char(delimiter));
  return true;
}

// Whether the raw text holds a reference (or markup) that mode replaces;
// spaces tells whether it holds white space that a value makes spaces.
// Unmarked text holds none of either kind that matters.
bool XmlParserImpl::literalNeedsReplacing(const UnicodeString& out, int mode, bool marked, bool& spaces) const {
  bool plain = true;
  const char16_t* units = out.getBuffer();
  for (int32_t i = 0, n = marked ? out.length() : 0; i < n && plain; ++i) {
    char16_t u = units[i];
    spaces = spaces || (IsValueSpace(u) && mode != 2);
    plain = ((u != '&' && u != '<') || (mode != 1 && mode != 2)) && (u != '%' || !m_entityValue);
  }
  return !plain;
}

// Re-reads the raw text in out as an input of its own whose end is the end
// of input; references inside it push their texts above it. out becomes
// the value.
void XmlParserImpl::rereadLiteral(UnicodeString& out, int mode) {
  Segment literal;
  literal.text = std::move(out);
  out.remove();
  literal.literal = true;
  literal.savedLine = m_lineNumber;
  literal.savedColumn = m_columnNumber;
  if (m_pushbackChar != kNoChar) unreadText(UnicodeString(), ZelName());
  m_segments.push_back(std::move(literal));
  for (;;) {
    appendLiteralRun(out, mode);
    const char32_t c = nextChar();
    if (c == kEnd) break;
    if (out.length() > m_valueLimit) {
      reportLimit(u"value length");
      break;
    }
    if (c == '<' && mode == 1) {
      reportError(0x1830);
    } else if (c == '&' && (mode == 1 || mode == 2)) {
      char32_t value;
      ZelName name;
      if (!parseReference(value, name)) continue;
      if (name.isEmpty()) {
        out.append(static_cast<UChar32>(value));
      } else if (mode == 2) {
        out.append(u'&').append(name.toString()).append(u';');
      } else if (!appendPredefined(name, out, false) && !appendExpansion(name, true, out)) {
        expandGeneralEntity(name, true);
      }
      continue;
    } else if (c == '%' && m_entityValue) {
      // Only an external entity's values may be built from parameter
      // entities; in the internal subset the reference is an error.
      if (m_internalSubset && m_inputStack.empty()) reportError(0x180C, Char(c));
      else expandParameterEntity(true);
      continue;
    }
    out.append(static_cast<UChar32>(IsValueSpace(c) && mode != 2 ? U' ' : c));
  }
  if (out.length() > m_valueLimit && !m_noEvent) reportLimit(u"value length");
  // Take the literal off (a callback that closed the input took it already).
  while (!m_segments.empty()) {
    Segment& top = m_segments.back();
    bool wasLiteral = top.literal;
    if (wasLiteral) {
      m_lineNumber = top.savedLine;
      m_columnNumber = top.savedColumn;
    }
    m_segments.pop_back();
    if (wasLiteral) break;
  }
}

// The units of the text on top that need nothing done, in one run (each
// taken while the value is within its bound, as the loop checks it).
void XmlParserImpl::appendLiteralRun(UnicodeString& out, int mode) {
  if (m_pushbackChar != kNoChar || m_segments.empty()) return;
  Segment& top = m_segments.back();
  const char16_t* text = top.text.getBuffer();
  const int32_t end = top.text.length();
  int32_t at = top.index;
  if (at >= end) return;
  int32_t length = out.length();
  // A value grows by at least its own size when it must grow, so that one
  // built from many short entity texts is not copied once per text.
  const int32_t capacity = out.getCapacity();
  int32_t want = length + (end - at);
  if (want > capacity) want = std::max(want, capacity < (1 << 29) ? 2 * capacity : capacity);
  char16_t* units = out.getBuffer(want);
  if (units == nullptr) throw std::bad_alloc();
  while (at < end && length <= m_valueLimit) {
    char16_t u = text[at];
    if ((u == u'<' && mode == 1) || (u == u'&' && (mode == 1 || mode == 2)) || (u == u'%' && m_entityValue)) break;
    if (IsValueSpace(u) && mode != 2) u = u' ';
    units[length++] = u;
    ++at;
    if (U16_IS_LEAD(u) && at < end && U16_IS_TRAIL(text[at])) units[length++] = text[at++];
  }
  out.releaseBuffer(length);
  top.index = at;
}

int32_t XmlParserImpl::replaceCharacterReferences(char16_t* text, int32_t length) {
  if (m_entityValue || m_expansionStopped || !m_segments.empty() || !m_inputStack.empty() || !m_inputEntity.isEmpty())
    return -1;
  int64_t counted = 0;
  int32_t out = 0;
  for (int32_t at = 0; at < length;) {
    // The run up to the next reference stays as it is, moved up behind
    // what the references before it gave.
    const int32_t run = static_cast<int32_t>(std::find(text + at, text + length, u'&') - text);
    if (out != at) std::memmove(text + out, text + at, sizeof(char16_t) * static_cast<size_t>(run - at));
    out += run - at;
    at = run;
    if (at == length) break;
    char32_t c = 0;
    int32_t nameLength = 0;
    const int32_t taken = ScanReference(text, at, length, 4, c, nameLength);
    if (taken == 0) return -1;
    if (nameLength != 0) {
      const int entity = PredefinedIndex(text + at + 1, nameLength);
      if (entity < 0) return -1;
      counted += kPredefinedTextLengths[entity];
      c = kPredefinedChars[entity];
    }
    at += taken;
    if (c <= 0xFFFF) {
      text[out++] = static_cast<char16_t>(c);
    } else {
      text[out++] = static_cast<char16_t>(U16_LEAD(c));
      text[out++] = static_cast<char16_t>(U16_TRAIL(c));
    }
  }
  if (counted > 0 && !withinEntityBudget(m_entityUnits + counted)) return -1;
  m_entityUnits += counted;
  return out;
}

bool XmlParserImpl::replaceSimpleReferences(UnicodeString& value) {
  if (m_entityValue || m_expansionStopped || value.length() > m_valueLimit) return false;
  // The reference at units[at] ("&" there): its length up to ";" and its
  // character in c, its predefined entity in entity (-1 for a character
  // reference, -2 for another entity); 0 when it is of any other kind.
  auto parse = [&](const char16_t* units, int32_t at, int32_t end, char32_t& c, int& entity) -> int32_t {
    int32_t nameLength = 0;
    const int32_t length = ScanReference(units, at, end, kMaxExpandedNameLength, c, nameLength);
    entity = -1;
    if (length == 0 || nameLength == 0) return length;
    entity = PredefinedIndex(units + at + 1, nameLength);
    if (entity >= 0) c = kPredefinedChars[entity];
    else entity = -2;
    return length;
  };
  // First every reference is checked, with what it would count against
  // the expansion budget and the length the value takes.
  const char16_t* units = value.getBuffer();
  const int32_t end = value.length();
  int64_t counted = 0;
  int64_t length = 0;
  bool used[5] = {};
  m_valueExpansions.clear();
  for (int32_t at = 0; at < end; ++at) {
    if (units[at] == u'<') return false;
    ++length;
    if (units[at] != u'&') continue;
    char32_t c;
    int entity;
    const int32_t taken = parse(units, at, end, c, entity);
    if (taken == 0) return false;
    if (entity == -2) {
      // Another internal entity, when its expansion can stand for it.
      if (!IsAsciiNameStart(units[at + 1])) return false;
      const Expansion& made = expansion(internText(UnicodeString(false, units + at + 1, taken - 2)), true, 0);
      if (!made.usable || made.depth >= XmlLimits::kMaxOpenEntities) return false;
      m_valueExpansions.push_back(&made);
      counted += made.units;
      length += made.text.length() - 1;
    } else if (entity >= 0) {
      counted += kPredefinedTextLengths[entity];
      used[entity] = true;
    } else if (c > 0xFFFF) {
      ++length;
    }
    at += taken - 1;
  }
  const int64_t total = m_entityUnits + counted;
  if (counted > 0 || !m_valueExpansions.empty()) {
    if (!withinEntityBudget(total)) return false;
    if (openEntityCount() >= XmlLimits::kMaxOpenEntities) return false;
    for (int i = 0; i < 5; ++i)
      if (used[i] && isEntityOpen(PredefinedName(i))) return false;
  }
  // An entity's text read in place could meet an entity open already.
  if (!m_valueExpansions.empty() && (length > m_valueLimit || openEntityCount() != 0 || !m_inputEntity.isEmpty()))
    return false;
  // Then the value is rewritten: in place when only characters stand for
  // references (none is shorter than what it gives), else into a string
  // of its final length.
  UnicodeString grown;
  const bool grows = !m_valueExpansions.empty();
  char16_t* text = grows ? grown.getBuffer(static_cast<int32_t>(length)) : value.getBuffer(-1);
  if (text == nullptr) throw std::bad_alloc();
  const char16_t* from = grows ? value.getBuffer() : text;
  int32_t out = 0;
  size_t expanded = 0;
  for (int32_t at = 0; at < end;) {
    const char16_t u = from[at];
    if (u != u'&') {
      text[out++] = IsValueSpace(u) ? u' ' : u;
      ++at;
      continue;
    }
    char32_t c = 0;
    int entity;
    at += parse(from, at, end, c, entity);
    if (entity == -2) {
      const Expansion& made = *m_valueExpansions[expanded++];
      m_entityUnits += made.units;
      std::copy_n(made.text.getBuffer(), made.text.length(), text + out);
      out += made.text.length();
      continue;
    }
    // Admitted with the rest above: no entity is open, and the count
    // stays within what was checked.
    if (entity >= 0) m_entityUnits += kPredefinedTextLengths[entity];
    if (c <= 0xFFFF) {
      text[out++] = static_cast<char16_t>(c);
    } else {
      text[out++] = static_cast<char16_t>(U16_LEAD(c));
      text[out++] = static_cast<char16_t>(U16_TRAIL(c));
    }
  }
  if (grows) {
    grown.releaseBuffer(out);
    value = std::move(grown);
  } else {
    value.releaseBuffer(out);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Tokens

int XmlParserImpl::classifyMarkup() {
  if (m_pendingMarkup == 1 || (m_pendingMarkup >= 3 && m_pendingMarkup <= 9)) return m_pendingMarkup;
  // Text that starts with a printable ASCII character, or with one beyond
  // ASCII that is no line end, in the byte buffer is left there for its
  // run to take (or, where the run stops, the character loop), rather than
  // read and put back.
  if (m_pushbackChar == kNoChar && m_segments.empty() && m_crLookahead == kNoChar) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(m_bytes.data()) + m_bytePos;
    const int mode = m_decoderMode;
    bool have = false;
    unsigned unit = 0;
    if (mode == 1 && m_bytePos < m_byteEnd) {
      unit = bytes[0];
      have = true;
    } else if ((mode == 3 || mode == 4) && m_bytePos + 1 < m_byteEnd) {
      unit = mode == 3 ? bytes::LoadLe16(bytes) : bytes::LoadBe16(bytes);
      have = true;
    }
    const bool ascii = ((unit >= 0x20 && unit < 0x7F) || unit == '\n' || unit == '\t') && unit != '<' && unit != '&';
    // A UTF-8 lead byte, or a UTF-16 unit that is neither half of a pair.
    const bool beyond = mode == 1 ? unit >= 0xC2 && unit <= 0xF4
                                  : unit >= 0x80 && unit != 0x85 && unit != 0x2028 && !U16_IS_SURROGATE(unit) &&
                                        unit < 0xFFFE;
    if (have && (ascii || beyond)) {
      m_pendingMarkup = 5;
      return 5;
    }
  }
  for (;;) {
    char32_t c = nextChar();
    int kind;
    if (c == '&') {
      kind = 6;
    } else if (c == '<') {
      char32_t d = nextChar();
      if (d == '!') kind = 8;
      else if (d == '/') kind = 4;
      else if (d == '?') kind = 7;
      else {
        putBack(d);
        kind = 3;
      }
    } else if (c == kEnd) {
      kind = 9;
    } else {
      putBack(c);
      kind = 5;
    }
    m_pendingMarkup = kind;
    return kind;
  }
}

ZelXmlParser::EventType XmlParserImpl::nextToken() { return readToken(false); }

ZelXmlParser::EventType XmlParserImpl::readToken(bool joining) {
  if (m_tokenStart == 0 && m_textBuffer.isBogus()) m_textBuffer.remove();
  m_textBuffer.truncate(m_tokenStart);
  forgetCachedText();
  m_entityName = ZelName();
  m_charRef = 0;
  switch (m_eventType) {
    case START_DOCUMENT:
      startDocument();
      // A leading processing instruction is the first event; the XML
      // declaration is none.
      if (m_eventType != START_DOCUMENT) return m_eventType;
      break;
    case END_DOCUMENT:
      endDocument();
      return END_DOCUMENT;
    case START_TAG:
      if (m_pendingMarkup == 2) {
        m_pendingMarkup = 0;
        m_eventType = END_TAG;
        return END_TAG;
      }
      break;
    case END_TAG:
      m_namespaces->popScope();
      break;
    default:
      break;
  }
  // Constructs that produce no event (skipped sections, bad declarations, a
  // late XML declaration, a passed limit) leave the event as it was; reading
  // goes on to the next real token so that no event is delivered twice.
  for (;;) {
    m_noEvent = false;
    switch (classifyMarkup()) {
      case 3: parseStartTag(); break;
      case 4: parseEndTag(); break;
      case 5: parseText(joining); break;
      case 6: parseEntityRefEvent(); break;
      case 7: parsePI(); break;
      case 8: parseMarkupDecl(); break;
      default: endDocument(); return END_DOCUMENT;
    }
    if (!m_noEvent) return m_eventType;
    m_textBuffer.truncate(m_tokenStart);
  }
}

ZelXmlParser::EventType XmlParserImpl::next() {
  m_textBuffer.remove();
  m_tokenStart = 0;
  EventType event = readToken(true);
  for (;;) {
    bool joins;
    switch (event) {
      case TEXT:
      case CDSECT:
        joins = true;
        break;
      case ENTITY_REF:
        if (!m_entityName.isEmpty()) {
          // "&amp;" and "&lt;" join as the character references their
          // texts hold would.
          const int32_t before = m_textBuffer.length();
          joins = appendPredefined(m_entityName, m_textBuffer, true);
          if (!joins && appendExpansion(m_entityName, false, m_textBuffer)) {
            joins = m_textBuffer.length() != before;
            m_entityName = ZelName();
            forgetCachedText();
          } else if (!joins) {
            expandGeneralEntity(m_entityName, false);
          } else if (m_textBuffer.length() == before) {
            joins = false;
          } else {
            m_entityName = ZelName();
            m_charRef = m_textBuffer.charAt(before);
            forgetCachedText();
          }
        } else {
          joins = m_charRef != 0;
        }
        // A text made of references alone grows here and never passes
        // through parseText: its bound is checked as each one joins.
        if (joins && m_textBuffer.length() > m_valueLimit) {
          reportLimit(u"text length");
          m_textBuffer.remove();
          m_tokenStart = 0;
          event = readToken(true);
          continue;
        }
        break;
      case IGNORABLE_WHITESPACE:
      case PROCESSING_INSTRUCTION:
      case COMMENT:
      case DOCDECL:
        joins = false;
        break;
      default:
        return event;
    }
    if (!joins) {
      m_textBuffer.truncate(m_tokenStart);
      if (m_tokenStart == 0) {
        event = readToken(true);
        continue;
      }
    }
    m_eventType = TEXT;
    int kind = classifyMarkup();
    if (kind >= 5 && kind <= 8) {
      m_tokenStart = m_textBuffer.length();
      event = readToken(true);
      continue;
    }
    m_tokenStart = 0;
    forgetCachedText();
    return TEXT;
  }
}

void XmlParserImpl::startDocument() {
  m_pendingMarkup = 0;
  if (m_input == nullptr) return;
  m_lineNumber = 1;
  m_columnNumber = 0;
  detectByteOrder();
  char32_t c = nextChar();
  if (c == '<') {
    char32_t d = nextChar();
    if (d == '?') {
      parsePI();
      return;
    }
    putBack(d);
  }
  putBack(c);
}

// A target other than "xml" spelled in some other case, followed by white
// space or by the "?>" that ends the instruction.
void XmlParserImpl::checkPITarget(const UnicodeString& target) {
  UnicodeString lower(target);
  if (lower.toLower() == u"xml") reportError(0x182B, target);
  char32_t c = nextChar();
  char32_t d = c == '?' ? nextChar() : kNoChar;
  putBack(d);
  putBack(c);
  if (c != kEnd && !IsSpace(c) && !(c == '?' && d == '>')) reportError(0x182C, target);
}

void XmlParserImpl::endDocument() {
  bool first = m_eventType != END_DOCUMENT;
  m_pendingMarkup = 0;
  m_eventType = END_DOCUMENT;
  // Reported once: a callback that calls next from the report meets the end
  // again without a second report.
  if (first && getDepth() > 0) reportError(0x1801);
  m_pendingMarkup = 0;
  m_eventType = END_DOCUMENT;
  if (m_closeAtEnd) closeStream();
}

void XmlParserImpl::parseStartTag() {
  m_pendingMarkup = 0;
  m_eventType = START_TAG;
  m_emptyElementTag = false;
  if (getDepth() == 0 && m_rootSeen) reportError(0x1802);
  char32_t c = nextChar();
  putBack(c);
  if (IsSpace(c)) {
    reportError(0x180D, u"<");
    skipWhitespace();
  }
  ZelName prefix;
  ZelName local;
  if (!readQName(prefix, local)) reportError(0x1804);
  if (m_noEvent) return;  // a bound was passed
  if (getDepth() >= XmlLimits::kMaxDepth) return reportLimit(u"element depth");
  // Taken before the tag's end may close the entity's text.
  const bool fromEntity = !m_inputStack.empty() || !innermostEntity().isEmpty();
  m_namespaces->pushScope();
  m_attributes.clear();
  // What the document's attribute-list declarations say of this element,
  // held for the tag.
  const AttributeList* declared = nullptr;
  std::shared_ptr<const AttributeListMap> lists;
  if (!m_attributeLists->empty()) {
    auto found = m_attributeLists->find(attributeListKey(prefix, local));
    if (found != m_attributeLists->end()) {
      declared = &found->second;
      lists = m_attributeLists;
    }
  }
  bool separated = false;
  const bool ended = readPlainAttributes(declared, separated);
  while (!ended) {
    c = nextChar();
    if (c == '>') break;
    if (c == kEnd) {
      reportError(0x180C);
      break;
    }
    if (c == '/') {
      char32_t d = nextChar();
      if (d == '>') {
        m_emptyElementTag = true;
        m_pendingMarkup = 2;
        break;
      }
      if (d == kEnd) {
        reportError(0x180C);
        break;
      }
      if (IsSpace(d)) {
        putBack(d);
        reportError(0x180D, u"/");
      } else {
        reportError(0x180C, Char(d));
      }
      separated = skipWhitespace();
      continue;
    }
    if (!separated) {
      if (!IsNameStart(c)) {
        // Dropped; the tag goes on to its ">".
        reportError(0x180C, Char(c));
        separated = skipWhitespace();
        continue;
      }
      // Read on as if white space had been there.
      reportError(0x180B);
    }
    putBack(c);
    if (static_cast<int>(m_attributes.size()) >= XmlLimits::kMaxAttributes) return reportLimit(u"attribute count");
    Attribute& attribute = m_attributes.next();
    const bool named = readQName(attribute.prefix, attribute.localName);
    if (m_noEvent) return;
    if (!named) {
      if (attribute.prefix.isEmpty() && attribute.localName.isEmpty()) {
        c = nextChar();
        reportError(0x1809, Char(c));
      } else {
        reportError(0x1809, attribute.prefix.toString() + u":");
      }
      separated = skipWhitespace();
      continue;
    }
    // A name read whole has put back what follows it: most often the "=".
    if (m_pushbackChar == kNoChar || IsSpace(m_pushbackChar)) skipWhitespace();
    c = nextChar();
    if (c != '=') {
      putBack(c);
      reportError(0x180A);
    }
    skipWhitespace();
    readLiteral(attribute.value, 1);
    if (m_noEvent) return;
    finishAttribute(attribute, declared);
    m_attributes.take();
    separated = skipWhitespace();
  }
  if (fromEntity) admitDeliveredUnits(XmlLimits::kNodeUnits * (1 + static_cast<int64_t>(m_attributes.size())));
  if (declared != nullptr && !declared->defaulted.empty()) supplyDefaults(*declared);

  if (getDepth() == 1) {
    static const ZelName svg(UnicodeString(u"svg"));
    static const ZelName chart(UnicodeString(u"chart"));
    static const ZelName xlink(UnicodeString(u"xlink"));
    const char16_t* vocabulary = local == svg ? kSvgNamespace : local == chart ? kChartNamespace : nullptr;
    if (vocabulary != nullptr) {
      if (m_namespaces->getDefaultNamespace().isEmpty())
        m_namespaces->declarePrefix(ZelName(), ZelName(UnicodeString(vocabulary)));
      if (m_namespaces->getNamespaceUri(xlink).isEmpty())
        m_namespaces->declarePrefix(xlink, ZelName(UnicodeString(kXlinkNamespace)));
    }
  }

  ZelName namespaceName = m_namespaces->getNamespaceUri(prefix);
  if (!m_rootSeen) {
    m_rootNamespace = namespaceName;
    m_rootLocalName = local;
  }
  // The xmlns prefix is bound for declarations only.
  if ((namespaceName.isEmpty() && !prefix.isEmpty()) || prefix == ZelName(NAME_XMLNS))
    reportError(0x1807, prefix.toString());
  m_namespaces->setElementName(namespaceName, prefix, local);
  m_rootSeen = true;

  // Duplicates by (namespace, local name): a scan for short lists, a hash
  // for long ones, so that a tag costs linear time. Each later duplicate is
  // reported once.
  const size_t count = m_attributes.size();
  std::unordered_map<uint64_t, size_t> seen;
  if (count > 8) seen.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    Attribute& attribute = m_attributes[i];
    if (!attribute.prefix.isEmpty() && attribute.namespaceName.isEmpty()) {
      attribute.namespaceName = m_namespaces->getNamespaceUri(attribute.prefix);
      if (attribute.namespaceName.isEmpty()) {
        if (m_features[LENIENT_PREFIXES]) attribute.namespaceName = attribute.prefix;
        else reportError(0x1807, attribute.prefix.toString());
      }
    }
    if (i >= m_attributes.size()) break;  // a callback reset the parser
    bool duplicate = false;
    if (count <= 8) {
      for (size_t j = 0; j < i && !duplicate; ++j)
        duplicate = m_attributes[j].localName == attribute.localName &&
                    m_attributes[j].namespaceName == attribute.namespaceName;
    } else {
      uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(attribute.namespaceName)) << 32) |
                     static_cast<uint32_t>(static_cast<ZelNameEnum>(attribute.localName));
      duplicate = !seen.emplace(key, i).second;
    }
    if (duplicate) reportError(0x1808, QName(attribute.prefix, attribute.localName));
  }
}

// What a declaration says of an attribute read from a tag, and the
// namespace it declares.
void XmlParserImpl::finishAttribute(Attribute& attribute, const AttributeList* declared) {
  if (declared != nullptr) {
    const ptrdiff_t place = declared->placeOf(attribute.prefix, attribute.localName);
    if (place >= 0 && declared->decls[static_cast<size_t>(place)].tokenized) CollapseTokens(attribute.value);
  }
  bindNamespace(attribute);
}

// Declared defaults of attributes the tag leaves out, namespace
// declarations among them, in the order of their declarations. A name is
// declared once, so a default is never among those supplied before it:
// only the attributes written in the tag are looked at, through the
// sorted places of their declarations when both are many. Each supplied
// default counts against the entity budget the units it would take
// written in the tag and kNodeUnits, as an entity's text counts its own:
// d defaults on m tags would otherwise deliver d * m attributes from a
// document of d + m declarations and tags.
void XmlParserImpl::supplyDefaults(const AttributeList& declared) {
  const size_t written = m_attributes.size();
  std::vector<size_t> writtenPlaces;
  const bool sorted = written * declared.defaulted.size() > 64;
  if (sorted) {
    for (size_t i = 0; i < written; ++i) {
      const ptrdiff_t place = declared.placeOf(m_attributes[i].prefix, m_attributes[i].localName);
      if (place >= 0) writtenPlaces.push_back(static_cast<size_t>(place));
    }
    std::sort(writtenPlaces.begin(), writtenPlaces.end());
  }
  for (size_t place : declared.defaulted) {
    const AttributeDecl& decl = declared.decls[place];
    bool isWritten = false;
    if (sorted) {
      isWritten = std::binary_search(writtenPlaces.begin(), writtenPlaces.end(), place);
    } else {
      for (size_t i = 0; i < written && i < m_attributes.size() && !isWritten; ++i)
        isWritten = m_attributes[i].prefix == decl.prefix && m_attributes[i].localName == decl.localName;
    }
    if (isWritten) continue;
    if (!admitDeliveredUnits(decl.writtenUnits + XmlLimits::kNodeUnits)) return;
    Attribute& supplied = m_attributes.next();
    supplied.prefix = decl.prefix;
    supplied.localName = decl.localName;
    supplied.value = decl.value;
    supplied.specified = false;
    bindNamespace(supplied);
    m_attributes.take();
  }
}

void XmlParserImpl::bindNamespace(Attribute& attribute) {
  if (attribute.prefix == ZelName(NAME_XMLNS)) {
    // The two reserved prefixes keep their namespaces, no other prefix
    // takes them, and a prefix cannot be unbound in XML 1.0.
    const ZelName uri = internText(attribute.value);
    const bool xmlPrefix = attribute.localName == ZelName(NAME_XML);
    if (attribute.localName == ZelName(NAME_XMLNS) || xmlPrefix != (uri == ZelName(kXmlNamespaceName)) ||
        uri == ZelName(kXmlnsNamespaceName) || attribute.value.isEmpty())
      reportError(0x1809, QName(attribute.prefix, attribute.localName));
    m_namespaces->declarePrefix(attribute.localName, uri);
    attribute.namespaceName = kXmlnsNamespaceName;
  } else if (attribute.prefix.isEmpty() && attribute.localName == ZelName(NAME_XMLNS)) {
    const ZelName uri = internText(attribute.value);
    if (uri == ZelName(kXmlNamespaceName) || uri == ZelName(kXmlnsNamespaceName))
      reportError(0x1809, attribute.localName.toString());
    m_namespaces->declarePrefix(ZelName(), attribute.value.isEmpty() ? ZelName() : uri);
    attribute.namespaceName = kXmlnsNamespaceName;
  }
}

// The attributes of a tag as most are written, from the bytes of UTF-8 or
// UTF-16 input: white space, an ASCII name, "=", a quoted value of
// printable ASCII other than "<" whose references replaceSimpleReferences
// takes, and the tag's end. Each is taken as the general loop would take
// it, with the same position. At anything else it stops where that
// attribute begins, the white space before it read, and leaves the rest to
// the general loop; separated then says whether white space came last.
bool XmlParserImpl::readPlainAttributes(const AttributeList* declared, bool& separated) {
  auto general = [&](bool skipped) {
    separated = skipWhitespace() || skipped;
    return false;
  };
  const int mode = m_decoderMode;
  const size_t width = mode == 1 ? 1 : 2;
  if (!m_segments.empty() || m_crLookahead != kNoChar || (mode != 1 && mode != 3 && mode != 4)) {
    separated = (m_pushbackChar == kNoChar || IsSpace(m_pushbackChar)) && skipWhitespace();
    return false;
  }
  // The character after the element's name, put back, is read again from
  // the byte it came from (its column counted once, as ever).
  if (m_pushbackChar != kNoChar) {
    const size_t low = mode == 4 ? 1 : 0;
    const auto* raw = reinterpret_cast<const unsigned char*>(m_bytes.data());
    const size_t at = m_bytePos - width;
    if (m_pushbackChar >= 0x80 || m_pushbackChar == '\n' || m_bytePos < width || raw[at + low] != m_pushbackChar ||
        (width == 2 && raw[at + 1 - low] != 0)) {
      separated = IsSpace(m_pushbackChar) && skipWhitespace();
      return false;
    }
    m_bytePos = at;
    --m_columnNumber;
    m_pushbackChar = kNoChar;
  }
  auto run = [&](auto unitWidth) {
    constexpr size_t kWidth = decltype(unitWidth)::value;
    for (;;) {
      // A callback of an error may have changed the input.
      if (!m_segments.empty() || m_crLookahead != kNoChar || m_pushbackChar != kNoChar || m_decoderMode != mode)
        return general(false);
      const UnitBytes<kWidth> units(m_bytes, m_byteEnd, mode);
      const unsigned char* const bytes = units.bytes;
      const size_t end = units.end;
      size_t pos = m_bytePos;
      int line = m_lineNumber;
      int column = m_columnNumber;
      auto spaces = [&]() {
        const size_t from = pos;
        pos = SkipSpaceUnits(units, pos, line, column);
        return pos != from;
      };
      const bool skipped = spaces();
      m_bytePos = pos;
      m_lineNumber = line;
      m_columnNumber = column;
      if (pos >= end || !units.ascii(pos)) return general(skipped);
      const unsigned char b = bytes[pos];
      if (b == '>') {
        m_bytePos = pos + kWidth;
        ++m_columnNumber;
        return true;
      }
      if (b == '/') {
        if (pos + kWidth >= end || !units.ascii(pos + kWidth) || bytes[pos + kWidth] != '>') return general(skipped);
        m_bytePos = pos + 2 * kWidth;
        m_columnNumber += 2;
        m_emptyElementTag = true;
        m_pendingMarkup = 2;
        return true;
      }
      if (!skipped || static_cast<int>(m_attributes.size()) >= XmlLimits::kMaxAttributes) return general(skipped);
      // The name, with its prefix when it has one.
      auto name = [&](size_t& count) {
        const size_t from = pos;
        if (pos >= end || !units.ascii(pos) || !IsAsciiNameStart(bytes[pos])) return false;
        while (pos < end && units.ascii(pos) && kAsciiNameChars.table[bytes[pos]]) pos += kWidth;
        count = (pos - from) / kWidth;
        return count < static_cast<size_t>(XmlLimits::kMaxNameLength);
      };
      const size_t nameStart = pos;
      size_t first = 0;
      size_t second = 0;
      if (!name(first)) return general(skipped);
      const bool prefixed = pos < end && units.ascii(pos) && bytes[pos] == ':';
      if (prefixed) {
        pos += kWidth;
        if (!name(second)) return general(skipped);
      }
      const size_t nameColumns = (pos - nameStart) / kWidth;
      column += static_cast<int>(nameColumns);
      spaces();
      if (pos >= end || !units.ascii(pos) || bytes[pos] != '=') return general(skipped);
      pos += kWidth;
      ++column;
      spaces();
      if (pos >= end || !units.ascii(pos) || (bytes[pos] != '"' && bytes[pos] != '\'')) return general(skipped);
      const unsigned char quote = bytes[pos];
      pos += kWidth;
      const size_t valueStart = pos;
      bool marks = false;
      pos = ScanQuoted(units, pos, quote, marks);
      if (pos >= end || !units.ascii(pos) || bytes[pos] != quote) return general(skipped);
      // "&" to replace; a "<" is the general loop's to report.
      bool marked = false;
      for (size_t at = valueStart; marks && at < pos; at += kWidth) {
        if (bytes[at] == '<') return general(skipped);
        marked = marked || bytes[at] == '&';
      }
      const size_t length = (pos - valueStart) / kWidth;
      if (length > static_cast<size_t>(m_valueLimit)) return general(skipped);
      Attribute& attribute = m_attributes.next();
      if (prefixed) {
        attribute.prefix = internBytes(0, bytes + nameStart, first, kWidth);
        attribute.localName = internBytes(0, bytes + nameStart + (first + 1) * kWidth, second, kWidth);
      } else {
        attribute.localName = internBytes(0, bytes + nameStart, first, kWidth);
      }
      if (length > 0) {
        // Room for whole blocks, which short values have anyway.
        char16_t* to = attribute.value.getBuffer(static_cast<int32_t>((length + 15) & ~size_t{15}));
        if (to == nullptr) throw std::bad_alloc();
        const size_t readable = m_bytes.size() - (bytes + valueStart - reinterpret_cast<const unsigned char*>(m_bytes.data()));
        WidenAscii(bytes + valueStart, length, kWidth, units.low, to, readable);
        int32_t kept = static_cast<int32_t>(length);
        if (marked) {
          kept = replaceCharacterReferences(to, kept);
          // Widened again for the replacement that takes every kind.
          if (kept < 0) WidenAscii(bytes + valueStart, length, kWidth, units.low, to, readable);
        }
        attribute.value.releaseBuffer(kept < 0 ? static_cast<int32_t>(length) : kept);
        if (kept < 0 && !replaceSimpleReferences(attribute.value)) return general(skipped);
      }
      m_bytePos = pos + kWidth;
      m_lineNumber = line;
      m_columnNumber = column + static_cast<int>(length) + 2;
      finishAttribute(attribute, declared);
      m_attributes.take();
    }
  };
  return width == 1 ? run(std::integral_constant<size_t, 1>()) : run(std::integral_constant<size_t, 2>());
}

// After "</": the open element's name as it was written and ">", ASCII
// from the bytes of UTF-8 or UTF-16 input, taken as the reading below would
// take them. False, with nothing read, for anything else.
bool XmlParserImpl::closesOpenElement() {
  const int mode = m_decoderMode;
  const ZelName local = m_namespaces->getElementLocalName();
  if (m_pushbackChar != kNoChar || !m_segments.empty() || m_crLookahead != kNoChar || local.isEmpty() ||
      getDepth() == 0 || (mode != 1 && mode != 3 && mode != 4))
    return false;
  auto match = [&](auto unitWidth) {
    constexpr size_t kWidth = decltype(unitWidth)::value;
    const UnitBytes<kWidth> units(m_bytes, m_byteEnd, mode);
    size_t pos = m_bytePos;
    auto take = [&](const UnicodeString& text) {
      const char16_t* from = text.getBuffer();
      for (int32_t i = 0, n = text.length(); i < n; ++i, pos += kWidth)
        if (pos >= units.end || !units.ascii(pos) || units.bytes[pos] != from[i]) return false;
      return true;
    };
    auto takeChar = [&](unsigned char c) {
      if (pos >= units.end || !units.ascii(pos) || units.bytes[pos] != c) return false;
      pos += kWidth;
      return true;
    };
    const ZelName prefix = m_namespaces->getElementPrefix();
    if (!prefix.isEmpty() && !(take(prefix.toString()) && takeChar(':'))) return false;
    if (!take(local.toString()) || !takeChar('>')) return false;
    m_columnNumber += static_cast<int>((pos - m_bytePos) / kWidth);
    m_bytePos = pos;
    return true;
  };
  return mode == 1 ? match(std::integral_constant<size_t, 1>()) : match(std::integral_constant<size_t, 2>());
}

void XmlParserImpl::parseEndTag() {
  m_pendingMarkup = 0;
  m_eventType = END_TAG;
  if (closesOpenElement()) return;
  char32_t c = nextChar();
  putBack(c);
  if (IsSpace(c)) {
    reportError(0x180D, u"</");
    skipWhitespace();
  }
  ZelName prefix;
  ZelName local;
  if (!readQName(prefix, local)) reportError(0x1805);
  if (m_noEvent) return;
  ZelName openPrefix = m_namespaces->getElementPrefix();
  ZelName openLocal = m_namespaces->getElementLocalName();
  if (prefix != openPrefix || local != openLocal)
    reportError(0x1806, QName(prefix, local), QName(openPrefix, openLocal));
  if (m_pushbackChar == kNoChar || IsSpace(m_pushbackChar)) skipWhitespace();
  c = nextChar();
  if (c != '>') reportError(0x180C, Char(c));
}

// Plain text straight from the byte buffer while nothing is put back and
// the input is UTF-8 or UTF-16LE: every character but the markup starters
// and "]" (in a literal: its delimiter), CR and the other controls, and the
// code points the reader treats apart (U+0085, U+2028, U+FFFE, U+FFFF) goes
// in, with the position kept as readChar keeps it. It stops at anything
// else, which the character loop then reads, and after the character that
// makes out longer than limit, as a loop that checks each one would.
void XmlParserImpl::readTextRun(UnicodeString& out, char32_t delimiter, bool& allSpace, int32_t limit) {
  if (m_pushbackChar != kNoChar) return;
  if (!m_segments.empty() && !readSegmentRuns(out, delimiter, allSpace, limit)) return;
  if (m_crLookahead != kNoChar) return;
  if (m_decoderMode != 1 && m_decoderMode != 3 && m_decoderMode != 4) return;
  if (m_bytePos >= m_byteEnd) return;
  RunWriter writer(out);
  if (!writer.ready()) return;
  RunPosition position{m_lineNumber, m_columnNumber, allSpace, delimiter};
  const auto* bytes = reinterpret_cast<const unsigned char*>(m_bytes.data());
  if (m_decoderMode == 3) m_bytePos = ReadUtf16Run<false>(bytes, m_bytePos, m_byteEnd, limit, writer, position);
  else if (m_decoderMode == 4) m_bytePos = ReadUtf16Run<true>(bytes, m_bytePos, m_byteEnd, limit, writer, position);
  else m_bytePos = ReadUtf8Run(bytes, m_bytePos, m_byteEnd, limit, writer, position);
  writer.release();
}

// The texts put back (entities') are read in the same runs: their units
// were checked when they were made, and reading them moves no position.
// One read to its end goes on below it, as readChar would; true when all
// are read and the bytes come next.
bool XmlParserImpl::readSegmentRuns(UnicodeString& out, char32_t delimiter, bool& allSpace, int32_t limit) {
  while (!m_segments.empty()) {
    Segment& top = m_segments.back();
    const char16_t* text = top.text.getBuffer();
    const int32_t end = top.text.length();
    int32_t at = top.index;
    if (at >= end) {
      if (top.literal) return false;
      m_segments.pop_back();
      continue;
    }
    const int32_t from = at;
    const int32_t room = limit - out.length();
    while (at < end && at - from <= room) {
      const char16_t u = text[at];
      if (delimiter == 0 ? (u == u'<' || u == u'&' || u == u']') : u == delimiter) break;
      if (!IsSpace(u)) allSpace = false;
      at += U16_IS_LEAD(u) && at + 1 < end && U16_IS_TRAIL(text[at + 1]) ? 2 : 1;
    }
    if (at != from) out.append(text, from, at - from);
    top.index = at;
    if (at < end || out.length() > limit) return false;
  }
  return true;
}

// In a text that next() joins: a character reference, "&amp;" or "&lt;"
// straight from the bytes of UTF-8 or UTF-16 input, put in as next() puts
// in the reference event it would otherwise read, with the same position
// and count. False, with nothing read, for any other reference or where
// anything could be reported.
bool XmlParserImpl::joinSimpleReference() {
  const int mode = m_decoderMode;
  if (!readingBytes() || !m_inputStack.empty() || m_expansionStopped || (mode != 1 && mode != 3 && mode != 4))
    return false;
  auto take = [&](auto unitWidth) {
    constexpr size_t kWidth = decltype(unitWidth)::value;
    const UnitBytes<kWidth> units(m_bytes, m_byteEnd, mode);
    const AsciiUnitView<kWidth> view{units, m_bytePos};
    // The longest reference taken: "&#x10FFFF;" with leading zeros.
    constexpr int32_t kLongest = 16;
    const int32_t end = view.count(kLongest);
    if (end == 0 || view[0] != u'&') return false;
    char32_t c = 0;
    int32_t nameLength = 0;
    const int32_t length = ScanReference(view, 0, end, 4, c, nameLength);
    if (length == 0) return false;
    int32_t counted = 0;
    if (nameLength != 0) {
      char16_t name[4];
      for (int32_t i = 0; i < nameLength; ++i) name[i] = view[1 + i];
      const int predefined = PredefinedIndex(name, nameLength);
      // The others' texts are characters read as text, with its checks.
      if (predefined < 0 || kPredefinedTextLengths[predefined] == 1) return false;
      counted = kPredefinedTextLengths[predefined];
      if (!withinEntityBudget(m_entityUnits + counted)) return false;
      c = kPredefinedChars[predefined];
    }
    if (m_textBuffer.length() + U16_LENGTH(c) > m_valueLimit) return false;
    m_entityUnits += counted;
    m_bytePos += static_cast<size_t>(length) * kWidth;
    m_columnNumber += length;
    m_textBuffer.append(static_cast<UChar32>(c));
    return true;
  };
  return mode == 1 ? take(std::integral_constant<size_t, 1>()) : take(std::integral_constant<size_t, 2>());
}

void XmlParserImpl::parseText(bool joining) {
  m_pendingMarkup = 0;
  m_eventType = TEXT;
  const bool topLevel = getDepth() == 0;
  auto reportTopLevel = [&](char32_t c) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X (", static_cast<unsigned>(c == kEnd ? 0xFFFF : c));
    reportError(0x180E, UnicodeString(code, -1, US_INV) + Char(c) + u")");
  };
  bool allSpace = true;
  char32_t c;
  for (;;) {
    if (!topLevel) readTextRun(m_textBuffer, 0, allSpace);
    if (m_textBuffer.length() > m_valueLimit) return reportLimit(u"text length");
    // The low byte of a reference's "&", where the run stopped.
    const size_t low = m_bytePos + (m_decoderMode == 4 ? 1 : 0);
    if (joining && !topLevel && low < m_byteEnd && m_bytes[low] == '&' && joinSimpleReference()) continue;
    c = nextChar();
    if (c == '<' || c == '&' || c == kEnd) break;
    if (c == ']') {
      char32_t d = nextChar();
      if (d == ']') {
        char32_t e = nextChar();
        if (e == '>') reportError(0x1810);
        putBack(e);
      }
      putBack(d);
    }
    if (!IsSpace(c)) {
      allSpace = false;
      if (topLevel) reportTopLevel(c);
    }
    m_textBuffer.append(static_cast<UChar32>(c));
  }
  putBack(c);
  if (topLevel) {
    if (allSpace) m_eventType = IGNORABLE_WHITESPACE;
    else reportTopLevel(c);
  }
}

void XmlParserImpl::parseEntityRefEvent() {
  m_pendingMarkup = 0;
  m_eventType = ENTITY_REF;
  char32_t value;
  ZelName name;
  if (!parseReference(value, name)) return;
  if (name.isEmpty()) {
    m_textBuffer.append(static_cast<UChar32>(value));
    m_charRef = value;
  } else {
    m_entityName = name;
  }
}

void XmlParserImpl::parseCData() {
  m_eventType = CDSECT;
  int brackets = 0;
  bool unused = false;
  for (;;) {
    // Up to the next "]" in bulk; the brackets go through the loop.
    if (brackets == 0) {
      const int32_t before = m_textBuffer.length();
      readTextRun(m_textBuffer, ']', unused, m_valueLimit);
      if (m_textBuffer.length() != before && m_textBuffer.length() > m_valueLimit)
        return reportLimit(u"text length");
    }
    char32_t c = nextChar();
    if (c == kEnd) {
      reportError(0x1811);
      break;
    }
    if (c == '>' && brackets >= 2) {
      m_textBuffer.truncate(m_textBuffer.length() - 2);
      break;
    }
    brackets = c == ']' ? brackets + 1 : 0;
    m_textBuffer.append(static_cast<UChar32>(c));
    // The brackets that may end the section are not counted yet.
    if (m_textBuffer.length() - brackets > m_valueLimit) return reportLimit(u"text length");
  }
}

void XmlParserImpl::parseComment() {
  m_eventType = COMMENT;
  bool unused = false;
  for (;;) {
    // Up to the next "-" in bulk; the limit is checked below, once the
    // character after the run is read.
    readTextRun(m_textBuffer, '-', unused, m_valueLimit);
    char32_t c = nextChar();
    if (c == kEnd) {
      reportError(0x1812);
      return;
    }
    if (m_textBuffer.length() > m_valueLimit) return reportLimit(u"value length");
    if (c != '-') {
      m_textBuffer.append(static_cast<UChar32>(c));
      continue;
    }
    char32_t d = nextChar();
    if (d != '-') {
      m_textBuffer.append(u'-');
      putBack(d);
      continue;
    }
    // "--": only ">" may follow. Further hyphens belong to the same fault,
    // reported once; "--->" still ends the comment at its ">".
    bool reported = false;
    for (;;) {
      char32_t e = nextChar();
      if (e == '>') return;
      if (e == kEnd) {
        reportError(0x1812);
        return;
      }
      if (!reported) {
        reportError(0x1813);
        reported = true;
      }
      if (e != '-') break;
    }
  }
}

// Past a bracketed section that is not CDATA, up to "]>".
void XmlParserImpl::skipSection() {
  char32_t previous = 0;
  for (;;) {
    char32_t c = nextChar();
    if (c == kEnd) {
      reportError(0x1811);
      return;
    }
    if (c == '>' && previous == ']') return;
    previous = c;
  }
}

// Past a declaration not understood, up to the ">" that closes it outside
// quotes and brackets.
void XmlParserImpl::skipDeclaration() {
  char32_t quote = 0;
  int brackets = 0;
  for (;;) {
    char32_t c = nextChar();
    if (c == kEnd) return;
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      if (brackets > 0) --brackets;
    } else if (c == '>' && brackets == 0) {
      return;
    }
  }
}

void XmlParserImpl::parseMarkupDecl() {
  m_pendingMarkup = 0;
  char32_t c = nextChar();
  if (c == '[') {
    ZelName keyword = readName();
    if (keyword.toString() == u"CDATA") {
      char32_t d = nextChar();
      if (d == '[') return parseCData();
      putBack(d);
      reportError(0x1828);
    } else {
      reportError(0x180F, keyword.toString());
    }
    m_noEvent = true;
    return skipSection();
  }
  if (c == '-') {
    char32_t d = nextChar();
    if (d == '-') return parseComment();
    putBack(d);
    reportError(0x1829);
    m_noEvent = true;
    return skipDeclaration();
  }
  putBack(c);
  ZelName keyword = readName();
  if (keyword.toString() == u"DOCTYPE") return parseDoctypeDecl();
  reportError(0x182A, keyword.toString());
  m_noEvent = true;
  skipDeclaration();
}

void XmlParserImpl::parsePI() {
  m_pendingMarkup = 0;
  ZelName target = readName();
  if (m_noEvent) return;
  const UnicodeString& name = target.toString();
  if (name == u"xml") return parseXmlDecl();
  m_eventType = PROCESSING_INSTRUCTION;
  m_textBuffer.append(name);
  checkPITarget(name);
  char32_t c = nextChar();
  if (c == '?') {
    char32_t d = nextChar();
    if (d == '>') return;
    putBack(d);
  }
  if (c == kEnd) {
    reportError(0x182D);
    return;
  }
  m_textBuffer.append(static_cast<UChar32>(c));
  bool question = c == '?';
  for (;;) {
    c = nextChar();
    if (c == kEnd) {
      reportError(0x182D);
      return;
    }
    if (c == '>' && question) {
      m_textBuffer.truncate(m_textBuffer.length() - 1);
      return;
    }
    question = c == '?';
    m_textBuffer.append(static_cast<UChar32>(c));
    if (m_textBuffer.length() - (question ? 1 : 0) > m_valueLimit) return reportLimit(u"value length");
  }
}

// "=" and the quoted value of a declaration's pseudo-attribute; `what`
// names it in the report of a missing "=".
void XmlParserImpl::readDeclValue(const char16_t* what, UnicodeString& value) {
  skipWhitespace();
  char32_t c = nextChar();
  if (c != '=') {
    putBack(c);
    reportError(0x1823, UnicodeString(what));
  }
  skipWhitespace();
  readLiteral(value, 0);
}

void XmlParserImpl::parseXmlDecl() {
  // The declaration is no event: the token reader goes on past it.
  m_noEvent = true;
  if (m_eventType != START_DOCUMENT) reportError(0x1821);
  m_pendingMarkup = 0;
  if (!skipWhitespace()) reportError(0x1824, u"<?xml");
  UnicodeString value;
  ZelName name = readName();
  if (name.toString() != u"version") reportError(0x1822);
  readDeclValue(u"<?xml version", value);
  if (value != u"1.0" && value != u"1.1") reportError(0x1826, value);

  bool space = skipWhitespace();
  name = readName();
  if (name.toString() == u"encoding") {
    if (!space) reportError(0x1825, u"encoding=");
    readDeclValue(u"encoding", value);
    const int oldMode = m_decoderMode;
    const UnicodeString oldEncoding = m_inputEncoding;
    const bool hadConverter = static_cast<bool>(m_converter);
    switchEncoding(value);
    if (m_decoderMode != oldMode && (hadConverter || !m_converter)) {
      bool compatible = ((oldMode == 3 || oldMode == 4) && m_decoderMode == 2) ||
                        ((oldMode == 6 || oldMode == 7) && m_decoderMode == 5);
      if (m_byteOrderMarkSeen && !compatible) reportError(0x1839, value);
      if (oldMode >= 2 && oldMode <= 7) {
        m_decoderMode = oldMode;
        m_inputEncoding = oldEncoding;
      }
    }
    space = skipWhitespace();
    name = readName();
  }
  if (name.toString() == u"standalone") {
    if (!space) reportError(0x1825, u"standalone=");
    readDeclValue(u"standalone", value);
    if (value != u"yes" && value != u"no") reportError(0x1827);
  }
  skipWhitespace();
  // Step over the rest of a declaration not closed where it should be.
  for (char32_t c = readDeclEnd(); c != kNoChar && c != kEnd && c != '>';) c = nextChar();
  m_xmlDeclSeen = true;
}

}  // namespace ObraCommon
