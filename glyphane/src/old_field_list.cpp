// The old-layout field list (see old_field_list.h): the tag search of its
// entries and the decoding of one record.
#include "old_field_list.h"

#include <algorithm>
#include <numeric>

#include "dalvex/extract_records.h"
#include "text_bytes.h"
#include "vsd_session.h"

namespace glyphane {

namespace {

bool IsOldFieldTag(uint8_t b) { return b == ' ' || b == '(' || b == 'n' || b == 0xE8; }

// The bytes a value reads from its tag on: a 2-byte length after the tag's
// two bytes, then at most kMaxValueTextBytes of text and the bytes that
// decide its last character (numbers read fewer).
constexpr uint64_t kValueReach = 4 + uint64_t{kMaxValueTextBytes} + kCutDecidingBytes;

// A length-prefixed text of `length` bytes at `pos`, cut to the span and to
// whole characters within kMaxValueTextBytes. Of a longer text no more than
// that and the bytes that decide its last character are taken: cutting
// those ends where cutting the whole text would.
std::string CutValueText(const PartBytes& bytes, uint64_t pos, uint64_t length, uint32_t code_page) {
  std::string text = bytes.Bytes(pos, std::min<uint64_t>(length, kMaxValueTextBytes + kCutDecidingBytes));
  CutToCapacity(&text, kMaxValueTextBytes, code_page);
  return text;
}

}  // namespace

int32_t OldFieldList::Read(const PartBytes& chunk, uint32_t data_length, uint32_t code_page) {
  clear();
  // The count stands at the data length plus 8; before it, 4-byte entries
  // (0x00A1, record offset) going backwards.
  const uint64_t at = uint64_t{data_length} + 8;
  const auto count = chunk.U16(at);
  if (!count) return InvalidFile;
  if (uint64_t{*count} * 4 > at) return InvalidFile;
  const uint8_t* data = chunk.data();
  const uint64_t size = chunk.size();
  uint64_t first = kNoTag, last = 0;
  {
    std::vector<uint16_t> offsets(*count);
    for (uint32_t k = 0; k < *count; ++k) offsets[k] = chunk.U16(at - 2 - 4 * uint64_t{k}).value_or(0);

    // Taken in ascending order of offset, the tag searches share one
    // forward sweep: a tag found for one start is still the first for a
    // later start that does not pass it. So the tags rise along the sweep,
    // and the first found is the lowest.
    std::vector<uint32_t> order(offsets.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return offsets[a] < offsets[b]; });
    tags_.assign(offsets.size(), Tag{kNoTag, 0});
    uint64_t tag = 0;
    bool searched = false;
    for (uint32_t k : order) {
      const uint64_t start = uint64_t{offsets[k]} + 15;
      if (!searched || tag < start) {
        tag = start;
        while (tag < size && !IsOldFieldTag(data[tag])) ++tag;
        searched = true;
      }
      if (tag >= size) continue;
      if (first == kNoTag) first = tag;
      last = tag;
      const bool long_text = chunk.U16(uint64_t{offsets[k]} + 11).value_or(0) >= 264;
      tags_[k] = Tag{tag - first, long_text ? 1u : 0u};
    }
  }
  if (first != kNoTag) {
    const uint64_t end = std::min(size, last + kValueReach);
    bytes_.assign(reinterpret_cast<const char*>(data + first), static_cast<size_t>(end - first));
  }
  code_page_ = code_page;
  return 0;
}

FieldRecord OldFieldList::operator[](size_t k) const {
  FieldRecord record;
  record.field_id = static_cast<uint32_t>(k);
  record.value_ref = FieldRef{FieldRef::kNone, 0};
  record.format_ref = FieldRef{FieldRef::kNone, 0};
  const Tag tag = tags_[k];
  if (tag.at == kNoTag) return record;
  // The kept bytes end where the chunk does or past every value's reach,
  // so reads in them answer as reads in the chunk would.
  const PartBytes c(reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size());
  const uint64_t t = tag.at;
  const uint8_t b = c.data()[t];
  record.value_tag = b;
  if (b == ' ' || b == '(') {
    record.value_ref = FieldRef{FieldRef::kNumber, 0};
    record.number = c.F64(t + 1).value_or(0);
  } else if (b == 'n') {
    record.value_ref = FieldRef{FieldRef::kNumber, 0};
    record.integer = c.U32(t + 1).value_or(0) / 100;
    record.number = record.integer;
  } else {
    record.value_ref = FieldRef::FromByte(c.U8(t + 1).value_or(252));
    if (record.value_ref.kind == FieldRef::kOwnText) {
      const uint64_t from = t + (tag.long_text ? 4 : 3);
      const uint64_t length = tag.long_text ? c.U16(t + 2).value_or(0) : c.U8(t + 2).value_or(0);
      std::vector<uint16_t>& kept = kept_[tag.long_text];
      if (kept.empty()) kept.assign(bytes_.size(), 0);
      if (kept[t] == 0) {
        record.value_text = CutValueText(c, from, length, code_page_);
        kept[t] = static_cast<uint16_t>(record.value_text.size() + 1);
      } else {
        record.value_text = c.Bytes(from, kept[t] - 1u);
      }
    }
  }
  return record;
}

}  // namespace glyphane
