// The gzip streams: the reading buffer (zlib's gz reading of a file, or a
// header check and raw inflate over a caller's stream, member after member
// with their CRC-32 and length checked) and the writing buffer at level 9.
#include "quarnel/gzip_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "bytes/byte_cursor.h"
#include "crc32.h"
#include "quarnel/file_stream.h"

namespace ObraCommon {

namespace {

// Up to this many bytes already read stay in front of each new chunk in the buffer, so that unget
// and putback still work after underflow refills it.
constexpr size_t kPutBack = 10;
constexpr size_t kChunk = 64 * 1024;  // read and inflated at a time: zlib is called seldom

// Thrown by underflow once every good byte is out; the owning istream
// catches it and sets badbit.
[[noreturn]] void throwDataError() { throw std::ios_base::failure("damaged gzip data"); }

// The file-path overloads end in the POSIX open, which takes a narrow UTF-8 path.
std::string Utf8Of(const UnicodeString& text) {
  std::string s;
  text.toUTF8String(s);
  return s;
}

}  // namespace

ZelGzipStreamBuf::ZelGzipStreamBuf(const UnicodeString& path) { open(Utf8Of(path).c_str()); }

ZelGzipStreamBuf::ZelGzipStreamBuf(const unsigned short* path) { open(path); }

ZelGzipStreamBuf::ZelGzipStreamBuf(const char* path) { open(path); }

// Gzip data is told from plain data by reading its header. m_seen keeps every byte that check
// took, so Pass mode can replay them and hand out the source unchanged.
ZelGzipStreamBuf::ZelGzipStreamBuf(std::istream& source) : m_source(&source) {
  try {
    if (source.good()) source.rdbuf()->pubseekpos(0, std::ios_base::in);
    m_buffer.reset(new char[kPutBack + kChunk]);
    if (!checkHeader(source)) {
      m_mode = Mode::Pass;
      return;
    }
    m_input.reset(new unsigned char[kChunk]);
    // Negative window bits select raw deflate, because this class reads and checks each member's
    // header and trailer itself.
    m_zsReady = inflateInit2(&m_zs, -MAX_WBITS) == Z_OK;
    if (!m_zsReady) m_error = true;
  } catch (...) {
    // Memory or the source's own exception: the data reads as damaged.
    m_error = true;
    // Gzip mode is set unless the header check already chose a mode, so that the next underflow
    // reports damage instead of the plain end Closed would give.
    if (m_mode == Mode::Closed) m_mode = Mode::Gzip;
  }
}

ZelGzipStreamBuf::~ZelGzipStreamBuf() {
  if (m_gz != nullptr) gzclose(m_gz);
  if (m_zsReady) inflateEnd(&m_zs);
}

void ZelGzipStreamBuf::open(const unsigned short* path) {
  if (path == nullptr) return;
  // The path is taken as zero-terminated UTF-16 and opened through its UTF-8 form.
  open(Utf8Of(UnicodeString(reinterpret_cast<const char16_t*>(path))).c_str());
}

void ZelGzipStreamBuf::open(const char* path) {
  if (path == nullptr) return;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st{};
  // A directory can be opened but gives no data, so it is refused here. m_buffer then stays null,
  // and every read ends at once.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return;
  }
  // The buffer is allocated before gzdopen, so a successful gzdopen is the last step that can fail
  // and the descriptor never needs closing after it.
  char* buffer = new (std::nothrow) char[kPutBack + kChunk];
  if (buffer == nullptr) {
    ::close(fd);
    return;
  }
  m_gz = gzdopen(fd, "rb");
  if (m_gz == nullptr) {
    ::close(fd);
    delete[] buffer;
    return;
  }
  m_buffer.reset(buffer);
  m_mode = Mode::File;
}

template <class Next>
ZelGzipStreamBuf::Header ZelGzipStreamBuf::readHeader(Next next) {
  std::string seen;
  auto take = [&]() {
    int c = next();
    if (c >= 0) seen.push_back(static_cast<char>(c));
    return c;
  };
  // A 16-bit field from two bytes of `read`; -1 when the data ends first.
  auto le16 = [](auto& read) -> int {
    const int lo = read();
    const int hi = read();
    if (lo < 0 || hi < 0) return -1;
    const uint8_t pair[2] = {static_cast<uint8_t>(lo), static_cast<uint8_t>(hi)};
    return bytes::LoadLe16(pair);
  };
  // The header layout is the gzip one. NotGzip comes only from a wrong magic, a method other than
  // 8 (deflate) or reserved flag bits 0xE0. Data that ends inside an otherwise valid header gives
  // Damaged.
  if (take() != 0x1F || take() != 0x8B) return Header::NotGzip;
  int method = take();
  int flags = take();
  if (method != 8 || flags < 0 || (flags & 0xE0) != 0) return Header::NotGzip;
  // Skips the 4-byte modification time, the extra-flags byte and the OS byte.
  for (int i = 0; i < 6; ++i)
    if (take() < 0) return Header::Damaged;
  if (flags & 4) {
    // FEXTRA: a little-endian length, then that many bytes. For example, bytes 06 00 skip six more
    // bytes.
    const int extra = le16(take);
    if (extra < 0) return Header::Damaged;
    for (int n = extra; n > 0; --n)
      if (take() < 0) return Header::Damaged;
  }
  // FNAME (8) and FCOMMENT (0x10) are zero-terminated strings; each loop stops at the 0 byte or at
  // the end of the data.
  for (int bit : {8, 0x10}) {
    if ((flags & bit) == 0) continue;
    int c;
    while ((c = take()) > 0) {
    }
    if (c < 0) return Header::Damaged;
  }
  if (flags & 2) {
    // FHCRC: the stored value is the low 16 bits of the CRC-32 over every header byte before it,
    // the magic included. It is read with next, not take, so it is not added to seen.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(seen.data()), static_cast<uInt>(seen.size()));
    const int stored = le16(next);
    if (stored < 0 || static_cast<uLong>(stored) != (crc & 0xFFFF)) return Header::Damaged;
  }
  return Header::Ok;
}

bool ZelGzipStreamBuf::checkHeader(std::istream& source) {
  m_seen.clear();
  m_seenPos = 0;
  Header h = readHeader([&]() {
    int c = source.get();
    if (c == std::char_traits<char>::eof()) return -1;
    m_seen.push_back(static_cast<char>(c));
    return c & 0xFF;
  });
  // A damaged header still selects Gzip mode, so the reader reports an error instead of passing
  // the bytes through as plain data.
  if (h == Header::NotGzip) return false;
  m_mode = Mode::Gzip;
  if (h == Header::Damaged) m_error = true;
  return true;
}

int ZelGzipStreamBuf::nextInputByte() {
  // Header bytes, trailer bytes and deflate input all come from zlib's own input window. Refilling
  // it here keeps inflate and the byte-wise parsers in step. A read of 0 bytes marks the source's
  // end for good.
  if (m_zs.avail_in == 0 && !m_sourceEnd) {
    std::streamsize n = 0;
    try {
      m_source->read(reinterpret_cast<char*>(m_input.get()), kChunk);
      n = m_source->gcount();
      if (m_source->bad()) m_error = true;
    } catch (...) {
      m_error = true;
    }
    if (n <= 0) m_sourceEnd = true;
    m_zs.next_in = m_input.get();
    m_zs.avail_in = static_cast<uInt>(std::max<std::streamsize>(n, 0));
  }
  if (m_zs.avail_in == 0) return -1;
  --m_zs.avail_in;
  return *m_zs.next_in++;
}

bool ZelGzipStreamBuf::finishMember() {
  unsigned char trailer[8];
  for (unsigned char& b : trailer) {
    int c = nextInputByte();
    if (c < 0) return false;
    b = static_cast<unsigned char>(c);
  }
  // The trailer is the CRC-32, then the length modulo 2^32, both little-endian. For example, a
  // 70000-byte member ends with length bytes 70 11 01 00.
  if (bytes::LoadLe32(trailer) != (m_crc & 0xFFFFFFFFu) || bytes::LoadLe32(trailer + 4) != (m_length & 0xFFFFFFFFu))
    return false;
  // What follows a member: another member, or bytes that end the data.
  int first = nextInputByte();
  if (first < 0) {
    m_done = true;
    return true;
  }
  int second = nextInputByte();
  // Bytes after a member that do not start with the gzip magic end the data quietly. Those bytes
  // are dropped, not handed out.
  if (first != 0x1F || second != 0x8B) {
    m_done = true;
    return true;
  }
  int given = 0;
  Header h = readHeader([&]() {
    // The two magic bytes already consumed are fed back first, so the header check and its CRC see
    // the whole header.
    if (given < 2) return given++ == 0 ? first : second;
    return nextInputByte();
  });
  if (h != Header::Ok) return false;
  // inflateReset keeps the raw-deflate setting. The CRC and length restart because each member's
  // trailer covers only that member.
  inflateReset(&m_zs);
  m_crc = crc32(0, Z_NULL, 0);
  m_length = 0;
  return true;
}

size_t ZelGzipStreamBuf::fillGzip(char* out, size_t room) {
  m_zs.next_out = reinterpret_cast<Bytef*>(out);
  m_zs.avail_out = static_cast<uInt>(room);
  while (m_zs.avail_out > 0 && !m_done && !m_error) {
    if (m_zs.avail_in == 0 && !m_sourceEnd) {
      // Fetches one byte only to force a refill, then steps back so that inflate sees that byte.
      int c = nextInputByte();
      if (c >= 0) {
        --m_zs.next_in;
        ++m_zs.avail_in;
      }
    }
    Bytef* before = m_zs.next_out;
    int r = inflate(&m_zs, Z_NO_FLUSH);
    uInt made = static_cast<uInt>(m_zs.next_out - before);
    m_crc = Crc32Update(static_cast<uint32_t>(m_crc), before, made);
    m_length += made;
    if (r == Z_STREAM_END) {
      if (!finishMember()) m_error = true;
    } else if (r == Z_BUF_ERROR) {
      // Z_BUF_ERROR only means no progress was made. It counts as damage only when the input is
      // used up and the source has ended. Otherwise the loop refills and tries again.
      if (m_zs.avail_in == 0 && m_sourceEnd) m_error = true;  // cut short
    } else if (r != Z_OK) {
      m_error = true;
    }
  }
  return room - m_zs.avail_out;
}

size_t ZelGzipStreamBuf::fillPassThrough(char* out, size_t room) {
  size_t got = 0;
  if (m_seenPos < m_seen.size()) {
    got = std::min(room, m_seen.size() - m_seenPos);
    std::memcpy(out, m_seen.data() + m_seenPos, got);
    m_seenPos += got;
    // The header check may have met the end of a short source.
    if (m_seenPos == m_seen.size()) m_source->clear();
    return got;
  }
  if (m_sourceEnd) return 0;
  try {
    // The source gave nothing during the header check. Clearing eof and fail, while keeping bad,
    // lets this read try it once more.
    if (m_seen.empty()) m_source->clear(m_source->rdstate() & ~std::ios_base::failbit & ~std::ios_base::eofbit);
    m_source->read(out, static_cast<std::streamsize>(room));
    got = static_cast<size_t>(std::max<std::streamsize>(m_source->gcount(), 0));
    if (m_source->bad()) m_error = true;
  } catch (...) {
    m_error = true;
  }
  if (got == 0) m_sourceEnd = true;
  return got;
}

ZelGzipStreamBuf::int_type ZelGzipStreamBuf::underflow() {
  if (m_buffer == nullptr) return traits_type::eof();
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  // On the first call gptr is null and nothing is kept. Later calls keep up to 10 trailing bytes
  // for putback.
  size_t keep = gptr() == nullptr ? 0 : std::min<size_t>(kPutBack, static_cast<size_t>(gptr() - eback()));
  char* data = m_buffer.get() + kPutBack;
  if (keep > 0) std::memmove(data - keep, gptr() - keep, keep);
  size_t got = 0;
  switch (m_mode) {
    case Mode::File: {
      int n = gzread(m_gz, data, kChunk);
      int err = Z_OK;
      gzerror(m_gz, &err);
      if (n < 0 || err != Z_OK) m_error = true;
      got = n > 0 ? static_cast<size_t>(n) : 0;
      break;
    }
    case Mode::Pass:
      got = fillPassThrough(data, kChunk);
      break;
    case Mode::Gzip:
      if (!m_error) got = fillGzip(data, kChunk);
      break;
    case Mode::Closed:
      break;
  }
  if (got == 0) {
    setg(data - keep, data, data);
    // The error is thrown only on a call that produced no bytes, so every good byte inflated
    // before the damage has already been handed out.
    if (m_error) throwDataError();
    return traits_type::eof();
  }
  setg(data - keep, data, data + got);
  return traits_type::to_int_type(*data);
}

// The istream base is built before m_buf exists, so it starts with no buffer and is attached
// through init.
ZelGzipStream::ZelGzipStream(const UnicodeString& path) : std::istream(nullptr), m_buf(path) { init(&m_buf); }
ZelGzipStream::ZelGzipStream(const char* path) : std::istream(nullptr), m_buf(path) { init(&m_buf); }
ZelGzipStream::ZelGzipStream(std::istream& source) : std::istream(nullptr), m_buf(source) { init(&m_buf); }
ZelGzipStream::~ZelGzipStream() = default;

ZelGzipOStreamBuf::ZelGzipOStreamBuf(const UnicodeString& path) : m_ownsOut(true) {
  UnicodeString name(path);
  m_out = new ZelOFileStream(name.getTerminatedBuffer(), std::ios_base::out | std::ios_base::trunc |
                                                            std::ios_base::binary);
  setp(m_put, m_put + sizeof m_put);
}

ZelGzipOStreamBuf::ZelGzipOStreamBuf(std::ostream& out) : m_out(&out) { setp(m_put, m_put + sizeof m_put); }

ZelGzipOStreamBuf::~ZelGzipOStreamBuf() {
  sync();
  // Without this, a stream that was never written would leave no output at all; with it, the
  // output is one empty gzip member.
  if (!m_anyMember && !m_failed) encodeBuffer(Z_FINISH);  // an empty member: still gzip data
  if (m_out != nullptr) m_out->flush();
  if (m_zsReady) deflateEnd(&m_zs);
  if (m_ownsOut) delete m_out;
}

bool ZelGzipOStreamBuf::initZStream() {
  if (m_zsReady) return deflateReset(&m_zs) == Z_OK;
  // Adding 16 to the window bits makes zlib write the gzip header and trailer. Later members reuse
  // the same state through deflateReset.
  m_zsReady = deflateInit2(&m_zs, 9, Z_DEFLATED, MAX_WBITS + 16, 9, Z_DEFAULT_STRATEGY) == Z_OK;
  return m_zsReady;
}

bool ZelGzipOStreamBuf::writeOut(size_t count) {
  if (m_out == nullptr || m_failed) return false;
  m_out->write(reinterpret_cast<const char*>(m_outBuf), static_cast<std::streamsize>(count));
  if (!m_out->good()) m_failed = true;
  return !m_failed;
}

int ZelGzipOStreamBuf::encodeBuffer(int flush) {
  size_t pending = static_cast<size_t>(pptr() - pbase());
  // The put area is reset before anything can fail, so pending bytes are dropped on failure
  // instead of being encoded twice.
  setp(m_put, m_put + sizeof m_put);
  if (m_failed) return -1;
  if (!m_memberOpen) {
    // Members open lazily: with nothing pending and no finish requested, no member is started.
    if (pending == 0 && flush == Z_NO_FLUSH) return 0;
    if (!initZStream()) {
      m_failed = true;
      return -1;
    }
    m_memberOpen = true;
    m_anyMember = true;
  }
  m_zs.next_in = reinterpret_cast<Bytef*>(m_put);
  m_zs.avail_in = static_cast<uInt>(pending);
  for (;;) {
    m_zs.next_out = m_outBuf;
    m_zs.avail_out = sizeof m_outBuf;
    int r = deflate(&m_zs, flush);
    size_t have = sizeof m_outBuf - m_zs.avail_out;
    if (have > 0 && !writeOut(have)) return -1;
    if (r == Z_STREAM_END) {
      m_memberOpen = false;
      return 0;
    }
    if (r != Z_OK && r != Z_BUF_ERROR) {
      m_memberOpen = false;
      m_failed = true;
      return -1;
    }
    // With no input left and output room unused, deflate has nothing more to give until more data
    // or a flush arrives.
    if (flush == Z_NO_FLUSH && m_zs.avail_in == 0 && m_zs.avail_out != 0) return 0;
  }
}

ZelGzipOStreamBuf::int_type ZelGzipOStreamBuf::overflow(int_type c) {
  if (encodeBuffer(Z_NO_FLUSH) < 0) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int ZelGzipOStreamBuf::sync() {
  // Each sync finishes the open member, so writes after a flush start a new member and the output
  // becomes multi-member gzip.
  if ((pptr() > pbase() || m_memberOpen) && encodeBuffer(Z_FINISH) < 0) return -1;
  if (m_out != nullptr && !m_failed) {
    m_out->flush();
    if (!m_out->good()) m_failed = true;
  }
  return m_failed ? -1 : 0;
}

ZelGzipOStream::ZelGzipOStream(const UnicodeString& path) : std::ostream(nullptr), m_buf(path) {
  init(&m_buf);
  // A file that could not be opened sets failbit at once, so callers see the failure before they
  // write.
  if (!m_buf.is_open()) setstate(std::ios_base::failbit);
}

ZelGzipOStream::ZelGzipOStream(std::ostream& out) : std::ostream(nullptr), m_buf(out) { init(&m_buf); }

ZelGzipOStream::~ZelGzipOStream() = default;

}  // namespace ObraCommon
