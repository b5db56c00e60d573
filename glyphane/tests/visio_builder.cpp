// Test support: the "VisioDocument" stream builder and the recording sink.
// The layouts are written out here on their own, from the file format, so
// that the builder does not borrow the reader's rules.
#include "visio_builder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "byte_source.h"
#include "bytes/byte_cursor.h"
#include "bytes/utf8.h"
#include "testsupport/compound_file_writer.h"
#include "document_stream.h"
#include "testsupport/testdata.h"

namespace vsdtest {

// Grows the string with zero bytes when it is shorter than at + 2, then writes the value
// little-endian there; e.g. an empty string with at 4 becomes 6 bytes, the value in bytes 4 and 5.
// Put32 and PutF64 follow the same rule for 4 and 8 bytes.
void Put16(std::string* out, size_t at, uint16_t value) {
  if (out->size() < at + 2) out->resize(at + 2, '\0');
  bytes::StoreLe16(out->data() + at, value);
}

void Put32(std::string* out, size_t at, uint32_t value) {
  if (out->size() < at + 4) out->resize(at + 4, '\0');
  bytes::StoreLe32(out->data() + at, value);
}

void PutF64(std::string* out, size_t at, double value) {
  if (out->size() < at + 8) out->resize(at + 8, '\0');
  uint64_t bits;
  // memcpy copies the double's bit pattern into an integer, so the 8 stored bytes are the IEEE
  // value itself rather than a converted number.
  std::memcpy(&bits, &value, sizeof bits);
  bytes::StoreLe64(out->data() + at, bits);
}

std::string U16(uint16_t value) {
  std::string s;
  Put16(&s, 0, value);
  return s;
}

std::string U32(uint32_t value) {
  std::string s;
  Put32(&s, 0, value);
  return s;
}

// Each byte becomes itself followed by a zero byte, so "ab" gives 4 bytes; only ASCII text comes
// out as proper UTF-16LE.
std::string Wide(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

// Every group of up to eight bytes gets a 0xFF flag byte before it, and the last group may be
// shorter: 10 bytes give 0xFF, 8 bytes, 0xFF, 2 bytes, 12 in all. Empty input gives empty output.
std::string CompressLiterals(const std::string& data) {
  std::string out;
  for (size_t i = 0; i < data.size(); i += 8) {
    out.push_back(static_cast<char>(0xFF));
    out += data.substr(i, 8);
  }
  return out;
}

Pointer StreamBuilder::AddStored(uint8_t type, uint8_t format, const std::string& stored) {
  // The offset counts from the stream's start, and Build puts the 64-byte header before body_,
  // hence 64 plus the bytes stored so far. The length is the stored size, after any compression.
  Pointer pointer{type, format, static_cast<uint32_t>(64 + body_.size()),
                  static_cast<uint32_t>(stored.size())};
  body_ += stored;
  return pointer;
}

Pointer StreamBuilder::AddPart(uint8_t type, uint8_t format, const std::string& data, bool chunks) {
  // A compressed non-chunk part gets 4 zero bytes before its data, and those bytes are compressed
  // with it. With chunks set, the data is compressed as given.
  if (format & 0x02) return AddStored(type, format, CompressLiterals(std::string(chunks ? 0 : 4, '\0') + data));
  return AddStored(type, format, data);
}

std::string StreamBuilder::PointerBytes(const Pointer& pointer) const {
  // A pointer is 16 bytes before version 6 and 18 from then on: type at byte 0, offset at 8,
  // length at 12, and format at 2 or at 16.
  std::string bytes(version_ < 6 ? 16 : 18, '\0');
  bytes[0] = static_cast<char>(pointer.type);
  bytes[version_ < 6 ? 2 : 16] = static_cast<char>(pointer.format);
  Put32(&bytes, 8, pointer.offset);
  Put32(&bytes, 12, pointer.length);
  return bytes;
}

std::string StreamBuilder::ListPart(const std::vector<Pointer>& children,
                                    const std::vector<uint32_t>& order, uint8_t type) const {
  std::string data;
  if (version_ >= 6) {
    // New layout: a u32 of 8, the order count, the child count and a zero u32, then the child
    // pointers, then each order index as a u32.
    Put32(&data, 0, 8);
    Put32(&data, 4, static_cast<uint32_t>(order.size()));
    Put32(&data, 8, static_cast<uint32_t>(children.size()));
    Put32(&data, 12, 0);
    for (const Pointer& child : children) data += PointerBytes(child);
    for (uint32_t index : order) data += U32(index);
    return data;
  }
  // In the old layout the list begins at a fixed place per type, with the order count just before
  // it. For type 39 that gives 12 zero bytes, the order count at 12, the child count at 14, then
  // the pointers. Types not listed start at 0 and carry no order count, although their order
  // entries are still appended.
  size_t at = 0;  // where an old-layout part of this type keeps its list
  switch (type) {
    case 13: at = 22; break;
    case 20: at = 134; break;
    case 29: case 36: case 78: at = 34; break;
    case 30: at = 58; break;
    case 39: case 63: case 68: at = 14; break;
  }
  data.assign(at, '\0');
  if (at >= 2) Put16(&data, at - 2, static_cast<uint16_t>(order.size()));
  data += U16(static_cast<uint16_t>(children.size()));
  for (const Pointer& child : children) data += PointerBytes(child);
  for (uint32_t index : order) data += U16(static_cast<uint16_t>(index));
  return data;
}

std::string StreamBuilder::Build(const Pointer& trailer) const {
  std::string header(64, '\0');
  // Header layout: the version at byte 26, the trailer's type at 36 and its offset and length at
  // 44 and 48. Its format goes at 38 before version 6 and at 52 from then on; all other bytes stay
  // zero.
  header[26] = static_cast<char>(version_);
  header[36] = static_cast<char>(trailer.type);
  header[version_ < 6 ? 38 : 52] = static_cast<char>(trailer.format);
  Put32(&header, 44, trailer.offset);
  Put32(&header, 48, trailer.length);
  return header + body_;
}

std::string NamePart(uint8_t version, const std::string& text) {
  std::string data(4, '\0');
  // Four zero bytes lead the name. From version 11 the text is widened and ends in two zero bytes;
  // before that it ends in one.
  if (version >= 11) return data + Wide(text) + std::string(2, '\0');
  return data + text + std::string(1, '\0');
}

std::string PageListPart(uint8_t version, const std::vector<std::pair<uint32_t, uint32_t>>& pages) {
  std::string data;
  if (version < 6) {
    data = U16(static_cast<uint16_t>(pages.size()));
    // Before version 6 the page list is a u16 count, then a u16 name index and a u16 position for
    // each page.
    for (auto [name, position] : pages)
      data += U16(static_cast<uint16_t>(name)) + U16(static_cast<uint16_t>(position));
    return data;
  }
  data = U32(static_cast<uint32_t>(pages.size()));
  // From version 6 there is a u32 count, then 13 bytes for each page: the name index, a zero u32,
  // the position and one zero byte.
  for (auto [name, position] : pages) data += U32(name) + U32(0) + U32(position) + std::string(1, '\0');
  return data;
}

std::string Chunk(uint8_t version, uint8_t type, const std::string& data, bool top_level) {
  // The header is 12 bytes before version 6. From then on it is 27 bytes for the long-header types
  // and 19 for the others. From version 7, every type outside no_trailer also gets a 4-byte zero
  // trailer. For example, a version-11 position chunk (157) has 19 + data + 4 bytes, and a text
  // chunk (14) has no trailer. The data length goes at byte 8, or at 12 from version 6.
  size_t header = 12, trailer = 0;
  if (version >= 6) {
    bool long_header = type == 13 || type == 44 || (type >= 48 && type <= 65) ||
                       (type >= 67 && type <= 79) || (type >= 81 && type <= 126) ||
                       (top_level && type == 21);
    header = long_header ? 27 : 19;
    const uint8_t no_trailer[] = {12, 14, 16, 17, 18, 31, 40, 45, 66, 201, 209};
    if (version >= 7 && std::find(std::begin(no_trailer), std::end(no_trailer), type) == std::end(no_trailer))
      trailer = 4;
  }
  std::string chunk(header, '\0');
  chunk[0] = static_cast<char>(type);
  Put32(&chunk, version < 6 ? 8 : 12, static_cast<uint32_t>(data.size()));
  return chunk + data + std::string(trailer, '\0');
}

std::string ShapeChunk(uint8_t version, uint8_t type, uint32_t shape_id, uint32_t parent_id,
                       uint32_t master_id, uint32_t master_shape_id) {
  if (version < 6) {
    // Offsets count from the chunk's first byte, header included. The shape id lies in the 12-byte
    // header at 2, and the other ids at 14, 18 and 20, inside the 16 data bytes.
    std::string chunk = Chunk(version, type, std::string(16, '\0'));
    Put16(&chunk, 2, static_cast<uint16_t>(shape_id));
    Put16(&chunk, 14, static_cast<uint16_t>(parent_id));
    Put16(&chunk, 18, static_cast<uint16_t>(master_id));
    Put16(&chunk, 20, static_cast<uint16_t>(master_shape_id));
    return chunk;
  }
  // Shape types 70 to 79 get the 27-byte header here, so 29, 37 and 45 fall inside the 42 data
  // bytes. The shape id sits in the header at 4.
  std::string chunk = Chunk(version, type, std::string(42, '\0'));
  Put32(&chunk, 4, shape_id);
  Put32(&chunk, 29, parent_id);
  Put32(&chunk, 37, master_id);
  Put32(&chunk, 45, master_shape_id);
  return chunk;
}

std::string TextChunk(uint8_t version, const std::string& text) {
  // Eight zero bytes precede the text. From version 11 the caller must pass UTF-16LE bytes, and
  // only the 2-byte terminator is added here.
  return Chunk(version, 14, std::string(8, '\0') + text + std::string(version >= 11 ? 2 : 1, '\0'));
}

std::string OldFieldListChunk(const std::string& data, const std::vector<uint16_t>& offsets) {
  std::string table;
  // Entries are written from the last offset down to the first, so offsets[0] stands next to the
  // count. For offsets {a, b} the tail reads A1 b A1 a, count 2, then 00 00, which leaves the
  // count 4 bytes before the end.
  for (size_t k = offsets.size(); k-- > 0;) table += U16(0xA1) + U16(offsets[k]);
  return Chunk(5, 102, data + table + U16(static_cast<uint16_t>(offsets.size())) + std::string(2, '\0'));
}

std::string OldOwnTextFieldList(const std::string& value, size_t entries) {
  // The record at offset 4: its u16 at the offset plus 11 (300) gives its
  // text a 2-byte length; its tag at the offset plus 15 opens an own text.
  const std::string data = std::string(3, '\0') + U16(300) + std::string(2, '\0') + "\xE8\xFD" +
                           U16(static_cast<uint16_t>(value.size())) + value;
  // Every entry names the same offset 4, so any number of entries all lead to the one record.
  return OldFieldListChunk(data, std::vector<uint16_t>(entries, 4));
}

std::string OwnValueFieldList(size_t ids, const std::string& value) {
  // The offsets are given as chunk positions less the 27-byte header of type 102, so the id count
  // goes at chunk byte 39 and the ids follow from byte 51, each the id 1.
  std::string list(51 - 27, '\0');
  Put32(&list, 39 - 27, static_cast<uint32_t>(ids));
  for (size_t k = 0; k < ids; ++k) list += U32(1);
  // A text-like field (kind 2) of its own value (253), of no format (252):
  // the value's length in units at 80, the units from 84.
  std::string record = Chunk(11, 0xA1, std::string(84 - 19, '\0') + value);
  record[26] = '\xE8';
  Put32(&record, 27, 0xFFFFFFFD);
  Put32(&record, 37, 0xFFFFFFFC);
  record[47] = 2;
  Put32(&record, 73, static_cast<uint32_t>(value.size()));
  Put32(&record, 80, static_cast<uint32_t>(value.size() / 2));
  return Chunk(11, 102, list) + record;
}

std::string PositionChunk(uint8_t version, double x, double y) {
  // Either layout gives a 37-byte chunk before any trailer: 12 + 25 bytes, or 19 + 18. That puts x
  // at bytes 20 to 27 and y at 29 to 36 in both cases.
  std::string data(version < 6 ? 25 : 18, '\0');
  std::string chunk = Chunk(version, 157, data);
  PutF64(&chunk, 20, x);
  PutF64(&chunk, 29, y);
  return chunk;
}

std::string DateFieldList(uint8_t version, const std::vector<std::pair<double, std::string>>& fields) {
  std::string list(51 - 27, '\0');
  Put32(&list, 39 - 27, static_cast<uint32_t>(fields.size()));
  // Field k is given id k + 1, matching the k-th record appended below.
  for (size_t k = 0; k < fields.size(); ++k) list += U32(static_cast<uint32_t>(k + 1));
  std::string records;
  const bool utf16 = version >= 11;
  const size_t text_at = utf16 ? 84 : 66;  // after the u32 length at 80 (62)
  for (const auto& [serial, format] : fields) {
    std::string record = Chunk(version, 0xA1, std::string(text_at - 19, '\0') + format);
    record[26] = '(';
    PutF64(&record, 27, serial);
    Put32(&record, 37, 0xFFFFFFFD);  // the format text is the record's own
    record[47] = 1;                          // a date
    record[utf16 ? 78 : 60] = 2;
    Put32(&record, utf16 ? 73 : 55, 600);  // a u32 length
    // For UTF-16 the length counts 2-byte units, so a 10-byte format stores 5; code-page text
    // stores its byte count.
    Put32(&record, utf16 ? 80 : 62, static_cast<uint32_t>(utf16 ? format.size() / 2 : format.size()));
    records += record;
  }
  return Chunk(version, 102, list) + records;
}

std::string HeaderFooterPart(const std::string& header, const std::string& footer) {
  // Two zero bytes lead. Three zero bytes end each text: its own terminator plus two empty texts,
  // so header and footer each come first of three.
  return std::string(2, '\0') + header + std::string(3, '\0') + footer + std::string(3, '\0');
}

std::string SimpleDocument(uint8_t version, const std::vector<PageSpec>& pages,
                           const std::vector<uint32_t>& order, bool compress,
                           const std::vector<MasterSpec>& masters, const std::string& header_footer) {
  StreamBuilder b(version);
  const uint8_t zip = compress ? 0x02 : 0x00;
  Pointer names;
  if (version >= 6) {
    std::vector<Pointer> name_parts;
    for (const PageSpec& page : pages) name_parts.push_back(b.AddPart(51, zip, NamePart(version, page.name)));
    // Name parts and lists take the zip bit too; the list's format adds 0x50.
    names = b.AddPart(50, 0x50 | zip, b.ListPart(name_parts));
  } else {
    // Names, then the offset table: offset i (the name's place less 6) at
    // 6 + 4i bytes before the end, the count 4 bytes before the end.
    std::string data(6, '\0');
    std::vector<uint16_t> offsets;
    for (const PageSpec& page : pages) {
      // Each offset is the name's place less the 6 leading bytes.
      offsets.push_back(static_cast<uint16_t>(data.size() - 6));
      data += page.name + std::string(1, '\0');
    }
    size_t n = offsets.size();
    // The table holds 4 bytes for each name plus 2 for the count, and 2 more when there are no
    // names. For the names "A" and "B": the data is 10 bytes and size is 20. The offsets go at 14
    // and 10, the count at 16, and bytes 18 to 19 stay zero.
    size_t size = data.size() + 4 * n + 2 + (n == 0 ? 2 : 0);
    data.resize(size, '\0');
    for (size_t i = 0; i < n; ++i) Put16(&data, size - 6 - 4 * i, offsets[i]);
    Put16(&data, size - 4, static_cast<uint16_t>(n));
    names = b.AddPart(50, 0x00, data);
  }
  std::vector<Pointer> top = {names};
  if (!masters.empty()) {
    std::vector<Pointer> master_parts;
    for (const MasterSpec& master : masters) {
      std::vector<Pointer> shapes;
      // Master shapes are chunk parts, so compressing them adds no 4-byte lead.
      for (const std::string& chunks : master) shapes.push_back(b.AddPart(72, zip, chunks, true));
      master_parts.push_back(b.AddPart(30, 0x50 | zip, b.ListPart(shapes, {}, 30)));
    }
    top.push_back(b.AddPart(29, 0x50 | zip, b.ListPart(master_parts, {}, 29)));
  }
  std::vector<Pointer> children;
  std::vector<std::pair<uint32_t, uint32_t>> entries;
  for (size_t i = 0; i < pages.size(); ++i) {
    children.push_back(b.AddPart(21, zip, pages[i].chunks, true));
    // Page i names name i and has position i + 1.
    entries.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(i + 1)});
  }
  // The page list goes first among the container's children, which moves every page one place
  // along; this is why each order index gets 1 added below.
  children.insert(children.begin(), b.AddPart(201, zip, PageListPart(version, entries)));
  std::vector<uint32_t> child_order;
  for (uint32_t index : order) child_order.push_back(index + 1);
  top.push_back(b.AddPart(39, 0x50 | zip, b.ListPart(children, child_order, 39)));
  // The header-and-footer part is never compressed and is added only when given.
  if (!header_footer.empty()) top.push_back(b.AddPart(204, 0, header_footer));
  // The top-level list is appended last, so it can point at every earlier part. Its format is 0x50
  // without the zip bit, and Build names it in the header.
  return b.Build(b.AddPart(20, 0x50, b.ListPart(top, {}, 20)));
}

namespace {

std::string ToUtf8(glyphane::TextRef text) {
  // Text in any code page other than UTF-16 is copied byte for byte.
  if (text.code_page != glyphane::kCodePageUtf16) return std::string(text.bytes);
  std::string out;
  for (size_t i = 0; i + 1 < text.bytes.size(); i += 2) {
    uint32_t unit = bytes::LoadLe16(text.bytes.data() + i);
    // A high surrogate with a further unit after it is joined with that unit; e.g. D83D then DE00
    // gives 0x1F600. An odd final byte is dropped.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < text.bytes.size()) {
      uint32_t low = bytes::LoadLe16(text.bytes.data() + i + 2);
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    bytes::AppendUtf8(&out, unit);
  }
  return out;
}

}  // namespace

int32_t RecordingSink::Add(std::string event) {
  events.push_back(std::move(event));
  // Events count from 0, and the event is recorded even when fail_code is returned.
  if (static_cast<int32_t>(events.size()) - 1 == fail_at) return fail_code;
  return 0;
}

int32_t RecordingSink::PageReached(int32_t page_number) { return Add("page " + std::to_string(page_number)); }
int32_t RecordingSink::PageName(glyphane::TextRef name) { return Add("name " + ToUtf8(name)); }
int32_t RecordingSink::HeaderFooter(const glyphane::VsdSession& session, glyphane::TextRef) {
  uint32_t cp = session.ItemCodePage();
  // The page-name argument goes unused. Header and footer come from the session in its item code
  // page, each empty when absent.
  return Add("hf " + ToUtf8({session.header.value_or(""), cp}) + "|" + ToUtf8({session.footer.value_or(""), cp}));
}
int32_t RecordingSink::ShapeText(glyphane::TextRef text) { return Add("shape " + ToUtf8(text)); }
int32_t RecordingSink::MasterText(glyphane::TextRef text) { return Add("master " + ToUtf8(text)); }
int32_t RecordingSink::DataText(glyphane::TextRef text) { return Add("data " + ToUtf8(text)); }
int32_t RecordingSink::Annotation(double, std::string_view utf16_text) {
  return Add("note " + ToUtf8({utf16_text, glyphane::kCodePageUtf16}));
}
int32_t RecordingSink::EmbeddedObject(const std::string& path, bool* taken) {
  // Only with take_objects is the file read, removed and *taken set; otherwise *taken is left as
  // it was.
  if (take_objects) {
    object_bytes.push_back(testsupport::ReadFile(path));
    std::remove(path.c_str());
    *taken = true;
  }
  return Add("object");
}
int32_t RecordingSink::LineBreak() { return Add("br"); }

std::vector<std::string> RecordingSink::Texts(const std::string& kinds) const {
  std::vector<std::string> texts;
  for (const std::string& event : events) {
    size_t blank = event.find(' ');
    if (blank == std::string::npos) continue;
    std::string kind = event.substr(0, blank);
    // Events with no blank ("object", "br") are skipped, and page and hf events never count.
    // Padding both sides with blanks makes each kind match only as a whole word.
    if (kind != "page" && kind != "hf" && (" " + kinds + " ").find(" " + kind + " ") != std::string::npos)
      texts.push_back(event.substr(blank + 1));
  }
  return texts;
}

int32_t ReadStream(const std::string& stream, RecordingSink* sink, uint32_t flags_a,
                   glyphane::VsdSession* session) {
  glyphane::VsdSession local;
  // Without a session a local one is used; either way flags_a replaces the session's flags.
  glyphane::VsdSession& s = session ? *session : local;
  s.flags_a = flags_a;
  glyphane::MemorySource source(stream);
  glyphane::FieldFormatter formatter;
  return glyphane::ReadVisioDocument(source, s, *sink, formatter);
}

// rfind from position 0 tests only for the prefix.
bool IsFuzzCase(const std::string& name) { return name.rfind("poi-clusterfuzz-", 0) == 0; }

std::set<std::string> IndexedDrawings(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (testsupport::IndexRow& row : testsupport::ReadIndex(dir)) {
    const std::string& file = row["file"];
    const std::string& version = row["VisioDocument_header_version"];
    // Rows are left out when the version is empty or does not start with a digit, when the file is
    // a fuzz case, and when the file is not in dir.
    if (version.empty() || !std::isdigit(static_cast<unsigned char>(version[0])) || IsFuzzCase(file)) continue;
    if (std::filesystem::exists(dir / file)) names.insert(file);
  }
  return names;
}

std::string EmptyPagesWithHeaderFooter(uint32_t pages, size_t text_bytes) {
  StreamBuilder b(6);
  std::string texts(2, '\0');
  // Two zero bytes lead six zero-terminated texts. Only texts 0 and 3 hold text_bytes letters,
  // making them the header and the footer.
  for (int k = 0; k < 6; ++k) texts += std::string(k % 3 == 0 ? text_bytes : 0, 'h') + std::string(1, '\0');
  std::vector<Pointer> children;
  std::vector<std::pair<uint32_t, uint32_t>> entries;
  for (uint32_t k = 0; k < pages; ++k) {
    // Page pointers have length 0 at offset 0, so every page is empty; every entry names name 0,
    // the single "P".
    children.push_back({21, 0, 0, 0});
    entries.push_back({0, k + 1});
  }
  auto header_footer = b.AddPart(204, 0, texts);
  children.insert(children.begin(), b.AddPart(201, 0, PageListPart(6, entries)));
  auto name_list = b.AddPart(50, 0x50, b.ListPart({b.AddPart(51, 0, NamePart(6, "P"))}));
  auto container = b.AddPart(39, 0x50, b.ListPart(children));
  return b.Build(b.AddPart(20, 0x50, b.ListPart({name_list, header_footer, container})));
}

DeclaredDrawing DrawingDeclaredPastEnd(const std::string& stream, uint32_t fat_sectors) {
  constexpr uint32_t kSector = 4096;
  testsupport::CompoundFileWriter::Layout layout;
  layout.version = 4;
  layout.min_fat_sectors = fat_sectors;
  testsupport::CompoundFileWriter writer(layout);
  // At least a sector long, so that the stream lies in regular sectors.
  std::string padded = WithVisioSignature(stream);
  if (padded.size() < kSector) padded.resize(kSector, '\0');
  const int doc = writer.AddStream(writer.Root(), "VisioDocument", padded);
  testsupport::CompoundFile file = writer.Build();
  // Each 4,096-byte FAT sector holds 1,024 u32 entries, so the FAT describes fat_sectors * 1024
  // sectors.
  const uint64_t described = uint64_t{fat_sectors} * (kSector / 4);
  // Since sector n lies at (n + 1) * 4096, the file's size in sectors is the first sector number
  // the file does not reach.
  const uint32_t outside = static_cast<uint32_t>(file.bytes.size() / kSector);  // sector n lies at (n + 1) * 4096
  DeclaredDrawing out;
  out.declared = static_cast<uint32_t>(
      std::min<uint64_t>(INT32_MAX, padded.size() + kSector * (described > outside ? described - outside : 0)));
  uint32_t last = file.Chain(doc).back();
  // The chain is extended through sectors from outside up, stopping at the last described sector
  // or once the added sectors cover the declared size.
  for (uint64_t s = outside; s < described && uint64_t{kSector} * (s - outside) < out.declared; ++s) {
    file.SetFatEntry(last, static_cast<int32_t>(s));
    last = static_cast<uint32_t>(s);
  }
  file.SetFatEntry(last, testsupport::kEndOfChain);
  file.SetEntryU32(file.DirIndex(doc), testsupport::cfb_entry::kSize, out.declared);
  // The offset of the stream's first sector is taken before the bytes are moved out.
  out.stream_at = file.SectorOffset(file.Chain(doc).front());
  out.bytes = std::move(file.bytes);
  return out;
}

}  // namespace vsdtest
