// The zip package reader: the walk over local headers (or the central
// directory), the entries it lists, and each entry's bytes as a stream,
// stored or inflated and checked against its CRC-32 and size.
#include "quarnel/zip_file.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <sstream>
#include <utility>

#include "bytes/byte_cursor.h"
#include "crc32.h"
#include "quarnel/file_stream.h"

namespace ObraCommon {

namespace {

using bytes::LoadLe16;
using bytes::LoadLe32;
using bytes::LoadLe64;

// Bytes kept in front of freshly read data after each refill, so that unget and putback can step
// back over up to ten bytes already handed out; the inflater's output buffer keeps the same
// margin.
constexpr size_t kPutBack = 10;
constexpr uint64_t kBlock = 64 * 1024;  // bytes read from the source at a time
// The fixed part of a local header: a 4-byte signature, five 16-bit fields, three 32-bit fields
// and two 16-bit lengths (4 + 10 + 12 + 4 = 30), read in that order by the entry constructor; the
// name and extra field follow it.
constexpr size_t kLocalHeaderSize = 30;
// The fixed part of a central directory record: its last fixed field, the local header offset, is
// read at offset 42 and is 4 bytes long, ending at 46.
constexpr size_t kCentralHeaderSize = 46;
// The end record's 22 fixed bytes plus the largest comment a 16-bit length allows, so the end
// record lies somewhere in this many trailing bytes.
constexpr uint64_t kEndSearch = 22 + 65535;

// Thrown from inside the stream buffers; a reading istream catches it and sets badbit instead of
// letting it reach the caller, unless the caller enabled exceptions for badbit.
[[noreturn]] void throwDataError() { throw std::ios_base::failure("damaged zip entry"); }

// Reads count bytes at pos; false when fewer are there.
bool ReadAt(std::istream& in, uint64_t pos, void* out, size_t count) {
  // A stream left failing by an earlier short read refuses seekg, so the state is cleared before
  // every positioned read.
  in.clear();
  if (!in.seekg(static_cast<std::streamoff>(pos))) return false;
  in.read(static_cast<char*>(out), static_cast<std::streamsize>(count));
  return in.gcount() == static_cast<std::streamsize>(count);
}

// Measures by seeking to the end and back; 0 on any failure, which makes the walk in init stop at
// once and leaves no entry data inside the source.
uint64_t SourceSize(std::istream& in) {
  in.clear();
  std::streampos here = in.tellg();
  if (here < 0 || !in.seekg(0, std::ios_base::end)) return 0;
  std::streampos end = in.tellg();
  in.seekg(here);
  return end < 0 ? 0 : static_cast<uint64_t>(end);
}

// Zip names are UTF-8 here; bytes that are not read as CP437, the zip
// default, so that distinct names stay distinct.
UnicodeString NameOf(const std::string& bytes) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  int32_t length = static_cast<int32_t>(bytes.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // At the first ill-formed UTF-8 sequence the whole name, not just the rest, is decoded as
    // CP437; a name that is valid UTF-8 throughout, such as plain ASCII, falls through to
    // fromUTF8.
    if (c < 0) return UnicodeString(bytes.data(), length, "ibm-437");
  }
  return UnicodeString::fromUTF8(bytes);
}

// Hands out `length` bytes of a seekable source from `offset`, read in
// blocks at their own position, so that several buffers may share the
// source. Data known to be damaged, or checked against a CRC-32 that it
// does not match, sets badbit once its end is reached, after every byte.
class RangeBuf : public std::streambuf {
 public:
  // The initialisers depend on declaration order: m_length and m_bad test m_source after it is
  // moved in, and the block size uses m_length. With no source the range is empty and bad, so the
  // first read ends in an error. The block is the length clamped to 1..64 KiB: a 100-byte range
  // gets a 110-byte buffer with the put-back room.
  RangeBuf(std::shared_ptr<std::istream> source, uint64_t offset, uint64_t length, bool bad, bool checkCrc,
           uint32_t crc)
      : m_source(std::move(source)),
        m_offset(offset),
        m_length(m_source ? length : 0),
        m_bad(bad || m_source == nullptr),
        m_checkCrc(checkCrc && !m_bad),
        m_expectedCrc(crc),
        m_blockSize(static_cast<size_t>(std::clamp<uint64_t>(m_length, 1, kBlock))),
        m_buffer(new char[kPutBack + m_blockSize]) {
    // An empty get area at range position 0, so the first read goes through underflow.
    rewind();
  }
  void rewind() {
    m_start = 0;
    setg(m_buffer.get(), m_buffer.get(), m_buffer.get());
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    // The range position just past the bytes in the buffer; up to kPutBack of them are moved to
    // the buffer's front and m_start moves back by the same count, so eback() still maps to
    // m_start. Example: after a first 64 KiB block, at = 65536, keep = 10 and m_start = 65526.
    uint64_t at = m_start + static_cast<uint64_t>(egptr() - eback());
    size_t keep = std::min<size_t>(kPutBack, static_cast<size_t>(egptr() - eback()));
    std::memmove(m_buffer.get(), egptr() - keep, keep);
    char* data = m_buffer.get() + keep;
    m_start = at - keep;
    setg(m_buffer.get(), data, data);
    if (at >= m_length) {
      // End of range: the damage and CRC verdict is given only here, so every byte of a damaged
      // entry is handed out before the stream goes bad.
      if (damaged()) throwDataError();
      return traits_type::eof();
    }
    size_t want = static_cast<size_t>(std::min<uint64_t>(m_blockSize, m_length - at));
    size_t got = ReadSome(at, data, want);
    if (got < want) {
      // The range is shortened to what was read, so the next underflow reaches the end, and the
      // damaged() call there throws.
      m_bad = true;  // the source ends early or fails
      m_length = at + got;
    }
    // Only a block that continues the checked prefix is added to the CRC; blocks reached by
    // seeking ahead, or read again after seeking back, are left out, and damaged() later fills any
    // gap.
    if (m_checkCrc && at == m_crcAt) {
      m_crc = Crc32Update(static_cast<uint32_t>(m_crc), reinterpret_cast<const unsigned char*>(data), got);
      m_crcAt += got;
    }
    setg(m_buffer.get(), data, data + got);
    // A block that read nothing throws at once instead of reporting end of file.
    if (got == 0) throwDataError();
    return traits_type::to_int_type(*data);
  }
  pos_type seekoff(off_type off, std::ios_base::seekdir way, std::ios_base::openmode which) override {
    // Only the input side can be positioned; positions are range offsets from 0 to m_length
    // inclusive.
    if ((which & std::ios_base::in) == 0) return pos_type(off_type(-1));
    const off_type here = static_cast<off_type>(m_start) + (gptr() - eback());
    const off_type base = way == std::ios_base::beg ? 0 : way == std::ios_base::cur ? here : static_cast<off_type>(m_length);
    const off_type to = base + off;
    if (to < 0 || to > static_cast<off_type>(m_length)) return pos_type(off_type(-1));
    const off_type first = static_cast<off_type>(m_start), last = first + (egptr() - eback());
    // A target inside the buffered bytes, put-back bytes included, only moves gptr; any other
    // target empties the get area there, so the next underflow reads at it. Seeking to the end
    // then reading gives the damage verdict.
    if (to >= first && to <= last) {
      setg(eback(), eback() + (to - first), egptr());
    } else {
      m_start = static_cast<uint64_t>(to);
      setg(m_buffer.get(), m_buffer.get(), m_buffer.get());
    }
    return pos_type(to);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }

 private:
  size_t ReadSome(uint64_t at, char* out, size_t count) {
    std::istream& in = *m_source;
    in.clear();
    // Seeks before every read because the source position may have been moved by the walk, by
    // other buffers or by the caller in between.
    if (!in.seekg(static_cast<std::streamoff>(m_offset + at))) return 0;
    in.read(out, static_cast<std::streamsize>(count));
    return static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0));
  }
  // At the end: the CRC-32 covers the bytes a reader skipped too.
  bool damaged() {
    // The verdict is computed once: afterwards m_checkCrc is false and only m_bad is returned.
    if (m_bad || !m_checkCrc) return m_bad;
    if (m_crcAt < m_length) {
      std::unique_ptr<char[]> skipped(new char[m_blockSize]);
      while (m_crcAt < m_length && !m_bad) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(m_blockSize, m_length - m_crcAt));
        size_t got = ReadSome(m_crcAt, skipped.get(), want);
        m_crc = Crc32Update(static_cast<uint32_t>(m_crc), reinterpret_cast<const unsigned char*>(skipped.get()), got);
        m_crcAt += got;
        if (got < want) m_bad = true;
      }
    }
    // uLong can be wider than 32 bits; the CRC-32 lives in its low 32 bits.
    if ((m_crc & 0xFFFFFFFFu) != m_expectedCrc) m_bad = true;
    m_checkCrc = false;
    return m_bad;
  }

  std::shared_ptr<std::istream> m_source;
  uint64_t m_offset;
  uint64_t m_length;
  bool m_bad;
  bool m_checkCrc;
  uint32_t m_expectedCrc;
  // zlib's starting CRC value, updated block by block as data is read.
  uLong m_crc = crc32(0, Z_NULL, 0);
  uint64_t m_crcAt = 0;  // the CRC-32 covers the bytes before this
  size_t m_blockSize;
  std::unique_ptr<char[]> m_buffer;
  uint64_t m_start = 0;  // where eback() stands in the range
};

class RangeStream : public std::istream {
 public:
  RangeStream(std::shared_ptr<std::istream> source, uint64_t offset, uint64_t length, bool bad, bool checkCrc,
              uint32_t crc)
      : std::istream(nullptr), m_buf(std::move(source), offset, length, bad, checkCrc, crc) {
    // The base is built before m_buf exists, so it starts with no buffer and gets it here.
    init(&m_buf);
  }
  void rewind() {
    m_buf.rewind();
    // Clears eof or badbit left from the last use, so the reused stream reads again from the
    // start.
    clear();
  }

 private:
  RangeBuf m_buf;
};

// A stream the caller owns and keeps alive: shared without ownership.
std::shared_ptr<std::istream> Borrowed(std::istream& in) { return std::shared_ptr<std::istream>(&in, [](std::istream*) {}); }

}  // namespace

// ---- ZelZipEntry

ZelZipEntry::ZelZipEntry(std::istream& source) : m_source(source), m_position(0), m_signature(0) {
  std::streampos here = source.tellg();
  // The header start is recorded before the signature is read; a failed tellg counts as position
  // 0.
  m_position = here < 0 ? 0 : static_cast<uint64_t>(here);
  m_signature = read32();
}

ZelZipEntry::~ZelZipEntry() = default;

bool ZelZipEntry::isA(unsigned int id) const { return id == getStaticTypeID() || ZelRCObject::isA(id); }

UnicodeString ZelZipEntry::getTypeName() const { return UnicodeString(u"ZelZipEntry"); }

// Peeks at four bytes and restores the position; the state is cleared so a short read near the end
// leaves the stream usable.
uint32_t ZelZipEntry::getSignature(std::istream& stream) {
  std::streampos here = stream.tellg();
  uint32_t sig = read32(stream);
  stream.clear();
  if (here >= 0) stream.seekg(here);
  return sig;
}

uint32_t ZelZipEntry::read32(std::istream& stream) {
  unsigned char b[4];
  stream.read(reinterpret_cast<char*>(b), 4);
  // Fewer than four bytes give 0, which matches no signature, so a truncated header is not taken
  // for any record.
  return stream.gcount() == 4 ? LoadLe32(b) : 0;
}

uint16_t ZelZipEntry::read16() {
  unsigned char b[2];
  m_source.read(reinterpret_cast<char*>(b), 2);
  return m_source.gcount() == 2 ? LoadLe16(b) : 0;
}

uint32_t ZelZipEntry::read32() { return read32(m_source); }

// ---- ZelZipFileEntry

ZelZipFileEntry::ZelZipFileEntry(std::istream& source) : ZelZipFileEntry(source, SourceSize(source)) {}

// The package knows its source's size: no seek to the end per entry.
ZelZipFileEntry::ZelZipFileEntry(std::istream& source, uint64_t sourceSize)
    : ZelZipEntry(source), m_sourceSize(sourceSize) {
  // Fields in local header order after the signature; any field cut off by the end of the source
  // reads as 0.
  m_versionNeeded = read16();
  m_flags = read16();
  m_method = read16();
  m_modTime = read16();
  m_modDate = read16();
  m_crc32 = read32();
  m_compressedSize = read32();
  m_uncompressedSize = read32();
  m_fileNameLength = read16();
  m_extraLength = read16();
  m_rawName.resize(m_fileNameLength);
  source.read(m_rawName.data(), m_fileNameLength);
  // The name keeps only the bytes actually read, so a truncated name stays short and will not
  // match the central directory's copy.
  m_rawName.resize(static_cast<size_t>(std::max<std::streamsize>(source.gcount(), 0)));
  m_fileName = NameOf(m_rawName);
  // Example: a header at 100 with an 8-byte name and no extra field has its data at 138.
  m_dataOffset = m_position + kLocalHeaderSize + m_fileNameLength + m_extraLength;
  source.clear();
  // Leaves the source after this entry's data, clamped to the source size, which is where the walk
  // in init looks for the next header.
  source.seekg(static_cast<std::streamoff>(std::min(m_dataOffset + m_compressedSize, m_sourceSize)));
}

ZelZipFileEntry::~ZelZipFileEntry() = default;

bool ZelZipFileEntry::isA(unsigned int id) const { return id == getStaticTypeID() || ZelZipEntry::isA(id); }

UnicodeString ZelZipFileEntry::getTypeName() const { return UnicodeString(u"ZelZipFileEntry"); }

// Only data lying wholly inside the source is read, so a size in a crafted
// header never decides a read by itself.
bool ZelZipFileEntry::dataInSource() const {
  // Compared by subtraction so that a huge offset or size cannot overflow: with a 1000-byte
  // source, data at 950 and 60 bytes declared, 60 > 50 and the data is out of the source.
  return !m_tooLarge && m_dataOffset <= m_sourceSize && m_compressedSize <= m_sourceSize - m_dataOffset;
}

std::shared_ptr<std::istream> ZelZipFileEntry::sourceForNewStream() {
  // With a shared source, each new stream reads it directly at its own positions; otherwise the
  // compressed bytes are copied once into a private stream starting at 0, and null comes back when
  // the copy falls short.
  if (m_sharedSource != nullptr) return m_sharedSource;
  std::string bytes(m_compressedSize, '\0');
  if (m_compressedSize > 0 && !ReadAt(m_source, m_dataOffset, bytes.data(), m_compressedSize)) return nullptr;
  return std::make_shared<std::istringstream>(std::move(bytes));
}

// Stored data is as it was written: its size is compared at once and its
// CRC-32 over the bytes handed out. Encrypted entries cannot be checked, and
// other methods are handed out as they are.
std::istream* ZelZipFileEntry::getCompressedStream(bool newStream) {
  // Allocation failures, from the copy or from new, give a null stream.
  try {
    const bool inSource = dataInSource();
    // Flag bit 0 set keeps an entry out of the stored checks even when its method is STORED: its
    // bytes are handed out unchecked.
    const bool stored = (m_flags & 1) == 0 && m_method == STORED;
    // Stored data never yields more than the entry declares.
    uint64_t length = inSource ? m_compressedSize : 0;
    // Example: stored, 120 bytes in the source but 100 declared: 100 bytes are handed out and the
    // stream then sets badbit, since the sizes differ.
    if (stored) length = std::min<uint64_t>(length, m_uncompressedSize);
    const bool bad = !inSource || (stored && m_compressedSize != m_uncompressedSize);
    if (newStream) {
      std::shared_ptr<std::istream> source = inSource ? sourceForNewStream() : nullptr;
      // A private copy starts at 0; only the shared source needs the entry's data offset.
      uint64_t offset = source == m_sharedSource ? m_dataOffset : 0;
      return new RangeStream(std::move(source), offset, length, bad, stored, m_crc32);
    }
    if (m_compressedStream == nullptr)
      m_compressedStream = std::make_unique<RangeStream>(Borrowed(m_source), m_dataOffset, length, bad, stored, m_crc32);
    // Each call rewinds the cached stream, so a pointer handed out earlier is reset too.
    static_cast<RangeStream*>(m_compressedStream.get())->rewind();
    return m_compressedStream.get();
  } catch (...) {
    return nullptr;
  }
}

std::istream* ZelZipFileEntry::getUncompressedStream(bool newStream) {
  if (m_method != DEFLATED || !dataInSource()) return getCompressedStream(newStream);  // the latter shows badbit
  try {
    auto make = [&](std::shared_ptr<std::istream> source, uint64_t offset) {
      // The inflater reads its input block by block straight from the compressed range.
      auto* s = new ZelInflaterStream(std::move(source), offset, m_compressedSize);
      // Encrypted data cannot be checked, but is never let grow either.
      s->rdbuf()->expect(m_crc32, m_uncompressedSize, (m_flags & 1) == 0);
      return s;
    };
    if (newStream) {
      std::shared_ptr<std::istream> source = sourceForNewStream();
      // A failed copy gives a null source, and the inflater then starts in error.
      return make(source, source != nullptr && source == m_sharedSource ? m_dataOffset : 0);
    }
    if (m_uncompressedStream == nullptr) m_uncompressedStream.reset(make(Borrowed(m_source), m_dataOffset));
    // Restarts inflation from the first compressed byte on every call.
    static_cast<ZelInflaterStream*>(m_uncompressedStream.get())->reset();
    return m_uncompressedStream.get();
  } catch (...) {
    return nullptr;
  }
}

// ---- ZelInflaterStreamBuf

ZelInflaterStreamBuf::ZelInflaterStreamBuf(const unsigned char* bytes, unsigned int length, bool copy)
    : m_bytes(bytes), m_length(length) {
  if (copy && length > 0) {
    // With nothrow new an allocation failure gives null: the buffer then has no input and is
    // marked in error.
    m_copy.reset(new (std::nothrow) unsigned char[length]);
    if (m_copy == nullptr) {
      m_length = 0;
      m_error = true;
    } else {
      std::memcpy(m_copy.get(), bytes, length);
    }
    m_bytes = m_copy.get();
  }
  // reset() sets m_error from the zlib setup alone, so an earlier failure is saved and joined back
  // in after it.
  bool failed = m_error;
  reset();
  m_error = m_error || failed;
}

ZelInflaterStreamBuf::ZelInflaterStreamBuf(std::shared_ptr<std::istream> source, uint64_t offset, uint64_t length)
    : m_length(length), m_source(std::move(source)), m_offset(offset) {
  // Input block: the compressed length clamped to 1..64 KiB.
  m_blockSize = static_cast<size_t>(std::clamp<uint64_t>(length, 1, kBlock));
  m_block.reset(new (std::nothrow) unsigned char[m_blockSize]);
  bool failed = m_source == nullptr || m_block == nullptr;
  reset();
  m_error = m_error || failed;
}

ZelInflaterStreamBuf::~ZelInflaterStreamBuf() {
  // Only a stream that inflateInit2 accepted is ended.
  if (m_zsReady) inflateEnd(&m_zs);
}

void ZelInflaterStreamBuf::expect(uint32_t crc, uint64_t size, bool crcKnown) {
  // outputBuffer sizes its buffer from these values on its first call, so they count for the
  // buffer only when set before the first read; reset keeps them.
  m_check = true;
  m_checkCrc = crcKnown;
  m_expectedCrc = crc;
  m_expectedSize = size;
}

void ZelInflaterStreamBuf::reset() {
  if (m_zsReady) inflateEnd(&m_zs);
  m_zs = z_stream{};
  // Negative window bits select raw deflate data, with no zlib header or trailer around it, as zip
  // entries hold it.
  m_zsReady = inflateInit2(&m_zs, -MAX_WBITS) == Z_OK;
  // In-memory input is given to zlib whole; a stream source is fed block by block in inflateInto.
  if (m_source == nullptr) {
    m_zs.next_in = const_cast<Bytef*>(m_bytes);
    m_zs.avail_in = m_bytes == nullptr ? 0 : static_cast<uInt>(m_length);
  }
  m_taken = 0;
  m_crc = crc32(0, Z_NULL, 0);
  m_total = 0;
  m_done = false;
  m_error = !m_zsReady;
  // The output buffer survives a reset; only its get area is emptied, after the put-back room.
  if (m_buffer == nullptr) setg(nullptr, nullptr, nullptr);
  else setg(m_buffer.get(), m_buffer.get() + kPutBack, m_buffer.get() + kPutBack);
}

// Made on first need, no larger than the data the entry declares.
char* ZelInflaterStreamBuf::outputBuffer() {
  if (m_buffer == nullptr) {
    // Example: an entry declaring 100 bytes gets a 4096-byte buffer; one larger than kOutput gets
    // kOutput. Without expected values it is always kOutput.
    m_bufferSize = m_check ? static_cast<size_t>(std::clamp<uint64_t>(m_expectedSize, 4096, kOutput)) : kOutput;
    m_buffer.reset(new char[kPutBack + m_bufferSize]);
    setg(m_buffer.get(), m_buffer.get() + kPutBack, m_buffer.get() + kPutBack);
  }
  return m_buffer.get() + kPutBack;
}

size_t ZelInflaterStreamBuf::inflateInto(char* out, size_t room) {
  m_zs.next_out = reinterpret_cast<Bytef*>(out);
  // avail_out is a uInt, so one call fills at most 1 GiB.
  m_zs.avail_out = static_cast<uInt>(std::min<size_t>(room, 1u << 30));
  while (m_zs.avail_out > 0 && !m_done && !m_error) {
    if (m_zs.avail_in == 0 && m_source != nullptr && m_taken < m_length) {
      // The next block of input, read where it lies.
      size_t want = static_cast<size_t>(std::min<uint64_t>(m_blockSize, m_length - m_taken));
      // Each block is read at its own position in the source; a short read ends inflation with an
      // error.
      if (m_block == nullptr || !ReadAt(*m_source, m_offset + m_taken, m_block.get(), want)) {
        m_error = true;
        break;
      }
      m_taken += want;
      m_zs.next_in = m_block.get();
      m_zs.avail_in = static_cast<uInt>(want);
    }
    Bytef* before = m_zs.next_out;
    // Once all input is in, Z_FINISH: an entry that fits the room left is
    // inflated without a window to keep.
    const bool allIn = m_source == nullptr || m_taken == m_length;
    int r = inflate(&m_zs, allIn ? Z_FINISH : Z_NO_FLUSH);
    uInt made = static_cast<uInt>(m_zs.next_out - before);
    // Example: 100 bytes declared, 90 already made and 20 more inflated: only 10 are kept and the
    // stream is in error.
    if (m_check && m_total + made > m_expectedSize) {
      // More than the entry declares: keep the declared bytes only.
      made = static_cast<uInt>(m_expectedSize - m_total);
      m_zs.next_out = before + made;
      m_error = true;
    }
    // The CRC and the total cover exactly the bytes kept.
    m_crc = Crc32Update(static_cast<uint32_t>(m_crc), before, made);
    m_total += made;
    if (m_error) break;
    if (r == Z_STREAM_END) {
      m_done = true;
      // At the deflate end, both the byte count and, when asked for, the CRC must match what the
      // entry declares.
      if (m_check && (m_total != m_expectedSize || (m_checkCrc && (m_crc & 0xFFFFFFFFu) != m_expectedCrc)))
        m_error = true;
    } else if (r == Z_BUF_ERROR) {
      // With output room left, a buffer error means no progress is possible: all input is used and
      // the end marker never came.
      if (m_zs.avail_out != 0) m_error = true;  // the data ends before its end
    } else if (r != Z_OK) {
      m_error = true;
    }
  }
  // Bytes written, even when an error stopped the loop part way.
  return static_cast<size_t>(reinterpret_cast<char*>(m_zs.next_out) - out);
}

ZelInflaterStreamBuf::int_type ZelInflaterStreamBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  // The buffer is made before the put-back count is taken, so eback() and gptr() point into it.
  char* data = outputBuffer();
  size_t keep = std::min<size_t>(kPutBack, static_cast<size_t>(gptr() - eback()));
  std::memmove(data - keep, gptr() - keep, keep);
  size_t got = inflateInto(data, m_bufferSize);
  setg(data - keep, data, data + got);
  if (got == 0) {
    // Bytes made before an error are handed out first; the throw comes on the next call that finds
    // nothing.
    if (m_error) throwDataError();
    return traits_type::eof();
  }
  return traits_type::to_int_type(*data);
}

// As a read byte by byte would: damage met before the count is reached
// throws, and the reading stream sets badbit.
std::streamsize ZelInflaterStreamBuf::xsgetn(char* out, std::streamsize count) {
  constexpr auto kDirect = static_cast<std::streamsize>(kOutput);
  std::streamsize n = 0;
  while (n < count) {
    // Bytes already in the get area go first.
    if (gptr() < egptr()) {
      std::streamsize take = std::min<std::streamsize>(count - n, egptr() - gptr());
      std::memcpy(out + n, gptr(), static_cast<size_t>(take));
      gbump(static_cast<int>(take));
      n += take;
      continue;
    }
    // For a large remainder, inflation goes straight into the caller's memory; the last ten bytes
    // are then copied into the put-back room so that unget still works.
    if (count - n >= kDirect) {
      size_t got = inflateInto(out + n, static_cast<size_t>(count - n));
      if (got > 0) {
        n += static_cast<std::streamsize>(got);
        size_t keep = std::min<size_t>(kPutBack, static_cast<size_t>(n));
        char* data = outputBuffer();
        std::memcpy(data - keep, out + n - keep, keep);
        setg(data - keep, data, data);
        continue;
      }
      if (m_error) throwDataError();
      break;
    }
    // A smaller remainder is filled one buffer at a time through underflow.
    if (traits_type::eq_int_type(underflow(), traits_type::eof())) break;
  }
  return n;
}

ZelInflaterStream::ZelInflaterStream(const unsigned char* bytes, unsigned int length, bool copy)
    : std::istream(nullptr), m_buf(bytes, length, copy) {
  // The base starts with no buffer, since m_buf is built after it.
  init(&m_buf);
}

ZelInflaterStream::ZelInflaterStream(std::shared_ptr<std::istream> source, uint64_t offset, uint64_t length)
    : std::istream(nullptr), m_buf(std::move(source), offset, length) {
  init(&m_buf);
}

ZelInflaterStream::~ZelInflaterStream() = default;

void ZelInflaterStream::reset() {
  m_buf.reset();
  // Restarts inflation and clears eof or badbit left from the last read.
  clear();
}

// ---- ZelZipFile

ZelZipFile::ZelZipFile() = default;

ZelZipFile::ZelZipFile(const char* path) { open(path); }

ZelZipFile::ZelZipFile(const UnicodeString& path) { open(path); }

ZelZipFile::ZelZipFile(std::istream* stream, bool owns) { open(stream, owns); }

// The copy uses the same source; the shared_ptr keeps an owned source alive for as long as either
// object or any entry holds it.
ZelZipFile::ZelZipFile(const ZelZipFile& other)
    : m_source(other.m_source),
      m_sharedSource(other.m_sharedSource),
      m_entries(other.m_entries),
      m_byName(other.m_byName),
      m_relsById(other.m_relsById),
      m_relsByType(other.m_relsByType),
      m_relTargetModes(other.m_relTargetModes),
      m_contentTypesRead(other.m_contentTypesRead),
      m_relationshipsRead(other.m_relationshipsRead),
      m_xmlBytesLeft(other.m_xmlBytesLeft),
      m_xmlAllowanceLeft(other.m_xmlAllowanceLeft) {}

ZelZipFile& ZelZipFile::operator=(const ZelZipFile& other) {
  if (this == &other) return *this;
  // The old source is let go first; the copied source is never owned directly, and only the
  // shared_ptr decides its lifetime.
  releaseSource();
  m_source = other.m_source;
  m_ownsSource = false;
  m_sharedSource = other.m_sharedSource;
  m_entries = other.m_entries;
  m_byName = other.m_byName;
  m_relsById = other.m_relsById;
  m_relsByType = other.m_relsByType;
  m_relTargetModes = other.m_relTargetModes;
  m_contentTypesRead = other.m_contentTypesRead;
  m_relationshipsRead = other.m_relationshipsRead;
  m_xmlBytesLeft = other.m_xmlBytesLeft;
  m_xmlAllowanceLeft = other.m_xmlAllowanceLeft;
  return *this;
}

ZelZipFile::~ZelZipFile() {
  // The tables of entries go before the source pointer.
  m_byName.clear();
  m_entries.clear();
  releaseSource();
}

void ZelZipFile::releaseSource() {
  // An owned source is deleted only when no entry or copy still shares it.
  m_sharedSource.reset();
  m_source = nullptr;
  m_ownsSource = false;
}

void ZelZipFile::open(const UnicodeString& path) {
  releaseSource();
  try {
    UnicodeString name(path);
    // getTerminatedBuffer is not const, hence the local copy of the path. If opening throws,
    // m_source stays null and init lists nothing.
    m_source = new ZelIFileStream(name.getTerminatedBuffer(), std::ios_base::in | std::ios_base::binary);
    m_sharedSource.reset(m_source);
    m_ownsSource = true;
  } catch (...) {
    m_source = nullptr;
  }
  init();
}

// A null path becomes an empty name.
void ZelZipFile::open(const char* path) { open(path == nullptr ? UnicodeString() : UnicodeString::fromUTF8(path)); }

void ZelZipFile::open(std::istream* stream, bool owns) {
  releaseSource();
  m_source = stream;
  m_ownsSource = owns;
  // With owns false the shared source stays empty, so new entry streams work from private copies
  // of their data.
  if (owns && stream != nullptr) m_sharedSource.reset(stream);
  init();
}

ZelZipFileEntry* ZelZipFile::getFileEntry(unsigned int index) const {
  // An index past the list gives null.
  return index < m_entries.size() ? m_entries[index].get() : nullptr;
}

ZelZipFileEntry* ZelZipFile::getFileEntry(const UnicodeString& name) const {
  // With duplicate names, the map holds the one listed last.
  auto it = m_byName.find(name);
  return it == m_byName.end() ? nullptr : it->second.get();
}

bool ZelZipFile::isZipFile(std::istream* stream) {
  if (stream == nullptr) return false;
  uint32_t sig = ZelZipEntry::getSignature(*stream);
  // Any of the three signatures at the stream's current position counts; the position is left as
  // it was.
  return sig == ZelZipEntry::CENTRAL_HEADER || sig == ZelZipEntry::LOCAL_HEADER || sig == ZelZipEntry::END_OF_CENTRAL;
}

bool ZelZipFile::isZipFile(const UnicodeString& path) {
  UnicodeString name(path);
  ZelIFileStream in(name.getTerminatedBuffer(), std::ios_base::in | std::ios_base::binary);
  return in.is_open() && isZipFile(&in);
}

bool ZelZipFile::isZipFile(const char* path) {
  return path != nullptr && isZipFile(UnicodeString::fromUTF8(path));
}

void ZelZipFile::init() {
  m_entries.clear();
  m_byName.clear();
  m_relsById.clear();
  m_relsByType.clear();
  m_relTargetModes.clear();
  m_contentTypesRead = false;
  m_relationshipsRead.clear();
  // The walk starts at the stream's current position, not at 0.
  m_xmlBytesLeft = m_xmlAllowanceLeft = -1;
  if (m_source == nullptr || m_source->fail()) return;
  try {
    std::streampos start = m_source->tellg();
    if (start < 0) return;
    uint64_t size = SourceSize(*m_source);
    uint64_t pos = static_cast<uint64_t>(start);
    bool sizesElsewhere = false;
    // Positions are 64-bit and only grow, so the walk always ends.
    while (pos + 4 <= size) {
      m_source->clear();
      m_source->seekg(static_cast<std::streamoff>(pos));
      // Each entry constructor leaves the source after its data; pos follows it. A data descriptor
      // is skipped; any other signature, such as the central directory, ends the walk.
      uint32_t sig = ZelZipEntry::getSignature(*m_source);
      if (sig == ZelZipEntry::LOCAL_HEADER) {
        ZelPtr<ZelZipFileEntry> entry(new ZelZipFileEntry(*m_source, size));
        m_entries.push_back(entry);
        // Flag bit 3 or an all-ones size means the local sizes may not be the real ones, so the
        // central directory is consulted after the walk.
        if ((entry->m_flags & 8) != 0 || entry->m_compressedSize == 0xFFFFFFFFu ||
            entry->m_uncompressedSize == 0xFFFFFFFFu)
          sizesElsewhere = true;
        // Example: a header at 0 with an 8-byte name, no extra field and 50 data bytes puts the
        // next header at 88.
        pos = entry->m_dataOffset + entry->m_compressedSize;
        // An entry whose data runs past the end stays listed, but its data is out of the source.
        if (pos > size) break;
        // A writer that knew the sizes early still puts the checksum after
        // the data: the descriptor there completes the entry.
        unsigned char d[16];
        // The 16 descriptor bytes are signature, CRC, compressed and uncompressed size; they are
        // taken only when the compressed size repeats the header's, and the walk then skips them
        // on its next pass.
        if ((entry->m_flags & 8) != 0 && size - pos >= 16 && ReadAt(*m_source, pos, d, 16) &&
            LoadLe32(d) == ZelZipEntry::DATA_DESCRIPTOR && LoadLe32(d + 8) == entry->m_compressedSize) {
          entry->m_crc32 = LoadLe32(d + 4);
          entry->m_uncompressedSize = LoadLe32(d + 12);
        }
      } else if (sig == ZelZipEntry::DATA_DESCRIPTOR) {
        pos += 16;
      } else {
        break;
      }
    }
    if (sizesElsewhere) {
      std::vector<ZelPtr<ZelZipFileEntry>> listed;
      // A directory that fails any check leaves the walked list; one that passes replaces it, even
      // when it lists no entries at all.
      if (readCentralDirectory(size, listed)) m_entries.swap(listed);
    }
  } catch (...) {
    // Memory ran out: the entries found so far stand.
  }
  for (const auto& entry : m_entries) {
    // Entries made from a borrowed source get an empty shared source and copy their data for new
    // streams.
    entry->m_sharedSource = m_sharedSource;
    m_byName[entry->getFileName()] = entry;
  }
  // Clears any eof or fail state left by reads near the end.
  m_source->clear();
}

// The list of the central directory, when every part of it is sound: its
// end record within the last 64 KiB and 22 bytes, counts, offsets and sizes
// inside the source, each entry's local header at its offset with the same
// name, and data ranges that do not overlap.
bool ZelZipFile::readCentralDirectory(uint64_t size, std::vector<ZelPtr<ZelZipFileEntry>>& out) {
  std::istream& in = *m_source;
  // Example: a 100-byte source is searched whole, from offset 78 backwards, the last place a
  // 22-byte record fits.
  uint64_t tailSize = std::min(size, kEndSearch);
  if (tailSize < 22) return false;
  std::string tail(tailSize, '\0');
  if (!ReadAt(in, size - tailSize, tail.data(), tailSize)) return false;
  const auto* t = reinterpret_cast<const unsigned char*>(tail.data());
  int64_t at = static_cast<int64_t>(tailSize) - 22;
  while (at >= 0 && LoadLe32(t + at) != ZelZipEntry::END_OF_CENTRAL) --at;
  if (at < 0) return false;
  uint64_t endPos = size - tailSize + static_cast<uint64_t>(at);
  const unsigned char* end = t + at;
  uint64_t count = LoadLe16(end + 10);
  uint64_t dirSize = LoadLe32(end + 12);
  uint64_t dirOffset = LoadLe32(end + 16);
  // Any field at its all-ones maximum sends the reader to the 64-bit records: a 20-byte locator
  // just before the end record, whose signature must match, and the 56-byte record it points to.
  if (count == 0xFFFF || dirSize == 0xFFFFFFFFu || dirOffset == 0xFFFFFFFFu) {
    unsigned char locator[20];
    unsigned char end64[56];
    if (endPos < 20 || !ReadAt(in, endPos - 20, locator, 20) || LoadLe32(locator) != 0x07064B50u) return false;
    uint64_t end64Pos = LoadLe64(locator + 8);
    // The 56-byte record must lie wholly before the locator; the check is made by subtraction, so
    // no sum can overflow.
    if (end64Pos > endPos - 20 || endPos - 20 - end64Pos < 56 || !ReadAt(in, end64Pos, end64, 56) ||
        LoadLe32(end64) != 0x06064B50u)
      return false;
    count = LoadLe64(end64 + 32);
    dirSize = LoadLe64(end64 + 40);
    dirOffset = LoadLe64(end64 + 48);
  }
  // Every record takes at least 46 bytes, so the count is bounded by the directory's size: 460
  // bytes allow at most 10 entries.
  if (dirOffset > size || dirSize > size - dirOffset || count > dirSize / kCentralHeaderSize) return false;

  struct Range {
    uint64_t begin, end;
  };
  std::vector<Range> ranges;
  uint64_t pos = dirOffset;
  const uint64_t dirEnd = dirOffset + dirSize;
  for (uint64_t i = 0; i < count; ++i) {
    unsigned char h[kCentralHeaderSize];
    // Each record, fixed part first and then its variable parts, must end before the directory
    // does.
    if (dirEnd - pos < kCentralHeaderSize || !ReadAt(in, pos, h, kCentralHeaderSize) ||
        LoadLe32(h) != ZelZipEntry::CENTRAL_HEADER)
      return false;
    uint16_t nameLength = LoadLe16(h + 28), extraLength = LoadLe16(h + 30), commentLength = LoadLe16(h + 32);
    uint64_t recordSize = kCentralHeaderSize + nameLength + extraLength + commentLength;
    if (dirEnd - pos < recordSize) return false;
    std::string name(nameLength, '\0'), extra(extraLength, '\0');
    if (!ReadAt(in, pos + kCentralHeaderSize, name.data(), nameLength) ||
        !ReadAt(in, pos + kCentralHeaderSize + nameLength, extra.data(), extraLength))
      return false;
    uint64_t compressed = LoadLe32(h + 20), uncompressed = LoadLe32(h + 24), local = LoadLe32(h + 42);
    // Extra field 0x0001 holds, in this order, the values whose 32-bit
    // fields are all ones.
    const auto* x = reinterpret_cast<const unsigned char*>(extra.data());
    // Extra blocks are walked by their 4-byte id and length; a block that runs past the extra
    // field ends the walk.
    for (size_t off = 0; off + 4 <= extra.size();) {
      uint16_t id = LoadLe16(x + off), len = LoadLe16(x + off + 2);
      if (off + 4 + len > extra.size()) break;
      if (id == 0x0001) {
        size_t f = off + 4, fEnd = off + 4 + len;
        for (uint64_t* field : {&uncompressed, &compressed, &local}) {
          if (*field != 0xFFFFFFFFu) continue;
          // Each all-ones field takes the next 8 bytes of the block; a block too short for one
          // rejects the whole directory.
          if (fEnd - f < 8) return false;
          *field = LoadLe64(x + f);
          f += 8;
        }
      }
      off += 4 + len;
    }
    if (local > size || size - local < kLocalHeaderSize) return false;
    in.clear();
    in.seekg(static_cast<std::streamoff>(local));
    // The entry reads its local header at the offset, moving the source, and must carry the same
    // name bytes as the central record.
    ZelPtr<ZelZipFileEntry> entry(new ZelZipFileEntry(in, size));
    if (entry->getSignature() != ZelZipEntry::LOCAL_HEADER || entry->m_rawName != name) return false;
    if (entry->m_dataOffset > size || compressed > size - entry->m_dataOffset) return false;
    // Central record values replace those of the local header, flags and method included.
    entry->m_versionNeeded = LoadLe16(h + 6);
    entry->m_flags = LoadLe16(h + 8);
    entry->m_method = LoadLe16(h + 10);
    entry->m_modTime = LoadLe16(h + 12);
    entry->m_modDate = LoadLe16(h + 14);
    entry->m_crc32 = LoadLe32(h + 16);
    // Sizes beyond 32 bits are more than an entry here holds: such an entry
    // is listed, as damaged, and the entries after it stay.
    entry->m_tooLarge = compressed > 0xFFFFFFFFu || uncompressed > 0xFFFFFFFFu;
    entry->m_compressedSize = static_cast<uint32_t>(std::min<uint64_t>(compressed, 0xFFFFFFFFu));
    entry->m_uncompressedSize = static_cast<uint32_t>(std::min<uint64_t>(uncompressed, 0xFFFFFFFFu));
    // Each range runs from the local header to the end of the data.
    ranges.push_back({local, entry->m_dataOffset + compressed});
    out.push_back(entry);
    pos += recordSize;
  }
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
  for (size_t i = 1; i < ranges.size(); ++i)
    if (ranges[i].begin < ranges[i - 1].end) return false;  // shared data: the zip-bomb layout
  return true;
}

}  // namespace ObraCommon
