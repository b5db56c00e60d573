// Code-set tables and their .cmp cache: the text format, blocks, the cache's
// soundness checks, folders without a cache, loads from two processes, and
// every generated table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cconv_internal.h"
#include "testsupport/engine.h"
#include "testsupport/testdata.h"

namespace {

namespace fs = std::filesystem;
using cconv::CconvTable;

// Widens each ASCII byte to a two-byte unit: little-endian puts the byte before a zero byte and
// big-endian after it, so "A" becomes "A\0" or "\0A". Table texts are written in this form.
std::string Ucs2(const std::string& ascii, bool big = false) {
  std::string out;
  for (char c : ascii) {
    if (big) out.push_back('\0');
    out.push_back(c);
    if (!big) out.push_back('\0');
  }
  return out;
}

// Each test gets a fresh temporary folder, and the engine's folder is pointed at it, so table
// texts and their .cmp caches are read and written only there.
class Tables : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing slash lets every path be built as folder_ + name.
    folder_ = testsupport::TempDir().string() + "/";
    cconv::TheEngine().folder = folder_;
  }
  void Write(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(testsupport::WriteFile(folder_ + name, bytes));
  }
  std::string folder_;
};

TEST_F(Tables, TextFormatAndCache) {
  struct Case {
    const char* text;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
  } cases[] = {
      {"8140 3000 8141 3001\r\n", {{0x8140, 0x3000}, {0x8141, 0x3001}}},
      {"<comment 1234>41 0041\n", {{0x41, 0x41}}},
      {"41 0041 42 0042", {{0x41, 0x41}}},          // a final number needs a separator
      {"0x41 0x0041\n", {{0x0, 0x41}, {0x0, 0x41}}},  // "0x" splits: 0, 41, 0, 41
      {"123456789 41 42 43\n", {{0x41, 0x42}}},     // nine digits are no number
      {"<unclosed 41 41\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    // The 0 reads the units little-endian. Each case's expected pairs show how the parser splits
    // tokens.
    ASSERT_TRUE(cconv::ParseTableText(Ucs2(c.text), cconv::kUcs2, 0, &pairs));
    EXPECT_EQ(pairs, c.pairs);
  }
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  // The same text in big-endian units, read with 1, gives the same single pair.
  ASSERT_TRUE(cconv::ParseTableText(Ucs2("8140 3000\n", true), cconv::kUcs2, 1, &pairs));
  EXPECT_EQ(pairs.size(), 1u);
  // An encoding argument of 7 makes the parse answer false.
  EXPECT_FALSE(cconv::ParseTableText("41 41\n", 7, 0, &pairs));

  Write("t.tbl", Ucs2("8140 3000 8141 3001\r\n"));
  // The name is in capitals while the file on disk is t.tbl, yet the table loads and its cache is
  // written as t.cmp.
  CconvTable to_unicode(1, 4, "T.TBL", cconv::kUcs2, 0);
  to_unicode.LoadFrom(folder_, 4096);
  EXPECT_EQ(to_unicode.state(), CconvTable::State::kLoaded);
  EXPECT_EQ(to_unicode.Lookup(0x8141), 0x3001u);
  EXPECT_EQ(to_unicode.Lookup(0x8142), 0u);
  // The cache holds 8 bytes per pair, a 4-byte key and a 4-byte value, so two pairs give 16 bytes.
  EXPECT_EQ(fs::file_size(folder_ + "t.cmp"), 16u);
  // The second direction reads the cache and agrees.
  fs::remove(folder_ + "t.tbl");
  CconvTable to_code(0, 2, "t.tbl", cconv::kUcs2, 0);
  to_code.LoadFrom(folder_, 4096);
  EXPECT_EQ(to_code.Lookup(0x3000), 0x8140u);
}

TEST_F(Tables, BlocksEndWhereTheNextBegins) {
  CconvTable table(1, 4, "x", cconv::kUcs2, 0);
  ASSERT_TRUE(table.Store(0x20, 1, 16));
  ASSERT_TRUE(table.Store(0x10000, 2, 16));
  // Four blocks are expected: 0x28 joins the block at 0x20, 0x18's block is cut off where that
  // block begins, and 0xFFFFFFF8 sits 8 below the top of the 32-bit range.
  ASSERT_TRUE(table.Store(0x28, 3, 16));   // inside the first block
  ASSERT_TRUE(table.Store(0x18, 4, 16));   // a block of 8 keys, up to 0x20
  ASSERT_TRUE(table.Store(0xFFFFFFF8, 5, 16));
  EXPECT_EQ(table.block_count(), 4u);
}

TEST_F(Tables, KeysInAnyOrderKeepTheirValues) {
  // 20,000 keys two apart, listed rising, falling and interleaved: each
  // key keeps its value, the keys between map nothing, and a falling list
  // makes one block a key (each ends where the one before it begins).
  constexpr uint32_t kKeys = 20000;
  struct Case {
    const char* what;
    uint32_t base;  // below U+110000 the page index answers, above it the blocks
    int order;      // 0 rising, 1 falling, 2 outside in
    size_t blocks;
  } cases[] = {
      {"rising, indexed", 0x1000, 0, 10},
      {"falling, indexed", 0x1000, 1, kKeys},
      {"falling, beyond the index", 0x90000000, 1, kKeys},
      {"outside in, beyond the index", 0x90000000, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    char pair[32];
    for (uint32_t i = 0; i < kKeys; ++i) {
      // Outside in: even i counts up from the bottom and odd i down from the top, so i = 0, 1, 2,
      // 3 give k = 0, 19999, 1, 19998.
      uint32_t k = c.order == 0 ? i : c.order == 1 ? kKeys - 1 - i : (i % 2 ? kKeys - 1 - i / 2 : i / 2);
      // Keys are two apart so each odd key between them can be checked to map nothing.
      std::snprintf(pair, sizeof pair, "%X %X\n", c.base + 2 * k, 0x4E00 + k % 0x1000);
      text += pair;
    }
    // Without this, a later case would read the cache left by the case before it instead of
    // parsing its own text.
    fs::remove(folder_ + "o.cmp");
    Write("o.tbl", Ucs2(text));
    CconvTable table(1, 4, "o.tbl", cconv::kUcs2, 0);
    table.LoadFrom(folder_, 4096);
    ASSERT_EQ(table.state(), CconvTable::State::kLoaded);
    if (c.blocks != 0) {
      EXPECT_EQ(table.block_count(), c.blocks);
    }
    for (uint32_t k = 0; k < kKeys; ++k) {
      ASSERT_EQ(table.Lookup(c.base + 2 * k), 0x4E00 + k % 0x1000) << k;
      // The odd keys between the listed ones must answer 0.
      ASSERT_EQ(table.Lookup(c.base + 2 * k + 1), 0u) << k;
    }
  }
}

// Keys scattered a block or more apart, from a cache or a text: the blocks
// hold room in proportion to the pairs the file gives, not a block's worth
// of keys for each, and every key keeps its value.
TEST_F(Tables, ScatteredKeysTakeRoomByThePairsGiven) {
  constexpr uint32_t kPairs = 3000;
  struct Case {
    const char* what;
    bool cache;
    uint32_t spacing;
    uint32_t block_size;
  } cases[] = {
      {"cache, a block apart", true, 4096, 4096},
      {"text, a block apart", false, 4096, 4096},
      {"cache, largest blocks", true, 70000, 65535},
      {"text, half a block apart", false, 2048, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text, cache;
    for (uint32_t i = 0; i < kPairs; ++i) {
      uint32_t key = 0x20 + i * c.spacing, value = 0x4E00 + i % 0x5000;
      char pair[32];
      std::snprintf(pair, sizeof pair, "%X %X\n", key, value);
      text += pair;
      for (uint32_t v : {key, value})
        for (int k = 0; k < 4; ++k) cache.push_back(static_cast<char>(v >> (8 * k)));
    }
    fs::remove(folder_ + "s.cmp");
    Write("s.tbl", Ucs2(text));
    // With a cache present the load reads it instead of the text. Without one, the text is parsed.
    if (c.cache) Write("s.cmp", cache);
    CconvTable table(1, 4, "s.tbl", cconv::kUcs2, 0);
    table.LoadFrom(folder_, c.block_size);
    ASSERT_EQ(table.state(), CconvTable::State::kLoaded);
    // 3000 pairs allow at most 192,000 held keys. A full 4096-key block for each pair would hold
    // 12,288,000.
    EXPECT_LE(table.held_keys(), 64u * kPairs);
    for (uint32_t i = 0; i < kPairs; ++i) {
      ASSERT_EQ(table.Lookup(0x20 + i * c.spacing), 0x4E00 + i % 0x5000) << i;
      ASSERT_EQ(table.Lookup(0x21 + i * c.spacing), 0u) << i;
    }
  }
}

TEST_F(Tables, UnsoundCacheIsRebuilt) {
  Write("t.tbl", Ucs2("41 0041 42 0042\n"));
  const char* bad[] = {"", "1234567", "\x41\0\0\0\0\0\x11\0"};  // empty, odd, U+110000
  for (size_t i = 0; i < std::size(bad); ++i) {
    SCOPED_TRACE(i);
    // The third entry has zero bytes inside it, so strlen would give 1. Its length of 8 is passed
    // explicitly.
    Write("t.cmp", std::string(bad[i], i == 2 ? 8 : std::strlen(bad[i])));
    CconvTable table(1, 4, "t.tbl", cconv::kUcs2, 0);
    table.LoadFrom(folder_, 4096);
    EXPECT_EQ(table.Lookup(0x42), 0x42u);
    // However the cache was unsound, it is rewritten from the two text pairs at 8 bytes each.
    EXPECT_EQ(fs::file_size(folder_ + "t.cmp"), 16u);
  }
}

TEST_F(Tables, MissingTextFailsWithoutCacheAndMapsNothing) {
  CconvTable table(1, 4, "none.tbl", cconv::kUcs2, 0);
  table.LoadFrom(folder_, 4096);
  EXPECT_EQ(table.state(), CconvTable::State::kFailed);
  EXPECT_EQ(table.Lookup(0x41), 0u);
  EXPECT_FALSE(fs::exists(folder_ + "none.cmp"));
  // A failed load stays failed. Ensure does not retry it.
  table.Ensure();  // settled: no second attempt, no busy wait
  EXPECT_EQ(table.state(), CconvTable::State::kFailed);
  // A table with no file name answers each key unchanged.
  CconvTable no_file(1, 4, "", cconv::kUcs2, 0);
  EXPECT_EQ(no_file.Lookup(0x41), 0x41u);
}

TEST_F(Tables, ReadOnlyFolderLoadsWithoutCache) {
  // Root ignores the permission bits, so the folder could not be made unwritable.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  Write("t.tbl", Ucs2("41 0041\n"));
  chmod(folder_.c_str(), 0500);
  CconvTable table(1, 4, "t.tbl", cconv::kUcs2, 0);
  table.LoadFrom(folder_, 4096);
  chmod(folder_.c_str(), 0700);
  EXPECT_EQ(table.Lookup(0x41), 0x41u);
  EXPECT_FALSE(fs::exists(folder_ + "t.cmp"));
}

TEST_F(Tables, CacheThatCannotBeCreatedLeavesTheTableLoaded) {
  Write("t.tbl", Ucs2("41 0041\n"));
  fs::create_directory(folder_ + "t.cmp." + std::to_string(getpid()) + ".tmp");
  fs::create_directory(folder_ + "t.cmp");  // nothing can be renamed onto it
  CconvTable table(1, 4, "t.tbl", cconv::kUcs2, 0);
  table.LoadFrom(folder_, 4096);
  EXPECT_EQ(table.Lookup(0x41), 0x41u);
}

TEST_F(Tables, TwoProcessesLeaveOneIdenticalCache) {
  std::string text;
  for (uint32_t i = 0; i < 20000; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%X %X\n", 0x8000 + i, 0x4E00 + i);
    text += line;
  }
  Write("big.tbl", Ucs2(text));
  ASSERT_EQ(startProcess(), 1);
  cconv::TheEngine().folder = folder_;
  pid_t children[2];
  // Both children load the same table at the same time, each building its own cache.
  for (pid_t& child : children) {
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      CconvTable table(1, 4, "big.tbl", cconv::kUcs2, 0);
      table.Ensure();
      // _exit ends the child without running the copied test state's exit handlers. The exit
      // status reports whether the last key was found.
      _exit(table.Lookup(0x8000 + 19999) == 0x4E00 + 19999 ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  endProcess();
  // One whole cache remains: 20,000 pairs × 8 bytes = 160,000 bytes.
  EXPECT_EQ(fs::file_size(folder_ + "big.cmp"), 20000u * 8);
  int leftovers = 0;
  for (const auto& entry : fs::directory_iterator(folder_))
    leftovers += entry.path().extension() == ".tmp";
  EXPECT_EQ(leftovers, 0);
}

// Every generated table loads, with the generator's pair count.
TEST(GeneratedTables, EveryTableLoads) {
  fs::path build = std::getenv("PROJECT_BUILD_DIR");
  testsupport::EngineRun engine;
  ASSERT_NO_FATAL_FAILURE(engine.Start());
  std::map<std::string, size_t> pairs;  // table file -> pairs
  std::ifstream manifest(build / "charsetgen" / "manifest.txt");
  std::string kind, name, table;
  int32_t id;
  size_t width, count;
  // Manifest records are "set name id width count table" or "extra name width count". For any
  // other word, the next word is read and skipped.
  while (manifest >> kind) {
    if (kind == "set" && manifest >> name >> id >> width >> count >> table) {
      // A table of "-" means the set has no table file, so there is no pair count to check.
      if (table != "-") pairs[table] = count;
      const cconv::CconvCodeSet* set = cconv::FindCodeSet(id);
      ASSERT_NE(set, nullptr) << name;
      EXPECT_EQ(set->unit_width, width) << name;
    } else if (kind == "extra" && manifest >> name >> width >> count) {
      pairs[name] = count;
    } else {
      manifest >> name;
    }
  }
  ASSERT_FALSE(pairs.empty());
  for (const auto& charset : cconv::TheEngine().charsets) {
    CconvSession session{};
    ASSERT_EQ(cconvInitConvert(&session, nullptr, charset->name.c_str()), 0);
    ASSERT_EQ(cconvChgCharset(&session, nullptr, charset->name.c_str()), 0);
    for (size_t i = 0; i < charset->sets.size(); ++i) {
      const cconv::CconvCodeSet* set = charset->sets[i];
      for (const CconvTable* t : {set->to_unicode.get(), set->to_code.get()}) {
        // Only tables with a file are expected to load. The others stay as they are.
        if (!t->has_file()) continue;
        EXPECT_EQ(t->state(), CconvTable::State::kLoaded) << set->name;
      }
      for (const auto& extra : charset->dstables[i]) {
        // These tables are not checked until loaded, so Ensure loads each one first.
        extra->Ensure();
        EXPECT_EQ(extra->state(), CconvTable::State::kLoaded) << extra->file_name();
      }
    }
  }
  std::string folder = cconv::TheEngine().folder;
  for (const auto& [file, count] : pairs)
    EXPECT_EQ(fs::file_size(cconv::CachePath(folder, file)), count * 8) << file;
  engine.End();
}

}  // namespace
