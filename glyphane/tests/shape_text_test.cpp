// Shapes on a page: the order of the position tree (siblings, children,
// waiting shapes), the case rules of text runs, master shapes, fields,
// data texts, annotations, embedded objects, and chunks whose lengths run
// past their part.
#include "shape_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <limits>
#include <random>
#include <tuple>

#include "dalvex/extract_records.h"
#include "testsupport/sanitizers.h"
#include "byte_source.h"
#include "document_stream.h"
#include "sibling_order.h"
#include "testsupport/testdata.h"
#include "visio_builder.h"

namespace {

using vsdtest::Chunk;
using vsdtest::PositionChunk;
using vsdtest::Put32;
using vsdtest::RecordingSink;
using vsdtest::ShapeChunk;
using vsdtest::SimpleDocument;
using vsdtest::TextChunk;
using vsdtest::Wide;

std::vector<std::string> PageTexts(uint8_t version, const std::string& chunks, int32_t* rc = nullptr,
                                   uint32_t flags_a = 0) {
  RecordingSink sink;
  int32_t code = vsdtest::ReadStream(SimpleDocument(version, {{"P", chunks}}), &sink, flags_a);
  if (rc) *rc = code;
  else EXPECT_EQ(code, 0);
  return sink.Texts();
}

std::string Shape(uint32_t id, uint32_t parent, double x, double y, const std::string& text) {
  return ShapeChunk(11, 72, id, parent) + PositionChunk(11, x, y) + TextChunk(11, Wide(text));
}

TEST(VsdShapeOrder, PositionTree) {
  struct Case {
    const char* what;
    std::string chunks;
    std::vector<std::string> texts;
  } cases[] = {
      {"y close: ascending x", Shape(1, 0, 0, 0, "first") + Shape(2, 0, 5, 10.00, "x5") + Shape(3, 0, 1, 10.01, "x1"),
       {"x1", "x5", "first"}},
      {"descending y", Shape(1, 0, 0, 20, "top") + Shape(2, 1, 0, 1, "low") + Shape(3, 1, 0, 9, "high"),
       {"top", "high", "low"}},
      {"same place: the later shape first", Shape(1, 0, 0, 20, "root") + Shape(2, 1, 3, 3, "a") + Shape(3, 1, 3.01, 3, "b"),
       {"root", "b", "a"}},
      {"children before the next sibling", Shape(1, 0, 0, 20, "p") + Shape(2, 0, 0, 1, "q") + Shape(3, 1, 0, 5, "p.child"),
       {"p", "p.child", "q"}},
      {"a shape before its parent waits for it", Shape(1, 0, 0, 20, "root") + Shape(3, 2, 0, 0, "child") + Shape(2, 0, 0, 10, "parent"),
       {"root", "parent", "child"}},
      {"a shape whose parent never comes", Shape(1, 0, 0, 20, "root") + Shape(3, 9, 0, 0, "orphan"), {"root"}},
  };
  for (const Case& c : cases) EXPECT_EQ(PageTexts(11, c.chunks), c.texts) << c.what;
}

// The order the sibling lists had when a shape was placed by asking each
// sibling in turn from the first: the place is before the first sibling
// the shape does not follow.
void ScanInsert(std::vector<glyphane::PositionNode>& tree, int32_t* head, int32_t n) {
  int32_t prev = -1, at = *head;
  while (at >= 0 && glyphane::Follows(tree[n], tree[at])) {
    prev = at;
    at = tree[at].next;
  }
  tree[n].prev = prev;
  tree[n].next = at;
  if (at >= 0) tree[at].prev = n;
  if (prev >= 0) tree[prev].next = n;
  else *head = n;
}

std::vector<int32_t> ListFrom(const std::vector<glyphane::PositionNode>& tree, int32_t head) {
  std::vector<int32_t> list;
  for (int32_t at = head; at >= 0; at = tree[at].next) list.push_back(at);
  return list;
}

TEST(VsdShapeOrder, SiblingBlocksPlaceAsTheScanDoes) {
  // Positions on grids finer and coarser than the closeness of 0.02, so
  // that "close" chains through siblings, with NaN and infinite values,
  // in orders that grow lists at the front, the back and in between.
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  const double specials[] = {nan, inf, -inf, 0.0, -0.0};
  struct Case {
    const char* what;
    double step;
    int spread;
    int specials_in;  // one coordinate in this many is special
    int order;        // 0 random, 1 falling y, 2 rising y, 3 one row of rising x
  } cases[] = {
      {"fine grid", 0.007, 40, 0, 0}, {"fine grid, falling", 0.007, 2000, 0, 1},
      {"fine grid, rising", 0.007, 2000, 0, 2}, {"coarse grid", 1.0, 50, 0, 0},
      {"one row", 0.0, 1, 0, 0},     {"specials", 0.01, 30, 7, 0},
      {"mostly specials", 0.01, 5, 2, 0}, {"wide", 0.013, 100000, 0, 0},
      {"a row, rising x", 0.03, 1, 0, 3}, {"a row with specials", 0.03, 1, 9, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 random(7);
    auto coordinate = [&](int rank) {
      if (c.specials_in && random() % c.specials_in == 0) return specials[random() % std::size(specials)];
      return c.step * static_cast<double>(rank);
    };
    std::vector<glyphane::PositionNode> expected, got;
    int32_t expected_head = -1, got_head = -1;
    glyphane::SiblingOrder order;
    for (int i = 0; i < 3000; ++i) {
      glyphane::PositionNode node;
      int rank = c.order == 1 ? -i : c.order == 2 ? i : static_cast<int>(random() % c.spread);
      node.y = coordinate(c.order == 3 ? 0 : rank);
      node.x = coordinate(c.order == 3 ? i : static_cast<int>(random() % c.spread));
      expected.push_back(node);
      got.push_back(node);
      ScanInsert(expected, &expected_head, i);
      order.Insert(-1, i);
      if (i % 500 == 499) {
        order.Resolve(got, &got_head);
        ASSERT_EQ(ListFrom(got, got_head), ListFrom(expected, expected_head)) << i;
      }
    }
    order.Resolve(got, &got_head);
    EXPECT_EQ(ListFrom(got, got_head), ListFrom(expected, expected_head));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].prev, expected[i].prev) << i;
  }
}

TEST(VsdShapeOrder, LongListsPlaceAsTheScanDoes) {
  // Whole lists placed at once against the scan, at lengths around the one
  // below which lists are scanned and well past it: heights scattered as a
  // drawing's shapes may be, spacings on and either side of the closeness,
  // and orders that keep putting shapes right after one sibling (so that
  // the list's labels run out of room between neighbours).
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::function<std::pair<double, double>(int, std::mt19937&)> at;  // (y, x) of the i-th shape
  } cases[] = {
      {"scattered heights", [](int, std::mt19937& r) { return std::pair{static_cast<double>(r() >> 8), 0.0}; }},
      {"spacing of the closeness", [](int, std::mt19937& r) { return std::pair{0.02 * (r() % 64), 0.02 * (r() % 64)}; }},
      {"just under it", [](int, std::mt19937& r) { return std::pair{0.0199 * (r() % 64), 0.0199 * (r() % 8)}; }},
      {"one point", [](int, std::mt19937&) { return std::pair{1.0, 1.0}; }},
      {"each right after the first",
       [](int i, std::mt19937&) { return std::pair{i == 0 ? 1e9 : static_cast<double>(i), 0.0}; }},
      {"each at the front of a row", [](int i, std::mt19937&) { return std::pair{0.0, -0.03 * i}; }},
      {"between two others", [](int i, std::mt19937&) { return std::pair{i % 2 ? 1e6 - i : -1e6 + i, 0.0}; }},
      {"specials", [&](int, std::mt19937& r) {
         const double v[] = {nan, inf, -inf, 0.0, -0.0, 0.01, 0.03};
         return std::pair{v[r() % 7], v[r() % 7]};
       }},
  };
  for (const Case& c : cases) {
    for (int size : {31, 32, 33, 100, 4000}) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(size));
      std::mt19937 random(static_cast<unsigned>(size));
      std::vector<glyphane::PositionNode> tree(static_cast<size_t>(size));
      std::vector<int32_t> joined;
      int32_t head = -1;
      for (int i = 0; i < size; ++i) {
        std::tie(tree[i].y, tree[i].x) = c.at(i, random);
        ScanInsert(tree, &head, i);
        joined.push_back(size - 1 - i);  // ids need not follow the order of joining
      }
      std::vector<glyphane::PositionNode> reversed(tree.rbegin(), tree.rend());
      std::vector<int32_t> expected;
      for (int32_t n : ListFrom(tree, head)) expected.push_back(size - 1 - n);
      EXPECT_EQ(glyphane::SiblingOrder::Order(reversed, joined), expected);
    }
  }
}

TEST(VsdShapeOrder, LongChainsAndRowsOfShapes) {
  // Each shape the child of the one before (its parent the last placed),
  // and a row of siblings each below the one before.
  std::string chain, row;
  std::vector<std::string> chain_texts, row_texts;
  for (uint32_t i = 1; i <= 3000; ++i) {
    chain += Shape(i, i - 1, 0, 0, "c" + std::to_string(i));
    chain_texts.push_back("c" + std::to_string(i));
    row += Shape(i, 0, 0, -static_cast<double>(i), "r" + std::to_string(i));
    row_texts.push_back("r" + std::to_string(i));
  }
  EXPECT_EQ(PageTexts(11, chain), chain_texts);
  EXPECT_EQ(PageTexts(11, row), row_texts);
  // A parent id held by two shapes names the first of them.
  EXPECT_EQ(PageTexts(11, Shape(1, 0, 0, 9, "a") + Shape(2, 0, 0, 5, "b") + Shape(2, 0, 0, 1, "b2") +
                              Shape(3, 2, 0, 0, "child of b")),
            (std::vector<std::string>{"a", "b", "child of b", "b2"}));
}

TEST(VsdShapeOrder, PageSheetWithoutTextWritesNothing) {
  std::string chunks = ShapeChunk(11, 70, 0) + Shape(1, 0, 0, 0, "a") + Shape(2, 0, 0, -1, "b");
  EXPECT_EQ(PageTexts(11, chunks), (std::vector<std::string>{"a", "b"}));
}

// A text chunk with runs: (style, case, length in units) per run.
std::string RunText(const std::string& text, const std::vector<std::array<uint32_t, 3>>& runs) {
  std::string chunks = ShapeChunk(11, 72, 1) + TextChunk(11, Wide(text));
  std::string list(51 - 27, '\0');
  Put32(&list, 39 - 27, static_cast<uint32_t>(runs.size()));
  for (size_t k = 0; k < runs.size(); ++k) list += vsdtest::U32(static_cast<uint32_t>(100 + k));
  std::string records;
  for (size_t k = 0; k < runs.size(); ++k) {
    std::string data(13, '\0');
    std::string record = Chunk(11, 148, data);
    Put32(&record, 4, static_cast<uint32_t>(100 + k));
    Put32(&record, 19, runs[k][2]);
    record[30] = static_cast<char>(runs[k][0]);
    record[31] = static_cast<char>(runs[k][1]);
    records += record;
  }
  return chunks + Chunk(11, 105, list) + records;
}

TEST(VsdShapeText, RunCaseRules) {
  struct Case {
    std::vector<std::array<uint32_t, 3>> runs;
    const char* text;
    const char* out;
  } cases[] = {
      {{{0, 1, 9}}, "two words", "TWO WORDS"},
      {{{0, 2, 9}}, "two words", "Two Words"},
      {{{8, 1, 9}}, "two words", "two words"},
      {{{8, 0, 9}}, "two words", "TWO WORDS"},
      {{{0, 2, 6}}, "4th go", "4th Go"},
      {{{0, 1, 4}, {0, 0, 5}}, "two words", "TWO words"},
      {{{0, 2, 2}, {0, 2, 7}}, "two words", "TwO Words"},  // each run starts a word
  };
  for (const Case& c : cases) EXPECT_EQ(PageTexts(11, RunText(c.text, c.runs)), std::vector<std::string>{c.out}) << c.text;
}

TEST(VsdShapeText, ManyRunsTakeTheFirstRunOfTheirId) {
  // 2000 runs of one unit, every third upper-cased: the text comes out
  // with each unit cased by its own run.
  std::vector<std::array<uint32_t, 3>> runs;
  std::string text, out;
  for (int k = 0; k < 2000; ++k) {
    bool upper = k % 3 == 0;
    runs.push_back({0, upper ? 1u : 0u, 1});
    text += 'a';
    out += upper ? 'A' : 'a';
  }
  EXPECT_EQ(PageTexts(11, RunText(text, runs)), std::vector<std::string>{out});
}

TEST(VsdShapeText, MasterShapesByIdFirstOfEachId) {
  glyphane::VsdSession session;
  auto master = [](uint32_t id, std::vector<uint32_t> shape_ids) {
    glyphane::Master m;
    m.id = id;
    for (uint32_t shape_id : shape_ids) {
      m.shapes.emplace_back();
      m.shapes.back().id = shape_id;
      m.shapes.back().text = std::to_string(id) + "/" + std::to_string(shape_id) + "#" +
                             std::to_string(m.shapes.size());
    }
    return m;
  };
  auto found = [&](uint32_t master_id, uint32_t shape_id) {
    glyphane::ShapeItem item;
    item.master_id = master_id;
    item.master_shape_id = shape_id;
    const glyphane::MasterShape* shape = glyphane::FindMasterShape(session, item);
    return shape ? shape->text : std::string("none");
  };
  session.masters.push_back(master(5, {0, 1, 1}));
  session.masters.push_back(master(5, {2}));
  EXPECT_EQ(found(5, 1), "5/1#2");
  EXPECT_EQ(found(5, 2), "none");  // only the first master of an id is asked
  EXPECT_EQ(found(6, 0), "none");
  // Masters and shapes added after a look are found by the next one.
  session.masters.push_back(master(6, {0}));
  session.masters[0].shapes.emplace_back();
  session.masters[0].shapes.back().id = 9;
  session.masters[0].shapes.back().text = "late";
  EXPECT_EQ(found(6, 0), "6/0#1");
  EXPECT_EQ(found(5, 9), "late");
  EXPECT_EQ(found(0xFFFFFFFF, 0), "none");  // names no master
  for (uint32_t id = 100; id < 3100; ++id) session.masters.push_back(master(id, {0}));
  EXPECT_EQ(found(3099, 0), "3099/0#1");
  session.ResetForTextPass();
  EXPECT_EQ(found(5, 1), "none");
}

TEST(VsdShapeText, DataTextsAndAnnotations) {
  std::string data(80, '\0');
  std::string chunk = Chunk(11, 164, data);
  chunk[31] = static_cast<char>(0xFD);
  chunk[71] = 3;
  chunk.replace(72, 6, Wide("abc"));
  std::string note = Chunk(11, 198, std::string(80, '\0'));
  note[87] = 2;
  note.replace(88, 4, Wide("hi"));
  RecordingSink sink;
  std::string page = vsdtest::ShapeChunk(11, 72, 1) + TextChunk(11, Wide("t")) + chunk + note;
  ASSERT_EQ(vsdtest::ReadStream(SimpleDocument(11, {{"P", page}}), &sink), 0);
  EXPECT_EQ(sink.Texts("shape data note"), (std::vector<std::string>{"t", "abc", "hi"}));
}

// Texts in the version's encoding, and the page texts of one shape with
// `chunks` after it and of one that names a master shape holding them.
std::string Text(uint8_t version, const std::string& ascii) { return version >= 11 ? Wide(ascii) : ascii; }

std::vector<std::string> OwnAndMasterTexts(uint8_t version, const std::string& chunks) {
  std::vector<std::string> texts;
  for (bool master : {false, true}) {
    RecordingSink sink;
    std::string page = master ? ShapeChunk(version, 72, 1, 0, 0, 0) : ShapeChunk(version, 72, 1) + chunks;
    std::vector<vsdtest::MasterSpec> masters;
    if (master) masters = {{ShapeChunk(version, 72, 0) + chunks}};
    EXPECT_EQ(vsdtest::ReadStream(SimpleDocument(version, {{"P", page}}, {}, false, masters), &sink), 0);
    for (const std::string& t : sink.Texts()) texts.push_back((master ? "master: " : "") + t);
  }
  return texts;
}

// A text ends where its chunk's data ends; only a final zero or paragraph
// mark, which Visio writes after every text, is no part of it.
TEST(VsdShapeText, TextEndsWithTheChunkData) {
  const std::string zero16("\0\0", 2);
  struct Case {
    uint8_t version;
    std::string stored;  // after the 8-byte prefix
    std::string text;    // empty: none
  } cases[] = {
      {11, Wide("Alpha One"), "Alpha One"},
      {11, Wide("Alpha One\n"), "Alpha One"},
      {11, Wide("Alpha One\n") + zero16, "Alpha One\n"},  // the mark before the zero is the text's
      {11, Wide("Alpha One") + zero16, "Alpha One"},
      {11, Wide("A"), "A"},
      {11, zero16, ""},
      {6, "Alpha One", "Alpha One"},
      {6, std::string("Alpha One\0", 10), "Alpha One"},
      {6, "Alpha One\n", "Alpha One"},
      {6, "A", "A"},
      {6, std::string(1, '\0'), ""},
      {5, "Alpha One", "Alpha One"},
      {5, std::string("Alpha One\0", 10), "Alpha One"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected;
    if (!c.text.empty()) expected = {c.text, "master: " + c.text};
    EXPECT_EQ(OwnAndMasterTexts(c.version, Chunk(c.version, 14, std::string(8, '\0') + c.stored)), expected)
        << "version " << int{c.version} << ", " << c.stored.size() << " bytes";
  }
}

// A guide (77, one level below the page like a shape) ends the shape before
// it: the guide's position and empty text reach no shape, and a guide
// writes nothing.
TEST(VsdShapeText, GuidesEndTheShapeBeforeThem) {
  for (uint8_t v : {5, 6, 11}) {
    SCOPED_TRACE(int{v});
    std::string guide = ShapeChunk(v, 77, 9);
    if (v < 6) guide[4] = 1;
    else vsdtest::Put16(&guide, 16, 1);
    const std::string empty_text = Chunk(v, 14, std::string(v >= 11 ? 10 : 9, '\0'));
    auto shape = [v](uint32_t id, double y, const std::string& text) {
      return ShapeChunk(v, 72, id) + PositionChunk(v, 0, y) + TextChunk(v, Text(v, text));
    };
    const std::vector<std::string> all = {"one", "two", "three"};
    const std::string low = PositionChunk(v, 0, 5);  // below "three"
    EXPECT_EQ(PageTexts(v, shape(1, 30, "one") + shape(2, 20, "two") + guide + low + empty_text + guide +
                               empty_text + shape(3, 10, "three")),
              all);
    EXPECT_EQ(PageTexts(v, shape(1, 30, "one") + shape(2, 20, "two") + guide + low + shape(3, 10, "three")), all);
    EXPECT_EQ(OwnAndMasterTexts(v, TextChunk(v, Text(v, "kept")) + guide + empty_text),
              (std::vector<std::string>{"kept", "master: kept"}));
  }
}

TEST(VsdShapeText, EmbeddedObjects) {
  auto sub = [](const std::string& data) { return Chunk(11, 31, data); };
  std::string object = Chunk(11, 13, std::string(4, '\0'));
  Put32(&object, 8, 2);  // two sub-chunks
  std::string page = ShapeChunk(11, 72, 1) + object + sub("first-") + sub("second");
  {
    RecordingSink sink;
    sink.take_objects = true;
    ASSERT_EQ(vsdtest::ReadStream(SimpleDocument(11, {{"P", page}}), &sink, kFlagAEmbeddedObjects), 0);
    EXPECT_EQ(sink.object_bytes, std::vector<std::string>{"first-second"});
  }
  {  // not taken: removed with the page's lists
    RecordingSink sink;
    ASSERT_EQ(vsdtest::ReadStream(SimpleDocument(11, {{"P", page}}), &sink, kFlagAEmbeddedObjects), 0);
    EXPECT_TRUE(std::filesystem::is_empty(testsupport::TempDir()));
  }
  RecordingSink refused;
  EXPECT_EQ(vsdtest::ReadStream(SimpleDocument(11, {{"P", page}}), &refused, kFlagARefuseEmbedded), StoppedByOle);
  RecordingSink skipped;
  EXPECT_EQ(vsdtest::ReadStream(SimpleDocument(11, {{"P", page}}), &skipped, 0), 0);
  EXPECT_EQ(std::count(skipped.events.begin(), skipped.events.end(), "object"), 0);
}

// A formatter that names each field by its id.
class IdFormatter : public glyphane::FieldFormatter {
 public:
  int32_t FormatField(const glyphane::FieldContext&, const glyphane::FieldRecord& record,
                      glyphane::FieldText* value) override {
    value->text = Wide("<" + std::to_string(record.field_id) + ">");
    return 0;
  }
};

// A field list chunk (102) with `ids`, and one 0xA1 record per field.
std::string FieldList(const std::vector<uint32_t>& ids) {
  std::string list(51 - 27, '\0');
  Put32(&list, 39 - 27, static_cast<uint32_t>(ids.size()));
  for (uint32_t id : ids) list += vsdtest::U32(id);
  std::string out = Chunk(11, 102, list);
  for (size_t k = 0; k < ids.size(); ++k) {
    std::string record = Chunk(11, 0xA1, std::string(40, '\0'));
    record[26] = ' ';
    out += record;
  }
  return out;
}

TEST(VsdShapeText, FieldMarksTakeTheRecordOfTheirId) {
  std::string mark("\xFC\xFF", 2);
  std::string page = ShapeChunk(11, 72, 1) + TextChunk(11, Wide("a") + mark + Wide("b") + mark + mark) +
                     FieldList({7, 5, 6});
  RecordingSink sink;
  glyphane::VsdSession session;
  glyphane::MemorySource source(page);
  std::string doc = SimpleDocument(11, {{"P", page}});
  glyphane::MemorySource doc_source(doc);
  IdFormatter formatter;
  ASSERT_EQ(glyphane::ReadVisioDocument(doc_source, session, sink, formatter), 0);
  // Ids 7, 5, 6 with base 5: the marks take records 2, 0, 1.
  EXPECT_EQ(sink.Texts("shape"), std::vector<std::string>{"a<6>b<7><5>"});
}

uint64_t ResidentAnonymous() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("RssAnon:", 0) == 0) return std::stoull(line.substr(8)) * 1024;
  return 0;
}

// Takes the shape texts it is handed without keeping them: their sizes,
// and the most memory the process held at any of them.
class SizesSink : public RecordingSink {
 public:
  std::vector<size_t> sizes;
  uint64_t peak = 0;
  int32_t ShapeText(glyphane::TextRef text) override {
    sizes.push_back(text.bytes.size());
    peak = std::max(peak, ResidentAnonymous());
    return 0;
  }
};

// Shapes without text of their own show their master shape's text: with
// the master's field values from version 6, as stored before it when the
// text holds no field code. A page of 2,000 such shapes naming one master
// shape of a 64 KiB text hands out that text for each, yet the page holds
// it once: what the reading holds stays within a small multiple of the
// drawing, not of the texts handed out.
TEST(VsdShapeText, ShapesShowingOneMasterTextHoldItOnce) {
  struct Case {
    uint8_t version;
    std::string text, fields;
    size_t shown;  // bytes each shape shows
  } cases[] = {
      {11, Wide(std::string(32 * 1024, 'm')) + std::string("\xFC\xFF", 2), FieldList({1}), 64 * 1024},
      {5, std::string(64 * 1024, 'm'), "", 64 * 1024},
  };
  constexpr uint32_t kShapes = 2000;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.version));
    const vsdtest::MasterSpec master = {ShapeChunk(c.version, 72, 1) + TextChunk(c.version, c.text) + c.fields};
    std::string chunks;
    for (uint32_t i = 1; i <= kShapes; ++i) chunks += ShapeChunk(c.version, 72, i, 0, 0, 0);
    const std::string stream = SimpleDocument(c.version, {{"P", chunks}}, {}, false, {master});
    SizesSink sink;
    const uint64_t before = ResidentAnonymous();
    if (before == 0) GTEST_SKIP() << "no resident size";
    ASSERT_EQ(vsdtest::ReadStream(stream, &sink), 0);
    EXPECT_EQ(sink.sizes, std::vector<size_t>(kShapes, c.shown));
    if (!testsupport::kAddressesSanitized) {
      EXPECT_LT(sink.peak - std::min(sink.peak, before), 16 * stream.size());
    }
  }
}

// Chunks and sub-records whose lengths run past their part end the pass
// at once, whatever the flags.
TEST(VsdShapeTextHostile, LengthsPastThePart) {
  for (uint32_t length : {0xFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFF0u}) {
    std::string text = TextChunk(11, Wide("x"));
    Put32(&text, 12, length);
    int32_t rc;
    PageTexts(11, ShapeChunk(11, 72, 1) + text, &rc);
    EXPECT_EQ(rc, InvalidFile) << length;
    std::string fields = FieldList({1});
    Put32(&fields, fields.size() - Chunk(11, 0xA1, std::string(40, 0)).size() + 12, length);  // the 0xA1 record
    PageTexts(11, ShapeChunk(11, 72, 1) + fields, &rc);
    EXPECT_EQ(rc, InvalidFile) << length;
    std::string runs = RunText("ab", {{0, 1, 2}});
    Put32(&runs, runs.size() - 36 + 12, length);  // the 148 record's length
    PageTexts(11, runs, &rc);
    EXPECT_EQ(rc, InvalidFile) << length;
    std::string object = Chunk(11, 13, std::string(4, '\0'));
    Put32(&object, 8, 1);
    std::string sub = Chunk(11, 31, "abc");
    Put32(&sub, 12, length);
    PageTexts(11, ShapeChunk(11, 72, 1) + object + sub, &rc, kFlagAEmbeddedObjects);
    EXPECT_EQ(rc, InvalidFile) << length;
  }
}

}  // namespace
