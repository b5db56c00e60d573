// The compound-file writer of the tests (see compound_file_writer.h).
//
// Build() lays the file out in one pass: FAT sectors first, then DIFAT
// sectors, the directory, the mini FAT, the mini stream and the regular
// streams, each chain in consecutive sectors. The FAT is made just large
// enough to describe every sector including its own (or as large as the
// layout asks), and DIFAT sectors follow from the FAT's size.
#include "testsupport/compound_file_writer.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>

#include "bytes/byte_cursor.h"
#include "win32/utf16.h"

namespace testsupport {

namespace {

// The header holds the first 109 FAT sector numbers, and later FAT sectors are listed in DIFAT
// sectors.
constexpr uint32_t kHeaderDifatEntries = 109;
constexpr uint32_t kHeaderSize = 512;

// Ceiling division narrowed to 32 bits: DivUp(513, 512) is 2 and DivUp(0, 512) is 0.
uint32_t DivUp(uint64_t a, uint64_t b) { return static_cast<uint32_t>((a + b - 1) / b); }

// Writes into existing bytes of s at byte offset at, so the caller sizes s first; big selects
// big-endian order.
void Put16(std::string& s, uint64_t at, uint16_t v, bool big = false) {
  if (big) bytes::StoreBe16(&s[at], v);
  else bytes::StoreLe16(&s[at], v);
}

void Put32(std::string& s, uint64_t at, uint32_t v, bool big = false) {
  if (big) bytes::StoreBe32(&s[at], v);
  else bytes::StoreLe32(&s[at], v);
}

// The order siblings are kept in: shorter names first, then by upper-cased
// units.
bool NameLess(const std::u16string& a, const std::u16string& b) {
  // Length decides first, so "Zz" sorts before "Aaa"; only ASCII a to z are upper-cased, by
  // subtracting 32.
  if (a.size() != b.size()) return a.size() < b.size();
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = (a[i] >= 'a' && a[i] <= 'z') ? a[i] - 32 : a[i];
    char16_t y = (b[i] >= 'a' && b[i] <= 'z') ? b[i] - 32 : b[i];
    if (x != y) return x < y;
  }
  return false;
}

}  // namespace

// Each directory entry takes 128 bytes, so a 512-byte sector holds 4 and entry 9 lies at byte 128
// of the third directory sector; at() throws for an index past the directory sectors.
uint64_t CompoundFile::DirEntryOffset(uint32_t dir_index) const {
  uint32_t per_sector = sector_size_ / 128;
  return SectorOffset(dir_sectors_.at(dir_index / per_sector)) + uint64_t{dir_index % per_sector} * 128;
}

int32_t CompoundFile::StartSector(int entry) const { return start_.at(entry); }

void CompoundFile::PutU32(uint64_t offset, uint32_t value) { Put32(bytes, offset, value, big_endian_); }

void CompoundFile::SetHeaderU16(size_t offset, uint16_t value) { Put16(bytes, offset, value, big_endian_); }
void CompoundFile::SetHeaderU32(size_t offset, uint32_t value) { Put32(bytes, offset, value, big_endian_); }

// Each FAT sector holds S/4 four-byte entries: with S 512, sector 200 is entry 72 of the second
// FAT sector. Build assigns fat_sectors_ before any call.
void CompoundFile::SetFatEntry(uint32_t sector, int32_t next) {
  uint32_t per_sector = sector_size_ / 4;
  PutU32(SectorOffset(fat_sectors_.at(sector / per_sector)) + uint64_t{sector % per_sector} * 4,
         static_cast<uint32_t>(next));
}

// The same arithmetic for the mini FAT, indexed by mini sector number.
void CompoundFile::SetMiniFatEntry(uint32_t mini_sector, int32_t next) {
  uint32_t per_sector = sector_size_ / 4;
  PutU32(SectorOffset(minifat_sectors_.at(mini_sector / per_sector)) + uint64_t{mini_sector % per_sector} * 4,
         static_cast<uint32_t>(next));
}

void CompoundFile::SetEntryU16(uint32_t dir_index, size_t field, uint16_t value) {
  Put16(bytes, DirEntryOffset(dir_index) + field, value, big_endian_);
}

void CompoundFile::SetEntryU32(uint32_t dir_index, size_t field, uint32_t value) {
  Put32(bytes, DirEntryOffset(dir_index) + field, value, big_endian_);
}

void CompoundFile::SetEntryByte(uint32_t dir_index, size_t field, uint8_t value) {
  bytes[DirEntryOffset(dir_index) + field] = static_cast<char>(value);
}

void CompoundFile::SetEntryName(uint32_t dir_index, std::u16string_view units) {
  uint64_t at = DirEntryOffset(dir_index);
  // Writes all 32 units and pads with zeros, so a name of up to 31 units keeps a terminating zero;
  // longer input is cut at 32 units.
  for (size_t i = 0; i < 32; ++i) Put16(bytes, at + 2 * i, i < units.size() ? units[i] : 0, big_endian_);
}

void CompoundFile::FreeEntry(uint32_t dir_index) {
  uint64_t at = DirEntryOffset(dir_index);
  // Clears all 128 bytes, then sets the left, right and child links to 0xFFFFFFFF.
  std::fill(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + 128), '\0');
  for (size_t field : {cfb_entry::kLeft, cfb_entry::kRight, cfb_entry::kChild}) Put32(bytes, at + field, 0xFFFFFFFFu, big_endian_);
}

bool CompoundFile::Save(const std::filesystem::path& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // True only when the write and the flush left the stream good.
  return static_cast<bool>(out.flush());
}

CompoundFileWriter::CompoundFileWriter(Layout layout) : layout_(std::move(layout)) {
  // Version 3 defaults to shift 9 (512-byte sectors) and version 4 to shift 12 (4096); a non-zero
  // sector_shift overrides either but must be 7 to 16.
  if (layout_.version != 3 && layout_.version != 4) throw std::invalid_argument("version must be 3 or 4");
  if (layout_.sector_shift != 0 && (layout_.sector_shift < 7 || layout_.sector_shift > 16))
    throw std::invalid_argument("sector shift must be 7 to 16");
  const uint32_t shift = layout_.sector_shift != 0 ? layout_.sector_shift : (layout_.version == 4 ? 12u : 9u);
  // The mini sector shift may equal the sector shift but not exceed it.
  if (layout_.mini_sector_shift > shift) throw std::invalid_argument("mini sectors larger than sectors");
  // Node 0 is the root, type 5, with parent -1; AddStorage and AddStream return indices into
  // nodes_ counting up from 1.
  nodes_.push_back(Node{u"Root Entry", 5, -1, {}, {}, 0, {}});
}

int CompoundFileWriter::AddStorage(int parent, std::string_view name, const ClassId& class_id) {
  auto units = win32::Utf8ToUtf16(name);
  // Names are limited to 31 UTF-16 units, and a stream (type 2) cannot take children; nodes_.at
  // throws for an unknown parent.
  if (!units || units->size() > 31 || nodes_.at(parent).type == 2) throw std::invalid_argument("bad storage");
  nodes_.push_back(Node{*units, 1, parent, {}, class_id, 0, {}});
  int id = static_cast<int>(nodes_.size()) - 1;
  nodes_[parent].children.push_back(id);
  return id;
}

int CompoundFileWriter::AddStream(int parent, std::string_view name, std::string bytes) {
  auto units = win32::Utf8ToUtf16(name);
  if (!units || units->size() > 31 || nodes_.at(parent).type == 2) throw std::invalid_argument("bad stream");
  // The stream's bytes stay in the node until Build lays them out.
  nodes_.push_back(Node{*units, 2, parent, std::move(bytes), {}, 0, {}});
  int id = static_cast<int>(nodes_.size()) - 1;
  nodes_[parent].children.push_back(id);
  return id;
}

void CompoundFileWriter::SetClassId(int entry, const ClassId& class_id) { nodes_.at(entry).class_id = class_id; }
void CompoundFileWriter::SetStateBits(int entry, uint32_t bits) { nodes_.at(entry).state_bits = bits; }

CompoundFile CompoundFileWriter::Build() const {
  CompoundFile out;
  const uint32_t shift = layout_.sector_shift != 0 ? layout_.sector_shift : (layout_.version == 4 ? 12u : 9u);
  const uint32_t S = 1u << shift;
  const uint32_t kMiniSectorSize = 1u << layout_.mini_sector_shift;
  const uint32_t per_fat = S / 4;
  // Sectors smaller than the header: those that would overlap it stay unused.
  const uint32_t hidden = S < kHeaderSize ? kHeaderSize / S - 1 : 0;
  out.sector_size_ = S;
  out.big_endian_ = layout_.big_endian;
  const size_t n = nodes_.size();

  // Directory positions.
  out.dir_index_.assign(n, 0);
  {
    // Slots listed in empty_slots are skipped when numbering, so they remain free entries; slot 0
    // is always the root's.
    std::vector<uint32_t> empty = layout_.empty_slots;
    std::sort(empty.begin(), empty.end());
    uint32_t next = 1;
    for (size_t id = 1; id < n; ++id) {
      while (std::binary_search(empty.begin(), empty.end(), next)) ++next;
      // With empty slots {2, 3}, nodes 1, 2 and 3 get slots 1, 4 and 5.
      out.dir_index_[id] = next++;
    }
    // The directory still reaches past the last empty slot when no node follows it: empty slot 9
    // with three nodes gives 10 slots.
    if (!empty.empty()) next = std::max(next, empty.back() + 1);
    uint32_t slots = std::max<uint32_t>(next, 1);
    // Four 128-byte slots fit a 512-byte sector, so 10 slots need 3 sectors.
    uint32_t dir_sectors = DivUp(uint64_t{slots} * 128, S);
    out.dir_sectors_.resize(dir_sectors);
  }

  // Placement of stream data.
  out.in_mini_.assign(n, false);
  out.start_.assign(n, kEndOfChain);
  out.chains_.assign(n, {});
  uint32_t mini_count = 0;
  for (size_t id = 1; id < n; ++id) {
    const Node& node = nodes_[id];
    // Storages and empty streams get no sectors and keep start kEndOfChain.
    if (node.type != 2 || node.data.empty()) continue;
    // Streams under the cutoff go into the mini stream, in consecutive mini sectors numbered
    // across streams: with 64-byte mini sectors, streams of 100 and 10 bytes take mini sectors 0-1
    // and 2.
    if (node.data.size() < layout_.mini_stream_cutoff) {
      out.in_mini_[id] = true;
      uint32_t count = DivUp(node.data.size(), kMiniSectorSize);
      for (uint32_t k = 0; k < count; ++k) out.chains_[id].push_back(mini_count + k);
      out.start_[id] = static_cast<int32_t>(mini_count);
      mini_count += count;
    }
  }
  // The mini FAT takes 4 bytes per mini sector: with S 512, 200 mini sectors of 64 bytes need 2
  // mini FAT sectors and 25 mini stream sectors.
  const uint32_t minifat_sectors = DivUp(uint64_t{mini_count} * 4, S);
  const uint32_t ministream_sectors = DivUp(uint64_t{mini_count} * kMiniSectorSize, S);
  // Counts every sector but the FAT and DIFAT ones, the hidden sectors included.
  uint64_t data_sectors = hidden + out.dir_sectors_.size() + minifat_sectors + ministream_sectors;
  for (size_t id = 1; id < n; ++id)
    if (nodes_[id].type == 2 && !out.in_mini_[id]) data_sectors += DivUp(nodes_[id].data.size(), S);

  // Each DIFAT sector lists per_fat - 1 FAT sectors and links to the next, so only FAT sectors
  // beyond the header's 109 need them.
  auto difat_for = [&](uint32_t fat) { return fat > kHeaderDifatEntries ? DivUp(fat - kHeaderDifatEntries, per_fat - 1) : 0u; };
  uint32_t fat = 1;
  while (uint64_t{fat} * per_fat < data_sectors + fat + difat_for(fat)) ++fat;
  // min_fat_sectors can force a larger FAT, and the DIFAT count is taken from the final size.
  fat = std::max(fat, layout_.min_fat_sectors);
  const uint32_t difat = difat_for(fat);

  // Sector numbers.
  uint32_t next = hidden;
  for (uint32_t i = 0; i < fat; ++i) out.fat_sectors_.push_back(next++);
  for (uint32_t i = 0; i < difat; ++i) out.difat_sectors_.push_back(next++);
  for (auto& s : out.dir_sectors_) s = next++;
  for (uint32_t i = 0; i < minifat_sectors; ++i) out.minifat_sectors_.push_back(next++);
  // Node 0's chain holds the mini stream's sectors, and the root entry points at its start.
  for (uint32_t i = 0; i < ministream_sectors; ++i) out.chains_[0].push_back(next++);
  if (ministream_sectors) out.start_[0] = static_cast<int32_t>(out.chains_[0][0]);
  for (size_t id = 1; id < n; ++id) {
    // Regular streams follow in node order, each in consecutive sectors.
    if (nodes_[id].type != 2 || out.in_mini_[id] || nodes_[id].data.empty()) continue;
    uint32_t count = DivUp(nodes_[id].data.size(), S);
    out.start_[id] = static_cast<int32_t>(next);
    for (uint32_t k = 0; k < count; ++k) out.chains_[id].push_back(next++);
  }
  const uint32_t total = next;
  // The extra sector and the 512-byte floor leave room for the header at the start of the buffer.
  out.bytes.assign(std::max<uint64_t>((uint64_t{total} + 1) * S, kHeaderSize), '\0');
  std::string& b = out.bytes;

  // Header.
  static const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::copy(kSignature, kSignature + 8, b.begin());
  out.SetHeaderU16(cfb_header::kMinorVersion, 0x3E);
  out.SetHeaderU16(cfb_header::kMajorVersion, static_cast<uint16_t>(layout_.version));
  out.SetHeaderU16(0x1C, 0xFFFE);  // stored FF FE when the file is big-endian
  out.SetHeaderU16(cfb_header::kSectorShift, static_cast<uint16_t>(shift));
  out.SetHeaderU16(cfb_header::kMiniSectorShift, static_cast<uint16_t>(layout_.mini_sector_shift));
  out.SetHeaderU32(cfb_header::kDirectorySectors,
                   layout_.version == 4 ? static_cast<uint32_t>(out.dir_sectors_.size()) : 0);
  out.SetHeaderU32(cfb_header::kFatSectors, fat);
  out.SetHeaderU32(cfb_header::kFirstDirectorySector, out.dir_sectors_[0]);
  out.SetHeaderU32(cfb_header::kMiniStreamCutoff, layout_.mini_stream_cutoff);
  out.SetHeaderU32(cfb_header::kFirstMiniFatSector,
                   minifat_sectors ? out.minifat_sectors_[0] : static_cast<uint32_t>(kEndOfChain));
  out.SetHeaderU32(cfb_header::kMiniFatSectors, minifat_sectors);
  out.SetHeaderU32(cfb_header::kFirstDifatSector, difat ? out.difat_sectors_[0] : static_cast<uint32_t>(kEndOfChain));
  out.SetHeaderU32(cfb_header::kDifatSectors, difat);
  // The header's 109 slots list the first FAT sectors, and unused slots get kFreeSector.
  for (uint32_t i = 0; i < kHeaderDifatEntries; ++i)
    out.SetHeaderU32(cfb_header::kDifat + 4 * i, i < fat ? out.fat_sectors_[i] : static_cast<uint32_t>(kFreeSector));

  // DIFAT sectors: per_fat - 1 FAT sector numbers, then the next DIFAT sector.
  for (uint32_t d = 0; d < difat; ++d) {
    uint64_t at = out.SectorOffset(out.difat_sectors_[d]);
    for (uint32_t k = 0; k + 1 < per_fat; ++k) {
      // DIFAT sector d continues at FAT index 109 + d * (per_fat - 1): with S 512, sector 0 holds
      // indices 109 to 235.
      uint32_t index = kHeaderDifatEntries + d * (per_fat - 1) + k;
      out.PutU32(at + 4 * k, index < fat ? out.fat_sectors_[index] : static_cast<uint32_t>(kFreeSector));
    }
    // The last slot links to the next DIFAT sector, or ends the chain.
    out.PutU32(at + 4 * (per_fat - 1), d + 1 < difat ? out.difat_sectors_[d + 1] : static_cast<uint32_t>(kEndOfChain));
  }

  // FAT: everything free, then the marks and chains.
  for (uint32_t s : out.fat_sectors_)
    std::fill(b.begin() + static_cast<long>(out.SectorOffset(s)), b.begin() + static_cast<long>(out.SectorOffset(s) + S),
              '\xFF');
  // Links each sector to the next in the list and ends the last with kEndOfChain; an empty list
  // writes nothing.
  auto chain = [&](const std::vector<uint32_t>& sectors) {
    for (size_t k = 0; k < sectors.size(); ++k)
      out.SetFatEntry(sectors[k], k + 1 < sectors.size() ? static_cast<int32_t>(sectors[k + 1]) : kEndOfChain);
  };
  for (uint32_t s : out.fat_sectors_) out.SetFatEntry(s, kFatSectorMark);
  for (uint32_t s : out.difat_sectors_) out.SetFatEntry(s, kDifatSectorMark);
  chain(out.dir_sectors_);
  chain(out.minifat_sectors_);
  // The root's chain, the mini stream, is linked here like a regular stream; chains of mini
  // streams hold mini sector numbers and are skipped.
  for (size_t id = 0; id < n; ++id)
    if (!out.in_mini_[id]) chain(out.chains_[id]);

  // Mini FAT: everything free, then the mini chains.
  for (uint32_t s : out.minifat_sectors_)
    std::fill(b.begin() + static_cast<long>(out.SectorOffset(s)), b.begin() + static_cast<long>(out.SectorOffset(s) + S),
              '\xFF');
  // Mini chains hold mini sector numbers, which index the mini FAT.
  for (size_t id = 1; id < n; ++id) {
    if (!out.in_mini_[id]) continue;
    const auto& c = out.chains_[id];
    for (size_t k = 0; k < c.size(); ++k)
      out.SetMiniFatEntry(c[k], k + 1 < c.size() ? static_cast<int32_t>(c[k + 1]) : kEndOfChain);
  }

  // Stream data.
  for (size_t id = 1; id < n; ++id) {
    const std::string& data = nodes_[id].data;
    if (nodes_[id].type != 2 || data.empty()) continue;
    uint32_t unit = out.in_mini_[id] ? kMiniSectorSize : S;
    for (size_t k = 0; k < out.chains_[id].size(); ++k) {
      uint64_t at;
      if (out.in_mini_[id]) {
        // A mini sector is located inside the mini stream: with 64-byte mini sectors and S 512,
        // mini sector 10 starts at byte 640, which is byte 128 of the mini stream's second sector.
        uint64_t offset = uint64_t{out.chains_[id][k]} * kMiniSectorSize;
        at = out.SectorOffset(out.chains_[0][offset / S]) + offset % S;
      } else {
        at = out.SectorOffset(out.chains_[id][k]);
      }
      size_t from = k * unit;
      // The last unit may be partial, and the rest of it stays zero.
      size_t len = std::min<size_t>(unit, data.size() - from);
      std::copy(data.begin() + static_cast<long>(from), data.begin() + static_cast<long>(from + len),
                b.begin() + static_cast<long>(at));
    }
  }

  // Directory: every slot free first, then the entries with their links.
  for (uint32_t i = 0; i < out.dir_sectors_.size() * (S / 128); ++i) out.FreeEntry(i);
  // The tree shape chosen below fills these links, and a node with no link keeps kFreeSector.
  std::vector<int32_t> left(n, kFreeSector), right(n, kFreeSector), child(n, kFreeSector);
  for (size_t id = 0; id < n; ++id) {
    std::vector<int> kids = nodes_[id].children;
    if (kids.empty()) continue;
    // Siblings are sorted with NameLess before linking, and links hold directory slot numbers, not
    // node indices.
    std::sort(kids.begin(), kids.end(), [&](int x, int y) { return NameLess(nodes_[x].name, nodes_[y].name); });
    auto dir = [&](int k) { return static_cast<int32_t>(out.dir_index_[k]); };
    switch (layout_.tree) {
      case SiblingTree::kRightOnly:
        // Chains siblings in ascending order through right links, with the parent's child naming
        // the smallest.
        for (size_t k = 0; k + 1 < kids.size(); ++k) right[kids[k]] = dir(kids[k + 1]);
        child[id] = dir(kids.front());
        break;
      case SiblingTree::kLeftOnly:
        // Mirrors the right-only case: each left link names the sibling before it, and the child
        // names the largest.
        for (size_t k = 1; k < kids.size(); ++k) left[kids[k]] = dir(kids[k - 1]);
        child[id] = dir(kids.back());
        break;
      case SiblingTree::kBalanced: {
        // Makes the middle of kids[lo, hi) the subtree root: five siblings give root kids[2], left
        // kids[1] over kids[0], and right kids[4] over kids[3].
        auto build = [&](auto&& self, size_t lo, size_t hi) -> int32_t {
          if (lo >= hi) return kFreeSector;
          size_t mid = lo + (hi - lo) / 2;
          left[kids[mid]] = self(self, lo, mid);
          right[kids[mid]] = self(self, mid + 1, hi);
          return dir(kids[mid]);
        };
        child[id] = build(build, 0, kids.size());
        break;
      }
    }
  }
  for (size_t id = 0; id < n; ++id) {
    const Node& node = nodes_[id];
    uint32_t d = out.dir_index_[id];
    out.SetEntryName(d, node.name);
    // The length counts bytes including the zero unit, so "Root Entry" with 10 units gives 22.
    out.SetEntryU16(d, cfb_entry::kNameLength, static_cast<uint16_t>((node.name.size() + 1) * 2));
    out.SetEntryByte(d, cfb_entry::kType, node.type);
    out.SetEntryByte(d, cfb_entry::kColour, 1);
    out.SetEntryU32(d, cfb_entry::kLeft, static_cast<uint32_t>(left[id]));
    out.SetEntryU32(d, cfb_entry::kRight, static_cast<uint32_t>(right[id]));
    out.SetEntryU32(d, cfb_entry::kChild, static_cast<uint32_t>(child[id]));
    uint64_t at = out.DirEntryOffset(d);
    std::copy(node.class_id.begin(), node.class_id.end(), b.begin() + static_cast<long>(at + cfb_entry::kClassId));
    out.SetEntryU32(d, cfb_entry::kStateBits, node.state_bits);
    // The root's size is the whole mini stream, mini_count mini sectors; any other node's size is
    // its data size, truncated to 32 bits.
    uint32_t size = id == 0 ? mini_count * kMiniSectorSize : static_cast<uint32_t>(node.data.size());
    // Storages write start 0 and size 0, while empty streams keep kEndOfChain as their start.
    out.SetEntryU32(d, cfb_entry::kStartSector, static_cast<uint32_t>(node.type == 1 ? 0 : out.start_[id]));
    out.SetEntryU32(d, cfb_entry::kSize, node.type == 1 ? 0 : size);
  }
  return out;
}

ClassId ParseClassId(std::string_view text) {
  std::string hex;
  for (char c : text)
    if (std::isxdigit(static_cast<unsigned char>(c))) hex.push_back(c);
  // Non-hex characters such as braces and dashes are dropped before the count.
  if (hex.size() != 32) throw std::invalid_argument("class id needs 32 hex digits");
  uint8_t raw[16];
  for (int i = 0; i < 16; ++i) raw[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  // The first three groups are stored little-endian.
  ClassId id{};
  // Text 00112233-4455-6677-8899-AABBCCDDEEFF is stored as 33 22 11 00 55 44 77 66 88 99 AA BB CC
  // DD EE FF.
  const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) id[i] = raw[order[i]];
  return id;
}

}  // namespace testsupport
