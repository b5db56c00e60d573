// The two searching tables of drawings before version 6: the name part's
// offsets (type 50), whose names are searched for byte by byte, and the
// field list (chunk 102), whose records' tags are searched for byte by
// byte. The reader shares one sweep among all offsets; here a plain
// search, one offset at a time, stands beside it, over tricky layouts with
// their expected names and records and over many generated tables; and a
// kept field list whose entries repeat holds memory in bounds. Names and
// values are cut where the engine ends their characters: the engine runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <random>

#include "chunk_walk.h"
#include "dalvex/extract_records.h"
#include "document_stream.h"
#include "engine_fixture.h"
#include "text_bytes.h"
#include "visio_builder.h"

namespace {

using glyphane::FieldRecord;
using glyphane::FieldRef;
using glyphane::PartBytes;
using vsdtest::Put16;
using vsdtest::StreamBuilder;

constexpr uint32_t kShiftJis = 932;

class VsdOldNameTable : public glyphane_test::EngineTest {};
class VsdOldFieldList : public glyphane_test::EngineTest {};
using Names = std::vector<std::string>;

// ---- Names ----

// The names one offset at a time: for each, every position from the offset
// plus 6 up to the next larger offset plus 6 in turn. nullopt: the table
// does not fit its part.
std::optional<std::vector<std::string>> PlainNames(const std::string& part, uint32_t code_page) {
  PartBytes bytes(reinterpret_cast<const uint8_t*>(part.data()), part.size());
  const uint64_t size = part.size();
  if (size < 4) return std::nullopt;
  uint16_t count = *bytes.U16(size - 4);
  if (count > 0 && uint64_t{count} * 4 + 2 > size) return std::nullopt;
  std::vector<uint16_t> offsets;
  for (uint32_t i = 0; i < count; ++i) offsets.push_back(*bytes.U16(size - 6 - 4 * uint64_t{i}));
  std::vector<std::string> names;
  for (uint16_t offset : offsets) {
    uint64_t to = size;
    for (uint16_t other : offsets)
      if (other > offset) to = std::min<uint64_t>(to, uint64_t{other} + 6);
    std::string name, fallback;
    bool found = false;
    for (uint64_t p = uint64_t{offset} + 6; p < to && !found; ++p) {
      std::string text = glyphane::TerminatedText(bytes, p, false);
      bool printable = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x20; });
      if (text.size() > 3) {
        name = text;
        found = true;
      } else if (fallback.empty() && !text.empty() && printable) {
        fallback = text;
      }
    }
    if (!found) name = fallback;
    glyphane::CutToCapacity(&name, glyphane::kMaxNameBytes, code_page);
    names.push_back(name);
  }
  return names;
}

// The names the reader takes from a version-5 drawing whose trailer holds
// only `part` as its name part; nullopt when it refuses the part.
std::optional<std::vector<std::string>> ReadNames(const std::string& part, uint32_t code_page) {
  StreamBuilder b(5);
  auto names = b.AddPart(50, 0x00, part);
  std::string stream = b.Build(b.AddPart(20, 0x50, b.ListPart({names}, {}, 20)));
  glyphane::VsdSession session;
  session.text_code_page = code_page;
  vsdtest::RecordingSink sink;
  int32_t rc = vsdtest::ReadStream(stream, &sink, 0, &session);
  if (rc == InvalidFile) return std::nullopt;
  EXPECT_EQ(rc, 0);
  return session.names;
}

// A name part: `body`, then the offsets (the first 6 bytes before the end)
// and the count 4 bytes before the end.
std::string NamePart(const std::string& body, const std::vector<uint16_t>& offsets) {
  std::string part = body + std::string(4 * offsets.size() + 2 + (offsets.empty() ? 2 : 0), '\0');
  const size_t size = part.size();
  for (size_t i = 0; i < offsets.size(); ++i) Put16(&part, size - 6 - 4 * i, offsets[i]);
  Put16(&part, size - 4, static_cast<uint16_t>(offsets.size()));
  return part;
}

std::string Lead6(const std::string& text) { return std::string(6, '\0') + text; }

TEST_F(VsdOldNameTable, TrickyLayouts) {
  const std::string dbcs_at_63 = std::string(63, 'a') + "\x82\xA0" + "z";
  struct Case {
    const char* what;
    std::string part;
    uint32_t code_page;
    std::optional<std::vector<std::string>> names;
  } cases[] = {
      {"a short name is not taken from the next entry",
       NamePart(Lead6(std::string("T\0RefLn\0", 8)), {0, 2}), 1252, Names{"T", "RefLn"}},
      {"3 bytes are short, 4 are a name", NamePart(Lead6(std::string("abc\0wxyz\0", 9)), {0}), 1252, Names{"wxyz"}},
      {"3 bytes alone are kept", NamePart(Lead6(std::string("abc\0", 4)), {0}), 1252, Names{"abc"}},
      {"a short text with a control byte is not kept",
       NamePart(Lead6(std::string("\x01" "b\0", 3)), {0}), 1252, Names{"b"}},
      {"an offset inside a longer text starts there",
       NamePart(Lead6(std::string("abcdefgh\0", 9)), {0, 1, 3}), 1252, Names{"abcdefgh", "bcdefgh", "defgh"}},
      {"a text may run past the next offset's span",
       NamePart(Lead6(std::string("\0\0\0longname\0", 12)), {0, 7}), 1252, Names{"longname", "name"}},
      {"offsets in falling order and repeated",
       NamePart(Lead6(std::string("one1\0two2\0", 10)), {5, 0, 5, 0}), 1252, Names{"two2", "one1", "two2", "one1"}},
      // Offset 3 searches from the last letter of "name" to the part's end
      // and finds no long text: the table's bytes hold "`\xEA" and "(",
      // but "e" comes first.
      {"offsets at and beyond the end", NamePart(Lead6(std::string("name\0", 5)), {0, 3, 40, 60000}), 1252,
       Names{"name", "e", "", ""}},
      {"a text that runs to the part's end", [] {
         std::string part = NamePart(std::string(10, '\0'), {8});
         part[14] = 'y';
         part[15] = 'z';
         return part;
       }(), 1252, Names{"yz"}},
      {"a name of 70 bytes keeps 64", NamePart(Lead6(std::string(70, 'n') + '\0'), {0}), 1252,
       Names{std::string(64, 'n')}},
      {"a double-byte character across byte 64 is left out", NamePart(Lead6(dbcs_at_63 + '\0'), {0}), kShiftJis,
       Names{std::string(63, 'a')}},
      {"the same bytes in a single-byte code page", NamePart(Lead6(dbcs_at_63 + '\0'), {0}), 1252,
       Names{dbcs_at_63.substr(0, 64)}},
      {"no offsets", NamePart("", {}), 1252, Names{}},
      {"the count points outside the part", [] {
         std::string part(10, '\0');
         Put16(&part, 6, 3);  // 3 offsets need 14 bytes
         return part;
       }(), 1252, std::nullopt},
      {"a part too short for its count", std::string(3, '\0'), 1252, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadNames(c.part, c.code_page), c.names);
    EXPECT_EQ(PlainNames(c.part, c.code_page), c.names);
  }
}

// Bytes drawn from a few that matter: NUL, printable letters, a control
// byte and a lead byte of code page 932.
std::string RandomBytes(std::mt19937& rng, size_t n) {
  static const char kAlphabet[] = {'\0', '\0', '\0', 'a', 'b', 'c', ' ', '\x01', '\x82', '\xA0', 'n', '('};
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 1);
  std::string bytes;
  for (size_t i = 0; i < n; ++i) bytes.push_back(kAlphabet[pick(rng)]);
  return bytes;
}

TEST_F(VsdOldNameTable, AgreesWithThePlainSearchOnGeneratedParts) {
  std::mt19937 rng(20261213);
  for (int round = 0; round < 3000; ++round) {
    // Long runs of text now and then, so that names reach their cut.
    size_t body_size = std::uniform_int_distribution<size_t>(0, round % 10 == 0 ? 400 : 60)(rng);
    std::string body = RandomBytes(rng, body_size);
    if (round % 10 == 0 && body_size > 100) std::fill(body.begin() + 20, body.begin() + 100, 'x');
    std::vector<uint16_t> offsets(std::uniform_int_distribution<size_t>(0, 12)(rng));
    for (uint16_t& offset : offsets)
      offset = static_cast<uint16_t>(std::uniform_int_distribution<size_t>(0, body_size + 20)(rng));
    std::string part = NamePart(body, offsets);
    if (round % 7 == 0) Put16(&part, part.size() - 4, static_cast<uint16_t>(offsets.size() + round % 3));
    uint32_t code_page = round % 2 ? kShiftJis : 1252;
    auto expected = PlainNames(part, code_page);
    ASSERT_EQ(ReadNames(part, code_page), expected) << "round " << round;
  }
}

// ---- Field records ----

struct Field {
  uint8_t tag = 0;
  FieldRef::Kind ref = FieldRef::kNone;
  uint32_t ref_id = 0;
  double number = 0;
  uint32_t integer = 0;
  std::string text;
  bool operator==(const Field& o) const {
    return tag == o.tag && ref == o.ref && ref_id == o.ref_id && number == o.number && integer == o.integer &&
           text == o.text;
  }
};

std::ostream& operator<<(std::ostream& out, const Field& f) {
  return out << "{tag " << int(f.tag) << " ref " << int(f.ref) << "/" << f.ref_id << " number " << f.number
             << " integer " << f.integer << " text " << testing::PrintToString(f.text) << "}";
}

Field FromRecord(const FieldRecord& r) {
  return {r.value_tag, r.value_ref.kind, r.value_ref.id, r.number, r.integer, r.value_text};
}

std::string CutBytes(const PartBytes& c, uint64_t pos, uint64_t length, uint32_t code_page) {
  std::string text = c.Bytes(pos, length);
  glyphane::CutToCapacity(&text, glyphane::kMaxValueTextBytes, code_page);
  return text;
}

// The records one at a time, each searching for its tag from its offset
// plus 15 to the chunk's end. nullopt: the table does not fit its chunk.
std::optional<std::vector<Field>> PlainFields(const std::string& chunk, uint32_t code_page) {
  PartBytes c(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
  uint64_t at = uint64_t{*c.U32(8)} + 8;
  auto count = c.U16(at);
  if (!count || uint64_t{*count} * 4 > at) return std::nullopt;
  std::vector<Field> fields;
  for (uint32_t k = 0; k < *count; ++k) {
    uint64_t offset = *c.U16(at - 2 - 4 * uint64_t{k});
    Field f;
    for (uint64_t t = offset + 15; t < c.size(); ++t) {
      uint8_t b = c.data()[t];
      if (b != ' ' && b != '(' && b != 'n' && b != 0xE8) continue;
      f.tag = b;
      if (b == 0xE8) {
        FieldRef ref = FieldRef::FromByte(c.U8(t + 1).value_or(252));
        f.ref = ref.kind;
        f.ref_id = ref.id;
        if (ref.kind == FieldRef::kOwnText)
          f.text = c.U16(offset + 11).value_or(0) < 264 ? CutBytes(c, t + 3, c.U8(t + 2).value_or(0), code_page)
                                                        : CutBytes(c, t + 4, c.U16(t + 2).value_or(0), code_page);
      } else {
        f.ref = FieldRef::kNumber;
        if (b == 'n') {
          f.integer = c.U32(t + 1).value_or(0) / 100;
          f.number = f.integer;
        } else {
          f.number = c.F64(t + 1).value_or(0);
        }
      }
      break;
    }
    fields.push_back(f);
  }
  return fields;
}

std::string FieldChunk(const std::string& data, const std::vector<uint16_t>& offsets) {
  return vsdtest::OldFieldListChunk(data, offsets);
}

// The records the reader takes from `chunk` in a version-5 master shape
// with a text; nullopt when it refuses the chunk.
std::optional<std::vector<Field>> ReadFields(const std::string& chunk, uint32_t code_page) {
  glyphane::VsdSession session;
  session.version = 5;
  session.text_code_page = code_page;
  glyphane::FieldFormatter formatter;
  glyphane::PageContext page;
  glyphane::ChunkWalker walker(session, formatter, page);
  std::string part = vsdtest::ShapeChunk(5, 72, 1) + vsdtest::TextChunk(5, "text") + chunk;
  glyphane::MasterShape shape;
  int32_t rc = walker.WalkMasterShape(PartBytes(reinterpret_cast<const uint8_t*>(part.data()), part.size()), &shape);
  if (rc == InvalidFile) return std::nullopt;
  EXPECT_EQ(rc, 0);
  std::vector<Field> fields;
  for (size_t k = 0; k < shape.old_fields.size(); ++k) fields.push_back(FromRecord(shape.old_fields[k]));
  return fields;
}

std::string Double(double value) {
  std::string bytes;
  vsdtest::PutF64(&bytes, 0, value);
  return bytes;
}

TEST_F(VsdOldFieldList, TrickyLayouts) {
  using Fields = std::vector<Field>;
  // The data starts at chunk byte 12, so a record at offset o looks for its
  // tag from chunk byte o + 15, data byte o + 3.
  const std::string number = std::string(3, '\0') + ' ' + Double(2.5);
  const std::string money = std::string(3, '\0') + 'n' + vsdtest::U32(12345);
  const std::string text = std::string(3, '\0') + "\xE8\xFD\x03" "abc(";
  // At offset 4: the u16 at chunk byte 15 (data byte 3) is 300, so the
  // text's length is a u16.
  const std::string long_text = std::string(3, '\0') + vsdtest::U16(300) + std::string(2, '\0') + "\xE8\xFD" +
                                vsdtest::U16(900) + std::string(855, 'v') + "\x82\xA0" + std::string(50, 'w');
  const Field kNoTag{};
  const Field kNumber{' ', FieldRef::kNumber, 0, 2.5, 0, ""};
  const Field kFive{'n', FieldRef::kNumber, 0, 5, 5, ""};
  struct Case {
    const char* what;
    std::string chunk;
    uint32_t code_page;
    std::optional<Fields> fields;
  } cases[] = {
      {"a tag right at the offset plus 15", FieldChunk(number, {0}), 1252, Fields{kNumber}},
      {"a tag before a later start serves only the earlier",
       FieldChunk(number + std::string(20, '\0') + '(' + Double(7), {0, 2}), 1252,
       Fields{kNumber, {'(', FieldRef::kNumber, 0, 7, 0, ""}}},
      {"offsets in falling order and repeated",
       FieldChunk(number + std::string(8, '\0') + 'n' + vsdtest::U32(500), {4, 0, 4, 0}), 1252,
       Fields{kFive, kNumber, kFive, kNumber}},
      {"a currency amount in hundredths", FieldChunk(money, {0}), 1252,
       Fields{{'n', FieldRef::kNumber, 0, 123, 123, ""}}},
      {"a text with a one-byte length", FieldChunk(text, {0}), 1252,
       Fields{{0xE8, FieldRef::kOwnText, 0, 0, 0, "abc"}}},
      {"a text whose length passes the chunk's end keeps what is there",
       FieldChunk(std::string(3, '\0') + "\xE8\xFD\xFF" "ab", {0}), 1252,
       Fields{{0xE8, FieldRef::kOwnText, 0, 0, 0, std::string("ab\xA1\0\0\0\x01\0\0\0", 10)}}},
      {"a text of 900 bytes keeps 856", FieldChunk(long_text, {4}), 1252,
       Fields{{0xE8, FieldRef::kOwnText, 0, 0, 0, std::string(855, 'v') + '\x82'}}},
      {"a double-byte character across byte 856 is left out", FieldChunk(long_text, {4}), kShiftJis,
       Fields{{0xE8, FieldRef::kOwnText, 0, 0, 0, std::string(855, 'v')}}},
      {"a format-string reference", FieldChunk(std::string(3, '\0') + "\xE8\x07", {0}), 1252,
       Fields{{0xE8, FieldRef::kFormatString, 7, 0, 0, ""}}},
      {"no tag before the end, or a start beyond it", FieldChunk(std::string(4, '\0'), {0, 60000}), 1252,
       Fields{kNoTag, kNoTag}},
      // The table's own bytes are searched too: the second record's offset
      // 110 is an 'n' (chunk byte 16), read with the bytes after it.
      {"a tag in the table", FieldChunk(std::string(2, '\0'), {0, 110}), 1252,
       Fields{{'n', FieldRef::kNumber, 0, 412, 412, ""}, kNoTag}},
      {"a count larger than its table", [] {
         std::string chunk = vsdtest::Chunk(5, 102, std::string(8, '\0'));
         Put16(&chunk, 16, 5);
         return chunk;
       }(), 1252, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadFields(c.chunk, c.code_page), c.fields);
    EXPECT_EQ(PlainFields(c.chunk, c.code_page), c.fields);
  }
}

TEST_F(VsdOldFieldList, AgreesWithThePlainSearchOnGeneratedChunks) {
  std::mt19937 rng(61213);
  for (int round = 0; round < 3000; ++round) {
    size_t size = std::uniform_int_distribution<size_t>(0, round % 10 == 0 ? 1200 : 80)(rng);
    std::string data = RandomBytes(rng, size);
    for (char& byte : data)
      if (byte == 'b') byte = '\xE8';  // texts and references come with the 0xE8 tag
      else if (byte == 'c') byte = '\xFD';
    std::vector<uint16_t> offsets(std::uniform_int_distribution<size_t>(1, 12)(rng));
    for (uint16_t& offset : offsets)
      offset = static_cast<uint16_t>(std::uniform_int_distribution<size_t>(0, size + 30)(rng));
    std::string chunk = FieldChunk(data, offsets);
    uint32_t code_page = round % 2 ? kShiftJis : 1252;
    auto expected = PlainFields(chunk, code_page);
    ASSERT_TRUE(expected.has_value());
    ASSERT_EQ(ReadFields(chunk, code_page), expected) << "round " << round;
  }
}

uint64_t ResidentAnonymous() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("RssAnon:", 0) == 0) return std::stoull(line.substr(8)) * 1024;
  return 0;
}

// A master shape keeps its field list for the whole extraction. A list of
// 65,535 entries (256 KiB) that all name one record with a long own text
// gives each entry that text, yet what the kept shapes hold grows by a few
// times their chunks, not by the texts they give.
TEST_F(VsdOldFieldList, RepeatedLongTextsKeptInBoundedMemory) {
  const std::string data = std::string(3, '\0') + vsdtest::U16(300) + std::string(2, '\0') + "\xE8\xFD" +
                           vsdtest::U16(900) + std::string(900, 'v');
  const std::string part = vsdtest::ShapeChunk(5, 72, 1) + vsdtest::TextChunk(5, "text") +
                           FieldChunk(data, std::vector<uint16_t>(0xFFFF, 4));
  glyphane::VsdSession session;
  session.version = 5;
  glyphane::FieldFormatter formatter;
  glyphane::PageContext page;
  glyphane::ChunkWalker walker(session, formatter, page);
  constexpr int kShapes = 4;
  std::vector<glyphane::MasterShape> shapes(kShapes);
  const uint64_t before = ResidentAnonymous();
  if (before == 0) GTEST_SKIP() << "no resident size";
  for (glyphane::MasterShape& shape : shapes)
    ASSERT_EQ(walker.WalkMasterShape(PartBytes(reinterpret_cast<const uint8_t*>(part.data()), part.size()), &shape),
              0);
  const uint64_t grown = ResidentAnonymous() - before;
  for (const glyphane::MasterShape& shape : shapes) {
    ASSERT_EQ(shape.old_fields.size(), 0xFFFFu);
    EXPECT_EQ(shape.old_fields[0xFFFE].value_text, std::string(856, 'v'));
  }
  EXPECT_LT(grown, 8 * kShapes * part.size());
}

}  // namespace
