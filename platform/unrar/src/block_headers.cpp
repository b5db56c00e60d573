// Reads RAR block headers straight from the archive files. Every value read
// is checked where it is read (ReadAt, Cursor): a header that claims more
// bytes than it has, or a block that does not move forward, ends the walk
// and leaves the layout incomplete. Header checksums are not judged here:
// RAR 1.5/2.0 headers with comments cover only part of themselves, and the
// decoders check what they read.
#include "block_headers.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "bytes/utf8.h"

namespace unrar {

namespace {

constexpr char kRar4Signature[] = "Rar!\x1A\x07\x00";
constexpr char kRar5Signature[] = "Rar!\x1A\x07\x01\x00";
constexpr size_t kSfxSearch = 1 << 20;  // self-extracting stubs are smaller
// Most archives start with their signature: a first look this long finds it
// before a self-extracting stub is searched for. The main header's fields
// end well within this many bytes after the signature.
constexpr size_t kFirstLook = 1 << 12;
constexpr size_t kSignatureRoom = 128;
// Headers are read a window at a time: one read serves every header it
// holds, instead of two reads a block.
constexpr size_t kWindow = 1 << 16;

constexpr uint8_t kMainHeader = 0x73;
constexpr uint8_t kFileHeader = 0x74;
constexpr uint8_t kEndHeader = 0x7B;

constexpr uint16_t kMainVolume = 0x0001;
constexpr uint16_t kMainSolid = 0x0008;
constexpr uint16_t kMainEncryptedHeaders = 0x0080;

constexpr uint16_t kFileSplitBefore = 0x0001;
constexpr uint16_t kFileSplitAfter = 0x0002;
constexpr uint16_t kFileEncrypted = 0x0004;
constexpr uint16_t kFileDirectoryMask = 0x00E0;
constexpr uint16_t kFileLarge = 0x0100;
constexpr uint16_t kFileUnicode = 0x0200;
constexpr uint16_t kBlockHasData = 0x8000;

constexpr uint8_t kHostUnix = 3;

// An archive file read in place.
class File : public ByteSource {
 public:
  explicit File(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st {};
    if (fd_ >= 0 && fstat(fd_, &st) == 0) size_ = static_cast<uint64_t>(st.st_size);
  }
  ~File() override {
    if (fd_ >= 0) close(fd_);
  }
  uint64_t size() const override { return size_; }
  bool ReadAt(uint64_t offset, size_t count, std::string* out) const override {
    if (fd_ < 0 || offset > size_ || count > size_ - offset) return false;
    if (count > kWindow) return Read(offset, count, out);
    if (offset < window_at_ || offset - window_at_ > window_.size() || count > window_.size() - (offset - window_at_)) {
      if (!Read(offset, static_cast<size_t>(std::min<uint64_t>(kWindow, size_ - offset)), &window_)) {
        window_.clear();
        return false;
      }
      window_at_ = offset;
    }
    out->assign(window_, static_cast<size_t>(offset - window_at_), count);
    return true;
  }

 private:
  bool Read(uint64_t offset, size_t count, std::string* out) const {
    out->resize(count);
    size_t done = 0;
    while (done < count) {
      ssize_t n = pread(fd_, out->data() + done, count - done, static_cast<off_t>(offset + done));
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  int fd_;
  uint64_t size_ = 0;
  mutable std::string window_;  // the file's bytes from window_at_
  mutable uint64_t window_at_ = 0;
};

struct Block {
  uint8_t type = 0;
  uint16_t flags = 0;
  uint16_t header_size = 0;
  uint64_t data_size = 0;
  std::string header;  // the whole header
};

// The block at `offset`: its header and the size of the data after it.
bool ReadBlock(const ByteSource& file, uint64_t offset, Block* block) {
  std::string base;
  if (!file.ReadAt(offset, 7, &base)) return false;
  Cursor c(base, 2);
  c.U8(&block->type);
  c.U16(&block->flags);
  c.U16(&block->header_size);
  if (block->header_size < 7 || !file.ReadAt(offset, block->header_size, &block->header)) return false;
  block->data_size = 0;
  Cursor rest(block->header, 7);
  if (block->type == kFileHeader || block->type == 0x7A) {
    uint32_t packed = 0;
    if (!rest.U32(&packed)) return false;
    block->data_size = packed;
    if (block->flags & kFileLarge) {
      // High halves follow the fixed 25 bytes of the file header.
      Cursor high(block->header, 32);
      uint32_t high_packed = 0;
      if (!high.U32(&high_packed)) return false;
      block->data_size |= static_cast<uint64_t>(high_packed) << 32;
    }
  } else if (block->flags & kBlockHasData) {
    uint32_t added = 0;
    if (!rest.U32(&added)) return false;
    block->data_size = added;
  }
  return true;
}

void PutUtf8(uint32_t c, std::string* out) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = '?';
  bytes::AppendUtf8(out, c);
}

// The wide form of a RAR 1.5-4 name: after the NUL, a high byte, then
// 2-bit opcodes (four to a flag byte, highest first) giving UTF-16 units:
// 0 a low byte, 1 a low byte with the high byte, 2 both bytes, 3 a run
// copied from the narrow name (with a correction added to each byte and the
// high byte when the length byte has its top bit). The result has at most
// as many units as the narrow name has bytes.
std::string DecodeWideName(const std::string& narrow, const std::string& encoded) {
  std::u16string units;
  size_t at = 0;
  auto next = [&](uint8_t* b) {
    if (at >= encoded.size()) return false;
    *b = static_cast<uint8_t>(encoded[at++]);
    return true;
  };
  uint8_t high = 0, flags = 0;
  int bits = 0;
  if (!next(&high)) return std::string();
  while (units.size() < narrow.size()) {
    if (bits == 0) {
      if (!next(&flags)) break;
      bits = 8;
    }
    bits -= 2;
    uint8_t op = (flags >> bits) & 3, a = 0, b = 0;
    if (op == 0) {
      if (!next(&a)) break;
      units += static_cast<char16_t>(a);
    } else if (op == 1) {
      if (!next(&a)) break;
      units += static_cast<char16_t>(a | (high << 8));
    } else if (op == 2) {
      if (!next(&a) || !next(&b)) break;
      units += static_cast<char16_t>(a | (b << 8));
    } else {
      if (!next(&a)) break;
      size_t run = (a & 0x7F) + 2;
      uint8_t correction = 0;
      if ((a & 0x80) && !next(&correction)) break;
      for (size_t i = 0; i < run && units.size() < narrow.size(); ++i) {
        uint8_t c = static_cast<uint8_t>(narrow[units.size()]);
        units += (a & 0x80) ? static_cast<char16_t>(static_cast<uint8_t>(c + correction) | (high << 8))
                            : static_cast<char16_t>(c);
      }
    }
  }
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    PutUtf8(c, &out);
  }
  return out;
}

bool ParseFileHeader(const Block& block, MemberHeader* m) {
  Cursor c(block.header, 7);
  uint32_t packed = 0, unpacked = 0, crc = 0, time = 0, attributes = 0;
  uint8_t host = 0, version = 0, method = 0;
  uint16_t name_size = 0;
  if (!c.U32(&packed) || !c.U32(&unpacked) || !c.U8(&host) || !c.U32(&crc) || !c.U32(&time) ||
      !c.U8(&version) || !c.U8(&method) || !c.U16(&name_size) || !c.U32(&attributes))
    return false;
  m->size = unpacked;
  m->crc = crc;
  if (block.flags & kFileLarge) {
    uint32_t high_packed = 0, high_unpacked = 0;
    if (!c.U32(&high_packed) || !c.U32(&high_unpacked)) return false;
    m->size |= static_cast<uint64_t>(high_unpacked) << 32;
  }
  std::string name;
  if (!c.Bytes(name_size, &name)) return false;
  m->unicode_flag = (block.flags & kFileUnicode) != 0;
  size_t nul = name.find('\0');
  m->wide_name = m->unicode_flag && nul != std::string::npos;
  m->name = nul == std::string::npos ? name : name.substr(0, nul);
  if (m->wide_name) m->name = DecodeWideName(m->name, name.substr(nul + 1));
  m->encrypted = (block.flags & kFileEncrypted) != 0;
  if ((block.flags & kFileDirectoryMask) == kFileDirectoryMask)
    m->kind = Kind::kFolder;
  else if (host == kHostUnix && (attributes & 0xF000) == 0xA000)
    m->kind = Kind::kSymlink;
  else
    m->kind = Kind::kFile;
  return true;
}

}  // namespace

ArchiveLayout ReadSignature(const ByteSource& file) {
  ArchiveLayout layout;
  std::string head;
  size_t at = std::string::npos;
  for (size_t look : {kFirstLook, kSfxSearch}) {
    size_t length = static_cast<size_t>(std::min<uint64_t>(file.size(), look));
    if (!file.ReadAt(0, length, &head)) return layout;
    at = head.find(std::string(kRar4Signature, 6));
    if ((at != std::string::npos && head.size() - at >= kSignatureRoom) || length == file.size()) break;
  }
  if (at == std::string::npos || head.size() - at < 8) return layout;
  layout.signature_offset = at;
  if (std::memcmp(head.data() + at, kRar5Signature, 8) == 0) {
    layout.format = Format::kRar5;
    // Main header: CRC32, size, type 1, header flags, [extra size], [data
    // size], archive flags (bit 0: volume).
    Cursor c(head, at + 8);
    uint32_t crc = 0;
    uint64_t size = 0, type = 0, flags = 0, skip = 0, archive_flags = 0;
    if (c.U32(&crc) && c.VarInt(&size) && c.VarInt(&type) && type == 1 && c.VarInt(&flags) &&
        (!(flags & 1) || c.VarInt(&skip)) && (!(flags & 2) || c.VarInt(&skip)) && c.VarInt(&archive_flags))
      layout.volume = (archive_flags & 1) != 0;
    return layout;
  }
  if (std::memcmp(head.data() + at, kRar4Signature, 7) != 0) return layout;
  layout.format = Format::kRar4;
  Block main;
  if (ReadBlock(file, at + 7, &main) && main.type == kMainHeader) {
    layout.volume = (main.flags & kMainVolume) != 0;
    layout.solid = (main.flags & kMainSolid) != 0;
    layout.encrypted_headers = (main.flags & kMainEncryptedHeaders) != 0;
  }
  return layout;
}

// RAR 5 blocks as libarchive's reader (3.6) takes them. It checks a
// header's CRC-32 over the size the header declares, then reads its fields
// one after the other from the archive, each number in at most 8 bytes,
// without bounding them by that size: the next block begins where its
// reading ended, plus the data size read. It asks for a name's, a link
// target's or an owner name's bytes before it bounds their size, so a size
// beyond what the archive holds becomes an allocation of any size (and the
// refusal of one has ended the process from inside libarchive). The walk
// follows libarchive's reading and stops before the first block at which
// libarchive would trust such a size, go where the walk cannot follow, or
// read on into the next volume; blocks at which libarchive stops by itself
// (a checksum that does not match, the end of the archive) end it too.
namespace rar5 {

constexpr char kSignature[] = "Rar!\x1A\x07\x01\x00";
constexpr size_t kSignatureSize = 8;
constexpr size_t kNumberRead = 8;         // bytes libarchive reads for a number
constexpr uint64_t kMaxHeader = 1 << 21;  // larger headers are refused
constexpr uint64_t kMaxName = 2047;       // longer names and link targets are refused
// libarchive looks for a self-extracting archive's signature at offsets
// that are multiples of 16.
constexpr uint64_t kSfxAlignment = 16;

constexpr uint64_t kHasExtra = 0x0001;
constexpr uint64_t kHasData = 0x0002;
constexpr uint64_t kSplitBefore = 0x0008;
constexpr uint64_t kSplitAfter = 0x0010;

constexpr uint64_t kMark = 0, kMain = 1, kFile = 2, kService = 3, kCrypt = 4, kEnd = 5;

// What libarchive does at a block.
enum class Step {
  kStops,    // stops there by itself: a refused field, or the archive's end
  kMisread,  // would trust a size beyond the archive, or go where the walk cannot follow
};

// libarchive's reading of one volume from `at`; `more` when a volume
// follows, whose bytes libarchive reads on into.
class Reader {
 public:
  Reader(const ByteSource& file, uint64_t at, bool more) : file_(file), at_(at), more_(more) {}
  uint64_t at() const { return at_; }
  uint64_t left() const { return at_ < file_.size() ? file_.size() - at_ : 0; }
  // How the last read failed: past the volume's end, or at a size beyond it
  // that libarchive would have asked for whole.
  Step failure() const { return failure_; }

  // A number: libarchive asks for 8 bytes (at the end of the last volume
  // it finds the archive's end instead), then decodes at most 8.
  bool Number(uint64_t* v) {
    std::string bytes;
    const uint64_t count = std::min<uint64_t>(kNumberRead, left());
    if ((count < kNumberRead && !more_) || !file_.ReadAt(at_, static_cast<size_t>(count), &bytes))
      return Fail(Step::kStops);
    Cursor c(bytes);
    if (c.VarInt(v)) {
      at_ += c.at();
      return true;
    }
    // Unended within the volume: libarchive would read on in the next one.
    if (count < kNumberRead) return Misread();
    // Eight bytes that all go on: libarchive takes their 56 bits and steps
    // over 9 bytes.
    *v = 0;
    for (size_t i = 0; i < kNumberRead; ++i) *v |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[i]) & 0x7F) << (7 * i);
    return Skip(kNumberRead + 1);
  }
  // `n` bytes libarchive takes whatever they hold.
  bool Skip(uint64_t n) {
    if (n > left()) return Fail(Step::kStops);
    at_ += n;
    return true;
  }
  // `n` bytes libarchive asks for whole before it judges `n`.
  bool Sized(uint64_t n) { return n <= left() ? Skip(n) : Misread(); }
  bool Misread() { return Fail(Step::kMisread); }

 private:
  bool Fail(Step how) {
    failure_ = how;
    return false;
  }
  const ByteSource& file_;
  uint64_t at_;
  const bool more_;
  Step failure_ = Step::kStops;
};

// The main header after its type and flags: an extra-area size, archive
// flags, a volume number, and of the extra area only a first record, the
// locator. `volume` is set as libarchive sets it.
bool ReadMain(Reader& r, uint64_t flags, bool* volume) {
  uint64_t extra = 0, archive_flags = 0, v = 0;
  if (((flags & kHasExtra) && !r.Number(&extra)) || !r.Number(&archive_flags) ||
      ((archive_flags & 0x0002) && !r.Number(&v)))
    return false;
  *volume = (archive_flags & 0x0001) != 0;
  if (extra == 0) return true;
  uint64_t record_size = 0, record_type = 0, locator = 0;
  return r.Number(&record_size) && r.Number(&record_type) && record_size != 0 && record_type == 1 &&
         r.Number(&locator) && (!(locator & 0x0001) || r.Number(&v)) && (!(locator & 0x0002) || r.Number(&v));
}

// The records of a file header's extra area. libarchive counts the area's
// bytes down by what it reads of each record, a name's or link target's
// size counted as one byte whatever its length, and skips all it has left
// at a record it does not know.
bool ReadRecords(Reader& r, int64_t left) {
  uint64_t v = 0, size = 0;
  auto number = [&](uint64_t* value) {
    uint64_t from = r.at();
    if (!r.Number(value)) return false;
    left -= static_cast<int64_t>(r.at() - from);
    return true;
  };
  auto skip = [&](uint64_t n) {
    if (!r.Skip(n)) return false;
    left -= static_cast<int64_t>(n);
    return true;
  };
  auto sized = [&](uint64_t limit) {
    if (!r.Number(&size) || !r.Sized(size)) return false;
    left -= static_cast<int64_t>(size) + 1;
    return size <= limit;
  };
  while (left > 0) {
    uint64_t type = 0;
    if (!number(&size) || !number(&type)) return false;
    bool read = true;
    switch (type) {
      case 2:  // hash: its type, then 32 bytes for BLAKE2sp, nothing for others
        read = number(&v) && (v != 0 || skip(32));
        break;
      case 3: {  // times: flags, each time in 4 or 8 bytes, nanoseconds once
        if (!number(&v)) return false;
        const uint64_t width = (v & 0x01) ? 4 : 8;
        for (uint64_t has : {0x02, 0x04, 0x08})
          if ((v & has) && !skip(width)) return false;
        read = !(v & 0x10) || skip(4);
        break;
      }
      case 4:  // version: flags, number
        read = number(&v) && number(&v);
        break;
      case 5:  // link: kind, flags, the target (refused empty or long)
        read = number(&v) && number(&v) && sized(kMaxName) && size != 0;
        break;
      case 6: {  // owner: flags, user and group names, ids
        if (!number(&v)) return false;
        const uint64_t has = v;
        read = (!(has & 0x01) || sized(UINT64_MAX)) && (!(has & 0x02) || sized(UINT64_MAX)) &&
               (!(has & 0x04) || number(&v)) && (!(has & 0x08) || number(&v));
        break;
      }
      default:  // skipped with the rest of the area
        return left >= 0 ? r.Skip(static_cast<uint64_t>(left)) : r.Misread();
    }
    if (!read) return false;
  }
  return true;
}

// A file or service header after its type and flags. `data` is set to the
// size of the data after it.
bool ReadFile(Reader& r, uint64_t flags, uint64_t* data) {
  uint64_t extra = 0, file_flags = 0, v = 0, name_size = 0;
  *data = 0;
  if (((flags & kHasExtra) && !r.Number(&extra)) || !(flags & kHasData) || !r.Number(data) ||
      !r.Number(&file_flags) || !r.Number(&v) || !r.Number(&v) || ((file_flags & 0x0002) && !r.Skip(4)) ||
      ((file_flags & 0x0004) && !r.Skip(4)) || !r.Number(&v) || !r.Number(&v) || !r.Number(&name_size) ||
      !r.Sized(name_size) || name_size == 0 || name_size > kMaxName)
    return false;
  // libarchive holds the area's size as a signed number.
  const auto left = static_cast<int64_t>(extra);
  return left <= 0 || ReadRecords(r, left);
}

// After the end header of a volume, read up to `from`, libarchive looks for
// the next volume's signature in pieces of 512 bytes, at each offset of a
// piece but its last 8. The rest of this volume must hold no signature, and
// the next volume's must fall on an offset it looks at.
bool FindsNextVolume(const ByteSource& file, uint64_t from) {
  constexpr uint64_t kPiece = 512;
  constexpr uint64_t kRead = 4096;
  std::string bytes;
  for (uint64_t at = from; at < file.size();) {
    size_t count = static_cast<size_t>(std::min<uint64_t>(kRead, file.size() - at));
    if (!file.ReadAt(at, count, &bytes)) return false;
    if (bytes.find(kSignature, 0, kSignatureSize) != std::string::npos) return false;
    if (at + count == file.size()) break;
    at += count - (kSignatureSize - 1);  // pieces overlap: none is missed across two
  }
  return from <= file.size() && (file.size() - from) % kPiece < kPiece - kSignatureSize;
}

bool EncryptionRecord(const std::string& header, uint64_t extra) {
  if (extra > header.size()) return false;
  Cursor records(header, static_cast<size_t>(header.size() - extra));
  uint64_t record_size = 0, record_type = 0;
  size_t guard = 0;
  while (guard++ < 64 && records.VarInt(&record_size) && record_size > 0) {
    std::string body;
    if (!records.Bytes(static_cast<size_t>(std::min<uint64_t>(record_size, header.size())), &body)) break;
    Cursor r(body);
    if (r.VarInt(&record_type) && record_type == 1) return true;
  }
  return false;
}

}  // namespace rar5

// RAR 5 file headers, for what libarchive does not tell: whether a file's
// data is encrypted (an encryption record in the header's extra area); and
// every block followed as libarchive will read it (see rar5::Reader).
void ReadRar5Members(size_t volumes, const OpenVolume& open, ArchiveLayout* layout) {
  using rar5::Step;
  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t open_member = kNone;  // a member whose last piece said more follows
  // Volumes are read by libarchive as one stream: where it would stop at
  // one volume's end it reads on from the next.
  const bool set = volumes > 1;
  size_t v = 0;
  auto stop = [&](Step how) {
    if (how == Step::kMisread || v + 1 < volumes) {
      layout->misread_block = true;
      if (open_member != kNone) layout->members[open_member].continues_into_missing = true;
    }
  };
  if (layout->signature_offset % rar5::kSfxAlignment != 0 || (set && layout->signature_offset != 0))
    return stop(Step::kMisread);
  bool volume = false;  // as the last main header read says
  for (; v < volumes; ++v) {
    std::unique_ptr<ByteSource> source = open(v);
    const ByteSource& file = *source;
    uint64_t offset = v == 0 ? layout->signature_offset : 0;
    std::string signature;
    if (!file.ReadAt(offset, rar5::kSignatureSize, &signature) ||
        std::memcmp(signature.data(), rar5::kSignature, rar5::kSignatureSize) != 0)
      return stop(Step::kMisread);
    offset += rar5::kSignatureSize;
    bool ended = false;
    while (!ended) {
      if (offset >= file.size()) return stop(Step::kStops);
      // A CRC-32, the header's size, then the header it covers.
      rar5::Reader r(file, offset, v + 1 < volumes);
      uint64_t size = 0;
      std::string crc, header;
      if (!r.Skip(4) || !r.Number(&size)) return stop(r.failure());
      if (size == 0 || size > rar5::kMaxHeader || !file.ReadAt(offset, 4, &crc) ||
          !file.ReadAt(offset + 4, static_cast<size_t>(r.at() - offset - 4 + size), &header))
        return stop(Step::kStops);
      const uint32_t stored = bytes::LoadLe32(crc.data());
      if (crc32(0, reinterpret_cast<const Bytef*>(header.data()), static_cast<uInt>(header.size())) != stored)
        return stop(Step::kStops);
      uint64_t type = 0, flags = 0, data = 0;
      if (!r.Number(&type) || !r.Number(&flags)) return stop(r.failure());
      bool read = true;
      if (type == rar5::kMain) {
        read = rar5::ReadMain(r, flags, &volume);
      } else if (type == rar5::kFile || type == rar5::kService) {
        read = rar5::ReadFile(r, flags, &data);
      } else if (type == rar5::kEnd) {
        if (!volume) return;  // libarchive's end of the archive
        // It looks for the next volume's signature from here.
        if (!rar5::FindsNextVolume(file, r.at())) return stop(Step::kMisread);
        ended = true;
      } else if (type == rar5::kMark || type == rar5::kCrypt) {
        return;  // libarchive stops here
      } else {
        return stop(Step::kMisread);  // a block libarchive may skip in its own way
      }
      if (!read) return stop(r.failure());
      if (type == rar5::kFile) {
        if (!(flags & rar5::kSplitBefore)) {
          MemberHeader m;
          m.volume = v;
          m.offset = offset;
          uint64_t extra = 0;
          Cursor c(header, header.size() - size);
          uint64_t t = 0, f = 0;
          if (c.VarInt(&t) && c.VarInt(&f) && (f & rar5::kHasExtra) && c.VarInt(&extra))
            m.encrypted = rar5::EncryptionRecord(header.substr(header.size() - size), extra);
          layout->members.push_back(std::move(m));
          open_member = layout->members.size() - 1;
        }
        if (!(flags & rar5::kSplitAfter)) open_member = kNone;
      }
      // The data after the fields libarchive read, skipped.
      if (!ended && !r.Skip(data)) return stop(r.failure());
      if (r.at() <= offset) return stop(Step::kMisread);
      offset = r.at();
    }
  }
}

void ReadMembers(size_t volumes, const OpenVolume& open, ArchiveLayout* layout) {
  layout->members.clear();
  layout->complete = false;
  if (layout->format == Format::kRar5) {
    ReadRar5Members(volumes, open, layout);
    return;
  }
  if (layout->format != Format::kRar4 || layout->encrypted_headers) return;
  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t open_member = kNone;  // a member whose last piece said more follows
  bool all_clean = true;
  for (size_t v = 0; v < volumes; ++v) {
    std::unique_ptr<ByteSource> source = open(v);
    const ByteSource& file = *source;
    uint64_t offset = v == 0 ? layout->signature_offset : 0;
    std::string marker;
    if (!file.ReadAt(offset, 7, &marker) || std::memcmp(marker.data(), kRar4Signature, 7) != 0) {
      all_clean = false;
      break;
    }
    offset += 7;
    bool volume_clean = false;
    while (offset < file.size()) {
      Block block;
      if (!ReadBlock(file, offset, &block)) break;
      if (block.type == kMainHeader && (block.flags & kMainEncryptedHeaders)) break;
      if (block.type == kFileHeader) {
        MemberHeader m;
        if (!ParseFileHeader(block, &m)) break;
        m.volume = v;
        m.offset = offset;
        bool continues = (block.flags & kFileSplitBefore) != 0;
        if (continues && open_member != kNone) {
          // A further piece of the open member; it stays open while pieces follow.
          if (!(block.flags & kFileSplitAfter)) {
            layout->members[open_member].continues_into_missing = false;
            open_member = kNone;
          }
        } else {
          m.continued_from_missing = continues;
          m.split = (block.flags & (kFileSplitBefore | kFileSplitAfter)) != 0;
          m.continues_into_missing = (block.flags & kFileSplitAfter) != 0;
          layout->members.push_back(std::move(m));
          open_member = layout->members.back().continues_into_missing ? layout->members.size() - 1 : kNone;
        }
      }
      uint64_t next = offset + block.header_size + block.data_size;
      if (next <= offset || next > file.size()) break;  // data cut short, or no progress
      if (block.type == kEndHeader) {
        volume_clean = true;
        break;
      }
      offset = next;
      if (offset == file.size()) volume_clean = true;  // RAR 1.5/2.0 archives end without an end block
    }
    all_clean = all_clean && volume_clean;
    if (!volume_clean) break;
  }
  // A member still open after the last volume keeps continues_into_missing.
  layout->complete = all_clean;
}

ArchiveLayout ReadSignature(const std::string& path) { return ReadSignature(File(path)); }

void ReadMembers(const std::vector<std::string>& volumes, ArchiveLayout* layout) {
  ReadMembers(volumes.size(), [&](size_t v) { return std::make_unique<File>(volumes[v]); }, layout);
}

bool Cursor::Bytes(size_t n, std::string* out) {
  if (!view_.Has(at_, n)) return false;
  out->assign(view_.View(at_, n));
  at_ += n;
  return true;
}

bool Cursor::VarInt(uint64_t* v) {
  *v = 0;
  for (int shift = 0; shift < 70 && at_ < view_.size(); shift += 7) {
    uint8_t b = view_.data()[at_++];
    *v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

}  // namespace unrar
