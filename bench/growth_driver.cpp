// growth_driver: the worst-case inputs of the engine's readers and one run
// of a reader over a file, for bench/growth.py, which times each reader on
// inputs of growing size and prints how its time grows.
//
//   growth_driver make <case> <bytes> <output>   writes the case's input of about that size
//   growth_driver run <reader> <file>            runs one reader over the file
//
// Each case is shaped so that a reader whose cost grew faster than its
// input would show it: a directory of streams in one sibling list, a
// property-set section named over and over, a page of shapes each the child
// of the one before, a page list read for every page, items naming the last
// of many masters, a text with many runs, archived names no charset reads,
// charset rule files of many sets or many declarations, an ISO-2022 escape
// sequence of many intermediate bytes fed a few bytes at a time, file-time
// properties of the largest tick count all naming one value, shapes that
// show one master shape's text (with its fields, or before version 6 as
// stored, or as field codes showing one long field text, or as units the
// cleaning drops), field codes or marks of one shape all showing one long
// value, sibling shapes at scattered heights, an OpenOffice.org package
// whose directory names one large part again and again, a presentation
// whose summaries name one text from every entry, drawings whose stream
// entry declares far more bytes than the file holds (shapes showing one
// master text, pages lying over one another, a compressed trailer as long
// as the declared stream), and an archive of drawings each writing far
// more text than its size.
// stored), sibling shapes at scattered heights, an OpenOffice.org package
// whose directory names one large part again and again, and a presentation
// whose summaries name one text from every entry, and a drawing of code
// page 932 texts read in ISO-2022-JP, and one of code page 65001 whose
// text is cut by field marks into many pieces that hold no character end.
// The whole drawings and archives are read by bin/vsd-extract; the others
// by `run` (a drawing by "visio-count", which keeps none of the texts).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bytes/byte_cursor.h"
#include "dalvex/cconv.h"
#include "dalvex/compound_file.h"
#include "dalvex/encoding_detect.h"
#include "dalvex/summary_info.h"
#include "dalvex/zip_check.h"
#include "probelin/probelin.h"
#include "byte_source.h"
#include "document_stream.h"
#include "property_sets.h"
#include "testsupport/compound_file_writer.h"
#include "travix/travix.h"
#include "testsupport/property_set_writer.h"
#include "testsupport/zip_writer.h"
#include "unrar/unrar.h"
#include "visio_builder.h"

namespace {

using testsupport::CompoundFileWriter;
using vsdtest::Put32;
using vsdtest::U32;

constexpr uint8_t kVersion = 11;
constexpr uint8_t kSummaryFmtid[16] = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                       0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};

bool WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool SaveCompound(const CompoundFileWriter& writer, const std::string& path) {
  return writer.Build().Save(path);
}

// A drawing file of a document stream, with the signature that makes the
// format detector send it to the Visio reader.
bool SaveDrawing(const std::string& stream, const std::string& path) {
  CompoundFileWriter writer;
  writer.AddStream(writer.Root(), "VisioDocument", vsdtest::WithVisioSignature(stream));
  return SaveCompound(writer, path);
}

// A drawing whose document stream's entry declares about 256 times the
// bytes the file holds of it (its FAT padded to a quarter of the stream's
// size describes sectors past the end of the file, and the chain runs on
// over them); `patch` may change the stream's bytes in the file, knowing
// the declared size. A reader that sized its budgets or buffers by the
// declared size would spend 256 times what the file brings.
using StreamPatch = std::function<void(std::string* file, uint64_t stream_at, uint32_t declared)>;
bool SaveDrawingDeclaredPastEnd(const std::string& stream, const std::string& path, const StreamPatch& patch = {}) {
  vsdtest::DeclaredDrawing drawing =
      vsdtest::DrawingDeclaredPastEnd(stream, static_cast<uint32_t>(std::max<size_t>(2, stream.size() / 4096 / 4)));
  if (patch) patch(&drawing.bytes, drawing.stream_at, drawing.declared);
  return WriteBytes(path, drawing.bytes);
}

// A shape of the page part: its chunk, a position and a text.
std::string Shape(uint32_t id, uint32_t parent, double y, const std::string& text,
                  uint32_t master = 0xFFFFFFFF, uint32_t master_shape = 0xFFFFFFFF) {
  return vsdtest::ShapeChunk(kVersion, 72, id, parent, master, master_shape) +
         vsdtest::PositionChunk(kVersion, 1.0, y) + vsdtest::TextChunk(kVersion, vsdtest::Wide(text));
}

// A root of `bytes` / 192 small streams in one list of right siblings.
bool MakeOleStreams(size_t bytes, const std::string& path) {
  CompoundFileWriter::Layout layout;
  layout.tree = testsupport::SiblingTree::kRightOnly;
  CompoundFileWriter writer(layout);
  const size_t count = bytes / 192;
  char name[32];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "S%07zu", i);
    writer.AddStream(writer.Root(), name, std::string(64, 'x'));
  }
  return SaveCompound(writer, path);
}

// A summary stream whose section list names one section, half the stream
// long and full of properties no reader keeps, over and over; its entry
// gives its own size, or `declared`.
bool MakeSummarySections(size_t bytes, const std::string& path, uint32_t declared = 0) {
  const uint32_t entries = static_cast<uint32_t>(bytes / 40);
  const uint32_t section_offset = 28 + 20 * entries;
  const uint32_t section_size = static_cast<uint32_t>(bytes / 2) / 8 * 8 + 16;
  std::string stream(section_offset + section_size, '\0');
  stream[0] = '\xFE';
  stream[1] = '\xFF';
  Put32(&stream, 24, entries);
  for (uint32_t i = 0; i < entries; ++i) {
    std::memcpy(&stream[28 + 20 * i], kSummaryFmtid, 16);
    Put32(&stream, 28 + 20 * i + 16, section_offset);
  }
  const uint32_t count = (section_size - 8) / 8 - 1;
  Put32(&stream, section_offset, section_size);
  Put32(&stream, section_offset + 4, count);
  for (uint32_t k = 0; k < count; ++k) {
    Put32(&stream, section_offset + 8 + 8 * k, 100);  // an id no slot takes
    Put32(&stream, section_offset + 12 + 8 * k, 8);
  }
  CompoundFileWriter writer;
  const int entry = writer.AddStream(writer.Root(), "\005SummaryInformation", stream);
  writer.AddStream(writer.Root(), "VisioDocument", vsdtest::SimpleDocument(kVersion, {{"P", ""}}));
  testsupport::CompoundFile built = writer.Build();
  if (declared != 0) built.SetEntryU32(built.DirIndex(entry), testsupport::cfb_entry::kSize, declared);
  return built.Save(path);
}

// A page of shapes, each the child of the one before.
bool MakeShapeChain(size_t bytes, const std::string& path) {
  const uint32_t count = static_cast<uint32_t>(bytes / 200);
  std::string chunks;
  for (uint32_t i = 1; i <= count; ++i) chunks += Shape(i, i - 1, 1.0, "t");
  return SaveDrawing(vsdtest::SimpleDocument(kVersion, {{"Page", chunks}}), path);
}

// A page of shapes side by side, each below the one before.
bool MakeShapeSiblings(size_t bytes, const std::string& path) {
  const uint32_t count = static_cast<uint32_t>(bytes / 200);
  std::string chunks;
  for (uint32_t i = 1; i <= count; ++i) chunks += Shape(i, 0, -static_cast<double>(i), "t");
  return SaveDrawing(vsdtest::SimpleDocument(kVersion, {{"Page", chunks}}), path);
}

// As many pages as a list holds, each finding its entry in the page list.
bool MakePages(size_t bytes, const std::string& path) {
  const size_t count = std::min<size_t>(bytes / 160, 65000);
  std::vector<vsdtest::PageSpec> pages(count);
  for (size_t i = 0; i < count; ++i) pages[i] = {"P", Shape(1, 0, 1.0, "t")};
  return SaveDrawing(vsdtest::SimpleDocument(kVersion, pages), path);
}

// Many masters, and a page whose shapes all name the last one's shape.
bool MakeMasters(size_t bytes, const std::string& path) {
  const uint32_t masters = static_cast<uint32_t>(std::min<size_t>(bytes / 400, 65000));
  const uint32_t shapes = static_cast<uint32_t>(bytes / 400);
  std::vector<vsdtest::MasterSpec> specs(masters);
  for (auto& spec : specs)
    spec = {vsdtest::ShapeChunk(kVersion, 72, 1) + vsdtest::TextChunk(kVersion, vsdtest::Wide("m"))};
  std::string chunks;
  for (uint32_t i = 1; i <= shapes; ++i) chunks += Shape(i, 0, 1.0, "t", masters - 1, 0);
  return SaveDrawing(vsdtest::SimpleDocument(kVersion, {{"Page", chunks}}, {}, false, specs), path);
}

// One shape whose text has as many runs as characters, the runs' ids
// listed in the reverse of their records' order.
bool MakeRuns(size_t bytes, const std::string& path) {
  const uint32_t count = static_cast<uint32_t>(bytes / 48);
  std::string data(51 - 27 + 4 * static_cast<size_t>(count), '\0');
  Put32(&data, 39 - 27, count);
  for (uint32_t k = 0; k < count; ++k) Put32(&data, 51 - 27 + 4 * k, count - k);
  std::string runs = vsdtest::Chunk(kVersion, 105, data);
  for (uint32_t k = 1; k <= count; ++k) {
    std::string record(36, '\0');
    record[0] = static_cast<char>(148);
    Put32(&record, 4, k);
    Put32(&record, 12, 13);
    Put32(&record, 19, 1);
    runs += record;
  }
  std::string chunks = vsdtest::ShapeChunk(kVersion, 72, 1) +
                       vsdtest::TextChunk(kVersion, vsdtest::Wide(std::string(count, 'a'))) + runs;
  return SaveDrawing(vsdtest::SimpleDocument(kVersion, {{"Page", chunks}}), path);
}

// A version-5 drawing whose summary code page is 932 and whose one page
// holds `bytes` / 40 shapes, each a short code page 932 text that switches
// between the double-byte set and ASCII: read in ISO-2022-JP, every item
// designates sets and the output's shift state is followed at every write.
bool MakeShiftedTexts(size_t bytes, const std::string& path) {
  const uint32_t count = static_cast<uint32_t>(bytes / 40);
  std::string chunks;
  for (uint32_t id = 1; id <= count; ++id)
    chunks += vsdtest::ShapeChunk(5, 72, id) + vsdtest::TextChunk(5, "\x93\xFA\x96\x7B" "ab" "\x8C\xEA");  // 日本ab語
  CompoundFileWriter writer;
  writer.AddStream(writer.Root(), "\005SummaryInformation", testsupport::SummaryStream({testsupport::I2(1, 932)}));
  writer.AddStream(writer.Root(), "VisioDocument",
                   vsdtest::WithVisioSignature(vsdtest::SimpleDocument(5, {{"Page", chunks}})));
  return SaveCompound(writer, path);
}

// Plain 7-bit text: every candidate ties, so the detector reads its limit.
bool MakeSevenBit(size_t bytes, const std::string& path) {
  std::string text;
  text.reserve(bytes);
  while (text.size() < bytes) text += "the quick brown fox jumps over the lazy dog\n";
  return WriteBytes(path, text);
}

// An XML declaration whose line never ends and names no encoding.
bool MakeOpenDeclaration(size_t bytes, const std::string& path) {
  return WriteBytes(path, "<?xml version=\"1.0\" " + std::string(bytes, 'e'));
}

// A zip signature, then bytes without an end record.
bool MakeZipWithoutEnd(size_t bytes, const std::string& path) {
  return WriteBytes(path, "PK\x03\x04" + std::string(bytes, 'P'));
}

uint32_t Crc32(const char* data, size_t size) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= static_cast<uint8_t>(data[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// The RAR 1.5-4 header check: the low half of the CRC-32 of the header from
// its type byte on.
uint16_t Crc16(const std::string& header) {
  return static_cast<uint16_t>(Crc32(header.data() + 2, header.size() - 2) & 0xFFFF);
}

std::string RarBlock(uint8_t type, uint16_t flags, const std::string& fields) {
  std::string header(7, '\0');
  header[2] = static_cast<char>(type);
  vsdtest::Put16(&header, 3, flags);
  vsdtest::Put16(&header, 5, static_cast<uint16_t>(7 + fields.size()));
  header += fields;
  vsdtest::Put16(&header, 0, Crc16(header));
  return header;
}

// A RAR 1.5-4 archive of stored files holding `content`, each named by
// `prefix` and a number.
std::string RarArchive(size_t count, const std::string& prefix, const std::string& content) {
  std::string archive("Rar!\x1A\x07\x00", 7);
  archive += RarBlock(0x73, 0, std::string(6, '\0'));
  const uint32_t size = static_cast<uint32_t>(content.size());
  const uint32_t crc = Crc32(content.data(), content.size());
  char number[32];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(number, sizeof number, "%07zu.vsd", i % 10000000);
    const std::string name = prefix + number;
    std::string fields = U32(size) + U32(size) + std::string(1, '\x02') + U32(crc) + U32(0x5A000000) +
                         std::string(1, '\x14') + std::string(1, '\x30') +
                         vsdtest::U16(static_cast<uint16_t>(name.size())) + U32(0x20) + name;
    archive += RarBlock(0x74, 0x8000, fields) + content;
  }
  archive += RarBlock(0x7B, 0x4000, "");
  return archive;
}

// Many members.
bool MakeRarMembers(size_t bytes, const std::string& path) {
  return WriteBytes(path, RarArchive(bytes / 46, "f", "x"));
}

// Drawings whose names are 16 KB of bytes the name charset cannot read.
bool MakeRarUnreadableNames(size_t bytes, const std::string& path) {
  const std::string stream =
      vsdtest::WithVisioSignature(vsdtest::SimpleDocument(kVersion, {{"P", Shape(1, 0, 1.0, "t")}}));
  CompoundFileWriter writer;
  writer.AddStream(writer.Root(), "VisioDocument", stream);
  const std::string drawing = writer.Build().bytes;
  return WriteBytes(path, RarArchive(bytes / (16440 + drawing.size()), std::string(16384, '\xFF'), drawing));
}

// A charset rule case: a rule file and the set file it names ("s.set"),
// in one input as the rule's length in eight digits, the rule, the set.
std::string Utf16Le(const std::string& ascii) {
  std::string out("\xFF\xFE", 2);
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

bool WriteRuleCase(const std::string& path, const std::string& rule_body, const std::string& set_body) {
  const std::string rule = Utf16Le("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n" + rule_body);
  const std::string set = Utf16Le("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n" + set_body);
  char length[16];
  std::snprintf(length, sizeof length, "%08zu", rule.size());
  return WriteBytes(path, length + rule + set);
}

std::string RuleText(const std::string& entities, const std::string& sets) {
  return "<!DOCTYPE charset [" + entities + "]>\r\n<charset><name>grown</name>" +
         "<rule construle=\"constSAME\" destrule=\"destSAME\"></rule>" + sets + "</charset>\r\n";
}

std::string SetText(const std::string& defined) {
  return "<subseta><name>grown-set</name><code bytenum=\"2\"></code><defined>" + defined + "</defined></subseta>";
}

// Base sets, each naming the one set file, and no difference set.
bool MakeRuleSets(size_t bytes, const std::string& path) {
  std::string sets;
  for (size_t i = 0; i < bytes / 46; ++i) sets += "<baseset>&s;</baseset>";
  return WriteRuleCase(path, RuleText("<!ENTITY s SYSTEM \"s.set\">", sets), SetText("41"));
}

// Many declarations, and as many further tables each naming the last.
bool MakeRuleEntities(size_t bytes, const std::string& path) {
  const size_t count = bytes / 128;
  std::string entities = "<!ENTITY s SYSTEM \"s.set\">", tables;
  for (size_t i = 0; i < count; ++i) entities += "<!ENTITY e" + std::to_string(i) + " SYSTEM \"t.tbl\">";
  const std::string last = "<dstable>&e" + std::to_string(count - 1) + ";</dstable>";
  for (size_t i = 0; i < count; ++i) tables += last;
  return WriteRuleCase(path, RuleText(entities, "<baseset>&s;" + tables + "</baseset>"), SetText("41"));
}

// A set file of a long "defined" list, named by as many base sets.
bool MakeRuleLongSet(size_t bytes, const std::string& path) {
  std::string defined, sets;
  for (size_t i = 0; defined.size() < bytes / 4; ++i) defined += std::to_string(1000 + i % 9000) + " ";
  for (size_t i = 0; i < bytes / 92; ++i) sets += "<baseset>&s;</baseset>";
  return WriteRuleCase(path, RuleText("<!ENTITY s SYSTEM \"s.set\">", sets), SetText(defined));
}

// A code-set table's cache (RunTableCache): keys a block of 4,096 apart,
// each a record of eight bytes.
bool MakeTableScattered(size_t bytes, const std::string& path) {
  std::string cache;
  for (uint32_t i = 0; cache.size() + 8 <= bytes; ++i) {
    bytes::AppendLe32(&cache, 0x20 + i * 4096u);
    bytes::AppendLe32(&cache, 0x4E00 + i % 0x5000);
  }
  return WriteBytes(path, cache);
}

// ISO-2022-JP: one escape sequence of as many intermediate bytes as the
// size, ended by a final byte, and a character.
bool MakeIso2022Escape(size_t bytes, const std::string& path) {
  return WriteBytes(path, "x\x1B" + std::string(bytes, '$') + "BA");
}

// A summary stream of one section whose properties all name one value:
// `id` and `value` (its type word first) at the section's end.
bool MakeSummaryShared(size_t bytes, const std::string& path, uint32_t id, const std::string& value,
                       bool drawing = false) {
  const uint32_t count = static_cast<uint32_t>(bytes / 8);
  const uint32_t value_at = 8 + 8 * count;
  const uint32_t section_size = value_at + static_cast<uint32_t>(value.size()) + 8;
  std::string stream(48 + section_size, '\0');
  stream[0] = '\xFE';
  stream[1] = '\xFF';
  Put32(&stream, 24, 1);
  std::memcpy(&stream[28], kSummaryFmtid, 16);
  Put32(&stream, 44, 48);
  Put32(&stream, 48, section_size);
  Put32(&stream, 52, count);
  for (uint32_t k = 0; k < count; ++k) {
    Put32(&stream, 56 + 8 * k, id);
    Put32(&stream, 60 + 8 * k, value_at);
  }
  stream.replace(48 + value_at, value.size(), value);
  CompoundFileWriter writer;
  writer.AddStream(writer.Root(), "\005SummaryInformation", stream);
  if (drawing) {
    writer.AddStream(writer.Root(), "VisioDocument",
                     vsdtest::WithVisioSignature(vsdtest::SimpleDocument(kVersion, {{"P", Shape(1, 0, 1.0, "t")}})));
  }
  return SaveCompound(writer, path);
}

// Creation-time properties naming one file time of the largest tick count.
bool MakeSummaryFileTimes(size_t bytes, const std::string& path) {
  return MakeSummaryShared(bytes, path, 12, U32(64) + std::string(8, '\xFF'));
}

// A drawing whose title properties all name one text of 254 bytes.
bool MakeDrawingTitles(size_t bytes, const std::string& path) {
  return MakeSummaryShared(bytes, path, 2, U32(30) + U32(255) + std::string(254, 'T') + std::string(3, '\0'), true);
}

// A field list chunk (102) of one field, and its record (0xA1).
std::string OneFieldList() {
  std::string list(51 - 27, '\0');
  Put32(&list, 39 - 27, 1);
  list += U32(1);
  std::string record = vsdtest::Chunk(kVersion, 0xA1, std::string(40, '\0'));
  record[26] = ' ';                 // a number
  Put32(&record, 37, 0xFFFFFFFF);  // of no format string
  return vsdtest::Chunk(kVersion, 102, list) + record;
}

// One master shape whose text (a quarter of the size) holds a field, and
// a page of shapes without text of their own naming it.
std::string MasterFieldCopiesStream(size_t bytes) {
  const std::string text = vsdtest::Wide(std::string(bytes / 8, 'm')) + std::string("\xFC\xFF", 2);
  const vsdtest::MasterSpec master = {vsdtest::ShapeChunk(kVersion, 72, 1) + vsdtest::TextChunk(kVersion, text) +
                                      OneFieldList()};
  std::string chunks;
  const uint32_t shapes = static_cast<uint32_t>(bytes / 2 / 64);
  for (uint32_t i = 1; i <= shapes; ++i)
    chunks += vsdtest::ShapeChunk(kVersion, 72, i, 0, 0, 0) + vsdtest::PositionChunk(kVersion, 1.0, -1.0 * i);
  return vsdtest::SimpleDocument(kVersion, {{"Page", chunks}}, {}, false, {master});
}

bool MakeMasterFieldCopies(size_t bytes, const std::string& path) {
  return SaveDrawing(MasterFieldCopiesStream(bytes), path);
}

// The same, in a file whose stream entry declares 256 times what it holds.
bool MakeDeclaredMasterCopies(size_t bytes, const std::string& path) {
  return SaveDrawingDeclaredPastEnd(MasterFieldCopiesStream(bytes), path);
}

// The same before version 6: one master shape of a text (a quarter of the
// size) without field codes, and a page of shapes naming it.
bool MakeOldMasterTextCopies(size_t bytes, const std::string& path) {
  const vsdtest::MasterSpec master = {vsdtest::ShapeChunk(5, 72, 1) +
                                      vsdtest::TextChunk(5, std::string(bytes / 4, 'm'))};
  std::string chunks;
  const uint32_t shapes = std::min<uint32_t>(static_cast<uint32_t>(bytes / 2 / 48), 0xFFFF);
  for (uint32_t i = 1; i <= shapes; ++i) chunks += vsdtest::ShapeChunk(5, 72, i, 0, 0, 0);
  return SaveDrawing(vsdtest::SimpleDocument(5, {{"Page", chunks}}, {}, false, {master}), path);
}

// A version-5 text of `codes` field codes of index 0 (0x1E, ' ', ' ', ' ').
std::string OldCodes(size_t codes) {
  std::string text;
  for (size_t k = 0; k < codes; ++k) text += "\x1E   ";
  return text;
}

// Version 5: one master shape whose text is field codes all showing one
// field text longer than a value keeps, and as many shapes without text
// of their own naming it: every shape shows the whole expansion.
bool MakeOldMasterFieldCodes(size_t bytes, const std::string& path) {
  const size_t count = std::min<size_t>(bytes / 36, 0xFFFF);
  const vsdtest::MasterSpec master = {vsdtest::ShapeChunk(5, 72, 1) + vsdtest::TextChunk(5, OldCodes(count)) +
                                      vsdtest::OldOwnTextFieldList(std::string(900, 'v'))};
  std::string chunks;
  for (uint32_t i = 1; i <= count; ++i) chunks += vsdtest::ShapeChunk(5, 72, i, 0, 0, 0);
  return SaveDrawing(vsdtest::SimpleDocument(5, {{"Page", chunks}}, {}, false, {master}), path);
}

// Version 5: one shape whose own text is field codes all showing one field
// text longer than a value keeps.
bool MakeOldCodesOneValue(size_t bytes, const std::string& path) {
  const std::string chunks = vsdtest::ShapeChunk(5, 72, 1) + vsdtest::TextChunk(5, OldCodes(bytes / 4)) +
                             vsdtest::OldOwnTextFieldList(std::string(900, 'v'));
  return SaveDrawing(vsdtest::SimpleDocument(5, {{"Page", chunks}}, {}, false), path);
}

// One master shape whose text (half the size) is units the cleaning drops
// (U+001E), and as many shapes naming it as the other half holds.
bool MakeDroppedMasterText(size_t bytes, const std::string& path) {
  std::string text;
  for (size_t k = 0; k < bytes / 4; ++k) text += std::string("\x1E\0", 2);
  const vsdtest::MasterSpec master = {vsdtest::ShapeChunk(kVersion, 72, 1) + vsdtest::TextChunk(kVersion, text)};
  std::string chunks;
  const uint32_t shapes = static_cast<uint32_t>(bytes / 2 / 65);
  for (uint32_t i = 1; i <= shapes; ++i) chunks += vsdtest::ShapeChunk(kVersion, 72, i, 0, 0, 0);
  return SaveDrawing(vsdtest::SimpleDocument(kVersion, {{"Page", chunks}}, {}, false, {master}), path);
}

// Version 5: one master shape whose text is field codes of the shape's
// first data item (0x1E '$' ' ' ' '), half the size, and as many shapes
// without data naming it as the other half holds: every code gives nothing.
bool MakeOldMasterEmptyCodes(size_t bytes, const std::string& path) {
  std::string text;
  for (size_t k = 0; k < bytes / 8; ++k) text += "\x1E$  ";
  const vsdtest::MasterSpec master = {vsdtest::ShapeChunk(5, 72, 1) + vsdtest::TextChunk(5, text)};
  std::string chunks;
  const uint32_t shapes = std::min<uint32_t>(static_cast<uint32_t>(bytes / 2 / 48), 0xFFFF);
  for (uint32_t i = 1; i <= shapes; ++i) chunks += vsdtest::ShapeChunk(5, 72, i, 0, 0, 0);
  return SaveDrawing(vsdtest::SimpleDocument(5, {{"Page", chunks}}, {}, false, {master}), path);
}

// One master shape of a field list whose text (half the size) is field
// marks, and as many shapes as the other half holds naming it, each with a
// field list of its own of one empty value: no mark gives a byte.
bool MakeMasterMarksOwnList(size_t bytes, const std::string& path) {
  std::string text;
  for (size_t k = 0; k < bytes / 4; ++k) text += std::string("\xFC\xFF", 2);
  const vsdtest::MasterSpec master = {vsdtest::ShapeChunk(kVersion, 72, 1) + vsdtest::TextChunk(kVersion, text) +
                                      OneFieldList()};
  const std::string list = vsdtest::OwnValueFieldList(1, std::string());
  std::string chunks;
  const uint32_t shapes = static_cast<uint32_t>(bytes / 2 / (64 + list.size()));
  for (uint32_t i = 1; i <= shapes; ++i)
    chunks += vsdtest::ShapeChunk(kVersion, 72, i, 0, 0, 0) + list + vsdtest::PositionChunk(kVersion, 1.0, -1.0 * i);
  return SaveDrawing(vsdtest::SimpleDocument(kVersion, {{"Page", chunks}}, {}, false, {master}), path);
}

// One shape whose own text is field marks, each naming the one record of
// its field list, whose own value is longer than a value keeps.
bool MakeMarksOneValue(size_t bytes, const std::string& path) {
  const size_t marks = bytes / 6;
  std::string text;
  for (size_t k = 0; k < marks; ++k) text += std::string("\xFC\xFF", 2);
  const std::string chunks = vsdtest::ShapeChunk(kVersion, 72, 1) + vsdtest::TextChunk(kVersion, text) +
                             vsdtest::OwnValueFieldList(marks, vsdtest::Wide(std::string(900, 'v'))) +
                             vsdtest::PositionChunk(kVersion, 1.0, 1.0);
  return SaveDrawing(vsdtest::SimpleDocument(kVersion, {{"Page", chunks}}), path);
}

// A drawing of code page 65001 whose one shape's text is two letters,
// then bytes its decoder reads with the character after them (0xFF, which
// UTF-8 never holds) cut by field marks that show nothing: the item comes
// in many small pieces, and no character ends after the letters.
bool MakeMarksSkippedBytes(size_t bytes, const std::string& path) {
  constexpr uint8_t kOld = 6;
  const size_t marks = bytes / 17;
  std::string text = "AB";
  for (size_t k = 0; k < marks; ++k) text += std::string(16, '\xFF') + "\x1E";
  const std::string chunks = vsdtest::ShapeChunk(kOld, 72, 1) + vsdtest::TextChunk(kOld, text) +
                             vsdtest::DateFieldList(kOld, {{43000.0, "yyyy"}}) + vsdtest::PositionChunk(kOld, 1.0, 1.0);
  CompoundFileWriter writer;
  writer.AddStream(writer.Root(), "\005SummaryInformation", testsupport::SummaryStream({testsupport::I2(1, 65001)}));
  writer.AddStream(writer.Root(), "VisioDocument",
                   vsdtest::WithVisioSignature(vsdtest::SimpleDocument(kOld, {{"Page", chunks}})));
  return SaveCompound(writer, path);
}

// A page of sibling shapes at scattered heights, so that each finds its
// place among the siblings before it somewhere in their middle.
bool MakeShapeScatter(size_t bytes, const std::string& path) {
  const uint32_t count = static_cast<uint32_t>(bytes / 120);
  std::string chunks;
  uint32_t state = 12345;
  for (uint32_t i = 1; i <= count; ++i) {
    state = state * 1103515245u + 12345u;
    chunks += Shape(i, 0, static_cast<double>(state >> 8), "t");
  }
  return SaveDrawing(vsdtest::SimpleDocument(kVersion, {{"Page", chunks}}), path);
}

// Drawings within drawings, each level's pages lying over one region: page
// k starts k filler chunks into it, and every page ends in the same shape,
// which holds the level below as an embedded object (the innermost drawing
// is one page of text). Each page of a level extracts the whole level
// below it.
std::string OverlappingObjectPages(const std::string& object_file, size_t pages) {
  vsdtest::StreamBuilder b(kVersion);
  const std::string filler = vsdtest::Chunk(kVersion, 200, std::string(1, '\0'));
  std::string object = vsdtest::Chunk(kVersion, 13, std::string(4, '\0'));
  Put32(&object, 8, 1);
  std::string region;
  for (size_t k = 0; k < pages; ++k) region += filler;
  region += vsdtest::ShapeChunk(kVersion, 72, 1) + object + vsdtest::Chunk(kVersion, 31, object_file);
  const vsdtest::Pointer shared = b.AddPart(21, 0, region);
  std::vector<std::pair<uint32_t, uint32_t>> entries;  // (name, place in the container's list)
  for (size_t k = 0; k < pages; ++k) entries.emplace_back(0, static_cast<uint32_t>(k + 1));
  std::vector<vsdtest::Pointer> children = {b.AddPart(201, 0, vsdtest::PageListPart(kVersion, entries))};
  for (size_t k = 0; k < pages; ++k) {
    const uint32_t skip = static_cast<uint32_t>(k * filler.size());
    children.push_back({21, 0, shared.offset + skip, shared.length - skip});
  }
  auto names = b.AddPart(50, 0x50, b.ListPart({b.AddPart(51, 0, vsdtest::NamePart(kVersion, "P"))}));
  auto container = b.AddPart(39, 0x50, b.ListPart(children));
  return b.Build(b.AddPart(20, 0x50, b.ListPart({names, container})));
}

// Two levels of such drawings around a drawing of text: a middle level of
// 100 pages, and as many outer pages as the size allows, so that every
// outer page brings 100 nested extractions of the innermost drawing.
bool MakeNestedOverlaps(size_t bytes, const std::string& path) {
  CompoundFileWriter inner;
  inner.AddStream(inner.Root(), "VisioDocument", vsdtest::SimpleDocument(kVersion, {{"P", Shape(1, 0, 1.0, "t")}}));
  CompoundFileWriter middle;
  middle.AddStream(middle.Root(), "VisioDocument", OverlappingObjectPages(inner.Build().bytes, 100));
  const std::string object = middle.Build().bytes;
  const size_t pages = std::max<size_t>(bytes > object.size() ? (bytes - object.size()) / 55 : 0, 1);
  return SaveDrawing(OverlappingObjectPages(object, pages), path);
}

// Pages lying over one region (as above, around the innermost drawing of
// text), in a file whose stream entry declares 256 times what it holds:
// the pages together read as many bytes as the part budget allows.
bool MakeDeclaredOverlappingPages(size_t bytes, const std::string& path) {
  CompoundFileWriter inner;
  inner.AddStream(inner.Root(), "VisioDocument", vsdtest::SimpleDocument(kVersion, {{"P", Shape(1, 0, 1.0, "t")}}));
  const size_t pages = std::max<size_t>(bytes / 2 / 55, 1);
  return SaveDrawingDeclaredPastEnd(OverlappingObjectPages(inner.Build().bytes, pages), path);
}

// A drawing of one page of text whose trailer is stored compressed and, by
// its pointer, as long as the whole declared stream: the part lies inside
// the size the entry declares, but far past the bytes the file holds.
bool MakeDeclaredCompressedTrailer(size_t bytes, const std::string& path) {
  std::string stream = vsdtest::SimpleDocument(kVersion, {{"P", Shape(1, 0, 1.0, "t")}});
  stream.resize(std::max(stream.size(), bytes), '\0');
  return SaveDrawingDeclaredPastEnd(stream, path, [](std::string* file, uint64_t at, uint32_t declared) {
    const uint32_t offset = bytes::LoadLe32(file->data() + at + 44);
    (*file)[at + 52] = static_cast<char>((*file)[at + 52] | 0x02);
    bytes::StoreLe32(file->data() + at + 48, declared - offset);
  });
}

// A RAR archive of small drawings (1,000 pages showing a header and footer
// of 8 KB, some 40 KB), each of whose text would be 400 times its size:
// one budget for the archive holds the text of all of them to 64 times the
// archive, where a budget of each drawing's own would let each write its
// own 4 MiB and more.
bool MakeRarTextDrawings(size_t bytes, const std::string& path) {
  CompoundFileWriter writer;
  writer.AddStream(writer.Root(), "VisioDocument",
                   vsdtest::WithVisioSignature(vsdtest::EmptyPagesWithHeaderFooter(1000, 8000)));
  const std::string drawing = writer.Build().bytes;
  return WriteBytes(path, RarArchive(std::max<size_t>(bytes / (drawing.size() + 48), 1), "d", drawing));
}

// Empty pages of a long name, each showing a header and a footer of some
// 64 KB with the page-name mark in their middle (the header cut at its
// capacity once the name is in), as many pages as the rest of the size
// holds: each page writes both lines with its name.
bool MakeMarkedHeaderPages(size_t bytes, const std::string& path) {
  vsdtest::StreamBuilder b(6);
  const std::string texts = std::string(2, '\0') + std::string(33000, 'h') + "&n" + std::string(33000, 'h') +
                            std::string(1, '\0') + std::string(32000, 'f') + "&n" + std::string(32000, 'f') +
                            std::string(5, '\0');
  const size_t pages = std::max<size_t>(bytes > texts.size() ? (bytes - texts.size()) / 40 : 0, 1);
  std::vector<vsdtest::Pointer> children(pages, vsdtest::Pointer{21, 0, 0, 0});
  std::vector<std::pair<uint32_t, uint32_t>> entries;
  for (size_t k = 0; k < pages; ++k) entries.emplace_back(0, static_cast<uint32_t>(k + 1));
  auto header_footer = b.AddPart(204, 0, texts);
  children.insert(children.begin(), b.AddPart(201, 0, vsdtest::PageListPart(6, entries)));
  auto names = b.AddPart(50, 0x50, b.ListPart({b.AddPart(51, 0, vsdtest::NamePart(6, std::string(60, 'p')))}));
  auto container = b.AddPart(39, 0x50, b.ListPart(children));
  return SaveDrawing(b.Build(b.AddPart(20, 0x50, b.ListPart({names, header_footer, container}))), path);
}

// Empty pages named "A"-"Z" and "0"-"9" in turn under a header and footer
// that begin with the page-name mark and go on with field marks the
// cleaning drops: each name leaves the cleaning in a state of its own
// (its byte waits for the next), from which the rest of the line is
// cleaned.
bool MakeMarkedHeaderNames(size_t bytes, const std::string& path) {
  vsdtest::StreamBuilder b(6);
  const std::string line = "&n" + std::string(30000, '\x1E');
  // The header's left part, then the footer's (each of three parts).
  const std::string texts = std::string(2, '\0') + line + std::string(3, '\0') + line + std::string(3, '\0');
  const size_t pages = std::max<size_t>(bytes > texts.size() ? (bytes - texts.size()) / 40 : 0, 1);
  std::vector<vsdtest::Pointer> children(pages, vsdtest::Pointer{21, 0, 0, 0});
  std::vector<std::pair<uint32_t, uint32_t>> entries;
  for (size_t k = 0; k < pages; ++k) entries.emplace_back(static_cast<uint32_t>(k % 36), static_cast<uint32_t>(k + 1));
  auto header_footer = b.AddPart(204, 0, texts);
  children.insert(children.begin(), b.AddPart(201, 0, vsdtest::PageListPart(6, entries)));
  std::vector<vsdtest::Pointer> names;
  for (const char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"))
    names.push_back(b.AddPart(51, 0, vsdtest::NamePart(6, std::string(1, c))));
  auto name_list = b.AddPart(50, 0x50, b.ListPart(names));
  auto container = b.AddPart(39, 0x50, b.ListPart(children));
  return SaveDrawing(b.Build(b.AddPart(20, 0x50, b.ListPart({name_list, header_footer, container}))), path);
}

// Version 6 (code page 932 for the desktop's language): one master shape
// whose text (a quarter of the size) is 0x80 bytes, which the conversion
// drops, and one letter, and a page of shapes naming it, each after a shape whose own text
// is "x", "y" or "z" in turn (read as plain text, the conversion stands
// after a different character at each).
bool MakeHeldTextBetweenLetters(size_t bytes, const std::string& path) {
  const vsdtest::MasterSpec master = {vsdtest::ShapeChunk(6, 72, 1) +
                                      vsdtest::TextChunk(6, std::string(bytes / 4, '\x80') + "m")};
  std::string chunks;
  const uint32_t shapes = static_cast<uint32_t>(bytes / 2 / 60);
  for (uint32_t i = 1; i <= shapes; ++i) {
    chunks += vsdtest::ShapeChunk(6, 72, i, 0, i % 2 ? 0 : 0xFFFFFFFF, i % 2 ? 0 : 0xFFFFFFFF) +
              vsdtest::PositionChunk(6, 1.0, -1.0 * i);
    if (i % 2 == 0) chunks += vsdtest::TextChunk(6, std::string(1, "xyz"[(i / 2) % 3]));
  }
  return SaveDrawing(vsdtest::SimpleDocument(6, {{"Page", chunks}}, {}, false, {master}), path);
}

// A page order that names one page of length 0 again and again, and a
// header and footer of a third of the drawing.
bool MakeRepeatedEmptyPage(size_t bytes, const std::string& path) {
  vsdtest::StreamBuilder b(kVersion);
  std::string texts;
  for (int k = 0; k < 6; ++k) texts += vsdtest::Wide(std::string(std::min<size_t>(bytes / 36, 10000), 'h')) + std::string(2, '\0');
  auto header_footer = b.AddPart(204, 0, std::string(2, '\0') + texts);
  auto names = b.AddPart(50, 0x50, b.ListPart({b.AddPart(51, 0, vsdtest::NamePart(kVersion, "P"))}));
  auto list = b.AddPart(201, 0, vsdtest::PageListPart(kVersion, {{0, 1}}));
  const vsdtest::Pointer empty{21, 0, 0, 0};
  const std::vector<uint32_t> order(std::max<size_t>(bytes / 8, 1), 1);
  auto container = b.AddPart(39, 0x50, b.ListPart({list, empty}, order));
  return SaveDrawing(b.Build(b.AddPart(20, 0x50, b.ListPart({names, header_footer, container}))), path);
}

// Storages that each name, as their children, the list they stand in,
// with one stream among them: a walk taken as a tree reaches the list
// again below every storage.
bool MakeOleSharedChildren(size_t bytes, const std::string& path) {
  CompoundFileWriter::Layout layout;
  layout.tree = testsupport::SiblingTree::kRightOnly;
  CompoundFileWriter writer(layout);
  const size_t count = std::max<size_t>(2, bytes / 192);
  std::vector<int> storages;
  char name[32];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "D%07zu", i);
    storages.push_back(writer.AddStorage(writer.Root(), name));
  }
  writer.AddStream(writer.Root(), "Z", std::string(64, 'x'));
  testsupport::CompoundFile file = writer.Build();
  const uint64_t at = file.DirEntryOffset(0) + testsupport::cfb_entry::kChild;
  uint32_t list = 0;
  std::memcpy(&list, file.bytes.data() + at, 4);
  for (int storage : storages) file.SetEntryU32(file.DirIndex(storage), testsupport::cfb_entry::kChild, list);
  return file.Save(path);
}

// UTF-7: one base64 run whose every group of eight letters ends on a high
// surrogate (its low one opens the next group), so that the run has no
// point where nothing is pending.
bool MakeUtf7Straddling(size_t bytes, const std::string& path) {
  std::string text = "+AOkA6dg9";
  for (size_t i = 0; i < bytes / 8; ++i) text += "3gAA6dg9";
  return WriteBytes(path, text + "3gAA6QDp-");
}

// An OpenOffice.org 1.x package whose central directory names its content
// part (a class, then zeros to 64 MiB, some 65 KB deflated) as often as the
// detector's 8,192-byte directory holds, after a stored filler that brings
// the file to about the size.
bool MakeOpenOfficeRecords(size_t bytes, const std::string& path) {
  auto entry = [](const char* name, std::string data, bool deflate, uint64_t zeros = 0) {
    testsupport::ZipEntrySpec e;
    e.name = name;
    e.data = std::move(data);
    e.deflate = deflate;
    e.zeros = zeros;
    return e;
  };
  testsupport::ZipWriter zip;
  zip.add(entry("filler", std::string(bytes > 70000 ? bytes - 70000 : 0, 'f'), false));
  zip.add(entry("content.xml", "<office:document-content office:class=\"text\">", true, (64u << 20) - 64));
  zip.add(entry("styles.xml", "<style:properties style:country-asian=\"JP\"/>", true));
  zip.add(entry("meta.xml",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE office:document-meta PUBLIC "
                "\"-//OpenOffice.org//DTD OfficeDocument 1.0//EN\" \"office.dtd\"><office:document-meta/>",
                false));
  std::string file = zip.finish();
  // The directory's records: the content's repeated in place.
  const size_t end = file.rfind("PK\x05\x06");
  if (end == std::string::npos) return false;
  const size_t directory = bytes::LoadLe32(file.data() + end + 16), size = bytes::LoadLe32(file.data() + end + 12);
  size_t record = directory + 46 + 6;  // after the filler's record
  if (file.compare(record + 46, 11, "content.xml") != 0) return false;
  const std::string content = file.substr(record, 46 + 11);
  const size_t copies = (8192 - size) / content.size();
  file.insert(record, std::string().append(copies * content.size(), '\0'));
  for (size_t i = 0; i < copies; ++i) file.replace(record + i * content.size(), content.size(), content);
  const size_t new_end = end + copies * content.size();
  const uint16_t records = uint16_t(4 + copies);
  bytes::StoreLe16(&file[new_end + 8], records);
  bytes::StoreLe16(&file[new_end + 10], records);
  Put32(&file, new_end + 12, uint32_t(size + copies * content.size()));
  return WriteBytes(path, file);
}

// A section of 4,096 properties (the most the detector reads): code page
// 936, then 4,095 of that id all naming one 8-bit text.
std::string SectionNamingOneText(uint32_t id, const std::string& text) {
  return testsupport::SectionNamingOneText(id, 4095, text);
}

// The two streams that make the detector take a compound file for a
// presentation and read its summaries.
void AddPresentationStreams(CompoundFileWriter* writer) {
  std::string user;
  for (uint32_t v : {0u, 0u, 20u, 0xE391C05Fu, 0u, 0u}) testsupport::PutU32(&user, v);
  user.resize(60, '\0');
  writer->AddStream(writer->Root(), "PowerPoint Document", std::string(600, '\0'));
  writer->AddStream(writer->Root(), "Current User", user);
}

// A presentation whose summary's 4,095 application names all name one text,
// and whose document summary names one section 16 times, its 4,095 texts
// all one text; each text a quarter of the size (at most 960 KB, inside
// the 1 MiB the detector reads of a summary).
bool MakeKingsoftTexts(size_t bytes, const std::string& path) {
  const std::string text(std::min<size_t>(bytes / 4, 960 * 1024), 'x');
  CompoundFileWriter writer;
  AddPresentationStreams(&writer);
  writer.AddStream(writer.Root(), "\005SummaryInformation",
                   testsupport::Stream(testsupport::kSummaryFmtid, SectionNamingOneText(18, text)));
  writer.AddStream(writer.Root(), "\005DocumentSummaryInformation",
                   testsupport::StreamNaming(testsupport::kDocumentFmtid, {SectionNamingOneText(2, text)},
                                             std::vector<size_t>(16, 0)));
  return SaveCompound(writer, path);
}

// A presentation whose document summary lists 16 sections, each of whose
// properties all name one dictionary after the sections, of as many
// entries as a section has properties (at most 4,095 of each, inside the
// 1 MiB the detector reads of a summary).
bool MakeKingsoftDictionaries(size_t bytes, const std::string& path) {
  constexpr uint32_t kSections = 16;
  const uint32_t k = static_cast<uint32_t>(std::min<size_t>(bytes / 136, 4095));
  const uint32_t first = 28 + 20 * kSections, each = 8 + 8 * k, dictionary = first + kSections * each;
  std::string set(dictionary + 4 + 8 * k, '\0');
  set[0] = '\xFE';
  set[1] = '\xFF';
  Put32(&set, 24, kSections);
  for (uint32_t i = 0; i < kSections; ++i) {
    const uint32_t at = first + i * each;
    std::memcpy(&set[28 + 20 * i], testsupport::kDocumentFmtid.data(), 16);
    Put32(&set, 28 + 20 * i + 16, at);
    Put32(&set, at, static_cast<uint32_t>(set.size()) - at);
    Put32(&set, at + 4, k);
    for (uint32_t p = 0; p < k; ++p) Put32(&set, at + 12 + 8 * p, dictionary - at);  // id 0: the dictionary
  }
  Put32(&set, dictionary, k);
  for (uint32_t e = 0; e < k; ++e) Put32(&set, dictionary + 4 + 8 * e, 2 + e);  // empty names
  CompoundFileWriter writer;
  AddPresentationStreams(&writer);
  writer.AddStream(writer.Root(), "\005DocumentSummaryInformation", set);
  return SaveCompound(writer, path);
}

using Maker = std::function<bool(size_t, const std::string&)>;
const std::map<std::string, Maker>& Makers() {
  static const std::map<std::string, Maker> makers = {
      {"ole-streams", MakeOleStreams},
      {"summary-sections", [](size_t bytes, const std::string& path) { return MakeSummarySections(bytes, path); }},
      {"summary-sections-declared",
       [](size_t bytes, const std::string& path) { return MakeSummarySections(bytes, path, 0x7FFFFF00); }},
      {"shape-chain", MakeShapeChain},   {"shape-siblings", MakeShapeSiblings},
      {"pages", MakePages},              {"masters", MakeMasters},
      {"runs", MakeRuns},                {"seven-bit", MakeSevenBit},
      {"open-declaration", MakeOpenDeclaration}, {"zip-without-end", MakeZipWithoutEnd},
      {"rar-members", MakeRarMembers},   {"rar-unreadable-names", MakeRarUnreadableNames},
      {"rule-sets", MakeRuleSets},       {"rule-entities", MakeRuleEntities},
      {"rule-long-set", MakeRuleLongSet}, {"iso2022-escape", MakeIso2022Escape},
      {"summary-file-times", MakeSummaryFileTimes}, {"master-field-copies", MakeMasterFieldCopies},
      {"shape-scatter", MakeShapeScatter},  {"old-master-text-copies", MakeOldMasterTextCopies},
      {"drawing-titles", MakeDrawingTitles},  {"shifted-texts", MakeShiftedTexts},
      {"nested-overlaps", MakeNestedOverlaps}, {"repeated-empty-page", MakeRepeatedEmptyPage},
      {"marked-header-pages", MakeMarkedHeaderPages}, {"marked-header-names", MakeMarkedHeaderNames},
      {"held-text-between-letters", MakeHeldTextBetweenLetters},
      {"ole-shared-children", MakeOleSharedChildren},
      {"old-master-field-codes", MakeOldMasterFieldCodes}, {"old-codes-one-value", MakeOldCodesOneValue},
      {"dropped-master-text", MakeDroppedMasterText},
      {"old-master-empty-codes", MakeOldMasterEmptyCodes}, {"master-marks-own-list", MakeMasterMarksOwnList}, {"marks-one-value", MakeMarksOneValue},
      {"marks-skipped-bytes", MakeMarksSkippedBytes},
      {"utf7-straddling", MakeUtf7Straddling},
      {"openoffice-records", MakeOpenOfficeRecords}, {"kingsoft-texts", MakeKingsoftTexts},
      {"declared-master-copies", MakeDeclaredMasterCopies},
      {"declared-overlapping-pages", MakeDeclaredOverlappingPages},
      {"declared-compressed-trailer", MakeDeclaredCompressedTrailer},
      {"rar-text-drawings", MakeRarTextDrawings},
      {"kingsoft-dictionaries", MakeKingsoftDictionaries},
      {"table-scattered", MakeTableScattered},
  };
  return makers;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A hash of a record, so that two builds' readings can be compared.
uint32_t Fnv(const void* bytes, size_t n) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < n; ++i) hash = (hash ^ static_cast<const uint8_t*>(bytes)[i]) * 16777619u;
  return hash;
}

int RunSummary(const std::string& path, uint16_t format_code = 7000) {
  ExtractOptionsV4 options{};
  std::snprintf(options.charset, sizeof options.charset, "UTF-8");
  KVB_PropertyOptions property_options{};
  property_options.format_code = format_code;
  property_options.default_code_page = 1252;
  KVB_SummaryRecord record{};
  int rc = SummaryInfo(path.c_str(), &options, &record, &property_options);
  std::printf("%d %08x\n", rc, Fnv(&record, sizeof record));
  return 0;
}

int RunVisioProperties(const std::string& path) {
  KVB_OleStorage* root = KVB_2OLEopen(path.c_str());
  if (root == nullptr) return 1;
  glyphane::VsdPropertyRecord record{};
  int rc = glyphane::ReadPropertySets(root, 1252, &record);
  KVB_2OLEclose(root);
  std::printf("%d %08x\n", rc, Fnv(&record, sizeof record));
  return 0;
}

// Counts what a drawing's reading hands out, without keeping it.
class CountingSink : public glyphane::VsdSink {
 public:
  uint64_t bytes = 0, calls = 0;
  int32_t PageReached(int32_t) override { return 0; }
  int32_t PageName(glyphane::TextRef name) override { return Count(name.bytes); }
  int32_t HeaderFooter(const glyphane::VsdSession&, glyphane::TextRef) override { return 0; }
  int32_t ShapeText(glyphane::TextRef text) override { return Count(text.bytes); }
  int32_t MasterText(glyphane::TextRef text) override { return Count(text.bytes); }
  int32_t DataText(glyphane::TextRef text) override { return Count(text.bytes); }
  int32_t Annotation(double, std::string_view text) override { return Count(text); }
  int32_t EmbeddedObject(const std::string&, bool*) override { return 0; }
  int32_t LineBreak() override { return 0; }

 private:
  int32_t Count(std::string_view text) {
    bytes += text.size();
    ++calls;
    return 0;
  }
};

// Reads a drawing's document stream into a sink that counts the bytes it
// is handed, so that the time is the reader's and not the output's.
int RunVisioCount(const std::string& path) {
  KVB_OleStorage* root = KVB_2OLEopen(path.c_str());
  if (root == nullptr) return 1;
  KVB_OleStream* stream = KVB_2OLEopenStream(root, "VisioDocument");
  std::string bytes(stream ? static_cast<size_t>(KVB_2OLEGetStreamSize(stream)) : 0, '\0');
  const bool read = stream && KVB_2OLEreadStream(stream, bytes.data(), static_cast<int>(bytes.size())) ==
                                  static_cast<int>(bytes.size());
  KVB_2OLEcloseStream(stream);
  KVB_2OLEclose(root);
  if (!read) return 1;
  glyphane::VsdSession session;
  glyphane::MemorySource source(bytes);
  glyphane::FieldFormatter formatter;
  CountingSink sink;
  int rc = glyphane::ReadVisioDocument(source, session, sink, formatter);
  std::printf("%d %llu %llu\n", rc, static_cast<unsigned long long>(sink.calls),
              static_cast<unsigned long long>(sink.bytes));
  return 0;
}

int RunEncodingCheck(const std::string& path) {
  std::string text = ReadAll(path);
  CconvCheck check{};
  check.text = text.data();
  check.position = 0;
  check.end = static_cast<int32_t>(text.size());
  int rc = cconvChkEncode(&check);
  std::printf("%d %s\n", rc, check.charset);
  return 0;
}

int RunDetect(const std::string& path) {
  DtctInput input{};
  input.path = path.c_str();
  FileDtctRecord record{};
  record.input = &input;
  int rc = KVB_FileDtct(&record);
  std::printf("%d %d\n", rc, record.format_id);
  return 0;
}

int RunRarList(const std::string& path) {
  unrar::Archive archive;
  if (archive.Open(path) != 0) return 1;
  unrar::Entry entry;
  size_t members = 0;
  int rc;
  while ((rc = archive.Next(&entry)) == 0) {
    ++members;
    if (archive.Skip() != 0) break;
  }
  std::printf("%zu %d\n", members, rc);
  return 0;
}

// Loads a rule case (MakeRuleSets) from a private configuration folder;
// prints the charsets loaded. With `session`, the folder also holds a table
// "t.tbl" of 4,096 pairs, and a session is started with the charset as its
// target, which loads the tables its sets name.
int RunRuleFiles(const std::string& path, bool session = false) {
  const std::string input = ReadAll(path);
  const size_t rule_size = std::strtoull(input.substr(0, 8).c_str(), nullptr, 10);
  if (input.size() < 8 + rule_size) return 1;
  std::string folder = std::filesystem::temp_directory_path() / "growth-rules-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) return 1;
  const std::string etc = folder + "/etc/";
  mkdir(etc.c_str(), 0700);
  bool written = WriteBytes(etc + "r.xml", input.substr(8, rule_size)) && WriteBytes(etc + "s.set", input.substr(8 + rule_size));
  if (session) {
    std::string table;
    for (int i = 0; i < 4096; ++i) table += std::to_string(1000 + i) + " " + std::to_string(4000 + i) + "\n";
    written = written && WriteBytes(etc + "t.tbl", Utf16Le(table));
  }
  setenv("TMPDIR", folder.c_str(), 1);
  int loaded = written && startProcess() == 1 ? cconvLoadRule() : -1;
  char name[260];
  int charsets = 0;
  while (cconvEnumGroup(charsets, name)) ++charsets;
  int started = -1;
  if (session && loaded == 1) {
    CconvSession s{};
    started = cconvInitConvert(&s, nullptr, "grown");
    cconvTermConvert(&s);
  }
  std::printf("%d %d %d\n", loaded, charsets, started);
  endProcess();
  std::filesystem::remove_all(folder);
  return 0;
}

// Loads a charset whose one set's table has the input as its cache, as a
// session's source; prints the session's status.
int RunTableCache(const std::string& path) {
  std::string folder = std::filesystem::temp_directory_path() / "growth-table-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) return 1;
  const std::string etc = folder + "/etc/";
  mkdir(etc.c_str(), 0700);
  const std::string rule = Utf16Le("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n" +
                                   RuleText("<!ENTITY s SYSTEM \"s.set\">", "<baseset>&s;</baseset>"));
  const std::string set =
      Utf16Le("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<!DOCTYPE subseta [<!ENTITY t SYSTEM \"t.tbl\">]>"
              "<subseta><name>grown-set</name><code bytenum=\"4\"></code><defined>20-FFFFFFFF</defined>"
              "<srtable>&t;</srtable></subseta>");
  bool written = WriteBytes(etc + "r.xml", rule) && WriteBytes(etc + "s.set", set) &&
                 WriteBytes(etc + "t.tbl", Utf16Le("41 0041\n")) && WriteBytes(etc + "t.cmp", ReadAll(path));
  setenv("TMPDIR", folder.c_str(), 1);
  int status = -1;
  if (written && startProcess() == 1 && cconvLoadRule() == 1) {
    CconvSession session{};
    if (cconvInitConvert(&session, nullptr, "grown") == 0) status = cconvChgCharset(&session, nullptr, "grown");
    cconvTermConvert(&session);
  }
  std::printf("%d\n", status);
  endProcess();
  std::filesystem::remove_all(folder);
  return 0;
}

// Decodes a text of the charset fed four bytes at a time, the bytes a call
// leaves handed on again with the next ones; the engine's configuration is
// unpacked once into growth-engine/ of the current folder.
int RunFourBytesAtATime(const std::string& path, const char* charset) {
  const std::string input = ReadAll(path);
  mkdir("growth-engine", 0700);
  const std::string temp = std::filesystem::absolute("growth-engine").string();
  setenv("TMPDIR", temp.c_str(), 1);
  if (startProcess() != 1 || cconvLoadRule() != 1) return 1;
  CconvSession session{};
  CconvCharsetOptions source{};
  source.skip_invalid = 1;
  if (cconvInitConvert(&session, nullptr, "UTF-8") != 0 || cconvChgCharset(&session, &source, charset) != 0)
    return 1;
  std::vector<uint8_t> out(64);
  size_t taken = 0, fed = 0, written = 0;
  int status = 0;
  while (fed < input.size()) {
    fed = std::min(input.size(), fed + 4);
    session.input = reinterpret_cast<const uint8_t*>(input.data()) + taken;
    session.input_length = static_cast<int32_t>(fed - taken);
    session.input_position = 0;
    do {
      session.output = out.data();
      session.output_capacity = static_cast<int32_t>(out.size());
      session.output_length = 0;
      status = cconvConvert(&session);
      written += static_cast<size_t>(session.output_length);
    } while (status == 22);
    taken += static_cast<size_t>(session.input_position);
  }
  std::printf("%d %zu\n", status, written);
  cconvTermConvert(&session);
  endProcess();
  return 0;
}

// The whole drawing through the extraction interface, as vsd-extract runs
// it but with embedded objects extracted (flag A 0x1000).
int RunEmbedded(const std::string& path) {
  ExtractOptionsV4 options = travix::DesktopTextRequest("UTF-8");
  options.flags_a |= kFlagAEmbeddedObjects;
  const std::string output = path + ".txt";
  std::printf("%d\n", GetText_V4(path.c_str(), output.c_str(), &options, nullptr));
  return 0;
}

// The desktop's request, as plain text (flag A 0x1000000).
int RunPlainText(const std::string& path) {
  ExtractOptionsV4 options = travix::DesktopTextRequest("UTF-8");
  options.flags_a |= kFlagAPlainText;
  const std::string output = path + ".txt";
  std::printf("%d\n", GetText_V4(path.c_str(), output.c_str(), &options, nullptr));
  return 0;
}

int Run(const std::string& reader, const std::string& path) {
  if (reader == "summary") return RunSummary(path);
  if (reader == "visio-properties") return RunVisioProperties(path);
  if (reader == "zip-check") return std::printf("%d\n", isValidZipFile(path.c_str())), 0;
  if (reader == "text-detect") return std::printf("0x%08x\n", static_cast<unsigned>(dtctText(path.c_str(), nullptr))), 0;
  if (reader == "encoding-check") return RunEncodingCheck(path);
  if (reader == "detect") return RunDetect(path);
  if (reader == "rar-list") return RunRarList(path);
  if (reader == "rule-files") return RunRuleFiles(path);
  if (reader == "rule-session") return RunRuleFiles(path, true);
  if (reader == "table-cache") return RunTableCache(path);
  if (reader == "summary-created") return RunSummary(path, 6000);
  if (reader == "visio-count") return RunVisioCount(path);
  if (reader == "visio-embedded") return RunEmbedded(path);
  if (reader == "visio-plain") return RunPlainText(path);
  if (reader == "iso2022-pieces") return RunFourBytesAtATime(path, "ISO-2022-JP");
  if (reader == "utf7-stream") return RunFourBytesAtATime(path, "UTF-7");
  std::fprintf(stderr, "growth_driver: no reader %s\n", reader.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "make") == 0) {
    auto maker = Makers().find(argv[2]);
    if (maker == Makers().end()) {
      std::fprintf(stderr, "growth_driver: no case %s\n", argv[2]);
      return 2;
    }
    return maker->second(std::strtoull(argv[3], nullptr, 10), argv[4]) ? 0 : 1;
  }
  if (argc == 4 && std::strcmp(argv[1], "run") == 0) return Run(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: growth_driver make <case> <bytes> <output>\n"
               "       growth_driver run <reader> <file>\n");
  return 2;
}
