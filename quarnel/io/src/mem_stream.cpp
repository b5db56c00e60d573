// The memory stream buffer. Get and put areas always lie inside one block:
// the get area from the block's start to its valid end, the put area from
// its start to one byte before its end, so that the block's final byte is
// written by overflow, which then moves on to the next block. Sources are
// read into the last block on demand; while a source is queued the last
// block is full (or there is none), so data never has a hole.
#include "quarnel/mem_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace ObraCommon {

namespace {
constexpr unsigned kDefaultGrowBytes = 8192;
constexpr unsigned kPrefetchBytes = 8192;  // of the next block, as a search reaches a block
constexpr uintptr_t kPageBytes = 4096;

const char* PageAfter(const char* at) {
  return reinterpret_cast<const char*>((reinterpret_cast<uintptr_t>(at) | (kPageBytes - 1)) + 1);
}
}

ZelMemStreamBuf::ZelMemStreamBuf(std::istream* source, unsigned growBytes, bool owns)
    : m_growBytes(growBytes == 0 ? kDefaultGrowBytes : growBytes) {
  if (source != nullptr) {
    m_sources.push_back(source);
    m_owns.push_back(owns);
  }
}

ZelMemStreamBuf::ZelMemStreamBuf(const ZelMemStreamBuf& other)
    : std::streambuf(), m_growBytes(other.m_growBytes), m_keepMemory(other.m_keepMemory) {}

ZelMemStreamBuf::~ZelMemStreamBuf() {
  for (char* block : m_blocks) delete[] block;
  for (size_t i = 0; i < m_sources.size(); ++i) {
    if (m_owns[i]) delete m_sources[i];
  }
}

unsigned ZelMemStreamBuf::validEnd(size_t index) const {
  return index + 1 == m_blocks.size() ? m_lastFill : m_growBytes;
}

unsigned ZelMemStreamBuf::heldLength() const {
  if (m_blocks.empty()) return 0;
  return static_cast<unsigned>((m_blocks.size() - 1) * m_growBytes + m_lastFill);
}

void ZelMemStreamBuf::setGrowBytes(unsigned growBytes) {
  if (m_blocks.empty()) m_growBytes = growBytes == 0 ? kDefaultGrowBytes : growBytes;
}

void ZelMemStreamBuf::dropFrontSource() {
  if (m_owns.front()) delete m_sources.front();
  m_sources.pop_front();
  m_owns.pop_front();
}

// One read from the front source into the free room of the last block; a
// source that ends or leaves the block unfilled is used up.
void ZelMemStreamBuf::readSourceOnce() {
  std::istream* source = m_sources.front();
  source->read(m_blocks.back() + m_lastFill, static_cast<std::streamsize>(m_growBytes - m_lastFill));
  m_lastFill += static_cast<unsigned>(source->gcount());
  if (source->eof() || m_lastFill < m_growBytes) dropFrontSource();
}

void ZelMemStreamBuf::freeFrontBlock() {
  char* block = m_blocks.front();
  if (pbase() == block) setp(nullptr, nullptr);
  if (eback() == block) setg(nullptr, nullptr, nullptr);
  delete[] block;
  m_blocks.pop_front();
}

void ZelMemStreamBuf::appendBuffer(bool fresh) {
  char* block;
  if (!fresh && m_blocks.size() >= 2) {
    while (m_blocks.size() > 2) freeFrontBlock();
    block = m_blocks.front();
    if (pbase() == block) setp(nullptr, nullptr);
    if (eback() == block) setg(nullptr, nullptr, nullptr);
    m_blocks.pop_front();
  } else {
    block = new char[m_growBytes];
  }
  m_blocks.push_back(block);
  m_current = static_cast<unsigned>(m_blocks.size() - 1);
  m_lastFill = 0;
  while (!m_sources.empty() && m_lastFill < m_growBytes) readSourceOnce();
}

// Reads more of the sources: into the last block's free room, else into a
// new block. False when no source is left.
bool ZelMemStreamBuf::ensureHeld(unsigned long long position) {
  while (position >= heldLength() && !m_sources.empty()) {
    if (!m_blocks.empty() && m_lastFill < m_growBytes) readSourceOnce();
    else appendBuffer(true);
  }
  return position < heldLength();
}

unsigned ZelMemStreamBuf::getIndex(const char* blockStart) {
  if (blockStart == nullptr) return kNotFound;
  const size_t count = m_blocks.size();
  for (size_t i = m_current; i < count; ++i) {
    if (m_blocks[i] == blockStart) return m_current = static_cast<unsigned>(i);
  }
  for (size_t i = std::min<size_t>(m_current, count); i-- > 0;) {
    if (m_blocks[i] == blockStart) return m_current = static_cast<unsigned>(i);
  }
  return kNotFound;
}

void ZelMemStreamBuf::flushBuffer() {
  if (pbase() == nullptr || m_blocks.empty() || pbase() != m_blocks.back()) return;
  unsigned written = static_cast<unsigned>(pptr() - pbase());
  if (written > m_lastFill) m_lastFill = written;
}

void ZelMemStreamBuf::setPut(size_t index, unsigned offset) {
  char* block = m_blocks[index];
  setp(block, block + m_growBytes - 1);
  pbump(static_cast<int>(offset));
  m_current = static_cast<unsigned>(index);
}

ZelMemStreamBuf::int_type ZelMemStreamBuf::underflow() {
  flushBuffer();
  if (eback() == nullptr) {
    if (m_blocks.empty()) appendBuffer(m_keepMemory);
    m_current = 0;
    char* block = m_blocks.front();
    setg(block, block, block + validEnd(0));
  }
  if (gptr() == egptr()) {
    unsigned index = getIndex(eback());
    if (index != kNotFound) {
      unsigned offset = static_cast<unsigned>(egptr() - eback());
      if (offset >= validEnd(index)) {
        ++index;
        offset = 0;
      }
      if (index < m_blocks.size()) {
        char* block = m_blocks[index];
        unsigned end = validEnd(index);
        m_current = index;
        setg(block, block + std::min(offset, end), block + end);
      } else if (!m_sources.empty()) {
        appendBuffer(m_keepMemory);
        char* block = m_blocks.back();
        setg(block, block, block + m_lastFill);
      }
    }
  }
  if (gptr() == nullptr || gptr() == egptr()) return traits_type::eof();
  return traits_type::to_int_type(*gptr());
}

ZelMemStreamBuf::int_type ZelMemStreamBuf::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return ch;
  if (pbase() == nullptr) {
    if (m_blocks.empty()) appendBuffer(true);
    setPut(0, 0);
  }
  if (pptr() < epptr()) {
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
    return ch;
  }
  // The put area is full: the write position is the block's final byte.
  char* block = pbase();
  *pptr() = traits_type::to_char_type(ch);
  setp(block, block + m_growBytes);
  pbump(static_cast<int>(m_growBytes));
  flushBuffer();
  unsigned index = getIndex(block);
  if (index == kNotFound) return traits_type::eof();
  if (index + 1 < m_blocks.size()) {
    setPut(index + 1, 0);
  } else {
    appendBuffer(true);
    setPut(m_blocks.size() - 1, 0);
  }
  return ch;
}

ZelMemStreamBuf::int_type ZelMemStreamBuf::pbackfail(int_type ch) {
  if (eback() == nullptr || traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::eof();
  unsigned index = getIndex(eback());
  if (index == kNotFound) return traits_type::eof();
  if (gptr() > eback()) {
    gbump(-1);
    return ch;
  }
  if (index == 0) return traits_type::eof();
  // The byte in the block is not replaced by ch.
  char* previous = m_blocks[index - 1];
  m_current = index - 1;
  setg(previous, previous + m_growBytes - 1, previous + m_growBytes);
  return ch;
}

ZelMemStreamBuf::pos_type ZelMemStreamBuf::seekpos(pos_type position, std::ios_base::openmode which) {
  const pos_type failed(off_type(-1));
  flushBuffer();
  long long target = off_type(position);
  if (target < 0) return failed;
  if (m_blocks.empty()) appendBuffer(true);
  ensureHeld(static_cast<unsigned long long>(target));
  if (static_cast<unsigned long long>(target) > heldLength()) return failed;
  size_t index = static_cast<size_t>(target / m_growBytes);
  unsigned offset = static_cast<unsigned>(target % m_growBytes);
  if (index >= m_blocks.size()) appendBuffer(true);
  if (which & std::ios_base::in) {
    char* block = m_blocks[index];
    unsigned end = validEnd(index);
    setg(block, block + std::min(offset, end), block + end);
  }
  if (which & std::ios_base::out) setPut(index, offset);
  m_current = static_cast<unsigned>(index);
  return pos_type(target);
}

ZelMemStreamBuf::pos_type ZelMemStreamBuf::seekoff(off_type offset, std::ios_base::seekdir way,
                                                   std::ios_base::openmode which) {
  flushBuffer();
  long long target;
  if (way == std::ios_base::beg) {
    target = offset;
  } else if (way == std::ios_base::cur) {
    const bool get = which == std::ios_base::in;
    char* start = get ? eback() : pbase();
    if (start == nullptr) {
      target = offset;
    } else {
      unsigned index = getIndex(start);
      if (index == kNotFound) return pos_type(off_type(-1));
      long long at = get ? gptr() - start : pptr() - start;
      target = static_cast<long long>(index) * m_growBytes + at + offset;
    }
  } else if (way == std::ios_base::end) {
    target = static_cast<long long>(length()) + offset;
  } else {
    return pos_type(off_type(-1));
  }
  return seekpos(pos_type(target), which);
}

void ZelMemStreamBuf::setSource(std::istream* source, bool owns) {
  if (source == nullptr) return;
  flushBuffer();
  m_sources.push_back(source);
  m_owns.push_back(owns);
  if (!m_blocks.empty() && m_lastFill < m_growBytes) {
    readSourceOnce();
    seekoff(0, std::ios_base::cur, std::ios_base::in);
  }
}

unsigned ZelMemStreamBuf::length() {
  flushBuffer();
  while (!m_sources.empty()) ensureHeld(heldLength());
  return heldLength();
}

void ZelMemStreamBuf::remove() {
  setg(nullptr, nullptr, nullptr);
  setp(nullptr, nullptr);
  while (m_blocks.size() > 1) {
    delete[] m_blocks.back();
    m_blocks.pop_back();
  }
  while (!m_sources.empty()) {
    if (m_owns.back()) delete m_sources.back();
    m_sources.pop_back();
    m_owns.pop_back();
  }
  m_current = 0;
  m_lastFill = 0;
  if (!m_blocks.empty()) seekpos(0, std::ios_base::in | std::ios_base::out);
}

void ZelMemStreamBuf::appendToString(std::string& out) {
  out.reserve(out.size() + length());
  for (size_t i = 0; i < m_blocks.size(); ++i) out.append(m_blocks[i], validEnd(i));
}

char ZelMemStreamBuf::byteAt(unsigned long long position) const {
  return m_blocks[static_cast<size_t>(position / m_growBytes)][position % m_growBytes];
}

bool ZelMemStreamBuf::matchesAt(unsigned long long position, const char* pattern, unsigned n) {
  unsigned done = 0;
  while (done < n) {
    if (!ensureHeld(position + done)) return false;
    unsigned long long at = position + done;
    size_t index = static_cast<size_t>(at / m_growBytes);
    unsigned offset = static_cast<unsigned>(at % m_growBytes);
    unsigned take = std::min(n - done, validEnd(index) - offset);
    if (std::memcmp(m_blocks[index] + offset, pattern + done, take) != 0) return false;
    done += take;
  }
  return true;
}

unsigned long long ZelMemStreamBuf::readPosition() {
  return static_cast<unsigned long long>(off_type(seekoff(0, std::ios_base::cur, std::ios_base::in)));
}

// The get area at position, on the block that holds the byte before it
// when position is a block boundary.
void ZelMemStreamBuf::placeGet(unsigned long long position) {
  if (position == 0 || m_blocks.empty()) {
    seekpos(pos_type(off_type(position)), std::ios_base::in);
    return;
  }
  size_t index = static_cast<size_t>((position - 1) / m_growBytes);
  unsigned offset = static_cast<unsigned>(position - index * m_growBytes);
  char* block = m_blocks[index];
  m_current = static_cast<unsigned>(index);
  setg(block, block + offset, block + validEnd(index));
}

// The pattern's length (n, or up to its zero when n is 0) and the read
// position; false for an empty pattern or a position that cannot be told.
bool ZelMemStreamBuf::searchStart(const char* pattern, unsigned& n, unsigned long long& start) {
  if (pattern == nullptr) return false;
  if (n == 0) n = static_cast<unsigned>(std::strlen(pattern));
  if (n == 0) return false;
  start = readPosition();
  return start != static_cast<unsigned long long>(-1);
}

// Block by block: the first byte found by memchr, the rest compared in
// place when the block holds it, across the block's end otherwise.
bool ZelMemStreamBuf::searchSeek(const char* pattern, unsigned n) {
  unsigned long long start = 0;
  if (!searchStart(pattern, n, start) || !ensureHeld(start)) return false;
  size_t index = static_cast<size_t>(start / m_growBytes);
  unsigned offset = static_cast<unsigned>(start % m_growBytes);
  for (;;) {
    const char* block = m_blocks[index];
    // Each block is an allocation of its own, wherever the heap placed it,
    // and the processor's prefetch, which follows addresses in a row, has
    // to start again at each; the next block is asked for while this one
    // is searched (64 MiB in scattered blocks: 0.69-0.84 of the speed of
    // one search over a string without, 0.81-0.99 with; blocks that lie in
    // a row gain nothing). One line of each page it lies in is enough:
    // the page's address is translated and the processor's prefetch takes
    // the lines after it. A line at a time, each block's prefetches held
    // the search up until they arrived, whether the data was far or near
    // (8 KiB blocks in the second-level cache: 0.75 of the speed of a
    // search without; a line a page, 1.0).
    if (index + 1 < m_blocks.size()) {
      const char* next = m_blocks[index + 1];
      const char* ahead = next + std::min(validEnd(index + 1), kPrefetchBytes);
      for (const char* at = next; at < ahead; at = PageAfter(at)) __builtin_prefetch(at);
    }
    for (const char* from = block + offset;;) {
      // A match across the end may read more of the sources into this block.
      const unsigned end = validEnd(index);
      const char* stop = block + end;
      if (from >= stop) break;
      const char* hit = static_cast<const char*>(std::memchr(from, pattern[0], static_cast<size_t>(stop - from)));
      if (hit == nullptr) break;
      const unsigned at = static_cast<unsigned>(hit - block);
      const unsigned long long found = static_cast<unsigned long long>(index) * m_growBytes + at;
      if (n <= end - at ? std::memcmp(hit, pattern, n) == 0 : matchesAt(found, pattern, n)) {
        seekpos(pos_type(off_type(found)), std::ios_base::in);
        return true;
      }
      from = hit + 1;
    }
    const unsigned end = validEnd(index);
    if (!ensureHeld(static_cast<unsigned long long>(index) * m_growBytes + end)) return false;
    if (end == m_growBytes) {
      ++index;
      offset = 0;
    } else {
      offset = end;  // the sources filled more of this block
    }
  }
}

bool ZelMemStreamBuf::skipSeek(const char* pattern, unsigned n) {
  unsigned long long start = 0;
  if (!searchStart(pattern, n, start)) return false;
  if (!matchesAt(start, pattern, n)) return false;
  placeGet(start + n);
  return true;
}

void ZelMemStreamBuf::seekEOL() {
  unsigned long long at = readPosition();
  if (at == static_cast<unsigned long long>(-1)) return;
  bool lineEnd = false;
  for (; ensureHeld(at); ++at) {
    char c = byteAt(at);
    if (c == '\r' || c == '\n') lineEnd = true;
    else if (lineEnd) break;
  }
  placeGet(at);
}

unsigned ZelMemStreamBuf::getBuffer(const char*& data) {
  data = nullptr;
  if (readPosition() == static_cast<unsigned long long>(-1)) return 0;
  data = gptr();
  unsigned n = static_cast<unsigned>(egptr() - gptr());
  gbump(static_cast<int>(n));
  return n;
}

unsigned ZelMemStreamBuf::copyStream(std::istream& in, unsigned n) {
  unsigned count = 0;
  bool placed = false;
  while (in.good() && n > 0) {
    if (off_type(seekoff(0, std::ios_base::cur, std::ios_base::out)) < 0) break;
    placed = true;
    char* block = pbase();
    unsigned offset = static_cast<unsigned>(pptr() - block);
    unsigned want = std::min(n, m_growBytes - offset);
    in.read(pptr(), static_cast<std::streamsize>(want));
    unsigned got = static_cast<unsigned>(in.gcount());
    // The read may have reached the block's final byte.
    setp(block, block + m_growBytes);
    pbump(static_cast<int>(offset + got));
    flushBuffer();
    count += got;
    n -= got;
    if (got < want) break;
  }
  if (placed) seekoff(0, std::ios_base::cur, std::ios_base::out);
  return count;
}

void ZelMemStreamBuf::abandonBuffer() {
  unsigned index = getIndex(eback());
  if (index == kNotFound || index == 0) return;
  for (unsigned i = 0; i < index; ++i) freeFrontBlock();
  m_current = 0;
}

void ZelMemStreamBuf::trim(unsigned n) {
  const unsigned total = length();
  if (n >= total) return;
  const bool hadGet = eback() != nullptr;
  const bool hadPut = pbase() != nullptr;
  unsigned long long readAt = 0;
  unsigned long long writeAt = 0;
  if (hadGet) {
    unsigned index = getIndex(eback());
    if (index != kNotFound) readAt = static_cast<unsigned long long>(index) * m_growBytes + (gptr() - eback());
  }
  if (hadPut) {
    unsigned index = getIndex(pbase());
    if (index != kNotFound) writeAt = static_cast<unsigned long long>(index) * m_growBytes + (pptr() - pbase());
  }
  setg(nullptr, nullptr, nullptr);
  setp(nullptr, nullptr);
  const size_t keep = (static_cast<size_t>(n) + m_growBytes - 1) / m_growBytes;
  while (m_blocks.size() > keep) {
    delete[] m_blocks.back();
    m_blocks.pop_back();
  }
  m_lastFill = n % m_growBytes;
  if (m_lastFill == 0 && n != 0) m_lastFill = m_growBytes;
  m_current = 0;
  if (hadGet) placeGet(std::min<unsigned long long>(readAt, n));
  if (hadPut) seekpos(pos_type(off_type(std::min<unsigned long long>(writeAt, n))), std::ios_base::out);
}

unsigned ZelMemStreamBuf::calcOTFTableChecksum() {
  if (length() == 0) return 0;
  // The data is one byte sequence, whatever the block size.
  uint32_t sum = 0;
  uint32_t word = 0;
  int bytes = 0;
  for (size_t i = 0; i < m_blocks.size(); ++i) {
    const unsigned char* block = reinterpret_cast<const unsigned char*>(m_blocks[i]);
    const unsigned end = validEnd(i);
    for (unsigned j = 0; j < end; ++j) {
      word = (word << 8) | block[j];
      if (++bytes == 4) {
        sum += word;
        word = 0;
        bytes = 0;
      }
    }
  }
  if (bytes != 0) sum += word << (8 * (4 - bytes));
  return sum;
}

ZelMemStream::ZelMemStream(std::istream* source, unsigned growBytes, bool owns)
    : std::iostream(nullptr), m_buf(source, growBytes, owns) {
  init(&m_buf);
}

ZelMemStream::ZelMemStream(const ZelMemStream& other)
    : std::basic_ios<char>(), std::iostream(nullptr), m_buf(other.m_buf) {
  init(&m_buf);
  ZelMemStreamBuf& from = *other.rdbuf();
  if (from.length() == 0) return;
  const pos_type readAt = from.pubseekoff(0, std::ios_base::cur, std::ios_base::in);
  const pos_type writeAt = from.pubseekoff(0, std::ios_base::cur, std::ios_base::out);
  std::string data;
  from.appendToString(data);
  write(data.data(), static_cast<std::streamsize>(data.size()));
  m_buf.pubseekpos(readAt, std::ios_base::in);
  m_buf.pubseekpos(writeAt, std::ios_base::out);
  from.pubseekpos(readAt, std::ios_base::in);
}

ZelMemStream::~ZelMemStream() = default;

void ZelMemStream::remove() {
  m_buf.remove();
  if (rdstate() & (std::ios::failbit | std::ios::badbit)) clear();
}

ZelMemStream& ZelMemStream::erase() {
  remove();
  return *this;
}

ZelMemStream& ZelMemStream::begin() {
  if (rdstate() & (std::ios::failbit | std::ios::badbit)) clear();
  seekg(0);
  return *this;
}

ZelMemStream& ZelMemStream::append(const std::string& bytes) {
  if (!bytes.empty()) write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return *this;
}

ZelMemStream& ZelMemStream::writeStr(const char* text) {
  if (text != nullptr) write(text, static_cast<std::streamsize>(std::strlen(text)));
  return *this;
}

}  // namespace ObraCommon
