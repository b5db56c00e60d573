// The compound-file reader over self-made fixtures: what it refuses, what
// it reads byte for byte (both sector sizes, mini and regular streams,
// DIFAT sectors), how reads and seeks behave at buffer and sector edges,
// the close rules, the name rules, and damaged files (loops in chains and
// trees, free entries, long names, hostile header counts).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bytes/byte_cursor.h"
#include "dalvex/compound_file.h"
#include "testsupport/compound_file_writer.h"
#include "testsupport/testdata.h"

using testsupport::CompoundFile;
using testsupport::CompoundFileWriter;
using testsupport::SiblingTree;
namespace hdr = testsupport::cfb_header;
namespace ent = testsupport::cfb_entry;

namespace {

// The same size and seed always give the same bytes, so a test regenerates the expected content
// instead of storing it; each byte is the low 8 bits of one mt19937 draw.
std::string Pattern(size_t size, unsigned seed) {
  std::string out(size, '\0');
  std::mt19937 random(seed);
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

std::string SavedPath(const CompoundFile& file, const std::string& name = "fixture.cfb") {
  // With the default name every call writes over the same file, so a fixture is opened before the
  // next one is saved.
  std::string path = (testsupport::TempDir() / name).string();
  EXPECT_TRUE(file.Save(path));
  return path;
}

// A root that is closed at the end of the test.
struct Root {
  // The handle stays null when the file is refused; the destructor then does nothing.
  explicit Root(const std::string& path) : handle(KVB_2OLEopen(path.c_str())) {}
  explicit Root(const CompoundFile& file) : Root(SavedPath(file)) {}
  ~Root() {
    if (handle) {
      // A result of 1 shows that nothing opened under the root was left open by the test.
      EXPECT_EQ(KVB_2OLEclose(handle), 1);
    }
  }
  KVB_OleStorage* handle;
};

// Reads in chunks of `request` bytes until a read returns 0 or less; small and odd chunk sizes
// make reads cross buffer and sector edges.
std::string ReadAll(KVB_OleStream* stream, int request) {
  std::string out;
  std::vector<char> buffer(static_cast<size_t>(request));
  int n;
  while ((n = KVB_2OLEreadStream(stream, buffer.data(), request)) > 0) out.append(buffer.data(), size_t(n));
  return out;
}

// Opens storage/…/stream and reads it whole; "<refused>" when it does not open.
std::string ReadPath(KVB_OleStorage* root, const std::vector<std::string>& path, int request = 4096) {
  std::vector<KVB_OleStorage*> open{root};
  // "<refused>" keeps a stream that does not open apart from a stream that opens and is empty,
  // which reads as "".
  std::string result = "<refused>";
  bool found = true;
  // The walk stops at the first storage that is not found, and the stream is then not tried.
  for (size_t i = 0; i + 1 < path.size() && found; ++i) {
    KVB_OleStorage* next = KVB_2OLEopenStorage(open.back(), path[i].c_str());
    found = next != nullptr;
    if (found) open.push_back(next);
  }
  if (found) {
    if (KVB_OleStream* stream = KVB_2OLEopenStream(open.back(), path.back().c_str())) {
      result = ReadAll(stream, request);
      EXPECT_EQ(KVB_2OLEcloseStream(stream), 1);
    }
  }
  // Closes from the innermost storage down to index 1; the root at index 0 belongs to the caller.
  for (size_t i = open.size() - 1; i > 0; --i) EXPECT_EQ(KVB_2OLEcloseStorage(open[i]), 1);
  return result;
}

// A file with one regular and one mini stream at the root.
CompoundFile Simple(int version = 3, std::string regular = Pattern(5000, 1), std::string mini = Pattern(100, 2)) {
  // With the defaults, 5000 bytes is at or above the 4096-byte cutoff and goes to a regular chain,
  // and 100 bytes goes to the mini stream.
  CompoundFileWriter::Layout layout;
  layout.version = version;
  CompoundFileWriter w(layout);
  w.AddStream(w.Root(), "Big", std::move(regular));
  w.AddStream(w.Root(), "Small", std::move(mini));
  return w.Build();
}

}  // namespace

// ---------------------------------------------------------------- refusal

TEST(CompoundFileOpen, RefusesDamagedHeadersAtOnce) {
  struct Case {
    const char* what;
    void (*damage)(CompoundFile&);
  };
  const Case cases[] = {
      {"wrong signature", [](CompoundFile& f) { f.bytes[0] = 'X'; }},
      {"shorter than a header", [](CompoundFile& f) { f.Truncate(511); }},
      {"sector shift 8", [](CompoundFile& f) { f.SetHeaderU16(hdr::kSectorShift, 8); }},
      {"sector shift 10", [](CompoundFile& f) { f.SetHeaderU16(hdr::kSectorShift, 10); }},
      {"sector shift 32", [](CompoundFile& f) { f.SetHeaderU16(hdr::kSectorShift, 32); }},
      {"sector shift 0xFFFF", [](CompoundFile& f) { f.SetHeaderU16(hdr::kSectorShift, 0xFFFF); }},
      {"mini-sector shift 5", [](CompoundFile& f) { f.SetHeaderU16(hdr::kMiniSectorShift, 5); }},
      {"mini-sector shift 12", [](CompoundFile& f) { f.SetHeaderU16(hdr::kMiniSectorShift, 12); }},
      {"FAT count beyond the file", [](CompoundFile& f) { f.SetHeaderU32(hdr::kFatSectors, 0x7FFFFFFF); }},
      {"FAT count of file size", [](CompoundFile& f) { f.SetHeaderU32(hdr::kFatSectors, uint32_t(f.bytes.size())); }},
      {"mini-FAT count beyond the file", [](CompoundFile& f) { f.SetHeaderU32(hdr::kMiniFatSectors, 0x10000000); }},
      {"DIFAT count beyond the file", [](CompoundFile& f) { f.SetHeaderU32(hdr::kDifatSectors, 0xFFFFFFFF); }},
      {"FAT sector -1 in the header", [](CompoundFile& f) { f.SetHeaderU32(hdr::kDifat, 0xFFFFFFFF); }},
      {"FAT sector past the end", [](CompoundFile& f) { f.SetHeaderU32(hdr::kDifat, 100000); }},
      {"directory sector -2", [](CompoundFile& f) { f.SetHeaderU32(hdr::kFirstDirectorySector, 0xFFFFFFFE); }},
      {"directory chain loop",
       [](CompoundFile& f) { f.SetFatEntry(f.DirectorySectors()[0], int32_t(f.DirectorySectors()[0])); }},
      {"mini-FAT sector -1", [](CompoundFile& f) { f.SetHeaderU32(hdr::kFirstMiniFatSector, 0xFFFFFFFF); }},
      {"root without child", [](CompoundFile& f) { f.SetEntryU32(0, ent::kChild, 0xFFFFFFFF); }},
      {"name length 128", [](CompoundFile& f) { f.SetEntryU16(1, ent::kNameLength, 128); }},
      {"no root entry", [](CompoundFile& f) {
         // Entry 0 keeps its place but loses both the root's name and its type, so the file has no
         // root entry.
         f.SetEntryName(0, u"Not the root");
         f.SetEntryByte(0, ent::kType, 1);
       }},
  };
  // Every damage is applied to a fresh fixture in both versions, so each case checks one fault
  // against 512- and 4096-byte sectors.
  for (int version : {3, 4}) {
    for (const Case& c : cases) {
      CompoundFile file = Simple(version);
      c.damage(file);
      KVB_OleStorage* root = KVB_2OLEopen(SavedPath(file).c_str());
      EXPECT_EQ(root, nullptr) << c.what << ", version " << version;
      // Closes a root that opened against expectation, so one failing case does not leave it open.
      if (root) KVB_2OLEclose(root);
    }
  }
  // A null path and a file that does not exist are refused in the same way.
  EXPECT_EQ(KVB_2OLEopen(nullptr), nullptr);
  EXPECT_EQ(KVB_2OLEopen((testsupport::TempDir() / "missing.cfb").c_str()), nullptr);
}

TEST(CompoundFileOpen, RefusesADifatChainThatBreaksOrLoops) {
  CompoundFileWriter::Layout layout;
  // min_fat_sectors pads the FAT past what the 5000-byte stream needs, which forces DIFAT sectors.
  layout.min_fat_sectors = 300;  // 109 in the header, 191 through two DIFAT sectors
  CompoundFileWriter w(layout);
  w.AddStream(w.Root(), "Big", Pattern(5000, 3));
  CompoundFile good = w.Build();
  ASSERT_EQ(good.DifatSectors().size(), 2u);
  {
    Root root(good);
    EXPECT_NE(root.handle, nullptr);
  }
  // 127 * 4 = 508 is the last 4-byte slot of a 512-byte DIFAT sector, the slot that links to the
  // next DIFAT sector.
  auto second_link = good.SectorOffset(good.DifatSectors()[0]) + 127 * 4;
  // The link becomes -2, -1 or a link back to the first DIFAT sector: the chain then ends early or
  // loops, and in each case the open is refused.
  for (uint32_t link : {0xFFFFFFFEu, 0xFFFFFFFFu, good.DifatSectors()[0]}) {
    CompoundFile bad = good;
    bytes::StoreLe32(bad.bytes.data() + second_link, link);
    Root root(bad);
    EXPECT_EQ(root.handle, nullptr) << std::hex << link;
  }
  CompoundFile no_first = good;
  // Without the first DIFAT sector the FAT sectors past the header's 109 cannot be found, and the
  // open is refused.
  no_first.SetHeaderU32(hdr::kFirstDifatSector, 0xFFFFFFFE);
  EXPECT_EQ(Root(no_first).handle, nullptr);
}

// ------------------------------------------------------- reading fixtures

class CompoundFileVersions : public ::testing::TestWithParam<std::tuple<int, SiblingTree>> {};

TEST_P(CompoundFileVersions, ReadsEveryStreamByteForByte) {
  // Each run pairs a version with a sibling-tree shape; the INSTANTIATE below gives six runs.
  auto [version, tree] = GetParam();
  CompoundFileWriter::Layout layout;
  layout.version = version;
  layout.tree = tree;
  CompoundFileWriter w(layout);
  const auto clsid = testsupport::ParseClassId("{78597001-1D84-11CF-9713-0020AFD806F4}");
  struct Stream {
    std::vector<std::string> path;
    std::string bytes;
  };
  // The sizes probe the edges: 70000 spans many regular sectors, 4095 sits just under the cutoff,
  // 4096 exactly at it, then an empty stream, a 1-byte stream three levels deep and a UTF-8 name.
  std::vector<Stream> streams = {
      {{"VisioDocument"}, Pattern(70000, 10)},
      {{"\x05SummaryInformation"}, Pattern(4095, 11)},
      {{"\x05DocumentSummaryInformation"}, Pattern(4096, 12)},
      {{"Empty"}, ""},
      {{"ObjectPool", "_1", "\x01Ole10Native"}, Pattern(1, 13)},
      {{"ObjectPool", "_1", "CONTENTS"}, Pattern(9000, 14)},
      {{"ObjectPool", "Unicode\xE6\x97\xA5\xE6\x9C\xAC"}, Pattern(64, 15)},
  };
  w.AddStream(w.Root(), "VisioDocument", streams[0].bytes);
  w.AddStream(w.Root(), streams[1].path[0], streams[1].bytes);
  w.AddStream(w.Root(), streams[2].path[0], streams[2].bytes);
  w.AddStream(w.Root(), "Empty", "");
  int pool = w.AddStorage(w.Root(), "ObjectPool");
  int one = w.AddStorage(pool, "_1", clsid);
  w.AddStream(one, "\x01Ole10Native", streams[4].bytes);
  w.AddStream(one, "CONTENTS", streams[5].bytes);
  w.AddStream(pool, streams[6].path[1], streams[6].bytes);
  // Twenty fillers of 0 to 950 bytes widen ObjectPool's sibling tree, so each lookup there has to
  // pass many siblings.
  for (int i = 0; i < 20; ++i) w.AddStream(pool, "filler" + std::to_string(i), Pattern(size_t(i) * 50, 100 + i));

  Root root(w.Build());
  ASSERT_NE(root.handle, nullptr);
  for (const Stream& s : streams) {
    // ReadPath reopens the stream for each request size, so every read starts at offset 0.
    for (int request : {1, 100, 1024, 5000}) EXPECT_EQ(ReadPath(root.handle, s.path, request), s.bytes) << s.path.back();
  }
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(ReadPath(root.handle, {"ObjectPool", "filler" + std::to_string(i)}), Pattern(size_t(i) * 50, 100 + i));

  // Zero-initialized, so a field the call does not fill would read as 0 and fail the checks below.
  KVB_OleHeaderInfo info{};
  ASSERT_EQ(KVB_2OLEGetHeaderInfo(root.handle, &info), 1);
  // Version 4 uses 4096-byte sectors (shift 12) and version 3 uses 512-byte sectors (shift 9).
  EXPECT_EQ(info.sector_shift, version == 4 ? 12 : 9);
  EXPECT_EQ(info.mini_sector_shift, 6);
  EXPECT_EQ(info.mini_stream_cutoff, 4096u);
  // Null arguments return 0 instead of 1.
  EXPECT_EQ(KVB_2OLEGetHeaderInfo(nullptr, &info), 0);
  EXPECT_EQ(KVB_2OLEGetHeaderInfo(root.handle, nullptr), 0);

  KVB_OleStorage* pool_storage = KVB_2OLEopenStorage(root.handle, "ObjectPool");
  ASSERT_NE(pool_storage, nullptr);
  KVB_OleStorage* one_storage = KVB_2OLEopenStorage(pool_storage, "_1");
  ASSERT_NE(one_storage, nullptr);
  unsigned char got[16];
  ASSERT_EQ(KVB_2OLEGetClassID(one_storage, got), 1);
  EXPECT_EQ(0, std::memcmp(got, clsid.data(), 16));
  ASSERT_EQ(KVB_2OLEGetClassID(pool_storage, got), 1);
  // ObjectPool was added without a class id; three sampled bytes of the id must be zero.
  EXPECT_EQ(got[0] | got[5] | got[15], 0);
  EXPECT_EQ(KVB_2OLEGetClassID(nullptr, got), 0);
  EXPECT_EQ(KVB_2OLEcloseStorage(one_storage), 1);
  EXPECT_EQ(KVB_2OLEcloseStorage(pool_storage), 1);
}

INSTANTIATE_TEST_SUITE_P(Layouts, CompoundFileVersions,
                         ::testing::Combine(::testing::Values(3, 4),
                                            ::testing::Values(SiblingTree::kBalanced, SiblingTree::kRightOnly,
                                                              SiblingTree::kLeftOnly)));

TEST(CompoundFileDifat, PaddedFatNeedsDifatSectorsInBothVersions) {
  for (int version : {3, 4}) {
    CompoundFileWriter::Layout layout;
    layout.version = version;
    // Padding to 240 FAT sectors puts 131 of them beyond the header's 109 slots, so DIFAT sectors
    // are needed even for 20000 bytes.
    layout.min_fat_sectors = 240;  // 131 FAT sectors named by DIFAT sectors
    CompoundFileWriter w(layout);
    std::string bytes = Pattern(20000, 4);
    w.AddStream(w.Root(), "Data", bytes);
    CompoundFile file = w.Build();
    ASSERT_FALSE(file.DifatSectors().empty());
    Root root(file);
    ASSERT_NE(root.handle, nullptr) << version;
    EXPECT_EQ(ReadPath(root.handle, {"Data"}), bytes);
  }
}

TEST(CompoundFileDifat, StreamSpreadOverMoreThan109FatSectors) {
  // 512-byte sectors: 109 FAT sectors describe 13,952 sectors (about 7 MB).
  std::string bytes = Pattern(8 << 20, 5);
  CompoundFileWriter w;
  w.AddStream(w.Root(), "Huge", bytes);
  w.AddStream(w.Root(), "Tail", Pattern(3000, 6));
  CompoundFile file = w.Build();
  // Checks that the writer really produced the case under test before the read is judged.
  ASSERT_GT(file.FatSectors().size(), 109u);
  ASSERT_FALSE(file.DifatSectors().empty());
  Root root(file);
  ASSERT_NE(root.handle, nullptr);
  // EXPECT_TRUE on the comparison keeps a failure from printing both 8 MiB strings.
  EXPECT_TRUE(ReadPath(root.handle, {"Huge"}, 65536) == bytes);
  EXPECT_EQ(ReadPath(root.handle, {"Tail"}), Pattern(3000, 6));
}

TEST(CompoundFileRead, MiniStreamCutoffDecidesWhereAStreamLives) {
  // Without the mini stream, only the stream below the cutoff is lost.
  for (int version : {3, 4}) {
    CompoundFileWriter::Layout layout;
    layout.version = version;
    CompoundFileWriter w(layout);
    // 4095 bytes is below the 4096-byte cutoff and goes to the mini stream, while 4096 bytes goes
    // to a regular chain, as the two checks below confirm.
    int below = w.AddStream(w.Root(), "Below", Pattern(4095, 7));
    int at = w.AddStream(w.Root(), "At", Pattern(4096, 8));
    CompoundFile file = w.Build();
    EXPECT_TRUE(file.InMiniStream(below));
    EXPECT_FALSE(file.InMiniStream(at));
    {
      Root root(file);
      EXPECT_EQ(ReadPath(root.handle, {"Below"}), Pattern(4095, 7));
      EXPECT_EQ(ReadPath(root.handle, {"At"}), Pattern(4096, 8));
    }
    // Sets the root entry's start sector to -1; the open still succeeds and only the mini stream
    // is lost.
    file.SetEntryU32(0, ent::kStartSector, 0xFFFFFFFF);
    Root root(file);
    ASSERT_NE(root.handle, nullptr);
    EXPECT_EQ(ReadPath(root.handle, {"Below"}), "<refused>");
    EXPECT_EQ(ReadPath(root.handle, {"At"}), Pattern(4096, 8));
  }
}

// --------------------------------------------------------- reads and seeks

TEST(CompoundFileRead, RandomReadsAndSeeksMatchTheSourceBytes) {
  for (int version : {3, 4}) {
    // The 3000-byte case is read from "Small" (mini stream) and the 50000-byte case from "Big".
    for (size_t size : {size_t(3000), size_t(50000)}) {  // mini and regular
      std::string bytes = Pattern(size, unsigned(size));
      // For size 3000 the substr is the whole pattern, so "Small" holds exactly `bytes`.
      Root root(Simple(version, bytes, bytes.substr(0, 3000)));
      KVB_OleStream* stream = KVB_2OLEopenStream(root.handle, size == 3000 ? "Small" : "Big");
      ASSERT_NE(stream, nullptr);
      ASSERT_EQ(KVB_2OLEGetStreamSize(stream), int(size));
      // A fixed seed repeats the same walk on every run, and a failing step number stays
      // meaningful.
      std::mt19937 random(42);
      long long pos = 0;
      std::vector<char> buffer(5000);
      for (int step = 0; step < 3000; ++step) {
        // About one step in three is a seek, and the rest are reads.
        if (random() % 3 == 0) {
          int whence = int(random() % 3);
          // Offsets run from -100 to size + 99, so seeks land before the start and past the end as
          // well as inside.
          int offset = int(random() % (size + 200)) - 100;
          // Whence 0, 1 and 2 count from the start, the current position and the end, as this
          // model of the stream expects.
          long long base = whence == 0 ? 0 : whence == 1 ? pos : (long long)size;
          // The result is clamped to [0, size]: with size 3000, pos 10, whence 1 and offset -50
          // the expected position is 0.
          long long expect = std::clamp<long long>(base + offset, 0, (long long)size);
          ASSERT_EQ(KVB_2OLEseekStream(stream, offset, whence), expect) << step;
          pos = expect;
        } else {
          // Half the reads ask for fewer than 8 bytes and half for up to 4499, so reads both stay
          // inside and cross sector and buffer edges.
          int n = int(random() % (random() % 2 ? 8 : 4500));
          int got = KVB_2OLEreadStream(stream, buffer.data(), n);
          // A read stops at the end: at pos 2995 in a 3000-byte stream, a request for 10 bytes
          // returns 5.
          long long expect = std::min<long long>(n, (long long)size - pos);
          ASSERT_EQ(got, expect) << step;
          ASSERT_EQ(std::string(buffer.data(), size_t(got)), bytes.substr(size_t(pos), size_t(got))) << step;
          pos += got;
        }
      }
      EXPECT_EQ(KVB_2OLEcloseStream(stream), 1);
    }
  }
}

TEST(CompoundFileRead, EndOfStreamAndSeekRules) {
  std::string bytes = Pattern(5000, 1);
  Root root(Simple(3, bytes));
  KVB_OleStream* s = KVB_2OLEopenStream(root.handle, "Big");
  ASSERT_NE(s, nullptr);
  char buffer[64];
  // A seek returns the new position.
  EXPECT_EQ(KVB_2OLEseekStream(s, 5000 - 4, 0), 4996);
  EXPECT_EQ(KVB_2OLEreadStream(s, buffer, 10), 4);
  EXPECT_EQ(std::string(buffer, 4), bytes.substr(4996));
  // At the end of the stream a read returns 0.
  EXPECT_EQ(KVB_2OLEreadStream(s, buffer, 10), 0);
  EXPECT_EQ(KVB_2OLEseekStream(s, 0, 2), 5000);
  // Seeks before 0 and past the end clamp instead of failing.
  EXPECT_EQ(KVB_2OLEseekStream(s, -5, 0), 0);
  EXPECT_EQ(KVB_2OLEseekStream(s, 100000, 1), 5000);
  // A whence outside 0 to 2 returns -1.
  EXPECT_EQ(KVB_2OLEseekStream(s, 0, 3), -1);
  EXPECT_EQ(KVB_2OLEseekStream(s, 0, -1), -1);
  // Inside the buffered bytes (the first refill holds 0..1023) and back out.
  EXPECT_EQ(KVB_2OLEseekStream(s, 0, 0), 0);
  EXPECT_EQ(KVB_2OLEreadStream(s, buffer, 10), 10);
  // 1000 is inside the bytes 0..1023 already buffered after reading 10 bytes from 0.
  EXPECT_EQ(KVB_2OLEseekStream(s, 1000, 0), 1000);
  EXPECT_EQ(KVB_2OLEreadStream(s, buffer, 40), 40);
  EXPECT_EQ(std::string(buffer, 40), bytes.substr(1000, 40));
  // After reading 40 bytes from 1000 the position is 1040, so -1040 from the current position
  // returns to 0.
  EXPECT_EQ(KVB_2OLEseekStream(s, -1040, 1), 0);
  EXPECT_EQ(KVB_2OLEreadStream(s, buffer, 5), 5);
  EXPECT_EQ(std::string(buffer, 5), bytes.substr(0, 5));
  // A null buffer or a negative count reads nothing and returns 0.
  EXPECT_EQ(KVB_2OLEreadStream(s, nullptr, 5), 0);
  EXPECT_EQ(KVB_2OLEreadStream(s, buffer, -1), 0);
  EXPECT_EQ(KVB_2OLEcloseStream(s), 1);
  // A null stream gives -1 from seek and size, and 0 from read and close.
  EXPECT_EQ(KVB_2OLEreadStream(nullptr, buffer, 5), 0);
  EXPECT_EQ(KVB_2OLEseekStream(nullptr, 0, 0), -1);
  EXPECT_EQ(KVB_2OLEGetStreamSize(nullptr), -1);
  EXPECT_EQ(KVB_2OLEcloseStream(nullptr), 0);
}

TEST(CompoundFileRead, StreamsOfOneFileReadInTurn) {
  std::string big = Pattern(20000, 1), small = Pattern(3000, 2);
  Root root(Simple(3, big, small));
  KVB_OleStream* a = KVB_2OLEopenStream(root.handle, "Big");
  KVB_OleStream* b = KVB_2OLEopenStream(root.handle, "Small");
  ASSERT_TRUE(a && b);
  std::string got_a, got_b;
  char buffer[700];
  // 20000 bytes at 700 per turn take 29 turns, more than the 10 turns Small's 3000 bytes need at
  // 333, so both streams finish inside this loop.
  for (int n; (n = KVB_2OLEreadStream(a, buffer, sizeof buffer)) > 0;) {
    got_a.append(buffer, size_t(n));
    if ((n = KVB_2OLEreadStream(b, buffer, 333)) > 0) got_b.append(buffer, size_t(n));
  }
  EXPECT_EQ(got_a, big);
  EXPECT_EQ(got_b, small);
  KVB_2OLEcloseStream(a);
  KVB_2OLEcloseStream(b);
}

TEST(CompoundFileRead, ChainEndingBeforeTheSizeReadsShort) {
  for (int version : {3, 4}) {
    // 5000 bytes in version 3 and 20000 in version 4 both stay above the cutoff and take regular
    // chains.
    std::string bytes = Pattern(version == 3 ? 5000 : 20000, 9);
    CompoundFileWriter::Layout layout;
    layout.version = version;
    CompoundFileWriter w(layout);
    int id = w.AddStream(w.Root(), "Cut", bytes);
    CompoundFile file = w.Build();
    ASSERT_FALSE(file.InMiniStream(id));
    // The second sector is marked end-of-chain, so only two sectors remain reachable: 1024 bytes
    // in version 3 and 8192 in version 4.
    file.SetFatEntry(file.Chain(id)[1], testsupport::kEndOfChain);
    Root root(file);
    KVB_OleStream* s = KVB_2OLEopenStream(root.handle, "Cut");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ReadAll(s, 100), bytes.substr(0, 2 * file.SectorSize()));
    // Seeking to a place the chain no longer holds returns -1, even though the declared size
    // reaches it.
    EXPECT_EQ(KVB_2OLEseekStream(s, int(bytes.size()) - 1, 0), -1);  // beyond the chain
    KVB_2OLEcloseStream(s);
  }
}

TEST(CompoundFileRead, TruncatedFileReadsShort) {
  std::string bytes = Pattern(5000, 1);
  CompoundFile file = Simple(3, bytes);
  file.Truncate(file.bytes.size() - 700);  // into the last sector of "Big"
  Root root(file);
  ASSERT_NE(root.handle, nullptr);
  std::string got = ReadPath(root.handle, {"Big"});
  // The cut file gives a shorter stream whose bytes are a prefix of the source, instead of a
  // refusal.
  EXPECT_LT(got.size(), bytes.size());
  EXPECT_EQ(got, bytes.substr(0, got.size()));
}

// The held size is what a read from the start delivers, however far the
// entry's size or its chain reach past the bytes the file holds: sizes,
// buffers and budgets taken from it never count bytes that do not arrive.
TEST(CompoundFileRead, HeldSizeIsWhatTheFileHolds) {
  const std::string regular = Pattern(20480, 11), mini = Pattern(3000, 12);
  const struct Case {
    const char* what;
    const char* stream;
    void (*damage)(CompoundFile* file, int regular_id, int mini_id);
    // Set only for the undamaged cases; for the others the held size must be smaller than the
    // declared one.
    bool whole;  // the file holds the whole declared stream
  } cases[] = {
      {"sound regular stream", "Big", [](CompoundFile*, int, int) {}, true},
      {"sound mini stream", "Small", [](CompoundFile*, int, int) {}, true},
      {"chain running past the file's end", "Big",
       [](CompoundFile* f, int id, int) {
         // The padded FAT describes sectors the file never reaches.
         const uint32_t outside = uint32_t(f->bytes.size() / f->SectorSize()) + 4;
         // Extends the chain by two sectors that lie outside the file, and grows the declared size
         // to match, so only the held size can show that they never arrive.
         f->SetFatEntry(f->Chain(id).back(), int32_t(outside));
         f->SetFatEntry(outside, int32_t(outside + 1));
         f->SetFatEntry(outside + 1, testsupport::kEndOfChain);
         f->SetEntryU32(f->DirIndex(id), ent::kSize, 20480 + 2 * f->SectorSize());
       },
       false},
      {"size declared past a chain that ends", "Big",
       [](CompoundFile* f, int id, int) { f->SetEntryU32(f->DirIndex(id), ent::kSize, 0x7FFFFFF0); }, false},
      {"file cut inside the stream", "Big",
       [](CompoundFile* f, int id, int) { f->Truncate(f->SectorOffset(f->Chain(id)[2]) + 100); }, false},
      {"file cut inside the mini stream", "Small",
       [](CompoundFile* f, int, int) { f->Truncate(f->SectorOffset(f->Chain(0)[1]) + 100); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CompoundFileWriter::Layout layout;
    // Padding the FAT to two sectors gives it entries for sectors beyond the file's end, which the
    // first damage case links to.
    layout.min_fat_sectors = 2;
    CompoundFileWriter w(layout);
    const int regular_id = w.AddStream(w.Root(), "Big", regular);
    const int mini_id = w.AddStream(w.Root(), "Small", mini);
    CompoundFile file = w.Build();
    ASSERT_TRUE(file.InMiniStream(mini_id));
    c.damage(&file, regular_id, mini_id);
    Root root(file);
    ASSERT_NE(root.handle, nullptr);
    KVB_OleStream* s = KVB_2OLEopenStream(root.handle, c.stream);
    ASSERT_NE(s, nullptr);
    // The expected bytes are chosen by stream name: "Big" holds the regular pattern and "Small"
    // the mini one.
    const std::string& source = std::string(c.stream) == "Big" ? regular : mini;
    const std::string got = ReadAll(s, 1000);
    // The held size has to equal what a read from the start actually delivers.
    EXPECT_EQ(KVB_2OLEGetStreamHeldSize(s), int(got.size()));
    EXPECT_EQ(got, source.substr(0, got.size()));
    if (c.whole) {
      EXPECT_EQ(got, source);
    } else {
      EXPECT_LT(KVB_2OLEGetStreamHeldSize(s), KVB_2OLEGetStreamSize(s));
    }
    KVB_2OLEcloseStream(s);
  }
  // A null stream gives -1.
  EXPECT_EQ(KVB_2OLEGetStreamHeldSize(nullptr), -1);
}

TEST(CompoundFileRead, RefusesStreamsBeyond31Bits) {
  CompoundFile file = Simple(4);
  // The 32-bit word right after kSize is set to 1, which makes the declared size 4 GiB + 5000.
  file.SetEntryU32(file.DirIndex(1), ent::kSize + 4, 1);  // 4 GiB + 5000 in a 4,096-byte-sector file
  Root root(file);
  EXPECT_EQ(ReadPath(root.handle, {"Big"}), "<refused>");
  CompoundFile file3 = Simple(3);
  // 0x80000000 is 2^31, the first size beyond 31 bits, and it is refused in version 3 too.
  file3.SetEntryU32(file3.DirIndex(1), ent::kSize, 0x80000000u);
  Root root3(file3);
  EXPECT_EQ(ReadPath(root3.handle, {"Big"}), "<refused>");
}

// ------------------------------------------------------------ close rules

TEST(CompoundFileClose, RefusedWhileChildrenAreOpen) {
  CompoundFileWriter w;
  int pool = w.AddStorage(w.Root(), "Pool");
  w.AddStream(pool, "Inner", Pattern(10, 1));
  KVB_OleStorage* root = KVB_2OLEopen(SavedPath(w.Build()).c_str());
  ASSERT_NE(root, nullptr);
  KVB_OleStorage* storage = KVB_2OLEopenStorage(root, "Pool");
  ASSERT_NE(storage, nullptr);
  KVB_OleStream* stream = KVB_2OLEopenStream(storage, "Inner");
  ASSERT_NE(stream, nullptr);
  // While a storage and a stream under the root are open, closing the root returns 4096 instead of
  // 1, and the root stays open.
  EXPECT_EQ(KVB_2OLEclose(root), 4096);
  // The storage is refused too, because its stream is still open.
  EXPECT_EQ(KVB_2OLEcloseStorage(storage), 0);
  // A child storage and the root each refuse the other's close call.
  EXPECT_EQ(KVB_2OLEclose(storage), 0);        // a child is no root
  EXPECT_EQ(KVB_2OLEcloseStorage(root), 0);    // the root closes with KVB_2OLEclose
  char c;
  // The refused closes leave the stream open and readable.
  EXPECT_EQ(KVB_2OLEreadStream(stream, &c, 1), 1);  // still usable
  EXPECT_EQ(KVB_2OLEcloseStream(stream), 1);
  // The stream is closed, but the storage is still open, so the root is still refused.
  EXPECT_EQ(KVB_2OLEclose(root), 4096);
  EXPECT_EQ(KVB_2OLEcloseStorage(storage), 1);
  EXPECT_EQ(KVB_2OLEclose(root), 1);
  EXPECT_EQ(KVB_2OLEclose(nullptr), 0);
  EXPECT_EQ(KVB_2OLEcloseStorage(nullptr), 0);
}

// ------------------------------------------------------------- name rules

TEST(CompoundFileNames, StreamsIgnoreAsciiCaseStoragesDoNot) {
  CompoundFileWriter w;
  w.AddStream(w.Root(), "VisioDocument", Pattern(10, 1));
  w.AddStream(w.Root(), "\x05SummaryInformation", Pattern(11, 2));
  int pool = w.AddStorage(w.Root(), "ObjectPool");
  w.AddStream(pool, "\xC3\x84rger", Pattern(12, 3));  // "Ärger"
  Root root(w.Build());
  struct Case {
    std::vector<std::string> path;
    bool found;
  };
  const Case cases[] = {
      {{"VisioDocument"}, true},
      {{"visiodocument"}, true},
      {{"VISIODOCUMENT"}, true},
      {{"VisioDocumen"}, false},
      {{"\x05summaryinformation"}, true},
      {{"SummaryInformation"}, false},
      {{"ObjectPool"}, false},  // a storage is no stream
      {{"ObjectPool", "\xC3\x84rger"}, true},
      {{"ObjectPool", "\xC3\x84RGER"}, true},   // ASCII letters fold
      {{"ObjectPool", "\xC3\xA4rger"}, false},  // "ä" is not "Ä"
      {{"objectpool", "\xC3\x84rger"}, false},  // storages by exact name
      {{"OBJECTPOOL", "\xC3\x84rger"}, false},
      {{"VisioDocument", "x"}, false},
  };
  // Only whether the path opens is checked, not the bytes read.
  for (const Case& c : cases)
    EXPECT_EQ(ReadPath(root.handle, c.path) != "<refused>", c.found) << c.path.front() << "/" << c.path.back();
  // A null name or a null parent returns null.
  EXPECT_EQ(KVB_2OLEopenStream(root.handle, nullptr), nullptr);
  EXPECT_EQ(KVB_2OLEopenStorage(root.handle, nullptr), nullptr);
  EXPECT_EQ(KVB_2OLEopenStream(nullptr, "VisioDocument"), nullptr);
}

TEST(CompoundFileNames, LongNameLengthsStayInsideTheEntry) {
  // 32 units without a terminator, then name lengths up to the largest taken.
  std::u16string units(32, u'N');
  // Whatever the declared length, the name taken stops inside the entry: the 32 units become a
  // 31-letter name.
  std::string expected(31, 'N');
  // 64, 65 and 127 all reach past the 64-byte name field; 127 is the largest the test treats as
  // accepted, since 128 is refused in the header cases.
  for (uint16_t length : {64, 65, 127}) {
    CompoundFile file = Simple();
    uint32_t at = file.DirIndex(1);
    file.SetEntryName(at, units);
    file.SetEntryU16(at, ent::kNameLength, length);
    Root root(file);
    ASSERT_NE(root.handle, nullptr) << length;
    EXPECT_EQ(ReadPath(root.handle, {expected}), Pattern(5000, 1)) << length;
  }
}

TEST(CompoundFileNames, UnpairedSurrogateBecomesReplacementCharacter) {
  CompoundFile file = Simple();
  // A lone high surrogate between "A" and "B"; the length 8 covers three units and a terminator,
  // in bytes.
  file.SetEntryName(file.DirIndex(1), u"A\xD800" u"B");
  file.SetEntryU16(file.DirIndex(1), ent::kNameLength, 8);
  Root root(file);
  // The surrogate is read as U+FFFD, encoded as EF BF BD in UTF-8.
  EXPECT_EQ(ReadPath(root.handle, {"A\xEF\xBF\xBD" "B"}), Pattern(5000, 1));
}

// --------------------------------------------------------- damaged trees

TEST(CompoundFileTrees, DiamondShapedSiblingsEndTheSearch) {
  // Every entry's left and right siblings both name the next one: a walk
  // without visited marks takes 2^n steps.
  CompoundFileWriter::Layout layout;
  layout.tree = SiblingTree::kRightOnly;
  CompoundFileWriter w(layout);
  for (int i = 0; i < 300; ++i) w.AddStream(w.Root(), "s" + std::to_string(i), Pattern(8, unsigned(i)));
  CompoundFile file = w.Build();
  // After this loop each of the 300 entries names the next one on both sides.
  for (int id = 1; id < 300; ++id) {
    uint32_t next = file.DirIndex(id + 1);
    file.SetEntryU32(file.DirIndex(id), ent::kLeft, next);
    file.SetEntryU32(file.DirIndex(id), ent::kRight, next);
  }
  Root root(file);
  ASSERT_NE(root.handle, nullptr);
  // The search must end, with no stream found, rather than visit the shared entries once per path.
  EXPECT_EQ(ReadPath(root.handle, {"missing"}), "<refused>");
  EXPECT_EQ(KVB_2OLEopenStorage(root.handle, "missing"), nullptr);
}

TEST(CompoundFileTrees, LoopsInTheTreeEndTheSearch) {
  CompoundFile file = Simple();
  // Both entries point back at each other and at the root.
  file.SetEntryU32(file.DirIndex(1), ent::kLeft, file.DirIndex(2));
  // Entry 1 points right at the root (index 0), and entry 2 points left back at entry 1.
  file.SetEntryU32(file.DirIndex(1), ent::kRight, 0);
  file.SetEntryU32(file.DirIndex(2), ent::kLeft, file.DirIndex(1));
  // An index far past the directory must end that branch without being followed.
  file.SetEntryU32(file.DirIndex(2), ent::kRight, 0x7FFFFFF0);
  Root root(file);
  ASSERT_NE(root.handle, nullptr);
  EXPECT_EQ(ReadPath(root.handle, {"nothing"}), "<refused>");
  EXPECT_EQ(KVB_2OLEopenStorage(root.handle, "nothing"), nullptr);
}

TEST(CompoundFileTrees, ThousandEntryOneSidedListsFindTheirLastStream) {
  for (SiblingTree tree : {SiblingTree::kRightOnly, SiblingTree::kLeftOnly}) {
    CompoundFileWriter::Layout layout;
    layout.tree = tree;
    CompoundFileWriter w(layout);
    int storage = w.AddStorage(w.Root(), "Deep");
    // All names have four digits after "n", so name order matches insertion order, and n1000 and
    // n1999 sit at the two ends of the one-sided list.
    for (int i = 0; i < 1000; ++i) w.AddStream(storage, "n" + std::to_string(1000 + i), Pattern(20, unsigned(i)));
    // The storage with the longest name sorts after every stream, at the far end of the list.
    w.AddStorage(storage, "zzzzzzzzzz");
    Root root(w.Build());
    ASSERT_NE(root.handle, nullptr);
    // The name order puts these at the far end of the list.
    EXPECT_EQ(ReadPath(root.handle, {"Deep", "n1000"}), Pattern(20, 0));
    EXPECT_EQ(ReadPath(root.handle, {"Deep", "n1999"}), Pattern(20, 999));
    KVB_OleStorage* deep = KVB_2OLEopenStorage(root.handle, "Deep");
    ASSERT_NE(deep, nullptr);
    KVB_OleStorage* last = KVB_2OLEopenStorage(deep, "zzzzzzzzzz");
    EXPECT_NE(last, nullptr);
    if (last) KVB_2OLEcloseStorage(last);
    KVB_2OLEcloseStorage(deep);
  }
}

TEST(CompoundFileTrees, EveryStreamOfALongListOpensByName) {
  // Opening each child of a long one-sided list in turn, the way a caller
  // walks a whole storage; names in either ASCII case for streams, exact
  // for storages, with storages and streams mixed in the list.
  constexpr int kStreams = 4000;
  for (SiblingTree tree : {SiblingTree::kRightOnly, SiblingTree::kLeftOnly}) {
    SCOPED_TRACE(tree == SiblingTree::kRightOnly ? "right" : "left");
    CompoundFileWriter::Layout layout;
    layout.tree = tree;
    CompoundFileWriter w(layout);
    for (int i = 0; i < kStreams; ++i) {
      // Every third stream is 4100 bytes and takes a regular chain; the rest are 40 bytes and go
      // to the mini stream.
      w.AddStream(w.Root(), "s" + std::to_string(10000 + i), Pattern(i % 3 ? 40 : 4100, unsigned(i)));
      // A storage is added every 500 streams, so storages and streams are mixed in the same list.
      if (i % 500 == 0) w.AddStorage(w.Root(), "Store" + std::to_string(i));
    }
    Root root(w.Build());
    ASSERT_NE(root.handle, nullptr);
    for (int i = kStreams - 1; i >= 0; --i) {
      // Odd indices are asked for with an upper-case "S", which must still match, since stream
      // names fold ASCII case.
      std::string name = (i % 2 ? "S" : "s") + std::to_string(10000 + i);
      ASSERT_EQ(ReadPath(root.handle, {name}), Pattern(i % 3 ? 40 : 4100, unsigned(i))) << name;
    }
    for (int i = 0; i < kStreams; i += 500) {
      KVB_OleStorage* storage = KVB_2OLEopenStorage(root.handle, ("Store" + std::to_string(i)).c_str());
      EXPECT_NE(storage, nullptr) << i;
      if (storage) {
        EXPECT_EQ(KVB_2OLEcloseStorage(storage), 1);
      }
      // Storage names do not fold case, so "STORE..." must not match.
      EXPECT_EQ(KVB_2OLEopenStorage(root.handle, ("STORE" + std::to_string(i)).c_str()), nullptr) << i;
    }
    // s9999 sorts below every stored name and is not there.
    EXPECT_EQ(ReadPath(root.handle, {"s9999"}), "<refused>");
  }
}

TEST(CompoundFileTrees, EntriesAfterAFreeEntryAreFound) {
  for (int version : {3, 4}) {
    // Free slots at positions 1 and 2 put the live entries behind them in
    // the same sector, and past the count of live entries.
    CompoundFileWriter::Layout layout;
    layout.version = version;
    // Directory slots 1, 2 and 5 are left free and the live entries are placed around them.
    layout.empty_slots = {1, 2, 5};
    CompoundFileWriter w(layout);
    w.AddStream(w.Root(), "First", Pattern(300, 1));
    w.AddStream(w.Root(), "Second", Pattern(5000, 2));
    int storage = w.AddStorage(w.Root(), "Store");
    w.AddStream(storage, "Third", Pattern(30, 3));
    CompoundFile file = w.Build();
    // With slots 1, 2 and 5 free, the entry with id 4 lands at directory index 7, past the five
    // live entries.
    ASSERT_EQ(file.DirIndex(4), 7u);
    Root root(file);
    ASSERT_NE(root.handle, nullptr);
    EXPECT_EQ(ReadPath(root.handle, {"First"}), Pattern(300, 1));
    EXPECT_EQ(ReadPath(root.handle, {"Second"}), Pattern(5000, 2));
    EXPECT_EQ(ReadPath(root.handle, {"Store", "Third"}), Pattern(30, 3));
  }
}

TEST(CompoundFileTrees, FreeEntriesMatchNothingAndLinkNowhere) {
  CompoundFile file = Simple();
  // A freed entry that still carries a name and links: it is no entry.
  uint32_t small = file.DirIndex(2);
  // A name length of 0 marks the entry free, although its name and links stay in place.
  file.SetEntryU16(small, ent::kNameLength, 0);
  Root root(file);
  ASSERT_NE(root.handle, nullptr);
  EXPECT_EQ(ReadPath(root.handle, {"Small"}), "<refused>");
  // The free entry matches neither its old name nor the empty name.
  EXPECT_EQ(ReadPath(root.handle, {""}), "<refused>");
}

// --------------------------------------------------------- damaged chains

TEST(CompoundFileChains, LoopsInStreamAndMiniChainsNeverHang) {
  for (int version : {3, 4}) {
    CompoundFileWriter::Layout layout;
    layout.version = version;
    CompoundFileWriter w(layout);
    int big = w.AddStream(w.Root(), "Big", Pattern(20000, 1));
    int small = w.AddStream(w.Root(), "Small", Pattern(1000, 2));
    w.AddStream(w.Root(), "Other", Pattern(3000, 3));
    CompoundFile good = w.Build();

    CompoundFile regular_loop = good;  // second sector leads back to the first
    // The second sector of Big's chain points back to the first.
    regular_loop.SetFatEntry(good.Chain(big)[1], int32_t(good.Chain(big)[0]));
    CompoundFile mini_loop = good;
    // Small's 1000 bytes use 16 mini sectors of 64 bytes; the fourth one is made to point back to
    // the second.
    mini_loop.SetMiniFatEntry(good.Chain(small)[3], int32_t(good.Chain(small)[1]));
    CompoundFile self_loop = good;
    self_loop.SetFatEntry(good.Chain(big)[0], int32_t(good.Chain(big)[0]));
    CompoundFile free_link = good;
    // Big's chain stops at a free-sector marker right after its first sector.
    free_link.SetFatEntry(good.Chain(big)[0], testsupport::kFreeSector);
    // Regular-chain damage refuses Big, but Small, in the mini stream, still reads whole.
    for (const CompoundFile* f : {&regular_loop, &self_loop, &free_link}) {
      Root root(*f);
      ASSERT_NE(root.handle, nullptr);
      EXPECT_EQ(ReadPath(root.handle, {"Big"}), "<refused>");
      EXPECT_EQ(ReadPath(root.handle, {"Small"}), Pattern(1000, 2));
    }
    // A loop in one mini chain refuses only that stream; Other, also in the mini stream, still
    // reads.
    Root root(mini_loop);
    EXPECT_EQ(ReadPath(root.handle, {"Small"}), "<refused>");
    EXPECT_EQ(ReadPath(root.handle, {"Other"}), Pattern(3000, 3));
  }
}

TEST(CompoundFileChains, LoopInTheMiniStreamReadsShort) {
  for (int version : {3, 4}) {
    CompoundFileWriter::Layout layout;
    layout.version = version;
    CompoundFileWriter w(layout);
    // Enough mini streams to fill more than one regular sector of the mini stream.
    for (int i = 0; i < 12; ++i) w.AddStream(w.Root(), "m" + std::to_string(i), Pattern(4000, unsigned(i)));
    CompoundFile file = w.Build();
    // The root's chain holds the mini stream; 12 streams of 4000 bytes fill at least three of its
    // sectors.
    const auto& chain = file.Chain(w.Root());
    ASSERT_GE(chain.size(), 3u);
    file.SetFatEntry(chain[1], int32_t(chain[0]));  // the mini stream loops after its second sector
    Root root(file);
    ASSERT_NE(root.handle, nullptr);
    // Mini sectors per regular sector: 8 for 512-byte sectors, 64 for 4096-byte sectors.
    uint32_t per_sector = file.SectorSize() / 64;
    // Only the two sectors before the loop hold m0: in version 3 that is 2 * 8 * 64 = 1024 bytes,
    // and in version 4 it is 8192, more than m0's 4000.
    EXPECT_EQ(ReadPath(root.handle, {"m0"}).size(), std::min<size_t>(4000, 2 * per_sector * 64));
    std::string last = ReadPath(root.handle, {"m11"});
    // m11 lies past the two reachable sectors, so it either fails to open or reads nothing.
    EXPECT_TRUE(last == "<refused>" || last.empty()) << last.size();
  }
}

// A stream is found without regard to case; its name is given back as the
// file stores it, and only into a buffer that holds it whole.
TEST(CompoundFileNames, StreamNameIsTheStoredOne) {
  CompoundFileWriter w;
  w.AddStream(w.Root(), "CONTENTS", "upper");
  int sub = w.AddStorage(w.Root(), "Objekt");
  w.AddStream(sub, "\x01" "Ole10Native", "x");
  w.AddStream(w.Root(), "Größe", "utf-8 name");
  Root root(w.Build());
  ASSERT_NE(root.handle, nullptr);
  struct Case {
    const char* open;
    const char* stored;
  } cases[] = {{"Contents", "CONTENTS"}, {"contents", "CONTENTS"}, {"Größe", "Größe"}};
  for (const Case& c : cases) {
    KVB_OleStream* s = KVB_2OLEopenStream(root.handle, c.open);
    ASSERT_NE(s, nullptr) << c.open;
    // "junk" is there so the checks show the call writes over the buffer.
    char name[64] = "junk";
    EXPECT_EQ(KVB_2OLEGetStreamName(s, name, sizeof name), 1);
    EXPECT_STREQ(name, c.stored);
    size_t length = std::strlen(c.stored);
    // A buffer of exactly strlen bytes leaves no room for the NUL: the call returns 0 and leaves
    // an empty string.
    EXPECT_EQ(KVB_2OLEGetStreamName(s, name, int(length)), 0) << "no room for the NUL";
    EXPECT_STREQ(name, "");
    // One byte more fits the name and its NUL.
    EXPECT_EQ(KVB_2OLEGetStreamName(s, name, int(length + 1)), 1);
    EXPECT_EQ(KVB_2OLEcloseStream(s), 1);
  }
  KVB_OleStorage* storage = KVB_2OLEopenStorage(root.handle, "Objekt");
  // The \x01 prefix stays as it is while the ASCII letters fold, so "\x01OLE10NATIVE" finds the
  // stored "\x01Ole10Native".
  KVB_OleStream* s = KVB_2OLEopenStream(storage, "\x01" "OLE10NATIVE");
  char name[64];
  ASSERT_EQ(KVB_2OLEGetStreamName(s, name, sizeof name), 1);
  EXPECT_STREQ(name, "\x01" "Ole10Native");
  KVB_2OLEcloseStream(s);
  KVB_2OLEcloseStorage(storage);
  // A null stream returns 0.
  EXPECT_EQ(KVB_2OLEGetStreamName(nullptr, name, sizeof name), 0);
}
