// The reader over real drawings (../shared/testdata/vsd) opened through
// Dalvex's compound-file reader: every page and master-shape part walks to
// its end, named pages and texts come out as stored, embedded objects
// become temporary compound files, the texts agree with an independent
// reader (vsd2text), and damaged variants of every drawing end with a code.
// Also the compound-file source over a self-made file.
#include <gtest/gtest.h>


#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "byte_source.h"
#include "bytes/byte_cursor.h"
#include "decompress.h"
#include "dalvex/compound_file.h"
#include "dalvex/extract_records.h"
#include "document_stream.h"
#include "testsupport/compound_file_writer.h"
#include "testsupport/peers.h"
#include "testsupport/testdata.h"
#include "visio_builder.h"

namespace {

namespace fs = std::filesystem;
using vsdtest::IsFuzzCase;
using vsdtest::RecordingSink;

// Reads a drawing's "VisioDocument" as an extraction's text pass would:
// 22 when it is no compound file or has no such stream, 3003 when no page
// was reached, else the pass's own code.
int32_t ReadDrawing(const fs::path& path, RecordingSink* sink, uint32_t flags_a, glyphane::VsdSession* session) {
  // KVB_2OLEopen gives null for a path it cannot open as a compound file, and then the reader
  // never runs.
  KVB_OleStorage* root = KVB_2OLEopen(path.c_str());
  if (root == nullptr) return FileCantOpen;
  KVB_OleStream* stream = KVB_2OLEopenStream(root, "VisioDocument");
  // A missing stream still leaves the storage open, so it is closed before returning; each exit
  // releases exactly what was opened.
  if (stream == nullptr) {
    KVB_2OLEclose(root);
    return FileCantOpen;
  }
  // The source wraps the open stream, so the stream is closed only after ReadVisioDocument has
  // returned.
  glyphane::OleStreamSource source(stream);
  // The flags go on the caller's session, so the caller can still inspect its stats, page counter,
  // header and footer afterwards.
  session->flags_a = flags_a;
  glyphane::FieldFormatter formatter;
  int32_t rc = glyphane::ReadVisioDocument(source, *session, *sink, formatter);
  KVB_2OLEcloseStream(stream);
  KVB_2OLEclose(root);
  // Only a clean pass with page_counter still 0 becomes NoTextStringFound; a nonzero code from the
  // pass is returned unchanged, even when no page was reached.
  if (rc == 0 && session->page_counter == 0) return NoTextStringFound;
  return rc;
}

// Copies the whole "VisioDocument" stream into a string, which is empty when the file or the
// stream cannot be opened; the damaged-variant test mutates this copy.
std::string StreamBytes(const fs::path& path) {
  std::string bytes;
  KVB_OleStorage* root = KVB_2OLEopen(path.c_str());
  if (root == nullptr) return bytes;
  if (KVB_OleStream* stream = KVB_2OLEopenStream(root, "VisioDocument")) {
    glyphane::OleStreamSource source(stream);
    bytes.resize(source.Size());
    // The second resize trims the buffer to the count Read returns, in case fewer bytes arrive
    // than Size announced.
    bytes.resize(source.Read(bytes.data(), bytes.size()));
    KVB_2OLEcloseStream(stream);
  }
  KVB_2OLEclose(root);
  return bytes;
}

// Selects regular drawings when regular is true and fuzz cases otherwise, sorted by path so that
// runs and printed tables keep one order.
std::vector<fs::path> Drawings(const fs::path& dir, bool regular) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".vsd" && IsFuzzCase(entry.path().filename().string()) != regular)
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Every drawing that the index lists, and no other, reads to its end, and
// each walks exactly the pages its page list names.
TEST(VsdReaderCorpus, EveryPartWalksToItsEnd) {
  TESTDATA_OR_SKIP(dir, "vsd");
  uint32_t pages = 0, master_shapes = 0;
  std::set<std::string> read;
  for (const fs::path& file : Drawings(dir, true)) {
    SCOPED_TRACE(file.filename().string());
    RecordingSink sink;
    glyphane::VsdSession session;
    ASSERT_EQ(ReadDrawing(file, &sink, kFlagALineEndCrLf, &session), 0);
    read.insert(file.filename().string());
    EXPECT_GT(session.page_counter, 0);
    // Each page that page_count names must be walked once, with no short or repeated part.
    EXPECT_EQ(session.stats.pages_walked, static_cast<uint32_t>(session.page_count));
    EXPECT_EQ(session.stats.page_parts_short, 0u);
    EXPECT_EQ(session.stats.master_shape_parts_short, 0u);
    EXPECT_EQ(session.stats.repeated_parts, 0u);
    EXPECT_LE(session.stats.max_depth, 5u);
    pages += session.stats.pages_walked;
    master_shapes += session.stats.master_shapes_walked;
  }
  // A drawing in the folder with no index row, or an index row with no file, makes these sets
  // differ.
  EXPECT_EQ(read, vsdtest::IndexedDrawings(dir));
  // These totals are printed for information only; no expectation rests on them.
  std::printf("page parts %u, master-shape parts %u\n", pages, master_shapes);
}

// An extraction reads the stream whole into memory and takes parts where
// they lie: every drawing, damaged ones included, gives the same events,
// code and walk as when each part is read from the compound file.
TEST(VsdReaderCorpus, StreamInMemoryReadsAsTheCompoundFile) {
  TESTDATA_OR_SKIP(dir, "vsd");
  size_t compared = 0;
  // Regular drawings come first, then fuzz cases, so that damaged files are compared as well.
  for (bool regular : {true, false}) {
    for (const fs::path& file : Drawings(dir, regular)) {
      SCOPED_TRACE(file.filename().string());
      RecordingSink from_file;
      glyphane::VsdSession file_session;
      const int32_t file_rc = ReadDrawing(file, &from_file, kFlagALineEndCrLf, &file_session);
      // A file with no openable stream has nothing to load, so there is nothing to compare.
      if (file_rc == FileCantOpen) continue;
      KVB_OleStorage* root = KVB_2OLEopen(file.c_str());
      ASSERT_NE(root, nullptr);
      KVB_OleStream* stream = KVB_2OLEopenStream(root, "VisioDocument");
      ASSERT_NE(stream, nullptr);
      glyphane::PartBuffer whole;
      // The cap is 64 << 20 = 67108864 bytes; when the load is refused, the buffer must be left
      // empty.
      const bool loaded = glyphane::ReadWholeStream(stream, uint64_t{64} << 20, &whole);
      KVB_2OLEcloseStream(stream);
      KVB_2OLEclose(root);
      if (!loaded) {
        EXPECT_EQ(whole.size(), 0u);
        continue;  // such a stream is read part by part
      }
      // A fresh session with the same flags as ReadDrawing makes the source the only difference
      // between the two reads.
      glyphane::MemorySource source(std::string_view(reinterpret_cast<const char*>(whole.data()), whole.size()));
      RecordingSink from_memory;
      glyphane::VsdSession session;
      session.flags_a = kFlagALineEndCrLf;
      glyphane::FieldFormatter formatter;
      int32_t rc = glyphane::ReadVisioDocument(source, session, from_memory, formatter);
      // ReadDrawing's mapping of a page-less clean pass is applied here too, so that the codes
      // compare alike.
      if (rc == 0 && session.page_counter == 0) rc = NoTextStringFound;
      EXPECT_EQ(rc, file_rc);
      EXPECT_EQ(from_memory.events, from_file.events);
      EXPECT_EQ(session.stats.pages_walked, file_session.stats.pages_walked);
      EXPECT_EQ(session.stats.master_shapes_walked, file_session.stats.master_shapes_walked);
      ++compared;
    }
  }
  // Each indexed drawing must have loaded whole and been compared; the fuzz cases can only add to
  // the count.
  EXPECT_GE(compared, vsdtest::IndexedDrawings(dir).size());
}

TEST(VsdReaderCorpus, NamedPagesAndFooter) {
  TESTDATA_OR_SKIP(dir, "vsd");
  {
    RecordingSink sink;
    glyphane::VsdSession session;
    ASSERT_EQ(ReadDrawing(dir / "poi-NegativeChunkLength.vsd", &sink, 8, &session), 0);
    std::vector<std::string> reached;
    // rfind at position 0 is a prefix test, so only "page N" events are kept, in the order they
    // arrived.
    for (const std::string& e : sink.events)
      if (e.rfind("page ", 0) == 0) reached.push_back(e);
    EXPECT_EQ(reached, (std::vector<std::string>{"page 1", "page 2", "page 3"}));
    ASSERT_FALSE(sink.Texts("name").empty());
    // The first name is compared as its stored UTF-8 bytes.
    EXPECT_EQ(sink.Texts("name")[0], "\xC3\x9C" "bersicht");
  }
  {
    RecordingSink sink;
    glyphane::VsdSession session;
    ASSERT_EQ(ReadDrawing(dir / "poi-visio_with_embeded.vsd", &sink, 8, &session), 0);
    std::vector<std::string> names = sink.Texts("name");
    // The name may appear anywhere in the list, not at a fixed position.
    EXPECT_NE(std::find(names.begin(), names.end(),
                        "\xD2\x9A\xD1\x9E\xD0\xBB\xD0\xBB\xD0\xB0\xD0\xB1, \xD0\xBE\xD0\xB4\xD0\xB8\xD0\xBD\xD0\xBD"
                        "\xD0\xB0\xD1\x86\xD0\xB0\xD1\x82\xD1\x8C, aileron"),
              names.end());
  }
  {
    RecordingSink sink;
    glyphane::VsdSession session;
    ASSERT_EQ(ReadDrawing(dir / "poi-TestVisio43688.vsd", &sink, 8, &session), 0);
    // The footer must be present, while the header stays absent.
    ASSERT_TRUE(session.footer.has_value());
    // Kept as stored: the codes are expanded by the text output.
    EXPECT_EQ(*session.footer, "&fImprim\xE9 le : &d - Propri\xE9t\xE9 de la Sacem - ConfidentielPage : &p / &P");
    EXPECT_FALSE(session.header.has_value());
  }
}

TEST(VsdReaderCorpus, EmbeddedObjectsBecomeCompoundFiles) {
  TESTDATA_OR_SKIP(dir, "vsd");
  // A sink that opens each object as the text output would, then leaves
  // the file to the reader; no file of a page may outlive it.
  struct Opening : RecordingSink {
    int opened = 0;
    std::vector<std::string> paths;
    // Every path is remembered, whether or not it opened, so that PageReached can check it has
    // been removed.
    int32_t EmbeddedObject(const std::string& path, bool* taken) override {
      if (KVB_OleStorage* storage = KVB_2OLEopen(path.c_str())) {
        ++opened;
        KVB_2OLEclose(storage);
      }
      paths.push_back(path);
      // Delegating keeps the event recorded and lets the base class decide how taken is set.
      return RecordingSink::EmbeddedObject(path, taken);
    }
    int32_t PageReached(int32_t n) override {
      // By the time a page is reached, no temporary file from earlier pages may remain.
      for (const std::string& path : paths) EXPECT_FALSE(fs::exists(path)) << "outlived its page: " << path;
      return RecordingSink::PageReached(n);
    }
  } sink;
  glyphane::VsdSession session;
  ASSERT_EQ(ReadDrawing(dir / "poi-visio_with_embeded.vsd", &sink, 8 | kFlagAEmbeddedObjects, &session), 0);
  // Five objects opened as compound files; the empty temp directory shows that the last page's
  // files were removed too.
  EXPECT_EQ(sink.opened, 5);
  EXPECT_TRUE(fs::is_empty(testsupport::TempDir()));
  RecordingSink refused;
  glyphane::VsdSession again;
  // With kFlagARefuseEmbedded the same drawing stops with StoppedByOle instead of 0.
  EXPECT_EQ(ReadDrawing(dir / "poi-visio_with_embeded.vsd", &refused, 8 | kFlagARefuseEmbedded, &again), StoppedByOle);
}

TEST(VsdReaderCorpus, FuzzCasesEndWithACode) {
  TESTDATA_OR_SKIP(dir, "vsd");
  // Only fuzz cases with a nonzero code are listed here.
  std::map<std::string, int32_t> expected = {
      {"poi-clusterfuzz-testcase-minimized-POIHDGFFuzzer-4913778037489664.vsd", NoTextStringFound},
      {"poi-clusterfuzz-testcase-minimized-POIVisioFuzzer-4537225637134336.vsd", FileCantOpen},
  };
  for (const fs::path& file : Drawings(dir, false)) {
    RecordingSink sink;
    glyphane::VsdSession session;
    // operator[] yields 0 for any file missing from the map, so each unlisted fuzz case must read
    // cleanly.
    EXPECT_EQ(ReadDrawing(file, &sink, 8, &session), expected[file.filename().string()]) << file;
  }
}

// --- Peer comparison -------------------------------------------------------

std::string ToUtf8(const std::string& bytes, uint32_t code_page) {
  // Both of these are returned as they are, without conversion.
  if (code_page == 65001 || code_page == glyphane::kCodePageUtf16) return bytes;
  const std::string from = "CP" + std::to_string(code_page);
  // The charset name is "CP" plus the number, for example "CP1252"; kSkipByte drops bytes that do
  // not convert, and a failed conversion returns the raw bytes.
  return testsupport::Iconv(bytes, from.c_str(), "UTF-8", testsupport::IconvErrors::kSkipByte).value_or(bytes);
}

// Splits at CR, LF, VT and the three-byte UTF-8 forms of U+2028 and U+2029; a set is used so that
// order and duplicates do not matter.
std::set<std::string> Lines(const std::string& text) {
  std::set<std::string> lines;
  std::string line;
  // Collapses each run of whitespace to one space and drops blank lines, so "  a\tb " becomes "a
  // b".
  auto flush = [&] {
    std::istringstream words(line);
    std::string word, joined;
    while (words >> word) joined += (joined.empty() ? "" : " ") + word;
    if (!joined.empty()) lines.insert(joined);
    line.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n' || c == '\v') flush();
    else if (text.compare(i, 3, "\xE2\x80\xA8") == 0 || text.compare(i, 3, "\xE2\x80\xA9") == 0) { flush(); i += 2; }
    else line.push_back(c);
  }
  flush();
  return lines;
}

// Maps file names to the index's summary_info_code_page, only where that cell starts with a digit;
// drawings without one then read as 0 through operator[].
std::map<std::string, uint32_t> CodePages(const fs::path& dir) {
  std::map<std::string, uint32_t> pages;
  for (testsupport::IndexRow& row : testsupport::ReadIndex(dir)) {
    const std::string& cell = row["summary_info_code_page"];
    if (!cell.empty() && std::isdigit(static_cast<unsigned char>(cell[0])))
      pages[row["file"]] = static_cast<uint32_t>(std::stoul(cell));
  }
  return pages;
}

TEST(VsdReaderCorpus, TextsAgreeWithVsd2text) {
  TESTDATA_OR_SKIP(dir, "vsd");
  const std::set<std::string> full_agreement = {
      "libvisio-Visio11FormatLine.vsd", "libvisio-fdo86729-utf8.vsd", "libvisio-no-bgcolor.vsd",
      "poi-44501.vsd", "poi-44501a.vsd", "poi-44501b.vsd", "poi-44501d.vsd", "poi-ShortChunk1.vsd", "poi-SimpleMacro.vsd",
      "poi-v5_Connection_Types.vsd", "poi-visio_with_embeded.vsd", "tika-testVISIO.vsd"};
  std::map<std::string, uint32_t> code_pages = CodePages(dir);
  std::printf("%-46s %5s %5s %6s %7s %9s\n", "file", "ours", "peer", "common", "recall", "precision");
  for (const fs::path& file : Drawings(dir, true)) {
    const std::string name = file.filename().string();
    fs::path peer_file = dir / "peer-vsd2text" / (name + ".txt");
    if (!fs::exists(peer_file)) continue;
    RecordingSink sink;
    glyphane::VsdSession session;
    ASSERT_EQ(ReadDrawing(file, &sink, 8, &session), 0) << name;
    std::set<std::string> ours;
    // Drawings with the UTF-16 layout get kCodePageUtf16, so ToUtf8 passes them through; all
    // others use the index's page.
    uint32_t code_page = glyphane::IsUtf16Layout(session.version) ? glyphane::kCodePageUtf16 : code_pages[name];
    for (const std::string& text : sink.Texts("shape master data"))
      for (const std::string& line : Lines(ToUtf8(text, code_page))) ours.insert(line);
    std::set<std::string> peer = Lines(testsupport::ReadFile(peer_file));
    std::vector<std::string> common;
    std::set_intersection(ours.begin(), ours.end(), peer.begin(), peer.end(), std::back_inserter(common));
    // Recall is common over peer and precision is common over ours, 1.0 on an empty side; 8 shared
    // of 10 peer lines gives recall 0.8.
    double recall = peer.empty() ? 1.0 : double(common.size()) / peer.size();
    double precision = ours.empty() ? 1.0 : double(common.size()) / ours.size();
    std::printf("%-46s %5zu %5zu %6zu %7.3f %9.3f\n", name.c_str(), ours.size(), peer.size(), common.size(),
                recall, precision);
    // Only the listed drawings must match exactly; the others only print their figures.
    if (full_agreement.count(name)) {
      EXPECT_EQ(ours, peer) << name;
    }
  }
}

// --- Damaged variants --------------------------------------------------------

// Where a mutation may strike: the u32 fields of pointer records in plain
// (uncompressed) lists and the chunk lengths of plain page parts, found by
// a walk of the stream that is independent of the reader.
struct MutationPoints {
  // Stream offsets of u32 fields that can be overwritten.
  std::vector<size_t> fields;
  std::vector<std::pair<size_t, size_t>> parts;  // (offset, length) to truncate
};

// Walks records from the first pointer at header offsets 44 and 48; compressed parts are
// decompressed so their lists can be followed, but only plain parts become truncation points.
MutationPoints FindPoints(const std::string& s) {
  MutationPoints points;
  // A stream under 64 bytes has no header to read, so it yields no points.
  if (s.size() < 64) return points;
  auto u8 = [](const std::string& b, size_t at) -> uint32_t { return at < b.size() ? static_cast<uint8_t>(b[at]) : 0; };
  // Numbers that run past the end read the missing bytes as zeros.
  auto u16 = [&](const std::string& b, size_t at) -> uint32_t {
    const uint8_t two[2] = {uint8_t(u8(b, at)), uint8_t(u8(b, at + 1))};
    return bytes::LoadLe16(two);
  };
  auto u32 = [&](const std::string& b, size_t at) -> uint32_t {
    const uint8_t four[4] = {uint8_t(u8(b, at)), uint8_t(u8(b, at + 1)), uint8_t(u8(b, at + 2)),
                             uint8_t(u8(b, at + 3))};
    return bytes::LoadLe32(four);
  };
  const uint8_t version = u8(s, 26);
  // Versions below 6 use 16-byte pointers after a 2-byte lead; later versions use 18 and 8.
  const size_t ps = version < 6 ? 16 : 18, lead = version < 6 ? 2 : 8;
  points.fields = {44, 48};
  std::set<size_t> seen;
  struct Record {
    uint8_t type, format;
    size_t offset, length;
  };
  std::vector<Record> todo = {{static_cast<uint8_t>(u8(s, 36)), static_cast<uint8_t>(u8(s, version < 6 ? 38 : 52)),
                               u32(s, 44), u32(s, 48)}};
  // Visited offsets are kept and capped at 5000, so pointer cycles and runaway lists end.
  while (!todo.empty() && seen.size() < 5000) {
    Record r = todo.back();
    todo.pop_back();
    // Records with zero length, records running past the stream and offsets already visited are
    // skipped.
    if (r.length == 0 || r.offset + r.length > s.size() || !seen.insert(r.offset).second) continue;
    const bool plain = !(r.format & 0x02);
    std::string data = s.substr(r.offset, r.length);
    if (!plain) {
      std::vector<uint8_t> out;
      glyphane::VsdDecompress(reinterpret_cast<const uint8_t*>(data.data()), data.size(), false, &out);
      data.assign(out.begin(), out.end());
    } else {
      points.parts.push_back({r.offset, r.length});
    }
    // In a plain type-21 part, the loop steps from chunk to chunk by each chunk's length field
    // plus 12 or 19 header bytes; in version 11, a chunk at 0 with length 30 puts the next one at
    // 49.
    if (plain && r.type == 21) {
      for (size_t pos = 0; pos + 16 <= data.size();) {
        points.fields.push_back(r.offset + pos + (version < 6 ? 8 : 12));
        pos += u32(data, pos + (version < 6 ? 8 : 12)) + (version < 6 ? 12 : 19);
      }
    }
    // Pointer lists are followed only for formats whose high nibble is 0x50, from version 6.
    if ((r.format & 0xF0) != 0x50 || version < 6) continue;
    // A plain part names the list offset in its first u32; a decompressed one names it at byte 4,
    // plus 4.
    size_t list = plain ? u32(data, 0) : u32(data, 4) + 4;
    // The count comes from the list's u16, and the loop stops before an entry would run past the
    // data.
    for (size_t i = 0, n = u16(data, list); i < n && list + lead + (i + 1) * ps <= data.size(); ++i) {
      size_t at = list + lead + i * ps;
      // Only plain lists lie in the stream's own bytes, so only they give writable fields, but
      // every entry is still followed.
      if (plain) {
        points.fields.push_back(r.offset + at + 8);
        points.fields.push_back(r.offset + at + 12);
      }
      todo.push_back({static_cast<uint8_t>(u8(data, at)), static_cast<uint8_t>(u8(data, at + 16)), u32(data, at + 8),
                      u32(data, at + 12)});
    }
  }
  return points;
}

TEST(VsdReaderCorpus, DamagedVariantsEndWithACode) {
  TESTDATA_OR_SKIP(dir, "vsd");
  size_t variants = 0;
  for (const fs::path& file : Drawings(dir, true)) {
    const std::string stream = StreamBytes(file);
    ASSERT_FALSE(stream.empty()) << file;
    MutationPoints points = FindPoints(stream);
    // At most about 300 variants a drawing, spread over its points.
    size_t stride = std::max<size_t>(1, points.fields.size() / 75);
    for (size_t k = 0; k < points.fields.size(); k += stride) {
      for (uint32_t value : {0u, 0xFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        std::string damaged = stream;
        vsdtest::Put32(&damaged, points.fields[k], value);
        RecordingSink sink;
        // The result is not checked; each variant only has to finish reading.
        vsdtest::ReadStream(damaged, &sink, 8);
        ++variants;
      }
    }
    // About 20 parts are cut, each truncated halfway through its length.
    size_t part_stride = std::max<size_t>(1, points.parts.size() / 20);
    for (size_t k = 0; k < points.parts.size(); k += part_stride) {
      std::string cut = stream.substr(0, points.parts[k].first + points.parts[k].second / 2);
      RecordingSink sink;
      vsdtest::ReadStream(cut, &sink, 8);
      ++variants;
    }
  }
  std::printf("%zu damaged variants read\n", variants);
  EXPECT_GT(variants, 500u);
}

// The compound-file source gives the reader the same stream as memory.
TEST(VsdReaderSource, CompoundFileStream) {
  std::string doc = vsdtest::SimpleDocument(11, {{"P", vsdtest::ShapeChunk(11, 72, 1) +
                                                            vsdtest::TextChunk(11, vsdtest::Wide("hi"))}});
  doc.resize(doc.size() + 5000, '\0');  // beyond the mini stream
  // The short stream stays below the mini stream cutoff and the padded one goes past it, and both
  // must give the same texts.
  for (bool large : {false, true}) {
    testsupport::CompoundFileWriter writer;
    writer.AddStream(writer.Root(), "VisioDocument", large ? doc : doc.substr(0, doc.size() - 5000));
    fs::path path = testsupport::TempDir() / "drawing.vsd";
    ASSERT_TRUE(writer.Build().Save(path));
    RecordingSink sink;
    glyphane::VsdSession session;
    EXPECT_EQ(ReadDrawing(path, &sink, 8, &session), 0);
    // Reading either stream must yield the page name "P" and then the shape text "hi".
    EXPECT_EQ(sink.Texts("name shape"), (std::vector<std::string>{"P", "hi"}));
  }
}

}  // namespace
