// The charset-converting output stream. UTF-16 units collect in a 4,096
// byte put area and are converted at every sync into a 4,096-byte output
// block on its way to the target. What the converter takes at a sync ends
// where the engine says a character of the units ends (dalvex::CharEnds,
// over the converter's own UTF-16 decoder): units after the last end, a
// character they end inside (a surrogate whose other half may follow, a
// language tag waiting for its character), wait for the next sync, so
// that a conversion never begins inside a character. At a sync the caller
// asks for, the last character waits too where the units written next may
// still join it (a letter and the combining mark after it, which the
// converter writes as one code or as the letter and the mark's spacing
// form, where a mark that began a conversion of its own would have no
// letter). A U+0000 that is the last unit waits as well, so that the pair
// U+0000 U+000A (written as a space and a line end) is never split. With a
// limit the target never receives more than the limit, cut at a character
// boundary; a stateful target (ISO-2022) is cut where it can still
// return to ASCII within the limit and closed there (dalvex::LimitCut), as
// every other output of a stateful charset is cut at a limit.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "bytes/byte_cursor.h"
#include "dalvex/char_ends.h"
#include "dalvex/limit_cut.h"
#include "kvb_blocks.h"
#include "kvb_sessions.h"
#include "quarnel/kvb_stream.h"
#include "quarnel/mem_stream.h"

namespace ObraCommon {

namespace {

constexpr int kBlockBytes = static_cast<int>(kvb::kBlockBytes);
constexpr int kStatusOutputFull = 22;
constexpr char kSpace[2] = {' ', '\0'};

uint16_t UnitAt(const char* units, int at) { return bytes::LoadLe16(units + at); }

// The converter's source: the units the stream is given.
constexpr char kUnits[] = "UTF-16";

// Byte offset of the next unit pair U+0000 U+000A at or after from, or -1.
int FindNulLineFeed(const char* bytes, int from, int length) {
  for (int at = from; at + 4 <= length; at += 2) {
    if (UnitAt(bytes, at) == 0 && UnitAt(bytes, at + 2) == 0x000A) return at;
  }
  return -1;
}

}  // namespace

ZelKVBOStreamBuf::ZelKVBOStreamBuf(std::ostream* target, const char* charset, bool bigEndian, LF_CONVERT lineEnds,
                                   bool byteOrderMark)
    : m_session{}, m_target(target) {
  if (!init(charset, bigEndian, lineEnds, byteOrderMark)) return;
  m_cut = std::make_unique<dalvex::LimitCut>(charset, bigEndian);
  m_input = new char[kBlockBytes];
  m_output = new uint8_t[kBlockBytes];
  setp(m_input, m_input + kBlockBytes - 1);
}

ZelKVBOStreamBuf::~ZelKVBOStreamBuf() {
  if (m_output != nullptr) {
    convertPut(false);
    endSession();
  }
  delete[] m_input;
  delete[] m_output;
}

bool ZelKVBOStreamBuf::init(const char* charset, bool bigEndian, LF_CONVERT lineEnds, bool byteOrderMark) {
  if (charset == nullptr) return false;
  m_session = CconvSession{};
  kvb::SessionOptions options = kvb::WritingSessionOptions(bigEndian, lineEnds, byteOrderMark);
  if (cconvInitConvert(&m_session, &options.target, charset) != 0) return false;
  if (cconvChgCharset(&m_session, &options.source, kUnits) != 0) {
    cconvTermConvert(&m_session);
    return false;
  }
  return true;
}

// Hands converted bytes on, never past a set limit; the output length
// counts them all.
void ZelKVBOStreamBuf::emit(const char* bytes, unsigned n) {
  if (n == 0) return;
  const bool fits = m_limit == 0 || m_outputLength + n <= m_limit;
  if (fits && m_target != nullptr) m_target->write(bytes, static_cast<std::streamsize>(n));
  m_outputLength += n;
}

// One conversion of input[position, length) into a fresh output block.
// Under a limit the converter's output room is what the limit leaves, so
// that it stops before a character that does not fit; a stateful target
// converts a whole block instead and is cut after it, where its close to
// ASCII still fits.
void ZelKVBOStreamBuf::convertStep(const char* input, int length, int& position) {
  int capacity = kBlockBytes;
  const bool limited = m_limit != 0 && m_outputLength <= m_limit;
  const unsigned room = limited ? m_limit - m_outputLength : 0;
  if (limited && !m_cut->Stateful() && room >= 1 && room < static_cast<unsigned>(kBlockBytes))
    capacity = static_cast<int>(room);
  m_session.input = reinterpret_cast<const uint8_t*>(input);
  m_session.input_position = position;
  m_session.input_length = length;
  m_session.output = m_output;
  m_session.output_length = 0;
  m_session.output_capacity = capacity;
  cconvConvert(&m_session);
  position = m_session.input_position;
  const unsigned produced = static_cast<unsigned>(m_session.output_length);
  if (produced == 0) {
    // Only a character with no room under the limit is past it; a step
    // that stops on a unit it cannot go past is left to the caller.
    if (m_limit != 0 && m_session.status == kStatusOutputFull) m_outputLength = m_limit + 1;
    return;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(m_output), produced);
  if (limited && m_cut->Stateful() && !m_cut->Fits(bytes, room)) {
    // The cut and its close go out; nothing more does, and the output
    // length counts what was converted.
    const dalvex::LimitCut::Cut cut = m_cut->Within(bytes, room);
    if (m_target != nullptr) {
      m_target->write(bytes.data(), static_cast<std::streamsize>(cut.keep));
      m_target->write(cut.close.data(), static_cast<std::streamsize>(cut.close.size()));
    }
    m_outputLength = std::max(m_outputLength + produced, m_limit + 1);
    return;
  }
  emit(bytes.data(), produced);
  m_cut->Wrote(bytes);
}

ZelKVBOStreamBuf::int_type ZelKVBOStreamBuf::overflow(int_type ch) {
  if (pbase() == nullptr) return traits_type::eof();
  if (traits_type::eq_int_type(ch, traits_type::eof())) return ch;
  *pptr() = traits_type::to_char_type(ch);
  pbump(1);
  sync();
  return ch;
}

int ZelKVBOStreamBuf::sync() {
  if (pbase() == nullptr) return -1;
  convertPut(true);
  return 0;
}

void ZelKVBOStreamBuf::convertPut(bool holdBase) {
  if (pbase() == nullptr) return;
  const int written = static_cast<int>(pptr() - pbase());
  const int n = written & ~1;
  const std::vector<int32_t> ends =
      dalvex::CharEnds(kUnits, std::string_view(m_input, static_cast<size_t>(n)), false, holdBase);
  int length = ends.empty() ? 0 : ends.back();
  if (length == n && n >= 2 && UnitAt(m_input, n - 2) == 0) length -= 2;
  // A character is shorter than the put area (a tag of 259 letters and
  // the character after it, the longest, takes 1,052 bytes); a full area
  // without an end (only a build with small blocks has one) is converted
  // whole, the converter skipping what it cannot take.
  if (length == 0 && n >= kBlockBytes - 2) length = n;
  int position = 0;
  while (position < length) {
    if (m_limit != 0 && m_outputLength > m_limit) break;
    const int start = position;
    const unsigned before = m_outputLength;
    const int pair = FindNulLineFeed(m_input, position, length);
    if (pair == position) {
      // A U+0000 right before a line feed is written as a space.
      int spacePosition = 0;
      convertStep(kSpace, 2, spacePosition);
      position += 2;
      continue;
    }
    convertStep(m_input, pair < 0 ? length : pair, position);
    // A step that takes nothing and gives nothing stands on a unit the
    // converter cannot go past (an unpaired surrogate right before a
    // U+0000 U+000A pair); skipping it is what skipping invalid input
    // means, with a limit or without.
    if (position == start && m_outputLength == before && m_session.status != kStatusOutputFull) {
      position += 2;
    }
  }
  const int waiting = n - length;
  setp(m_input, m_input + kBlockBytes - 1);
  if (waiting > 0) {
    std::memmove(m_input, m_input + length, static_cast<size_t>(waiting));
    pbump(waiting);
  }
}

bool ZelKVBOStreamBuf::isLimitOver() {
  convertPut(false);
  return m_limit != 0 && m_outputLength > m_limit;
}

std::ostream* ZelKVBOStreamBuf::getOutputStream() {
  convertPut(false);
  return m_target;
}

void ZelKVBOStreamBuf::writeRawBuffer(const char* data, unsigned n) {
  convertPut(false);
  if (data != nullptr) putRaw(data, n);
}

// Raw bytes go out up to the limit; the output length counts them all.
void ZelKVBOStreamBuf::putRaw(const char* data, unsigned n) {
  unsigned take = n;
  if (m_limit != 0) take = m_outputLength >= m_limit ? 0 : std::min(n, m_limit - m_outputLength);
  if (take != 0 && m_target != nullptr) m_target->write(data, static_cast<std::streamsize>(take));
  m_outputLength += n;
}

void ZelKVBOStreamBuf::writeRawStream(std::istream& in) {
  convertPut(false);
  if (m_limit == 0) {
    std::vector<char> block(kBlockBytes);
    while (in.good()) {
      in.read(block.data(), static_cast<std::streamsize>(block.size()));
      if (in.gcount() > 0 && m_target != nullptr) m_target->write(block.data(), in.gcount());
    }
    return;
  }
  if (m_outputLength > m_limit) return;
  ZelMemStream buffered(&in, 8192, false);
  const unsigned total = buffered.length();
  const char* data = nullptr;
  if (m_outputLength + total <= m_limit) {
    for (unsigned n; (n = buffered.getBuffer(data)) != 0;) putRaw(data, n);
    return;
  }
  for (unsigned n; m_outputLength <= m_limit && (n = buffered.getBuffer(data)) != 0;) putRaw(data, n);
}

void ZelKVBOStreamBuf::endSession() {
  m_session.input = nullptr;
  m_session.input_position = 0;
  m_session.input_length = 0;
  m_session.output = m_output;
  m_session.output_length = 0;
  m_session.output_capacity = kBlockBytes;
  cconvTermConvert(&m_session);
  // The bytes that return a stateful target to its initial state go out
  // when they fit under the limit.
  emit(reinterpret_cast<const char*>(m_output), static_cast<unsigned>(m_session.output_length));
}

ZelKVBOStream::ZelKVBOStream(std::ostream* target, const char* charset, bool bigEndian,
                             ZelKVBOStreamBuf::LF_CONVERT lineEnds, bool byteOrderMark)
    : std::ostream(nullptr), m_buf(target, charset, bigEndian, lineEnds, byteOrderMark) {
  init(&m_buf);
}

ZelKVBOStream::~ZelKVBOStream() = default;

ZelKVBOStream& ZelKVBOStream::writeString(const UnicodeString& text) {
  if (text.isBogus() || text.isEmpty()) return *this;
  write(reinterpret_cast<const char*>(text.getBuffer()), static_cast<std::streamsize>(text.length()) * 2);
  return *this;
}

ZelKVBOStream& ZelKVBOStream::writeRawBuffer(const char* data, unsigned n) {
  m_buf.writeRawBuffer(data, n);
  return *this;
}

ZelKVBOStream& ZelKVBOStream::writeRawStream(std::istream& in) {
  m_buf.writeRawStream(in);
  return *this;
}

}  // namespace ObraCommon
