// Glyphane's entry points over self-made drawings: result codes and what is
// left on disk (no empty output, no file for an output path too long), 25
// for damaged property sets from every path entry point, the callback rule
// of the "2" entry points, the byte-order mark of a shared output, the log,
// and embedded drawings through the extraction interface: the error kept
// under flag A 0x8000 and a chain of drawings cut at the nesting limit,
// with the interface bound at run time rather than needed by the plug-in;
// the budgets of a call and of the extractions its caller's own code starts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <link.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "extraction_budget.h"
#include "glyphane/glyphane.h"
#include "rarstore/rar_writer.h"
#include "testsupport/bounded_child.h"
#include "testsupport/compound_file_writer.h"
#include "testsupport/property_set_writer.h"
#include "testsupport/sanitizers.h"
#include "testsupport/testdata.h"
#include "travix/travix.h"
#include "visio_builder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CompoundFileWriter;
using testsupport::TempDir;
using vsdtest::Chunk;
using vsdtest::ShapeChunk;
using vsdtest::SimpleDocument;
using vsdtest::EmptyPagesWithHeaderFooter;
using vsdtest::TextChunk;
using vsdtest::Wide;

// ---- drawings ----

std::string CompoundDrawing(const std::string& stream, const std::string& summary = std::string()) {
  CompoundFileWriter writer;
  if (!summary.empty()) writer.AddStream(writer.Root(), "\005SummaryInformation", summary);
  writer.AddStream(writer.Root(), "VisioDocument", stream);
  return writer.Build().bytes;
}

// A shape with a text, in version 11.
std::string TextShape(uint32_t id, const std::string& text) {
  return ShapeChunk(11, 72, id) + TextChunk(11, Wide(text));
}

// A shape holding an embedded object whose file is `bytes`.
std::string ObjectShape(uint32_t id, const std::string& bytes) {
  std::string object = Chunk(11, 13, std::string(4, '\0'));
  vsdtest::Put32(&object, 8, 1);
  return ShapeChunk(11, 72, id) + object + Chunk(11, 31, bytes);
}

std::string OnePage(const std::string& text) { return SimpleDocument(11, {{"P1", TextShape(1, text)}}); }

// A drawing that holds the next one of the chain, `depth` more below it.
std::string Chain(int depth, int level = 0) {
  const std::string n = std::to_string(level);
  // Shapes without a position come out last first.
  std::string page = TextShape(1, "after " + n);
  if (depth > 0) page += ObjectShape(2, CompoundDrawing(Chain(depth - 1, level + 1)));
  page += TextShape(3, "outer " + n);
  return SimpleDocument(11, {{"L" + n, page}});
}

// A drawing of `pages` pages, each one shape that holds the drawing file
// `object`, all lying over one region: page k starts k filler chunks into
// it, so that every page ends in the same shape.
std::string OverlappingObjectPages(const std::string& object, uint32_t pages) {
  vsdtest::StreamBuilder b(11);
  const std::string filler = Chunk(11, 200, std::string(1, '\0'));
  std::string region;
  for (uint32_t k = 0; k < pages; ++k) region += filler;
  const vsdtest::Pointer shared = b.AddPart(21, 0, region + ObjectShape(1, object));
  std::vector<std::pair<uint32_t, uint32_t>> entries;
  std::vector<vsdtest::Pointer> children;
  for (uint32_t k = 0; k < pages; ++k) {
    const uint32_t skip = k * static_cast<uint32_t>(filler.size());
    entries.push_back({0, k + 1});
    children.push_back({21, 0, shared.offset + skip, shared.length - skip});
  }
  children.insert(children.begin(), b.AddPart(201, 0, vsdtest::PageListPart(11, entries)));
  auto names = b.AddPart(50, 0x50, b.ListPart({b.AddPart(51, 0, vsdtest::NamePart(11, "P"))}));
  auto container = b.AddPart(39, 0x50, b.ListPart(children));
  return b.Build(b.AddPart(20, 0x50, b.ListPart({names, container})));
}

ExtractOptionsV4 Options(uint32_t flags_a) { return vsdtest::Request("UTF-8", flags_a, INT32_MIN, 1); }

// The libraries the loaded library `file` names as needed (DT_NEEDED).
std::vector<std::string> NeededLibraries(const std::string& file) {
  struct Search {
    std::string suffix;
    std::vector<std::string> needed;
  } search{"/" + file, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_name == nullptr || !std::string_view(info->dlpi_name).ends_with(s->suffix)) return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
          auto* dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
          ElfW(Addr) strings = 0;
          for (auto* d = dynamic; d->d_tag != DT_NULL; ++d)
            if (d->d_tag == DT_STRTAB) strings = d->d_un.d_ptr;
          // The loader relocates the entry in place on this platform; an
          // entry left as written is relative to the load address.
          if (strings != 0 && strings < info->dlpi_addr) strings += info->dlpi_addr;
          for (auto* d = dynamic; d->d_tag != DT_NULL && strings != 0; ++d)
            if (d->d_tag == DT_NEEDED) s->needed.emplace_back(reinterpret_cast<const char*>(strings + d->d_un.d_val));
        }
        return 1;
      },
      &search);
  return search.needed;
}

// ---- the callback ----

std::vector<ExtractErrorInfo> reported;
int callback_answer = 1;

int Record(ExtractErrorInfo* info) {
  reported.push_back(*info);
  return callback_answer;
}

class EntryPoints : public glyphane_test::EngineTest {
 protected:
  void SetUp() override {
    glyphane_test::EngineTest::SetUp();
    reported.clear();
    callback_answer = 1;
  }

  std::string Save(const std::string& name, const std::string& bytes) {
    const fs::path path = TempDir() / name;
    EXPECT_TRUE(testsupport::WriteFile(path, bytes));
    return path.string();
  }
  std::string Drawing(const std::string& stream, const std::string& summary = std::string()) {
    return Save("d" + std::to_string(files_++) + ".vsd", CompoundDrawing(stream, summary));
  }
  std::string Out(const std::string& name = "out.txt") { return (TempDir() / name).string(); }

  // Runs a "2" file call on the drawing `stream` into `file` (caller
  // output under 0x4000) with `target`.
  int32_t Nested(const std::string& stream, KVB_FileHandle file, ExtractOptionsV4 options,
                 ExtractOutputTarget* target, ExtractErrorCallback callback = &Record) {
    KVB_OleStorage* root = KVB_2OLEopen(Drawing(stream).c_str());
    EXPECT_NE(root, nullptr);
    int32_t rc = GetText2WithErrCallback(root, file, &options, 0, target, callback);
    KVB_2OLEclose(root);
    return rc;
  }

  int files_ = 0;
};

TEST_F(EntryPoints, PathCallsLeaveNoEmptyFile) {
  struct Case {
    const char* what;
    std::string stream;
    int32_t page;  // 0: the whole document
    int32_t code;
    bool file_stays;
  } cases[] = {
      {"no page reached", SimpleDocument(11, {}), 0, NoTextStringFound, false},
      {"a page beyond the count", OnePage("x"), 2, NoTextStringFound, false},
      {"the page asked for", OnePage("x"), 1, 0, true},
      {"invalid before any text", SimpleDocument(11, {{"P", TextShape(1, "x")}}, {3}), 0, InvalidFile, false},
      {"the whole document", OnePage("x"), 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string input = Drawing(c.stream), output = Out();
    ExtractOptionsV4 options = Options(8);
    int32_t page = c.page;
    const int32_t rc = c.page ? GetPageTextWithErrCallback(input.c_str(), output.c_str(), &options, &page, 0, &Record)
                              : GetTextWithErrCallback(input.c_str(), output.c_str(), &options, 0, &Record);
    EXPECT_EQ(rc, c.code);
    EXPECT_EQ(fs::exists(output), c.file_stays);
    EXPECT_TRUE(reported.empty());  // the path entry points report nothing themselves
    fs::remove(output);
  }
}

TEST_F(EntryPoints, EmptyOutputThatIsNoRegularFileStays) {
  // A link to a character device: were the output path removed, the link
  // would go (and, named directly, the device itself).
  const std::string input = Drawing(SimpleDocument(11, {}));
  const fs::path link = TempDir() / "null-link";
  fs::remove(link);
  fs::create_symlink("/dev/null", link);
  ExtractOptionsV4 options = Options(8);
  EXPECT_EQ(GetTextWithErrCallback(input.c_str(), link.c_str(), &options, 0, nullptr), NoTextStringFound);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  fs::remove(link);
}

TEST_F(EntryPoints, OutputPathTooLongOpensNothing) {
  const std::string input = Drawing(OnePage("x"));
  const std::string output = (TempDir() / std::string(320, 'o')).string();
  ExtractOptionsV4 options = Options(8 | kFlagALog);
  EXPECT_EQ(GetTextWithErrCallback(input.c_str(), output.c_str(), &options, 0, nullptr), FilePathTooLong);
  int32_t page = 1;
  EXPECT_EQ(GetPageTextWithErrCallback(input.c_str(), output.c_str(), &options, &page, 0, nullptr), FilePathTooLong);
  for (const auto& entry : fs::directory_iterator(TempDir()))  // no output, no log
    EXPECT_NE(entry.path().filename().string()[0], 'o') << entry.path();
}

TEST_F(EntryPoints, DamagedPropertySetGives25FromEveryPathCall) {
  std::string summary = testsupport::SummaryStream({testsupport::Lpstr(2, "Title")});
  vsdtest::Put32(&summary, 24, 5000);  // a section count the stream cannot hold
  const std::string input = Drawing(OnePage("x"), summary);
  ExtractOptionsV4 options = Options(8);
  int32_t page = 1;
  std::ostringstream stream;
  EXPECT_EQ(GetTextWithErrCallback(input.c_str(), Out().c_str(), &options, 0, nullptr), FileCantRead);
  EXPECT_EQ(GetPageTextWithErrCallback(input.c_str(), Out().c_str(), &options, &page, 0, nullptr), FileCantRead);
  EXPECT_EQ(GetTextStreamWithErrCallback(input.c_str(), &stream, &options, 0, nullptr), FileCantRead);
  EXPECT_EQ(GetPageTextStreamWithErrCallback(input.c_str(), &stream, &options, &page, 0, nullptr), FileCantRead);
  EXPECT_FALSE(fs::exists(Out()));
  EXPECT_TRUE(stream.str().empty());
}

TEST_F(EntryPoints, LogBesideTheOutputOnlyWhenAsked) {
  const std::string input = Drawing(OnePage("x"));  // d0.vsd
  fs::create_directory(TempDir() / "o");
  const std::string output = Out("o/result.txt");
  for (uint32_t flags : {8u, 8u | kFlagALog}) {
    ExtractOptionsV4 options = Options(flags);
    ASSERT_EQ(GetTextWithErrCallback(input.c_str(), output.c_str(), &options, 0, nullptr), 0);
    EXPECT_EQ(fs::exists(TempDir() / "o/resultvsd.log"), flags != 8u);
    std::ostringstream stream;
    ASSERT_EQ(GetTextStreamWithErrCallback(input.c_str(), &stream, &options, 0, nullptr), 0);
    EXPECT_EQ(fs::exists(TempDir() / "d0vsd.log"), flags != 8u);
  }
  EXPECT_EQ(fs::file_size(TempDir() / "o/resultvsd.log"), 0u);
  EXPECT_EQ(fs::file_size(TempDir() / "d0vsd.log"), 0u);
}

TEST_F(EntryPoints, NestedCallbackRule) {
  ExtractOutputTarget target{};
  target.level = 2;
  ExtractOptionsV4 options = Options(8 | kFlagACallerOutput);
  KVB_FileHandle file = KVB_FileOpen(Out().c_str(), "wb+");
  ASSERT_NE(file, nullptr);

  // A null storage: 22, no call.
  EXPECT_EQ(GetText2WithErrCallback(nullptr, file, &options, 0, &target, &Record), FileCantOpen);
  std::ostringstream stream;
  EXPECT_EQ(GetText2StreamWithErrCallback(nullptr, &stream, &options, 0, &target, &Record), FileCantOpen);
  EXPECT_TRUE(reported.empty());

  struct Case {
    const char* what;
    std::string drawing;
    uint32_t flags_a;
    int32_t limit;
    int answer;
    int32_t code;      // reported
    int32_t result;    // returned
  } cases[] = {
      {"success, callback nonzero", OnePage("x"), 8, 0, 1, 0, 0},
      {"3003, callback nonzero", SimpleDocument(11, {}), 8, 0, 1, NoTextStringFound, NoTextStringFound},
      {"3003, callback zero", SimpleDocument(11, {}), 8, 0, 0, NoTextStringFound, 0},
      {"3005, callback zero", OnePage("a long text"), 8 | kFlagAOutputLimit, 3, 0, FileLengthOver, FileLengthOver},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reported.clear();
    callback_answer = c.answer;
    ExtractOptionsV4 o = Options(c.flags_a | kFlagACallerOutput);
    o.length_limit = c.limit;
    target.count = 0;
    EXPECT_EQ(Nested(c.drawing, file, o, &target), c.result);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].level, 2);
    EXPECT_STREQ(reported[0].engine, "vsd");
    EXPECT_EQ(reported[0].code, c.code);
  }
  KVB_FileClose(file);

  // The code of the last nested extraction was reported by it: an
  // embedded object that is no drawing gives 4001 from the interface,
  // which reports nothing; the drawing's own 4001 is not reported again.
  CompoundFileWriter not_drawing;
  not_drawing.AddStream(not_drawing.Root(), "Contents", "text");
  reported.clear();
  ExtractOptionsV4 embedded = Options(8 | kFlagAEmbeddedObjects);
  target.count = 0;
  std::ostringstream out;
  KVB_OleStorage* root =
      KVB_2OLEopen(Drawing(SimpleDocument(11, {{"P", ObjectShape(1, not_drawing.Build().bytes)}})).c_str());
  EXPECT_EQ(GetText2StreamWithErrCallback(root, &out, &embedded, 0, &target, &Record), OleNotSuppoted);
  KVB_2OLEclose(root);
  EXPECT_TRUE(reported.empty());
}

TEST_F(EntryPoints, NestedFilesAndMarks) {
  // Without a caller's output the interface names the file; an empty
  // result leaves none behind.
  ExtractOutputTarget target{};
  std::snprintf(target.path, sizeof target.path, "%s", Out("job.txt").c_str());
  callback_answer = 0;
  EXPECT_EQ(Nested(SimpleDocument(11, {}), nullptr, Options(8), &target), 0);
  EXPECT_FALSE(fs::exists(Out("job_1.txt")));
  EXPECT_EQ(Nested(OnePage("x"), nullptr, Options(8), &target), 0);
  EXPECT_EQ(testsupport::ReadFile(Out("job_1.txt")), "\xEF\xBB\xBF\"P1\"\r\n\r\n\r\n\"x\"\r\n");

  // A name that does not fit: the interface answers 27, the call 23.
  ExtractOutputTarget deep{};
  std::snprintf(deep.path, sizeof deep.path, "%s/%s.vsd", TempDir().c_str(), std::string(250, 'n').c_str());
  callback_answer = 1;
  EXPECT_EQ(Nested(OnePage("x"), nullptr, Options(8), &deep), FileCantCreate);

  // A shared output holding text gets no second mark; the running count
  // comes back in the target.
  KVB_FileHandle file = KVB_FileOpen(Out("shared.txt").c_str(), "wb+");
  ASSERT_NE(file, nullptr);
  target.count = 0;
  EXPECT_EQ(Nested(OnePage("a"), file, Options(8 | kFlagACallerOutput), &target), 0);
  EXPECT_EQ(Nested(OnePage("b"), file, Options(8 | kFlagACallerOutput), &target), 0);
  EXPECT_EQ(target.count, 3 + 15 + 15);
  KVB_FileClose(file);
  EXPECT_EQ(testsupport::ReadFile(Out("shared.txt")), "\xEF\xBB\xBF\"P1\"\r\n\r\n\r\n\"a\"\r\n\"P1\"\r\n\r\n\r\n\"b\"\r\n");
  std::ostringstream stream("prefix", std::ios::ate);
  ExtractOptionsV4 o = Options(8);
  KVB_OleStorage* root = KVB_2OLEopen(Drawing(OnePage("c")).c_str());
  EXPECT_EQ(GetText2StreamWithErrCallback(root, &stream, &o, 0, &target, nullptr), 0);
  KVB_2OLEclose(root);
  EXPECT_EQ(stream.str(), "prefix\"P1\"\r\n\r\n\r\n\"c\"\r\n");
}

TEST_F(EntryPoints, LastFailingObjectUnderGoOn) {
  CompoundFileWriter not_drawing;
  not_drawing.AddStream(not_drawing.Root(), "Contents", "text");
  const std::string broken = CompoundDrawing(SimpleDocument(11, {{"P", TextShape(1, "x")}}, {3}));
  const std::string page = TextShape(1, "last") + ObjectShape(2, broken) + TextShape(3, "middle") +
                           ObjectShape(4, not_drawing.Build().bytes) + TextShape(5, "first");
  const std::string input = Drawing(SimpleDocument(11, {{"P", page}}));
  ExtractOptionsV4 options = Options(8 | kFlagAEmbeddedObjects | kFlagAGoOnAfterEmbeddedError);
  EXPECT_EQ(GetTextWithErrCallback(input.c_str(), Out().c_str(), &options, 0, &Record), InvalidFile);
  EXPECT_EQ(testsupport::ReadFile(Out()), "\xEF\xBB\xBF\"P\"\r\n\r\n\r\n\"first\"\r\n\"middle\"\r\n\"last\"\r\n");
  ASSERT_EQ(reported.size(), 1u);  // the broken drawing, level 1
  EXPECT_EQ(reported[0].level, 1);
  EXPECT_EQ(reported[0].code, InvalidFile);
}

// The interface loads the plug-in and the plug-in binds the interface back
// at run time, by ordinal: the plug-in does not need the interface's
// library to load (the embedded drawings above reach it all the same).
TEST(EntryPointBinding, ThePluginDoesNotNeedTheInterfaceLibrary) {
  const std::vector<std::string> needed = NeededLibraries("libglyphane.so");
  ASSERT_THAT(needed, ::testing::Contains("libdalvex.so"));
  EXPECT_THAT(needed, ::testing::Not(::testing::Contains("libtravix.so")));
}

TEST_F(EntryPoints, ChainOfDrawingsStopsAtTheNestingLimit) {
  const std::string input = Drawing(Chain(4));  // five drawings
  std::string complete = "\xEF\xBB\xBF";
  for (int level = 0; level <= 3; ++level)
    complete += "\"L" + std::to_string(level) + "\"\r\n\r\n\r\n\"outer " + std::to_string(level) + "\"\r\n";
  for (int level = 3; level >= 0; --level) complete += "\"after " + std::to_string(level) + "\"\r\n";

  ExtractOptionsV4 go_on = Options(8 | kFlagAEmbeddedObjects | kFlagAGoOnAfterEmbeddedError);
  EXPECT_EQ(GetTextWithErrCallback(input.c_str(), Out().c_str(), &go_on, 0, &Record), OleOutOfLimit);
  const std::string text = testsupport::ReadFile(Out());
  EXPECT_EQ(text.find("\xEF\xBB\xBF", 1), std::string::npos);
  EXPECT_EQ(text, complete);

  ExtractOptionsV4 stop = Options(8 | kFlagAEmbeddedObjects);
  EXPECT_EQ(GetTextWithErrCallback(input.c_str(), Out().c_str(), &stop, 0, &Record), OleOutOfLimit);
  EXPECT_EQ(testsupport::ReadFile(Out()), complete.substr(0, complete.find("\"after")));
}

}  // namespace

namespace {

// Whatever the drawing, its text is at most a constant times its document
// stream, and a fixed amount besides; a caller's smaller limit comes first.
TEST_F(EntryPoints, OutputIsBoundedByTheDrawing) {
  struct Case {
    const char* what;
    uint32_t pages;
    uint32_t flags_a;
    int32_t limit;
    int32_t code;
  } cases[] = {
      {"a header and footer of 64 KB on each of 200 empty pages", 200, 8, INT32_MIN, FileLengthOver},
      {"the same under a smaller limit of the caller", 200, 8 | kFlagAOutputLimit, 100000, FileLengthOver},
      {"on 20 pages, within the bound", 20, 8, INT32_MIN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string stream = EmptyPagesWithHeaderFooter(c.pages, 65000);
    const uint64_t bound = dalvex::kOutputBytesAtLeast + dalvex::kOutputBytesPerInputByte * stream.size();
    const std::string input = Drawing(stream), output = Out();
    ExtractOptionsV4 options = Options(c.flags_a);
    options.length_limit = c.limit;
    EXPECT_EQ(GetTextWithErrCallback(input.c_str(), output.c_str(), &options, 0, nullptr), c.code);
    const uint64_t written = fs::file_size(output);
    EXPECT_LE(written, c.limit > 0 ? std::min<uint64_t>(bound, c.limit) : bound);
    // The pages within the bound are all there: each page's header and footer.
    if (c.code == 0) {
      EXPECT_GE(written, uint64_t{c.pages} * 2 * 65000);
    }
    fs::remove(output);
  }
}

// Field values named again and again: by the field codes of a master text
// that many shapes show, or by the codes or marks of one shape. What the
// shapes show is many times the drawing, and the output ends at the bound
// with all the text up to it (3005), while what the extraction holds stays
// within 64 times the drawing and 64 MiB.
TEST_F(EntryPoints, FieldValuesNamedAgainAndAgainAreWrittenToTheBound) {
  const std::string long_text(900, 'v');
  auto old_codes = [](size_t n) {
    std::string text;
    for (size_t k = 0; k < n; ++k) text += "\x1E   ";
    return text;
  };
  auto marks = [](size_t n) {
    std::string text;
    for (size_t k = 0; k < n; ++k) text += std::string("\xFC\xFF", 2);
    return text;
  };
  std::string shapes;
  for (uint32_t i = 1; i <= 800; ++i) shapes += ShapeChunk(5, 72, i, 0, 0, 0);
  struct Case {
    const char* what;
    std::string stream;
  } cases[] = {
      {"version 5: 800 shapes show a master text of 800 codes",
       SimpleDocument(5, {{"P", shapes}}, {}, false,
                      {{ShapeChunk(5, 72, 1) + TextChunk(5, old_codes(800)) + vsdtest::OldOwnTextFieldList(long_text)}})},
      {"version 5: one shape of 64 Ki codes",
       SimpleDocument(5, {{"P", ShapeChunk(5, 72, 1) + TextChunk(5, old_codes(65536)) +
                                    vsdtest::OldOwnTextFieldList(long_text)}})},
      {"version 11: one shape of 160 Ki marks",
       SimpleDocument(11, {{"P", ShapeChunk(11, 72, 1) + TextChunk(11, marks(163840)) +
                                     vsdtest::OwnValueFieldList(163840, Wide(long_text)) +
                                     vsdtest::PositionChunk(11, 0, 0)}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string input = Drawing(c.stream), output = Out();
    const uint64_t bound = dalvex::kOutputBytesAtLeast + dalvex::kOutputBytesPerInputByte * c.stream.size();
    ExtractOptionsV4 options = Options(8);
    const bool measured = !testsupport::kAddressesSanitized && testsupport::ResetPeakResident();
    const uint64_t before = testsupport::PeakResident();
    EXPECT_EQ(GetTextWithErrCallback(input.c_str(), output.c_str(), &options, 0, nullptr), FileLengthOver);
    const uint64_t peak = testsupport::PeakResident();
    const std::string text = testsupport::ReadFile(output);
    // The page's name, then the shapes' values up to the bound.
    EXPECT_EQ(text.size(), bound);
    const size_t values = text.find("\"v");
    ASSERT_NE(values, std::string::npos);
    EXPECT_EQ(text.find_first_not_of("v\"\r\n", values), std::string::npos);
    if (measured && before > 0) {
      EXPECT_LT(peak - before, 64 * fs::file_size(input) + (uint64_t{64} << 20));
    }
    fs::remove(output);
  }
}

// A master text of field codes or marks that give nothing for the shapes
// that show it: the shapes write nothing, so the output bound never ends
// them; each shape's walk of the text spends the part budget instead, and
// many such shapes end the extraction (3002) after the page's name. A few
// shapes, or codes that give their values, write as always.
TEST_F(EntryPoints, MasterTextsWritingNothingEndAtThePartBudget) {
  auto repeat = [](const std::string& unit, size_t n) {
    std::string text;
    for (size_t k = 0; k < n; ++k) text += unit;
    return text;
  };
  auto old_shapes = [](uint32_t n) {
    std::string chunks;
    for (uint32_t i = 1; i <= n; ++i) chunks += ShapeChunk(5, 72, i, 0, 0, 0);
    return chunks;
  };
  auto shapes_with_lists = [](uint32_t n) {
    std::string chunks;
    for (uint32_t i = 1; i <= n; ++i)
      chunks += ShapeChunk(11, 72, i, 0, 0, 0) + vsdtest::OwnValueFieldList(1, std::string()) +
                vsdtest::PositionChunk(11, 1.0, -1.0 * i);
    return chunks;
  };
  const std::string data_codes = repeat("\x1E$  ", 16384);  // the shape's first data item
  const std::string marks = repeat(std::string("\xFC\xFF", 2), 65536);
  const std::string master_list = vsdtest::OwnValueFieldList(1, Wide("m"));
  struct Case {
    const char* what;
    std::string stream;
    int32_t code;
    const char* shape_line;  // each shape's line, when it writes one
    uint32_t shapes;
  } cases[] = {
      {"version 5: data codes on 2,000 shapes without data",
       SimpleDocument(5, {{"P", old_shapes(2000)}}, {}, false, {{ShapeChunk(5, 72, 1) + TextChunk(5, data_codes)}}),
       InvalidFile, nullptr, 0},
      {"version 5: the same on 20 shapes",
       SimpleDocument(5, {{"P", old_shapes(20)}}, {}, false, {{ShapeChunk(5, 72, 1) + TextChunk(5, data_codes)}}),
       0, nullptr, 0},
      {"version 5: a code of a value and a data code on 2,000 shapes",
       SimpleDocument(5, {{"P", old_shapes(2000)}}, {}, false,
                      {{ShapeChunk(5, 72, 1) + TextChunk(5, "a\x1E   \x1E$  b") + vsdtest::OldOwnTextFieldList("v")}}),
       0, "\"avb\"", 2000},
      {"version 11: marks naming no record of 2,000 shapes' own lists",
       SimpleDocument(11, {{"P", shapes_with_lists(2000)}}, {}, false,
                      {{ShapeChunk(11, 72, 1) + TextChunk(11, marks) + master_list}}),
       InvalidFile, nullptr, 0},
      {"version 11: the same on 20 shapes",
       SimpleDocument(11, {{"P", shapes_with_lists(20)}}, {}, false,
                      {{ShapeChunk(11, 72, 1) + TextChunk(11, marks) + master_list}}),
       0, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string input = Drawing(c.stream), output = Out();
    ExtractOptionsV4 options = Options(8);
    EXPECT_EQ(GetTextWithErrCallback(input.c_str(), output.c_str(), &options, 0, nullptr), c.code);
    const std::string text = fs::exists(output) ? testsupport::ReadFile(output) : std::string();
    EXPECT_NE(text.find("\"P\""), std::string::npos);
    size_t lines = 0;
    if (c.shape_line != nullptr)
      for (size_t at = text.find(c.shape_line); at != std::string::npos; at = text.find(c.shape_line, at + 1)) ++lines;
    EXPECT_EQ(lines, c.shapes);
    fs::remove(output);
  }
}

// A caller's limit is on the whole output, the text of embedded drawings
// included, to a file as to a stream.
TEST_F(EntryPoints, CallerLimitHoldsAcrossEmbeddedDrawings) {
  const std::string input = Drawing(Chain(2));
  for (int32_t limit : {30, 60, 90}) {
    for (bool stream_mode : {false, true}) {
      SCOPED_TRACE(testing::Message() << "limit " << limit << (stream_mode ? ", stream" : ", file"));
      ExtractOptionsV4 options = Options(8 | kFlagAEmbeddedObjects | kFlagAOutputLimit);
      options.length_limit = limit;
      std::ostringstream stream;
      const int32_t rc = stream_mode ? GetTextStreamWithErrCallback(input.c_str(), &stream, &options, 0, nullptr)
                                     : GetTextWithErrCallback(input.c_str(), Out().c_str(), &options, 0, nullptr);
      EXPECT_EQ(rc, FileLengthOver);
      const std::string text = stream_mode ? stream.str() : testsupport::ReadFile(Out());
      EXPECT_LE(text.size(), static_cast<size_t>(limit));
    }
  }
}

// The same drawing archived, its text gathered through the archive's
// extractor: the text with its entry headers is bounded by the archive's
// bytes, and the caller's limit holds across the entry headers and the
// drawing's text.
TEST_F(EntryPoints, ArchivedDrawingIsBoundedToo) {
  const std::string stream = vsdtest::WithVisioSignature(EmptyPagesWithHeaderFooter(200, 65000));
  rarstore::Entry entry;
  entry.name = "d\\pages.vsd";
  entry.data = CompoundDrawing(stream);
  const std::string bytes = rarstore::WriteArchive({entry});
  const uint64_t bound = dalvex::CallBudgetFor(bytes.size()).output_bytes_left;
  const std::string archive = Save("pages.rar", bytes);
  struct Case {
    uint32_t flags_a;
    int32_t limit;
    uint64_t most;  // bytes of output at most
  } cases[] = {
      {8, INT32_MIN, bound},
      {8 | kFlagAOutputLimit, 100000, 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    ExtractOptionsV4 options = Options(c.flags_a);
    options.length_limit = c.limit;
    options.flags_b = 0x500;  // archived files gathered as text
    EXPECT_EQ(GetText_V4(archive.c_str(), Out().c_str(), &options, nullptr), FileLengthOver);
    EXPECT_LE(fs::file_size(Out()), c.most);
    fs::remove(Out());
  }
}

// Embedded drawings two levels deep whose pages overlap, each page of a
// level extracting the whole level below: the parts read at every level
// spend one budget, the outer drawing's, which runs out.
TEST_F(EntryPoints, EmbeddedDrawingsShareOnePartBudget) {
  struct Case {
    const char* what;
    uint32_t pages;   // at each of the two outer levels
    int32_t code;
    size_t texts;     // innermost texts written
  } cases[] = {
      {"three pages a level", 3, 0, 9},
      {"thirty pages a level", 30, InvalidFile, 0},
  };
  // The innermost drawing: a text and 100 KB of a chunk no reader takes.
  const std::string inner = CompoundDrawing(
      SimpleDocument(11, {{"I", Chunk(11, 200, std::string(100000, '\0')) + TextShape(1, "inner")}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string middle = CompoundDrawing(OverlappingObjectPages(inner, c.pages));
    const std::string input = Drawing(OverlappingObjectPages(middle, c.pages));
    ExtractOptionsV4 options = Options(8 | kFlagAEmbeddedObjects);
    const int32_t rc = GetTextWithErrCallback(input.c_str(), Out().c_str(), &options, 0, nullptr);
    EXPECT_EQ(rc, c.code);
    if (rc != 0) continue;
    const std::string text = testsupport::ReadFile(Out());
    size_t found = 0;
    for (size_t at = text.find("inner"); at != std::string::npos; at = text.find("inner", at + 1)) ++found;
    EXPECT_EQ(found, c.texts);
  }
}

// A drawing whose stream entry declares far more bytes than the file
// holds (its chain runs on past the end of the file): what the extraction
// may write and allocate follows the bytes the file holds. A header and
// footer shown on many pages stop at the bound of the held stream; a
// compressed trailer as long as the declared stream is refused without
// allocating its declared length (the extraction runs in a child whose
// address space may grow by 64 MiB and 64 times the file).
TEST_F(EntryPoints, DeclaredStreamPastTheFileBudgetsByTheHeldBytes) {
  const struct Case {
    const char* what;
    std::string stream;
    uint32_t fat_sectors;  // each declares 4 MiB more
    bool compressed_trailer;
    int32_t code;
  } cases[] = {
      {"a header and footer on many pages", EmptyPagesWithHeaderFooter(200, 65000), 64, false, FileLengthOver},
      {"a compressed trailer as long as the declared stream", SimpleDocument(11, {{"P", TextShape(1, "x")}}), 256,
       true, FileCantRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vsdtest::DeclaredDrawing drawing = vsdtest::DrawingDeclaredPastEnd(c.stream, c.fat_sectors);
    ASSERT_GT(drawing.declared, 64 * c.stream.size());
    if (c.compressed_trailer) {
      const uint64_t at = drawing.stream_at;
      drawing.bytes[at + 52] = static_cast<char>(drawing.bytes[at + 52] | 0x02);
      bytes::StoreLe32(&drawing.bytes[at + 48], drawing.declared - bytes::LoadLe32(&drawing.bytes[at + 44]));
    }
    const std::string input = Save("declared.vsd", drawing.bytes), output = Out();
    const uint64_t headroom = (uint64_t{64} << 20) + 64 * drawing.bytes.size();
    const int32_t rc = testsupport::RunWithinAddressSpace(headroom, [&] {
      ExtractOptionsV4 options = Options(8);
      return GetTextWithErrCallback(input.c_str(), output.c_str(), &options, 0, nullptr);
    });
    EXPECT_EQ(rc, c.code);
    const uint64_t written = fs::exists(output) ? fs::file_size(output) : 0;
    EXPECT_LE(written, dalvex::CallBudgetFor(drawing.bytes.size()).output_bytes_left);
    fs::remove(output);
  }
}

// The drawings of an archive share the archive's one budget: however many
// there are, and whether the run goes on past a drawing's error or not,
// their text with its entry headers stays within the bound of the
// archive's bytes, where each drawing alone would write more than its own.
TEST_F(EntryPoints, ArchivedDrawingsShareTheArchivesBudget) {
  const std::string drawing = CompoundDrawing(vsdtest::WithVisioSignature(EmptyPagesWithHeaderFooter(500, 8000)));
  std::vector<rarstore::Entry> entries(3);
  for (size_t k = 0; k < entries.size(); ++k) {
    entries[k].name = "d\\" + std::to_string(k) + ".vsd";
    entries[k].data = drawing;
  }
  const std::string bytes = rarstore::WriteArchive(entries);
  const std::string archive = Save("drawings.rar", bytes);
  const uint64_t bound = dalvex::CallBudgetFor(bytes.size()).output_bytes_left;
  ASSERT_GT(entries.size() * dalvex::CallBudgetFor(drawing.size()).output_bytes_left, bound);
  for (uint32_t flags_b : {0x500u, 0xD00u}) {  // text mode; and going on past a drawing's error
    SCOPED_TRACE(flags_b);
    ExtractOptionsV4 options = Options(8);
    options.flags_b = flags_b;
    EXPECT_EQ(GetText_V4(archive.c_str(), Out().c_str(), &options, nullptr), FileLengthOver);
    EXPECT_LE(fs::file_size(Out()), bound);
    EXPECT_GT(fs::file_size(Out()), bound / 2);
    fs::remove(Out());
  }
}


// ---- a caller's code that starts extractions of its own ----

// What the caller's code starts, the first time it runs while armed: an
// extraction of `input` through the interface into `output`, whose answer
// is kept.
struct CallerStart {
  std::string input, output;
  bool armed = false;
  int32_t code = -1;

  void Run() {
    if (!armed) return;
    armed = false;
    ExtractOptionsV4 options = Options(8);
    options.flags_b = 0xD00;
    code = GetText_V4(input.c_str(), output.c_str(), &options, nullptr);
  }
};
CallerStart caller_start;

int StartingCallback(ExtractErrorInfo*) {
  caller_start.Run();
  return 1;
}

// The caller's output stream: its buffer runs the caller's code on a write.
class StartingBuffer : public std::stringbuf {
 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    caller_start.Run();
    return std::stringbuf::xsputn(s, n);
  }
  int_type overflow(int_type c) override {
    caller_start.Run();
    return std::stringbuf::overflow(c);
  }
};

// The caller's own file (a cookie file of the C library): its writes run
// the caller's code.
ssize_t StartingWrite(void* cookie, const char* data, size_t size) {
  caller_start.Run();
  static_cast<std::string*>(cookie)->append(data, size);
  return static_cast<ssize_t>(size);
}

// Every kind of code of its caller's that an extraction runs (the error
// callback of a nested drawing, the caller's output stream, the caller's
// own file) may start an extraction of its own, of a drawing that reaches
// its own output bound or of an archive of it. That extraction answers as
// it does alone, with the same text, and the call that ran the caller's
// code answers as it does without it, with the same text: neither spends
// the other's budget.
TEST_F(EntryPoints, ExtractionsStartedByTheCallersCodeKeepTheirOwnBudgets) {
  const std::string big = CompoundDrawing(vsdtest::WithVisioSignature(EmptyPagesWithHeaderFooter(200, 65000)));
  const std::string big_drawing = Save("big.vsd", big);
  rarstore::Entry big_entry;
  big_entry.name = "d\\big.vsd";
  big_entry.data = big;
  const std::string big_archive = Save("big.rar", rarstore::WriteArchive({big_entry}));
  std::vector<rarstore::Entry> small(2);
  for (size_t k = 0; k < small.size(); ++k) {
    small[k].name = "d\\" + std::to_string(k) + ".vsd";
    small[k].data = CompoundDrawing(vsdtest::WithVisioSignature(OnePage("member " + std::to_string(k))));
  }
  const std::string archive = Save("small.rar", rarstore::WriteArchive(small));
  const std::string embedding = Save("chain.vsd", CompoundDrawing(vsdtest::WithVisioSignature(Chain(1))));

  // The calls that run the caller's code: answer and text.
  using Outer = std::pair<int32_t, std::string> (*)(const std::string& input, const std::string& output);
  const Outer archive_with_callback = [](const std::string& input, const std::string& output) {
    ExtractOptionsV4 options = Options(8);
    options.flags_b = 0xD00;
    const int32_t rc = GetText_V4(input.c_str(), output.c_str(), &options, &StartingCallback);
    return std::make_pair(rc, testsupport::ReadFile(output));
  };
  const Outer embedding_with_callback = [](const std::string& input, const std::string& output) {
    ExtractOptionsV4 options = Options(8 | kFlagAEmbeddedObjects);
    const int32_t rc = GetText_V4(input.c_str(), output.c_str(), &options, &StartingCallback);
    return std::make_pair(rc, testsupport::ReadFile(output));
  };
  const Outer embedding_into_stream = [](const std::string& input, const std::string&) {
    StartingBuffer buffer;
    std::ostream stream(&buffer);
    ExtractOptionsV4 options = Options(8 | kFlagAEmbeddedObjects);
    const int32_t rc = GetTextStreamWithErrCallback(input.c_str(), &stream, &options, 0, nullptr);
    return std::make_pair(rc, buffer.str());
  };
  const Outer drawing_into_callers_file = [](const std::string& input, const std::string&) {
    std::string written;
    FILE* file = fopencookie(&written, "w", cookie_io_functions_t{nullptr, &StartingWrite, nullptr, nullptr});
    setvbuf(file, nullptr, _IONBF, 0);
    KVB_OleStorage* root = KVB_2OLEopen(input.c_str());
    ExtractOptionsV4 options = Options(8 | kFlagACallerOutput);
    ExtractOutputTarget target{};
    const int32_t rc = GetText2WithErrCallback(root, file, &options, 0, &target, nullptr);
    KVB_2OLEclose(root);
    std::fclose(file);
    return std::make_pair(rc, written);
  };
  struct Case {
    const char* what;
    Outer outer;
    std::string outer_input;
    std::string started;  // what the caller's code extracts
  } cases[] = {
      {"archive's error callback starts a drawing", archive_with_callback, archive, big_drawing},
      {"archive's error callback starts an archive", archive_with_callback, archive, big_archive},
      {"embedded drawing's error callback starts a drawing", embedding_with_callback, embedding, big_drawing},
      {"caller's stream starts a drawing", embedding_into_stream, embedding, big_drawing},
      {"caller's stream starts an archive", embedding_into_stream, embedding, big_archive},
      {"caller's file starts a drawing", drawing_into_callers_file, embedding, big_drawing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    caller_start = CallerStart{c.started, Out("alone.txt")};
    caller_start.armed = true;
    caller_start.Run();
    ASSERT_EQ(caller_start.code, FileLengthOver);  // it reaches its own bound
    const int32_t started_alone = caller_start.code;
    const std::string started_text = testsupport::ReadFile(Out("alone.txt"));
    const auto [outer_alone, outer_text] = c.outer(c.outer_input, Out("outer.txt"));
    ASSERT_FALSE(outer_text.empty());

    caller_start = CallerStart{c.started, Out("started.txt")};
    caller_start.armed = true;
    const auto [outer_code, outer_text_now] = c.outer(c.outer_input, Out("outer.txt"));
    EXPECT_FALSE(caller_start.armed);  // the caller's code ran
    EXPECT_EQ(outer_code, outer_alone);
    EXPECT_TRUE(outer_text_now == outer_text) << outer_text_now.size() << " bytes, alone " << outer_text.size();
    EXPECT_EQ(caller_start.code, started_alone);
    const std::string started_now = testsupport::ReadFile(Out("started.txt"));
    EXPECT_TRUE(started_now == started_text) << started_now.size() << " bytes, alone " << started_text.size();
  }
}

}  // namespace
