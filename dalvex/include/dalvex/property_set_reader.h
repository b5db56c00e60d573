// The section walk of a property-set stream, shared by every reader of
// document properties: Dalvex's SummaryInfo, Glyphane's property fields and
// Probelin's Kingsoft test. Header-only, so that it adds nothing to
// Dalvex's exports.
//
// A property-set stream is a 28-byte header (section count at 24), a list
// of 20-byte entries from 28 (an FMTID and the offset of its section), and
// sections: a size, a property count, (id, offset) pairs of 8 bytes and
// typed values at those offsets, counted from the section's start.
//
// PropertySetWalk reads such a stream by positioned reads and hands out the
// sections a given FMTID names, each read whole. Every number is checked
// where it is read, in 64-bit arithmetic: the list must fit the stream, a
// section must lie inside it and hold its property list. Sections lie side
// by side, so the walk stops once the sections handed out would add up to
// more than the stream: a list naming one section (or overlapping ones)
// again and again cannot have the same bytes read once per naming. "The
// stream" is what it really delivers (KVB_2OLEGetStreamHeldSize), never the size its
// directory entry declares: an entry may declare 2 GiB over a chain of one
// sector, and a bound taken from it would let each naming read the section
// again and a section's copy be made before its bytes are known to exist.
//
// The Property* functions read the same layout over bytes in memory.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "bytes/byte_cursor.h"
#include "dalvex/compound_file.h"
#include "dalvex/extract_records.h"

namespace dalvex {

inline constexpr uint8_t kSummaryInformationFmtid[16] = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                                         0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
inline constexpr uint8_t kDocumentSummaryInformationFmtid[16] = {
    0x02, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10, 0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE};

inline constexpr int64_t kPropertySetHeaderSize = 28;
inline constexpr int64_t kSectionCountAt = 24;
inline constexpr int64_t kSectionEntrySize = 20;  // FMTID, offset
inline constexpr int64_t kSectionHeadSize = 8;    // size, property count
inline constexpr int64_t kPropertyEntrySize = 8;  // id, offset

// The property types the readers take.
inline constexpr uint32_t kPropertyTypeI2 = 2, kPropertyTypeI4 = 3, kPropertyTypeLpstr = 30,
                          kPropertyTypeLpwstr = 31, kPropertyTypeFiletime = 64;

// Reads exactly n bytes at `offset` of the stream.
inline bool ReadStreamAt(KVB_OleStream* stream, int64_t offset, void* buffer, int64_t n) {
  if (offset < 0 || n < 0 || offset > INT32_MAX || n > INT32_MAX) return false;
  if (KVB_2OLEseekStream(stream, static_cast<int>(offset), 0) != offset) return false;
  return KVB_2OLEreadStream(stream, buffer, static_cast<int>(n)) == n;
}

// The section count of a set read into memory (its header at 0).
inline std::optional<uint32_t> PropertySectionCount(bytes::ByteCursor set) {
  return set.U32(kSectionCountAt);
}
// The offset of the section list entry `i` names.
inline std::optional<uint32_t> PropertySectionOffset(bytes::ByteCursor set, uint64_t i) {
  return set.U32(kPropertySetHeaderSize + kSectionEntrySize * i + 16);
}
// The id and the value offset of property `k` of the section at `section`.
inline std::optional<uint32_t> PropertyId(bytes::ByteCursor set, uint64_t section, uint64_t k) {
  return set.U32(section + kSectionHeadSize + kPropertyEntrySize * k);
}
inline std::optional<uint32_t> PropertyOffset(bytes::ByteCursor set, uint64_t section, uint64_t k) {
  return set.U32(section + kSectionHeadSize + kPropertyEntrySize * k + 4);
}

// One section read whole: `size` bytes from its size field on, followed by
// the zero bytes the walk was asked to pad with.
struct PropertySection {
  const uint8_t* bytes = nullptr;
  int64_t size = 0;
  int64_t count = 0;  // properties, their list known to lie inside
  uint32_t Id(int64_t k) const { return bytes::LoadLe32(bytes + kSectionHeadSize + kPropertyEntrySize * k); }
  int64_t Offset(int64_t k) const {
    return bytes::LoadLe32(bytes + kSectionHeadSize + kPropertyEntrySize * k + 4);
  }
};

// What the two stream readers differ in, each reader's rules being what its
// callers rely on: how much of a section's head is read before the section,
// which sizes end the walk quietly or are refused, and the zero bytes after
// a section's copy (room for a terminator read past a text's end).
struct SectionRules {
  int64_t head_bytes;     // 4: the size alone; 8: size and property count
  int64_t empty_below;    // a smaller size ends the walk without an error
  int64_t refused_below;  // a smaller size is an inconsistent stream
  int64_t padding;
};

class PropertySetWalk {
 public:
  // The outcome of a step: a section, the end of the walk, an inconsistent
  // stream (InvalidFile) or no memory for a section (NotEnoughMemory).
  enum Step { kSection = 0, kEnd = 1, kInvalid = InvalidFile, kNoMemory = NotEnoughMemory };

  // Offsets and sizes are checked against the bytes the file holds of the
  // stream, so that a section is never allocated for bytes that the entry
  // only declares.
  PropertySetWalk(KVB_OleStream* stream, const uint8_t* fmtid, SectionRules rules)
      : stream_(stream), fmtid_(fmtid), rules_(rules), stream_size_(KVB_2OLEGetStreamHeldSize(stream)) {}

  // The bytes the stream holds, which every bound of the walk follows.
  int64_t stream_size() const { return stream_size_; }

  // Reads the header: false when the stream is shorter than it or its
  // section list cannot fit the stream.
  bool ReadHeader() {
    uint8_t header[kPropertySetHeaderSize];
    if (stream_size_ < kPropertySetHeaderSize || !ReadStreamAt(stream_, 0, header, sizeof header)) return false;
    sections_ = bytes::LoadLe32(header + kSectionCountAt);
    return sections_ <= (stream_size_ - kPropertySetHeaderSize) / kSectionEntrySize;
  }

  // The next section the walk's FMTID names, read whole into `section`
  // (valid until the next step).
  Step Next(PropertySection* section) {
    for (; next_ < sections_; ++next_) {
      uint8_t entry[kSectionEntrySize];
      if (!ReadStreamAt(stream_, kPropertySetHeaderSize + kSectionEntrySize * next_, entry, sizeof entry))
        return kInvalid;
      if (std::memcmp(entry, fmtid_, 16) != 0) continue;
      const int64_t offset = bytes::LoadLe32(entry + 16);
      uint8_t head[kSectionHeadSize];
      if (offset > stream_size_ - rules_.head_bytes || !ReadStreamAt(stream_, offset, head, rules_.head_bytes))
        return kInvalid;
      const int64_t size = bytes::LoadLe32(head);
      if (size < rules_.empty_below) return kEnd;
      if (size < rules_.refused_below || size > stream_size_ - offset) return kInvalid;
      if (size > stream_size_ - section_bytes_) return kEnd;
      section_bytes_ += size;
      if (rules_.head_bytes >= kSectionHeadSize && !CountFits(bytes::LoadLe32(head + 4), size)) return kInvalid;
      buffer_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size + rules_.padding)]);
      if (!buffer_) return kNoMemory;
      if (!ReadStreamAt(stream_, offset, buffer_.get(), size)) return kInvalid;
      std::memset(buffer_.get() + size, 0, static_cast<size_t>(rules_.padding));
      if (size < kSectionHeadSize) return kInvalid;  // no room for the count
      const int64_t count = bytes::LoadLe32(buffer_.get() + 4);
      if (!CountFits(count, size)) return kInvalid;
      ++next_;
      *section = PropertySection{buffer_.get(), size, count};
      return kSection;
    }
    return kEnd;
  }

 private:
  // The property list lies inside the section, short of its last entry's
  // room (the rule every reader has kept).
  static bool CountFits(int64_t count, int64_t size) {
    return count < (size - kSectionHeadSize) / kPropertyEntrySize;
  }

  KVB_OleStream* stream_;
  const uint8_t* fmtid_;
  SectionRules rules_;
  int64_t stream_size_;
  int64_t sections_ = 0;
  int64_t next_ = 0;
  int64_t section_bytes_ = 0;  // the sections handed out, together
  std::unique_ptr<uint8_t[]> buffer_;
};

}  // namespace dalvex
