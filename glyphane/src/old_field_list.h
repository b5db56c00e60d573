// The field list of an old-layout (before version 6) shape or master shape,
// chunk 102: a table of (0x00A1, record offset) entries and the records'
// bytes, each record's value standing at its tag (the first of ' ', '(',
// 'n', 0xE8 from the record's offset plus 15).
//
// A table of n entries takes 4n bytes, yet many entries may name the same
// record, and texts of neighbouring tags overlap. So the list keeps the
// chunk's bytes that hold values once, and for each entry only where its
// tag stands (8 bytes); a record is decoded from those bytes when a field
// code asks for it. What the list holds stays within a few times the
// chunk's size, however the entries repeat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "part_bytes.h"

namespace glyphane {

struct FieldRecord;

class OldFieldList {
 public:
  // Reads the list of `chunk` (from its first header byte; its data is
  // `data_length` bytes). Own texts are cut to whole characters of
  // `code_page`. Answers InvalidFile when the table does not fit the chunk,
  // leaving the list empty.
  int32_t Read(const PartBytes& chunk, uint32_t data_length, uint32_t code_page);

  size_t size() const { return tags_.size(); }
  bool empty() const { return tags_.empty(); }
  void clear() { *this = OldFieldList{}; }

  // The record of entry `k` (below size()), as a field code reads it: its
  // tag, its number or integer, its value reference and its own text.
  FieldRecord operator[](size_t k) const;

 private:
  // Where an entry's tag stands in bytes_, and whether its own text has a
  // 2-byte length (the record's u16 at its offset plus 11 is 264 or more).
  struct Tag {
    uint64_t at : 63;
    uint64_t long_text : 1;
  };
  static constexpr uint64_t kNoTag = (uint64_t{1} << 63) - 1;

  static_assert(sizeof(Tag) == 8);

  std::string bytes_;  // the chunk's bytes from the first tag to the last value's end
  std::vector<Tag> tags_;
  uint32_t code_page_ = 0;
  // How many bytes of a record's own text its cut keeps, plus one (0: not
  // cut yet), by where its tag stands in bytes_, for each length width:
  // a cut reads the text's characters, and many entries name one record.
  mutable std::vector<uint16_t> kept_[2];
};

}  // namespace glyphane
