// The chunk walk of page and master-shape parts, and the readers of the
// chunks that carry text: shape text (14), Data1-3 (16-18), format strings
// (45), field lists (102 with their 0xA1 records), transforms (104, 155),
// text runs (105 with their 148 records), positions (157), data texts (164),
// annotations (198) and embedded objects (13 with their 31 sub-chunks).
// Guides (77) and the chunks after them are stepped over.
// Offsets inside a chunk count from its first header byte.
#include "chunk_walk.h"

#include <algorithm>
#include <cstdio>

#include "bytes/byte_cursor.h"
#include "dalvex/extract_records.h"
#include "dalvex/portability.h"
#include "shape_text.h"
#include "text_bytes.h"

namespace glyphane {

namespace {

// 0x1FFFF is 131071 chunks per shape, guide or master shape, counted only when the session's
// loop-limit flag is set.
constexpr uint32_t kMaxLoops = 0x1FFFF;
constexpr uint8_t kGuideChunk = 77;

bool IsShapeChunk(uint8_t type) { return type == 71 || type == 72 || type == 78; }

// A guide is no shape, but like one it ends the shape before it: its own
// chunks (a transform, often an empty text) follow it, and read into that
// shape they would move it and wipe its text.
bool EndsShape(uint8_t type) { return IsShapeChunk(type) || type == kGuideChunk; }

// Reads a length-prefixed text of `length` bytes at `pos`, cut to the span
// and to `capacity`. Of a longer text no more than `capacity` bytes and the
// bytes that decide its last character are taken: cutting those to a
// whole character ends where cutting the whole text would.
std::string CutText(const PartBytes& bytes, uint64_t pos, uint64_t length, uint64_t capacity,
                    uint32_t code_page) {
  // Reads no more than capacity plus the deciding bytes. For example, a declared length of 5000
  // against a capacity of 1000 reads 1000 + kCutDecidingBytes bytes, and CutToCapacity then cuts
  // them to a whole character.
  std::string text = bytes.Bytes(pos, std::min(length, capacity + kCutDecidingBytes));
  CutToCapacity(&text, capacity, code_page);
  return text;
}

}  // namespace

// Answers the bytes a chunk takes beyond its data length. Old layouts always take 12. Other
// layouts take 19, or 27 for the long-header types; a top-level 21 is long, but a nested one is
// short. Where the version has trailers, 4 more are added except for the listed types. For
// example, type 71 gives 27 + 4 = 31, and type 14 gives 19.
uint64_t ChunkOverhead(uint8_t version, uint8_t type, bool top_level) {
  if (IsOldLayout(version)) return 12;
  bool long_header = type == 13 || type == 44 || (type >= 48 && type <= 65) ||
                     (type >= 67 && type <= 79) || (type >= 81 && type <= 126) ||
                     (top_level && type == 21);
  uint64_t size = long_header ? 27 : 19;
  if (HasChunkTrailer(version)) {
    switch (type) {
      case 12: case 14: case 16: case 17: case 18: case 31: case 40: case 45: case 66:
      case 201: case 209:
        break;
      default:
        size += 4;
    }
  }
  return size;
}

int32_t ChunkWalker::ReadChunk(const PartBytes& part, uint64_t pos, bool top_level,
                               Chunk* chunk) const {
  const uint8_t version = session_.version;
  auto type = part.U8(pos);
  auto length = part.U32(pos + (IsOldLayout(version) ? 8 : 12));
  // U8 and U32 answer empty when their bytes pass the part's end.
  if (!type || !length) return InvalidFile;  // the header passes the part's end
  // The sum is taken in 64 bits: a 32-bit length plus at most 31 bytes cannot wrap.
  uint64_t total = ChunkOverhead(version, *type, top_level) + *length;
  if (!part.Has(pos, total)) return InvalidFile;  // the data passes the part's end
  chunk->start = pos;
  chunk->type = *type;
  chunk->data_length = *length;
  chunk->end = pos + total;
  chunk->bytes = part.Sub(pos, total);
  return 0;
}

int32_t ChunkWalker::CountLoop(uint32_t* loops) const {
  // The counter is raised before the test, so the 131072nd chunk is refused.
  if ((session_.flags_a & kFlagALoopLimit) && ++*loops > kMaxLoops) return MaxLoopCounts;
  return 0;
}

int32_t ChunkWalker::WalkPage(const PartBytes& part) {
  ++session_.stats.pages_walked;
  position_ = PositionNode{};
  uint64_t pos = 0;
  // The size test keeps size() - 1 from wrapping on an empty part. A single byte left at the end
  // stops the walk.
  while (part.size() >= 2 && pos < part.size() - 1) {
    Chunk chunk;
    if (int32_t rc = ReadChunk(part, pos, true, &chunk)) return rc;
    // Type 70 is walked like a shape, but its ids stay at their defaults because IsShapeChunk is
    // false for it.
    if (chunk.type == 70 || IsShapeChunk(chunk.type)) {
      if (int32_t rc = WalkShape(part, &pos)) return rc;
    } else if (chunk.type == kGuideChunk) {
      if (int32_t rc = SkipGuide(part, &pos)) return rc;
    } else {
      pos = chunk.end;
    }
  }
  // A chunk's end never passes the part, so here pos is either size() or size() - 1. A part of one
  // byte, or one ending in a stray byte, is counted; an empty part is not.
  if (pos != part.size()) ++session_.stats.page_parts_short;
  return 0;
}

int32_t ChunkWalker::WalkShape(const PartBytes& part, uint64_t* pos) {
  const uint8_t version = session_.version;
  Chunk own;
  if (int32_t rc = ReadChunk(part, *pos, true, &own)) return rc;

  ShapeItem item;
  item.type = own.type;
  if (IsShapeChunk(own.type)) {
    const PartBytes& c = own.bytes;
    if (IsOldLayout(version)) {
      item.shape_id = c.U16(2).value_or(0);
      item.parent_id = c.U16(14).value_or(0);
      // A chunk too short to hold the master ids leaves them all ones, as opposed to the zero
      // default of the other ids.
      item.master_id = c.U16(18).value_or(0xFFFF);
      item.master_shape_id = c.U16(20).value_or(0xFFFF);
    } else {
      item.shape_id = c.U32(4).value_or(0);
      item.parent_id = c.U32(29).value_or(0);
      item.master_id = c.U32(37).value_or(0xFFFFFFFF);
      item.master_shape_id = c.U32(45).value_or(0xFFFFFFFF);
    }
  }
  // The item is reached again by its index on every pass and is never held across the walk.
  session_.items.push_back(std::move(item));
  const uint32_t index = static_cast<uint32_t>(session_.items.size() - 1);
  position_.shape_id = session_.items[index].shape_id;
  position_.parent_id = session_.items[index].parent_id;
  position_.item = index;
  // Reset for each shape, so that text, fields and format strings of the shape before are not
  // carried into this one.
  shape_ = ShapeState{};

  *pos = own.end;
  uint32_t loops = 0;
  for (;;) {
    Chunk chunk;
    bool ended = false;
    if (int32_t rc = NextInShape(part, *pos, &loops, &chunk, &ended)) return rc;
    if (ended) break;
    ShapeItem& current = session_.items[index];
    uint64_t next = chunk.end;
    int32_t rc = 0;
    switch (chunk.type) {
      case 13: rc = ReadEmbeddedObject(part, chunk, &current); break;
      case 14: ReadText(chunk, &shape_, &current); break;
      case 16: case 17: case 18:
        // Only old layouts keep Data1-3. chunk.type - 16 maps 16, 17 and 18 to slots 0, 1 and 2,
        // and the text starts at 14 and is 3 bytes shorter than the data.
        if (IsOldLayout(version) && chunk.data_length > 3)
          current.data[chunk.type - 16] = chunk.bytes.Bytes(14, chunk.data_length - 3);
        break;
      case 45: ReadFormatString(chunk, &shape_); break;
      // Field lists and text runs may move `next` past the records that follow their chunk.
      case 102: rc = ReadFieldList(part, chunk, &shape_, &next); break;
      case 104: if (IsOldLayout(version)) ReadTransform(chunk, &current); break;
      case 155: ReadTransform(chunk, &current); break;
      case 105:
        if (!IsOldLayout(version)) rc = ReadTextRuns(part, chunk, &current, &next);
        break;
      case 157:
        // The x and y values sit 9 bytes apart, as in a transform. A later position or transform
        // chunk overwrites what an earlier one set.
        if (auto x = chunk.bytes.F64(20)) position_.x = *x;
        if (auto y = chunk.bytes.F64(29)) position_.y = *y;
        break;
      case 164: ReadDataText(chunk, &current); break;
      case 198: if (IsUtf16Layout(version)) ReadAnnotation(chunk); break;
      default: break;
    }
    if (rc) return rc;
    *pos = next;
  }
  // The shape's text is built once its chunks are done, from the state they filled in.
  return BuildShapeText(session_, formatter_, page_, index, position_, &shape_);
}

int32_t ChunkWalker::NextInShape(const PartBytes& part, uint64_t pos, uint32_t* loops, Chunk* chunk,
                                 bool* ended) const {
  *ended = pos >= part.size() - 1;
  if (*ended) return 0;
  if (int32_t rc = CountLoop(loops)) return rc;
  if (int32_t rc = ReadChunk(part, pos, false, chunk)) return rc;
  *ended = EndsShape(chunk->type);
  return 0;
}

// Moves `pos` past a guide and its chunks, to the next shape, the next guide or the part's end;
// nothing is kept.
int32_t ChunkWalker::SkipGuide(const PartBytes& part, uint64_t* pos) {
  Chunk own;
  if (int32_t rc = ReadChunk(part, *pos, true, &own)) return rc;
  *pos = own.end;
  uint32_t loops = 0;
  for (;;) {
    Chunk chunk;
    bool ended = false;
    if (int32_t rc = NextInShape(part, *pos, &loops, &chunk, &ended)) return rc;
    if (ended) return 0;
    if (int32_t rc = StepOverInGuide(part, chunk, pos)) return rc;
  }
}

int32_t ChunkWalker::StepOverInGuide(const PartBytes& part, const Chunk& chunk, uint64_t* pos) const {
  // Field lists and text runs end past their own records; those are read
  // into state that nobody keeps.
  uint64_t next = chunk.end;
  int32_t rc = 0;
  if (chunk.type == 102) {
    ShapeState unused;
    rc = ReadFieldList(part, chunk, &unused, &next);
  } else if (chunk.type == 105 && !IsOldLayout(session_.version)) {
    ShapeItem unused;
    rc = ReadTextRuns(part, chunk, &unused, &next);
  }
  *pos = next;
  return rc;
}

// The part's first chunk is the master shape's own. After it, only text, format strings and field
// lists are read, into shape_. `in_guide` switches at every shape-ending chunk: a guide sets it,
// and any other shape chunk clears it, so chunks after a later shape are read into the same master
// shape.
int32_t ChunkWalker::WalkMasterShape(const PartBytes& part, MasterShape* shape) {
  ++session_.stats.master_shapes_walked;
  shape_ = ShapeState{};
  uint64_t pos = 0;
  if (part.size() >= 2) {
    Chunk own;
    if (int32_t rc = ReadChunk(part, 0, true, &own)) return rc;
    pos = own.end;
    uint32_t loops = 0;
    bool in_guide = false;  // a guide's chunks are not the master shape's
    while (pos < part.size() - 1) {
      if (int32_t rc = CountLoop(&loops)) return rc;
      Chunk chunk;
      if (int32_t rc = ReadChunk(part, pos, false, &chunk)) return rc;
      if (EndsShape(chunk.type)) in_guide = chunk.type == kGuideChunk;
      if (in_guide) {
        if (int32_t rc = StepOverInGuide(part, chunk, &pos)) return rc;
        continue;
      }
      uint64_t next = chunk.end;
      if (chunk.type == 14) {
        ReadText(chunk, &shape_, nullptr);
      } else if (chunk.type == 45) {
        ReadFormatString(chunk, &shape_);
      } else if (chunk.type == 102) {
        if (int32_t rc = ReadFieldList(part, chunk, &shape_, &next)) return rc;
      }
      pos = next;
    }
  }
  if (pos != part.size()) ++session_.stats.master_shape_parts_short;
  // A master shape without a text chunk, or whose last text chunk was empty, gets an empty text.
  shape->text = shape_.text.value_or(std::string());
  shape->fields = std::move(shape_.fields);
  shape->old_fields = std::move(shape_.old_fields);
  shape->field_ids = std::move(shape_.field_ids);
  shape->field_base = shape_.field_base;
  shape->format_strings = std::move(shape_.format_strings);
  FinishMasterShape(session_.version, shape);
  return 0;
}

// A text is blank when it holds only the units 0x0A, 0x0D, 0x0E and 0x20 (16-bit little-endian
// units in UTF-16 layouts, where an odd last byte is ignored); an empty text is blank too. For
// example, the bytes 20 00 0D 00 are blank, but 20 0A is read as the unit 0x0A20 and is not. A
// blank shape drops its fields and format strings too; a plain one is a shape of a newer layout
// with no fields.
void FinishMasterShape(uint8_t version, MasterShape* shape) {
  bool blank = true;
  if (IsUtf16Layout(version)) {
    for (size_t i = 0; i + 1 < shape->text.size() && blank; i += 2) {
      const uint16_t unit = bytes::LoadLe16(shape->text.data() + i);
      blank = unit == 0x0A || unit == 0x0D || unit == 0x0E || unit == 0x20;
    }
  } else {
    for (char c : shape->text) {
      if (c != 0x0A && c != 0x0D && c != 0x0E && c != 0x20) { blank = false; break; }
    }
  }
  if (blank) {
    shape->text.clear();
    shape->fields.clear();
    shape->old_fields.clear();
    shape->field_ids.clear();
    shape->format_strings.clear();
    shape->keeps_text = false;
    shape->plain = false;
    return;
  }
  shape->keeps_text = true;
  shape->plain = !IsOldLayout(version) && shape->fields.empty();
}

// A text chunk's data is an 8-byte prefix and the text, whose end only the
// data length records. Visio closes a text with a paragraph mark or a zero
// that is no part of it; other writers stop at the last character.
void ChunkWalker::ReadText(const Chunk& chunk, ShapeState* shape, ShapeItem* item) const {
  // The text starts after the header and the 8-byte prefix: 12 + 8 = 20 in old layouts, 19 + 8 =
  // 27 otherwise. A data length of 8 or less gives an empty text.
  const uint8_t version = session_.version;
  const bool utf16 = IsUtf16Layout(version);
  std::string text;
  if (chunk.data_length > 8)
    text = chunk.bytes.Bytes(IsOldLayout(version) ? 20 : 27, uint64_t{chunk.data_length} - 8);
  if (utf16 && (text.size() & 1)) text.pop_back();
  const size_t unit = utf16 ? 2 : 1;
  if (text.size() >= unit) {
    // Only one closing unit is removed. In UTF-16 a line feed counts only when its high byte is
    // zero, so "A\0\n\0" becomes "A\0".
    const bool zero = text.compare(text.size() - unit, unit, std::string(unit, '\0')) == 0;
    const bool line_feed = text[text.size() - unit] == '\n' && (!utf16 || text.back() == '\0');
    if (zero || line_feed) text.resize(text.size() - unit);
  }
  // An empty text also wipes any text read earlier for the same shape. The master-shape walk
  // passes no item to flag.
  if (text.empty()) {
    shape->text.reset();
    if (item) item->flags |= kItemEmptyText;
    return;
  }
  shape->text = std::move(text);
}

// Old layouts keep a 16-bit id at 2 and the text at 12, one byte shorter than the data. Newer
// layouts keep a 32-bit id at 4 and the text at 19, two bytes shorter in UTF-16 layouts and one
// otherwise; in 8-bit layouts a trailing zero is dropped as well. The length is signed, so a data
// length of 0 still pushes a format, with an empty text.
void ChunkWalker::ReadFormatString(const Chunk& chunk, ShapeState* shape) const {
  const uint8_t version = session_.version;
  const PartBytes& c = chunk.bytes;
  FormatString format;
  int64_t length;
  uint64_t from;
  if (IsOldLayout(version)) {
    format.id = c.U16(2).value_or(0);
    from = 12;
    length = static_cast<int64_t>(chunk.data_length) - 1;
  } else {
    format.id = c.U32(4).value_or(0);
    from = 19;
    length = static_cast<int64_t>(chunk.data_length) - (IsUtf16Layout(version) ? 2 : 1);
  }
  if (length > 0) {
    format.text = c.Bytes(from, static_cast<uint64_t>(length));
    if (!IsOldLayout(version) && !IsUtf16Layout(version) && !format.text.empty() &&
        format.text.back() == '\0')
      format.text.pop_back();
  }
  CutToCapacity(&format.text, kMaxFormatStringBytes, session_.ItemCodePage());
  shape->format_strings.push_back(std::move(format));
}

namespace {

// The record's own format text (format reference 253).
std::string OwnFormatText(const PartBytes& r, bool utf16, uint32_t code_page) {
  // A selector byte of 2 picks the first set of positions. A size field of 522 or more means a
  // 32-bit length, otherwise an 8-bit one, counted in units. For example, in UTF-16 with the first
  // set and a size below 522, the length is U8(80) × 2 and the text starts at 81.
  uint64_t selector = utf16 ? 78 : 60;
  bool first = r.U8(selector).value_or(0) == 2;
  uint64_t size_at = utf16 ? (first ? 73 : 92) : (first ? 55 : 74);
  uint64_t length_at = utf16 ? (first ? 80 : 99) : (first ? 62 : 81);
  uint32_t unit = utf16 ? 2 : 1;
  uint64_t length, from;
  if (r.U32(size_at).value_or(0) >= 522) {
    length = uint64_t{r.U32(length_at).value_or(0)} * unit;
    from = length_at + 4;
  } else {
    length = uint64_t{r.U8(length_at).value_or(0)} * unit;
    from = length_at + 1;
  }
  return CutText(r, from, length, kMaxFormatStringBytes, code_page);
}

// The record's own value text (value reference 253).
std::string OwnValueText(const PartBytes& r, bool utf16, uint32_t code_page) {
  // In UTF-16 the length must be nonzero and no greater than the size `h` at 73. For example, h =
  // 100 and U8(80) = 10 give 20 bytes from 81, provided byte 81 is nonzero. Otherwise the text is
  // read from a second block at offset h, with its size `w` at h + 73.
  if (!utf16) {
    std::string text = TerminatedText(r, 63, false);
    CutToCapacity(&text, kMaxValueTextBytes, code_page);
    return text;
  }
  uint64_t h = r.U32(73).value_or(0);
  if (h < 522) {
    uint64_t length = 2u * r.U8(80).value_or(0);
    if (length != 0 && length <= h && r.U8(81).value_or(0) != 0)
      return CutText(r, 81, length, kMaxValueTextBytes, code_page);
  } else {
    uint64_t length = 2ull * r.U32(80).value_or(0);
    if (length != 0 && length <= h) return CutText(r, 84, length, kMaxValueTextBytes, code_page);
  }
  uint64_t w = r.U32(h + 73).value_or(0);
  uint64_t length, from;
  if (w < 522) {
    length = 2u * r.U8(h + 80).value_or(0);
    from = h + 81;
  } else {
    length = 2ull * r.U32(h + 80).value_or(0);
    from = h + 84;
  }
  if (length > w) return std::string();
  return CutText(r, from, length, kMaxValueTextBytes, code_page);
}

// A list chunk names `count` (at 39) record ids from 51, and up to that
// many records of `type` follow it from `first`, each its length field (at
// 12) plus 19 bytes plus `trailer`. Appends the ids that fit to *ids and
// hands each record to `each` with its place in the list. Answers
// InvalidFile for a record cut short, else 0 with *end after the last
// record read (a record of another type ends the list: the walk goes on
// at it).
template <typename Each>
int32_t WalkRecordList(const PartBytes& part, const PartBytes& list, uint64_t first, uint8_t type,
                       uint64_t trailer, std::vector<uint32_t>* ids, uint64_t* end, Each each) {
  // Ids are taken only while 4 bytes remain, so there may be fewer ids than `count`. Records are
  // read up to `count` whatever the number of ids. For example, with trailer 4 and a length field
  // of 10, each record takes 33 bytes.
  uint32_t count = list.U32(39).value_or(0);
  for (uint64_t k = 0; k < count && list.Has(51 + 4 * k, 4); ++k) ids->push_back(*list.U32(51 + 4 * k));
  uint64_t sub = first;
  for (uint32_t k = 0; k < count; ++k) {
    auto found = part.U8(sub);
    auto length = part.U32(sub + 12);
    if (!found || !length) return InvalidFile;
    if (*found != type) break;
    uint64_t total = uint64_t{*length} + 19 + trailer;
    if (!part.Has(sub, total)) return InvalidFile;
    each(part.Sub(sub, total), k);
    sub += total;
  }
  *end = sub;
  return 0;
}

}  // namespace

int32_t ChunkWalker::ReadFieldList(const PartBytes& part, const Chunk& chunk, ShapeState* shape,
                                   uint64_t* pos) const {
  const uint8_t version = session_.version;
  const uint32_t code_page = session_.ItemCodePage();
  const PartBytes& c = chunk.bytes;
  // A second field list in a shape replaces the first.
  shape->fields.clear();
  shape->old_fields.clear();
  shape->field_ids.clear();
  shape->has_field_list = true;
  *pos = chunk.end;

  if (IsOldLayout(version)) {
    if (int32_t rc = shape->old_fields.Read(c, chunk.data_length, code_page)) return rc;
    shape->own_empty_field_list = shape->old_fields.empty();
    return 0;
  }

  uint64_t end = 0;
  // The records start right after the list chunk; in UTF-16 layouts each record carries a 4-byte
  // trailer.
  int32_t rc = WalkRecordList(
      part, c, chunk.end, 0xA1, IsUtf16Layout(version) ? 4 : 0, &shape->field_ids, &end,
      [&](const PartBytes& r, uint32_t k) {
        FieldRecord record;
        // A record without an id of its own falls back to its place in the list.
        record.field_id = k < shape->field_ids.size() ? shape->field_ids[k] : k;
        record.kind = r.U8(47).value_or(0);
        record.format_code = r.U8(49).value_or(0);
        record.format_ref = FieldRef::FromInt32(static_cast<int32_t>(r.U32(37).value_or(0xFFFFFFFC)));
        record.value_tag = r.U8(26).value_or(0);
        // A value tag of 0xE8 holds a reference at 27. Any other tag holds a literal at the same
        // offset: a 32-bit integer for 'n' and 'a', otherwise a double.
        if (record.value_tag == 0xE8) {
          record.value_ref = FieldRef::FromInt32(static_cast<int32_t>(r.U32(27).value_or(0xFFFFFFFC)));
        } else {
          record.value_ref = FieldRef{FieldRef::kNumber, 0};
          if (record.value_tag == 'n' || record.value_tag == 'a') {
            record.integer = r.U32(27).value_or(0);
            record.number = record.integer;
          } else {
            record.number = r.F64(27).value_or(0);
          }
        }
        if (record.format_ref.kind == FieldRef::kOwnText) {
          record.format_text = OwnFormatText(r, IsUtf16Layout(version), code_page);
          record.flags |= 2;
        }
        if (record.value_ref.kind == FieldRef::kOwnText)
          record.value_text = OwnValueText(r, IsUtf16Layout(version), code_page);
        shape->fields.push_back(std::move(record));
      });
  if (rc != 0) return rc;
  *pos = end;
  // Taken from the declared count, not from the records actually read.
  shape->own_empty_field_list = c.U32(39).value_or(0) == 0;
  // The base is the smallest id, or 0 when the list names none.
  shape->field_base = shape->field_ids.empty()
                          ? 0
                          : *std::min_element(shape->field_ids.begin(), shape->field_ids.end());
  return 0;
}

int32_t ChunkWalker::ReadTextRuns(const PartBytes& part, const Chunk& chunk, ShapeItem* item,
                                  uint64_t* pos) const {
  const uint8_t version = session_.version;
  const PartBytes& c = chunk.bytes;
  item->run_ids.clear();
  item->runs.clear();
  uint64_t end = 0;
  // Type 105 has a long header with a trailer where the version has one, so this start equals
  // chunk.end.
  int32_t rc = WalkRecordList(part, c, chunk.start + chunk.data_length + (HasChunkTrailer(version) ? 31 : 27), 148,
                              HasChunkTrailer(version) ? 4 : 0, &item->run_ids, &end,
                              [&](const PartBytes& r, uint32_t) {
                                TextRun run;
                                run.run_id = r.U32(4).value_or(0);
                                run.length = r.U32(19).value_or(0);
                                if (IsUtf16Layout(version))
                                  run.length = run.length > 0x7FFFFFFF ? 0xFFFFFFFE : run.length * 2;
                                run.style = r.U8(30).value_or(0);
                                run.case_byte = r.U8(31).value_or(0);
                                item->runs.push_back(run);
                              });
  if (rc != 0) return rc;
  *pos = std::max(end, chunk.end);
  return 0;
}

// The chunk holds seven values of 9 bytes each, a tag byte and a double, starting at 16 or 19.
// Except for type 70, the position is x = t0 - t4 and y = t1 + t5; for example, t0 = 5 and t4 = 1
// give x = 4.
void ChunkWalker::ReadTransform(const Chunk& chunk, ShapeItem* item) {
  uint64_t first = IsOldLayout(session_.version) ? 16 : 19;
  for (int k = 0; k < 7; ++k) {
    uint64_t at = first + 9 * static_cast<uint64_t>(k);
    item->transform_tags[k] = chunk.bytes.U8(at).value_or(0);
    item->transform[k] = chunk.bytes.F64(at + 1).value_or(0);
  }
  if (item->type != 70) {
    position_.x = item->transform[0] - item->transform[4];
    position_.y = item->transform[1] + item->transform[5];
  }
}

void ChunkWalker::ReadDataText(const Chunk& chunk, ShapeItem* item) const {
  const PartBytes& c = chunk.bytes;
  // Chunks shorter than 34 bytes, or whose byte 31 is not 0xFD, leave any earlier data text
  // unchanged.
  if (chunk.data_length < 34 || c.U8(31).value_or(0) != 0xFD) return;
  uint64_t length, from;
  if (IsUtf16Layout(session_.version)) {
    // The size fields at 64 and 42 choose between a 32-bit and an 8-bit length at the following
    // offsets. UTF-16 lengths are counted in units and doubled here.
    if (c.U32(64).value_or(0) < 1314) {
      length = 2u * c.U8(71).value_or(0);
      from = 72;
    } else {
      length = 2ull * c.U32(71).value_or(0);
      from = 75;
    }
  } else if (c.U32(42).value_or(0) < 266) {
    length = c.U8(49).value_or(0);
    from = 50;
  } else {
    length = c.U32(49).value_or(0);
    from = 53;
  }
  if (length == 0) return;
  item->data_text = c.Bytes(from, length);
  if (IsUtf16Layout(session_.version) && (item->data_text.size() & 1)) item->data_text.pop_back();
}

// The date is a double at 44, and the text length is counted in UTF-16 units, with an odd last
// byte dropped. Annotations go to the session, not to the shape.
void ChunkWalker::ReadAnnotation(const Chunk& chunk) {
  const PartBytes& c = chunk.bytes;
  Annotation note;
  note.date = c.F64(44).value_or(0);
  uint64_t length, from;
  if (c.U32(80).value_or(0) < 522) {
    length = 2u * c.U8(87).value_or(0);
    from = 88;
  } else {
    length = 2ull * c.U32(87).value_or(0);
    from = 91;
  }
  note.text = c.Bytes(from, length);
  if (note.text.size() & 1) note.text.pop_back();
  session_.annotations.push_back(std::move(note));
}

int32_t ChunkWalker::ReadEmbeddedObject(const PartBytes& part, const Chunk& chunk,
                                        ShapeItem* item) const {
  // When embedded objects are off, the chunk is skipped, or the whole walk stops when the session
  // refuses them.
  if (!(session_.flags_a & kFlagAEmbeddedObjects))
    return (session_.flags_a & kFlagARefuseEmbedded) ? StoppedByOle : 0;
  const bool old = IsOldLayout(session_.version);
  // In old layouts 12 is the whole chunk overhead, so both branches start right after the chunk.
  // The sub-chunk count sits at 16 or at 8.
  uint64_t sub = old ? chunk.start + chunk.data_length + 12 : chunk.end;
  uint32_t count = old ? chunk.bytes.U32(16).value_or(0) : chunk.bytes.U32(8).value_or(0);
  // A walk outside any read of the document has no budget to spend.
  ExtractionBudget* budget = session_.budget;
  if (budget != nullptr && !SpendPartBytes(budget, kPartBytesPerEmbeddedObject)) return InvalidFile;

  // The earlier object's file is removed before anything else can fail, so a failure below leaves
  // the item with no object at all.
  if (!item->object_path.empty()) {  // a second object replaces the first
    KVB_ASC_remove(item->object_path.c_str());
    item->object_path.clear();
    item->flags &= ~kItemHasObject;
  }
  char name[260];
  if (KVB_ASC_tmpnam(name) == nullptr) return FileCantOpen;
  // Created exclusively: a name taken in between is never written through.
  KVB_FileHandle file = KVB_FileOpen(name, "wb+x");
  if (file == nullptr) return FileCantOpen;
  auto drop = [&](int32_t code) {
    KVB_FileClose(file);
    KVB_ASC_remove(name);
    return code;
  };
  for (uint32_t k = 0; k < count; ++k) {
    auto type = part.U8(sub);
    auto length = part.U32(sub + (old ? 8 : 12));
    uint64_t header = old ? 12 : 19;
    if (!type || !length || !part.Has(sub, header + *length)) return drop(InvalidFile);
    // A sub-chunk of another type ends the object with no error, but its file is removed and the
    // item gets no object.
    if (*type != 31) return drop(0);
    // Each object costs a fixed amount of the budget, and each sub-chunk costs its length on top
    // of that.
    if (budget != nullptr && !SpendPartBytes(budget, *length)) return drop(InvalidFile);
    if (*length > 0 &&
        KVB_FileWrite(part.data() + sub + header, 1, *length, file) != *length)
      return drop(FileCantOpen);
    sub += header + *length;
  }
  // A file that fails to close is removed and is never handed to the item.
  if (KVB_FileClose(file) != 0) {
    KVB_ASC_remove(name);
    return FileCantOpen;
  }
  item->flags |= kItemHasObject;
  item->object_path = name;
  return 0;
}

}  // namespace glyphane
