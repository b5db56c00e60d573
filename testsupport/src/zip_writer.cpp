// The zip writer of self-made fixtures (see zip_writer.h): entries raw
// deflated through zlib, and the local headers, data descriptors and
// central directory written field by field.
#include "testsupport/zip_writer.h"

#include <zlib.h>

#include <algorithm>

#include "bytes/byte_cursor.h"

namespace testsupport {

namespace {

// Builds zip archives in memory for reader tests. add() appends each entry's local header, body
// and optional data descriptor to m_bytes, and records the entry's CRC, header offset and
// compressed size in m_entries. finish() copies those bytes and appends the central directory,
// then a zip64 end record and locator when any entry asked for zip64, then the classic end record.
// Spec fields can make the CRC, the sizes or either header's compressed-size field disagree with
// the body. finish() is const and works on a copy, so it may be called repeatedly, and add() can
// continue afterwards.
void Put16(std::string& s, uint64_t v) { bytes::AppendLe16(&s, static_cast<uint16_t>(v)); }
void Put32(std::string& s, uint64_t v) { bytes::AppendLe32(&s, static_cast<uint32_t>(v)); }
void Put64(std::string& s, uint64_t v) { bytes::AppendLe64(&s, v); }

}  // namespace

namespace {
// windowBits chooses the wrapper as zlib reads it: negative for none, 16
// added for gzip.
std::string Deflate(const std::string& data, int windowBits) {
  // One deflate call with Z_FINISH must complete, so the buffer is sized up front; the extra 64
  // bytes leave room for the gzip wrapper, which is larger than the zlib wrapper that
  // compressBound allows for.
  std::string out(compressBound(static_cast<uLong>(data.size())) + 64, '\0');
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  // total_out is the exact compressed length, so this trims the unused slack.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}
}  // namespace

// A negative window size gives a bare deflate stream with no header or trailer, which is what a
// zip body holds.
std::string RawDeflate(const std::string& data) { return Deflate(data, -MAX_WBITS); }

std::string GzipDeflate(const std::string& data) { return Deflate(data, 16 + MAX_WBITS); }

namespace {
// The data followed by `zeros` zero bytes, raw deflated a block at a time, and its
// CRC-32.
std::string DeflateWithZeros(const std::string& data, uint64_t zeros, uLong* crc) {
  // A 1 MiB zero block is reused for every chunk, so a huge zero count, such as one past 4 GiB for
  // zip64 cases, only grows the compressed output and never the input.
  const std::string zeroBlock(1 << 20, '\0');
  std::string out;
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  char buffer[1 << 16];
  // The CRC is updated with exactly the bytes handed to deflate, so it covers the data followed by
  // the zeros in order.
  auto feed = [&](const std::string& bytes, size_t count, int flush) {
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(count);
    *crc = crc32(*crc, zs.next_in, zs.avail_in);
    // A completely filled buffer means deflate may still hold pending output, so the loop drains
    // until a call leaves space free.
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buffer);
      zs.avail_out = sizeof buffer;
      deflate(&zs, flush);
      out.append(buffer, sizeof buffer - zs.avail_out);
    } while (zs.avail_out == 0);
  };
  feed(data, data.size(), zeros == 0 ? Z_FINISH : Z_NO_FLUSH);
  while (zeros > 0) {
    // For 2.5 MiB of zeros the loop feeds 1,048,576 bytes, then another 1,048,576, then 524,288
    // with Z_FINISH.
    size_t n = static_cast<size_t>(std::min<uint64_t>(zeros, zeroBlock.size()));
    zeros -= n;
    feed(zeroBlock, n, zeros == 0 ? Z_FINISH : Z_NO_FLUSH);
  }
  deflateEnd(&zs);
  return out;
}
}  // namespace

void ZipWriter::add(const ZipEntrySpec& spec) {
  uLong wholeCrc = crc32(0, Z_NULL, 0);
  std::string body;
  if (spec.zeros > 0) {
    // Stored zeros would be held whole: they are deflated whatever is asked.
    body = DeflateWithZeros(spec.data, spec.zeros, &wholeCrc);
  } else {
    body = spec.deflate ? RawDeflate(spec.data) : spec.data;
    wholeCrc = crc32(wholeCrc, reinterpret_cast<const Bytef*>(spec.data.data()), static_cast<uInt>(spec.data.size()));
  }
  uint32_t crc = static_cast<uint32_t>(wholeCrc);
  // XOR with 0x01000000 flips bit 24. The stored CRC then never matches, and m_entries keeps the
  // same wrong value for the central directory.
  if (spec.wrongCrc) crc ^= 0x01000000u;
  // The uncompressed size counts the trailing zeros; declaredSize replaces it in every header.
  uint64_t size = spec.declaredSize ? *spec.declaredSize : spec.data.size() + spec.zeros;
  bool later = spec.descriptor != ZipEntrySpec::Descriptor::None;
  // Bit 0x8 says the CRC and sizes follow the body in a data descriptor; 0x800 marks a UTF-8 name.
  uint16_t flags = static_cast<uint16_t>((later ? 8 : 0) | (spec.utf8 ? 0x800 : 0) | spec.extraFlags);
  std::string extra;
  // Zip64 extra field: ID 1, 16 bytes, uncompressed then compressed size. Both are zero when the
  // descriptor carries them.
  if (spec.zip64) {
    Put16(extra, 1);
    Put16(extra, 16);
    Put64(extra, later ? 0 : size);
    Put64(extra, later ? 0 : body.size());
  }
  // The offset is taken before the header is written, so it is the local header's start, which the
  // central directory needs.
  m_entries.push_back({spec, crc, m_bytes.size(), body.size()});
  std::string& s = m_bytes;
  Put32(s, 0x04034B50u);
  Put16(s, spec.zip64 ? 45 : 20);
  Put16(s, flags);
  // Zeros force method 8 even when deflate is false, matching the deflated body built above.
  Put16(s, spec.deflate || spec.zeros > 0 ? 8 : 0);
  Put16(s, 0);
  Put16(s, 0x21);
  Put32(s, later ? 0 : crc);
  // With zip64, 0xFFFFFFFF points readers to the extra field. localCompressed overrides even that.
  uint64_t localCompressed = spec.zip64 ? 0xFFFFFFFFu : later ? 0 : body.size();
  Put32(s, spec.localCompressed ? *spec.localCompressed : localCompressed);
  Put32(s, spec.zip64 ? 0xFFFFFFFFu : later ? 0 : size);
  Put16(s, spec.name.size());
  Put16(s, extra.size());
  s += spec.name + extra + body;
  if (later) {
    if (spec.descriptor == ZipEntrySpec::Descriptor::Signed) Put32(s, 0x08074B50u);
    Put32(s, crc);
    if (spec.zip64) {
      Put64(s, body.size());
      Put64(s, size);
    } else {
      Put32(s, body.size());
      Put32(s, size);
    }
  }
}

// With central false, only the local entries are returned.
std::string ZipWriter::finish(bool central) const {
  std::string s = m_bytes;
  if (!central) return s;
  uint64_t dirOffset = s.size();
  bool any64 = false;
  for (const Written& w : m_entries) {
    const ZipEntrySpec& spec = w.spec;
    uint64_t size = spec.declaredSize ? *spec.declaredSize : spec.data.size() + spec.zeros;
    uint64_t compressed = spec.centralCompressed ? *spec.centralCompressed : w.compressed;
    std::string extra;
    // The central zip64 extra adds the local header offset after the two sizes, making 24 bytes.
    if (spec.zip64) {
      any64 = true;
      Put16(extra, 1);
      Put16(extra, 24);
      Put64(extra, size);
      Put64(extra, compressed);
      Put64(extra, w.offset);
    }
    bool later = spec.descriptor != ZipEntrySpec::Descriptor::None;
    Put32(s, 0x02014B50u);
    Put16(s, spec.zip64 ? 45 : 20);
    Put16(s, spec.zip64 ? 45 : 20);
    Put16(s, (later ? 8 : 0) | (spec.utf8 ? 0x800 : 0) | spec.extraFlags);
    Put16(s, spec.deflate || spec.zeros > 0 ? 8 : 0);
    Put16(s, 0);
    Put16(s, 0x21);
    Put32(s, w.crc);
    Put32(s, spec.zip64 ? 0xFFFFFFFFu : compressed);
    Put32(s, spec.zip64 ? 0xFFFFFFFFu : size);
    Put16(s, spec.name.size());
    Put16(s, extra.size());
    // Comment length, disk number, internal and external attributes are all zero.
    Put16(s, 0);
    Put16(s, 0);
    Put16(s, 0);
    Put32(s, 0);
    Put32(s, spec.zip64 ? 0xFFFFFFFFu : w.offset);
    s += spec.name + extra;
  }
  uint64_t dirSize = s.size() - dirOffset;
  uint64_t count = m_entries.size();
  // The zip64 end record's size field, 44, counts the bytes after itself; the locator then gives
  // end64's offset and a disk count of 1.
  if (any64) {
    uint64_t end64 = s.size();
    Put32(s, 0x06064B50u);
    Put64(s, 44);
    Put16(s, 45);
    Put16(s, 45);
    Put32(s, 0);
    Put32(s, 0);
    Put64(s, count);
    Put64(s, count);
    Put64(s, dirSize);
    Put64(s, dirOffset);
    Put32(s, 0x07064B50u);
    Put32(s, 0);
    Put64(s, end64);
    Put32(s, 1);
  }
  Put32(s, 0x06054B50u);
  Put16(s, 0);
  Put16(s, 0);
  // Once any entry is zip64, the classic record holds only the 0xFFFF and 0xFFFFFFFF markers.
  Put16(s, any64 ? 0xFFFF : count);
  Put16(s, any64 ? 0xFFFF : count);
  Put32(s, any64 ? 0xFFFFFFFFu : dirSize);
  Put32(s, any64 ? 0xFFFFFFFFu : dirOffset);
  Put16(s, 0);
  return s;
}

}  // namespace testsupport
