// The compound-file reader over files the test writer makes: layouts it must
// read back, the edge cases of its operations, and damaged files it must
// refuse or read short without hanging or reading outside the file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "quarnel/io_object.h"
#include "ole_support.h"
#include "quarnel/ole_comp_file.h"
#include "quarnel/uri.h"
#include "testsupport/compound_file_writer.h"
#include "testsupport/testdata.h"

namespace {

namespace fs = std::filesystem;
using ObraCommon::MekStreamIOobj;
using ObraCommon::OleCompFile;
using ObraCommon::OleDirPath;
using ObraCommon::OleStream;
using ObraCommon::ZelOleStream;
using testsupport::CompoundFile;
using testsupport::CompoundFileWriter;
namespace hdr = testsupport::cfb_header;
namespace ent = testsupport::cfb_entry;

// Bytes vary with both index and seed, so each stream in a file holds different data and a read
// from the wrong sectors shows up. For example, Pattern(3, 1) gives the bytes 7, 138 and 13 (269 &
// 0xFF).
std::string Pattern(size_t n, int seed = 1) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + static_cast<size_t>(seed) * 7 + i / 251) & 0xFF);
  return s;
}

// Builds a lookup path from the root down, one name per level. An empty list gives a path of zero
// names.
OleDirPath Path(std::initializer_list<const char*> names) {
  OleDirPath p;
  for (const char* n : names) p.names[p.count++] = n;
  return p;
}

// A compound file opened from memory.
struct Opened : quarnel_test::OpenedCompoundFile {
  using OpenedCompoundFile::OpenedCompoundFile;

  // The stream read whole, or "<none>".
  std::string Read(std::initializer_list<const char*> names) {
    OleDirPath p = Path(names);
    OleStream* s = file.OLEopenStream(&p);
    if (s == nullptr) return "<none>";
    // The buffer is 16 bytes longer than the declared size, and the result is cut to what OLEread
    // returned. A read that gives more than the stream holds therefore makes the result too long
    // and fails the comparison.
    std::string out(static_cast<size_t>(s->GetStreamSize()) + 16, '\0');
    int n = s->OLEread(reinterpret_cast<unsigned char*>(out.data()), static_cast<unsigned>(out.size()));
    file.OLEcloseStream(s);
    // A negative return becomes an empty result instead of a resize to a huge size.
    out.resize(static_cast<size_t>(std::max(n, 0)));
    return out;
  }
};

struct LayoutCase {
  const char* name;
  CompoundFileWriter::Layout layout;
};

// Every layout reads back what was written, streams in the mini stream and
// in sectors, at the root and two storages down.
TEST(OleCompFile, LayoutsReadBack) {
  // Sector shift s with the mini shift held at 6, or at s were s smaller, so mini sectors never
  // exceed sectors.
  auto shift = [](uint32_t s) {
    CompoundFileWriter::Layout l;
    l.sector_shift = s;
    l.mini_sector_shift = std::min<uint32_t>(6, s);
    return l;
  };
  CompoundFileWriter::Layout v4;
  v4.version = 4;
  CompoundFileWriter::Layout big;
  big.big_endian = true;
  // 109 FAT sectors exactly fill the DIFAT slots in the header; 110 need one DIFAT sector, as the
  // indirect count check below expects.
  CompoundFileWriter::Layout fat109, fat110;
  fat109.min_fat_sectors = 109;
  fat110.min_fat_sectors = 110;
  CompoundFileWriter::Layout mini3;
  mini3.mini_sector_shift = 3;
  const LayoutCase cases[] = {{"version 3", {}}, {"version 4", v4},      {"shift 7", shift(7)},
                              {"shift 8", shift(8)}, {"shift 10", shift(10)}, {"shift 12", shift(12)},
                              {"shift 16", shift(16)}, {"big-endian", big},  {"109 FAT sectors", fat109},
                              {"110 FAT sectors", fat110}, {"mini shift 3", mini3}};
  // The sizes sit on both sides of the 4096-byte cutoff: up to 4095 bytes go in the mini stream,
  // while 4096 and more go in regular sectors. 70000 bytes spans more than one sector in every
  // layout here.
  const size_t sizes[] = {0, 1, 100, 4095, 4096, 5000, 70000};
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    CompoundFileWriter w(c.layout);
    std::vector<std::string> names;
    for (size_t i = 0; i < std::size(sizes); ++i) {
      names.push_back("Stream" + std::to_string(i));
      // The seed is the stream's index, so no two streams hold the same bytes.
      w.AddStream(w.Root(), names.back(), Pattern(sizes[i], int(i)));
    }
    int a = w.AddStorage(w.Root(), "Outer");
    int b = w.AddStorage(a, "Inner");
    // Deep lies two storages below the root and is reached by a three-name path.
    w.AddStream(b, "Deep", Pattern(300, 9));
    Opened f(w.Build().bytes);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.file.isLittleEndian(), !c.layout.big_endian);
    for (size_t i = 0; i < std::size(sizes); ++i) EXPECT_EQ(f.Read({names[i].c_str()}), Pattern(sizes[i], int(i))) << i;
    EXPECT_EQ(f.Read({"Outer", "Inner", "Deep"}), Pattern(300, 9));
    // Only the FAT-count layouts set min_fat_sectors. For them the reader must report exactly that
    // many FAT sectors, and one indirect block once past 109.
    if (c.layout.min_fat_sectors) {
      EXPECT_EQ(f.file.getFatBlockCount(), int32_t(c.layout.min_fat_sectors));
      EXPECT_EQ(f.file.getIndirectFatBlockCount(), c.layout.min_fat_sectors > 109 ? 1 : 0);
    }
  }
}

TEST(OleCompFile, HeaderValuesAndSectorPlacement) {
  CompoundFileWriter::Layout v4;
  v4.version = 4;
  CompoundFileWriter w(v4);
  w.AddStream(w.Root(), "Data", Pattern(5000));
  CompoundFile built = w.Build();
  Opened f(built.bytes);
  ASSERT_TRUE(f.ok);
  // Version 4 means 4096-byte sectors: 1024 four-byte entries per sector, and 64 mini sectors of
  // 64 bytes.
  EXPECT_STREQ(f.file.getVersion(), "04 00");
  EXPECT_EQ(f.file.getBytesPerBlock(), 4096);
  EXPECT_EQ(f.file.getLongsPerBlock(), 1024);
  EXPECT_EQ(f.file.getMinisPerBlock(), 64);
  EXPECT_EQ(f.file.getDirCount(), 32);  // one 4,096-byte directory sector
  // Sector 0 begins at byte 4096: the FAT sector's first entry marks itself.
  EXPECT_EQ(f.file.getNextBlock(built.FatSectors()[0], false), -3);
  // Sector numbers outside the FAT, whether negative or far past it, give -1 without reading.
  EXPECT_EQ(f.file.getNextBlock(-1, false), -1);
  EXPECT_EQ(f.file.getNextBlock(1 << 20, false), -1);
  // Directory indexes run from 0 to getDirCount() - 1; an index past either end gives null.
  EXPECT_EQ(f.file.getDirInfo(f.file.getDirCount()), nullptr);
  EXPECT_EQ(f.file.getDirInfo(-1), nullptr);
  // A file never opened reports an empty version and no directory start.
  OleCompFile empty;
  EXPECT_STREQ(empty.getVersion(), "");
  EXPECT_EQ(empty.getDirStartBlock(), -1);
}

TEST(OleCompFile, StreamOperations) {
  CompoundFileWriter w;
  w.AddStream(w.Root(), "Workbook", Pattern(100));
  w.AddStream(w.Root(), "Cutoff", Pattern(4096, 2));
  w.AddStream(w.Root(), "Below", Pattern(4095, 3));
  w.AddStream(w.Root(), "Empty", "");
  w.AddStream(w.Root(), "Long", Pattern(10000, 4));
  Opened f(w.Build().bytes);
  ASSERT_TRUE(f.ok);

  OleDirPath p = Path({"workbook"});  // any case
  std::unique_ptr<OleStream> s(f.file.OLEopenStream(&p));
  ASSERT_NE(s, nullptr);
  struct {
    int32_t offset;
    int whence;
    int32_t want;
  } seeks[] = {{10, 2, 90}, {-10, 2, 100}, {-5, 0, 0}, {500, 0, 100}, {20, 0, 20}, {5, 1, 25}, {0, 3, -1}};
  // The seeks run in order on one 100-byte stream, so whence 1 counts from the previous result.
  // From the end, 10 gives 90 and -10 clamps to 100. From the start, -5 clamps to 0 and 500 to
  // 100. Then 20, plus 5 from there, gives 25; whence 3 is refused with -1.
  for (const auto& k : seeks) EXPECT_EQ(s->OLEseek(k.offset, k.whence), k.want) << k.offset << "," << k.whence;

  p = Path({"Cutoff"});
  std::unique_ptr<OleStream> cutoff(f.file.OLEopenStream(&p));
  p = Path({"Below"});
  std::unique_ptr<OleStream> below(f.file.OLEopenStream(&p));
  ASSERT_TRUE(cutoff && below);
  // A stream of exactly 4096 bytes is at the cutoff and goes to regular sectors; one byte less
  // stays in the mini stream.
  EXPECT_FALSE(cutoff->isMini());
  EXPECT_TRUE(below->isMini());

  // Across a sector boundary in one call, and past the end.
  p = Path({"Long"});
  std::unique_ptr<OleStream> longer(f.file.OLEopenStream(&p));
  ASSERT_NE(longer, nullptr);
  unsigned char buf[1000];
  ASSERT_EQ(longer->OLEseek(500, 0), 500);
  ASSERT_EQ(longer->OLEread(buf, 100), 100);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 100), Pattern(10000, 4).substr(500, 100));
  ASSERT_EQ(longer->OLEseek(9950, 0), 9950);
  // From 9950 only 50 of the 10000 bytes remain; the next read, at the end, returns 0 instead of
  // an error.
  EXPECT_EQ(longer->OLEread(buf, 1000), 50);
  EXPECT_EQ(longer->OLEread(buf, 1000), 0);

  EXPECT_EQ(f.Read({"Empty"}), "");
  // An absent name and a path of no names both fail to open.
  EXPECT_EQ(f.Read({"Nothing"}), "<none>");
  EXPECT_EQ(f.Read({}), "<none>");
}

TEST(OleCompFile, PathsAndObjects) {
  CompoundFileWriter::Layout right;
  right.tree = testsupport::SiblingTree::kRightOnly;
  CompoundFileWriter w(right);
  w.AddStream(w.Root(), "Second", "root-level");
  int three = w.AddStorage(w.Root(), "Three");
  w.AddStream(three, "A1", "first");
  w.AddStream(three, "\x02OlePres000", "presentation");
  w.AddStream(three, "ZZZZZZZZZZZZ", "last");
  int two = w.AddStorage(w.Root(), "Two");
  w.AddStream(two, "AA", "first of two");
  w.AddStream(two, "BBB", "second of two");
  int one = w.AddStorage(w.Root(), "One");
  w.AddStream(one, "Only", "single");
  Opened f(w.Build().bytes);
  ASSERT_TRUE(f.ok);

  // A second name under a storage that does not exist is not the root's.
  OleDirPath p = Path({"Missing", "Second"});
  // Second exists at the root, yet a path through a missing storage must not fall back to it; any
  // negative index counts as not found.
  EXPECT_LT(f.file.getDirIndex(&p), 0);
  // Case is ignored at every level of the path, not only the first.
  EXPECT_EQ(f.Read({"three", "a1"}), "first");

  auto object = [&](const char* storage) -> std::string {
    OleDirPath q = Path({storage});
    // OLEopenObject is given a storage path. The expected results show it opens Three's
    // "\x02OlePres000" stream although "A1" was added first, the "AA" stream of Two, and the only
    // stream of One.
    std::unique_ptr<OleStream> s(f.file.OLEopenObject(&q));
    if (!s) return "<none>";
    // Sized from the declared size. The read's count is not checked, so a short read would show as
    // trailing zero bytes.
    std::string out(static_cast<size_t>(s->GetStreamSize()), '\0');
    s->OLEread(reinterpret_cast<unsigned char*>(out.data()), static_cast<unsigned>(out.size()));
    return out;
  };
  EXPECT_EQ(object("Three"), "presentation");
  EXPECT_EQ(object("Two"), "first of two");
  EXPECT_EQ(object("One"), "single");
  // Second is a stream with no children, so no object opens.
  EXPECT_EQ(object("Second"), "<none>");  // no child
}

// The byte limit of the standard stream, and whole reads.
TEST(OleCompFile, StandardStreamLimit) {
  CompoundFileWriter w;
  w.AddStream(w.Root(), "Data", Pattern(12000));
  Opened f(w.Build().bytes);
  ASSERT_TRUE(f.ok);
  // 5000 cuts the read short, -1 reads all 12000 bytes, 0 reads none, and 4096 stops at exactly
  // 4096.
  for (int limit : {5000, -1, 0, 4096}) {
    OleDirPath p = Path({"Data"});
    std::unique_ptr<OleStream> s(f.file.OLEopenStream(&p));
    ZelOleStream in(s.get(), limit);
    // Reads through the istream interface until the limit or the stream's end, whichever comes
    // first.
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, Pattern(12000).substr(0, limit < 0 ? 12000 : size_t(limit))) << limit;
  }
}

TEST(OleCompFile, CopyToFileWritesAfterTheHeaderIntoAFreshFile) {
  std::string data = Pattern(30000);
  // The stream's first two bytes are set to 6 and 0. The copied file is expected to hold the
  // stream from its seventh byte on.
  data[0] = 6;
  data[1] = 0;
  CompoundFileWriter w;
  w.AddStream(w.Root(), "Ole10Native", data);
  Opened f(w.Build().bytes);
  ASSERT_TRUE(f.ok);
  OleDirPath p = Path({"Ole10Native"});
  std::unique_ptr<OleStream> s(f.file.OLEopenStream(&p));
  ASSERT_NE(s, nullptr);
  fs::path target = testsupport::TempDir() / "copy.bin";
  // An older, longer file loses its tail.
  ASSERT_TRUE(testsupport::WriteFile(target, std::string(40000, 'x')));
  std::string path = target.string();
  EXPECT_TRUE(s->CopyToFile(reinterpret_cast<unsigned char*>(path.data())));
  EXPECT_EQ(testsupport::ReadFile(target), data.substr(6));
  // A write that fails is a failed copy.
  if (fs::exists("/dev/full")) {
    std::string full = "/dev/full";
    EXPECT_FALSE(s->CopyToFile(reinterpret_cast<unsigned char*>(full.data())));
  }
  std::string folder = testsupport::TempDir().string();
  // A directory cannot be opened for writing as a file, so the copy fails.
  EXPECT_FALSE(s->CopyToFile(reinterpret_cast<unsigned char*>(folder.data())));
}

TEST(OleCompFile, DetectsDocumentKinds) {
  // Each case builds a file of the given streams and sizes and expects that result from
  // detectOLEDocument. WordDocument is taken over Workbook, and a root Current User must reach 20
  // bytes. A PP97_DUALSTORAGE pair passes with a 5-byte Current User, yet gives 0 when the root
  // also holds a 30-byte Current User and a PowerPoint Document.
  struct Case {
    std::vector<std::pair<std::string, size_t>> streams;  // "a/b" paths
    int want;
  } cases[] = {
      {{{"WordDocument", 10}, {"Workbook", 10}}, 1},
      {{{"Workbook", 10}}, 2},
      {{{"Book", 10}}, 0},
      {{{"Current User", 19}, {"PowerPoint Document", 10}}, 0},
      {{{"Current User", 20}, {"PowerPoint Document", 10}}, 3},
      {{{"PP97_DUALSTORAGE/Current User", 5}, {"PP97_DUALSTORAGE/PowerPoint Document", 10}}, 3},
      {{{"PP97_DUALSTORAGE/Current User", 5}, {"Current User", 30}, {"PowerPoint Document", 10}}, 0},
      {{{"DocumentViewStyles", 10}}, 4},
      {{{"Other", 10}}, 0},
  };
  for (const Case& c : cases) {
    CompoundFileWriter w;
    // Every slashed name goes into one storage, made on the first and named by its prefix; later
    // prefixes are not compared.
    int dual = -1;
    for (const auto& [name, size] : c.streams) {
      size_t slash = name.find('/');
      if (slash == std::string::npos) {
        w.AddStream(w.Root(), name, Pattern(size));
      } else {
        if (dual < 0) dual = w.AddStorage(w.Root(), name.substr(0, slash));
        w.AddStream(dual, name.substr(slash + 1), Pattern(size));
      }
    }
    std::istringstream in(w.Build().bytes);
    // The first stream's name labels a failing case.
    EXPECT_EQ(OleCompFile::detectOLEDocument(in), c.want) << c.streams.front().first;
  }
  // 600 bytes of 'x' are not recognized as a compound file.
  std::istringstream junk(std::string(600, 'x'));
  EXPECT_EQ(OleCompFile::detectOLEDocument(junk), 0);
  // 300 bytes are shorter than the 512-byte header, so even a valid beginning is not accepted.
  std::istringstream shortIn(CompoundFileWriter().Build().bytes.substr(0, 300));
  EXPECT_FALSE(OleCompFile::isOLEUri(shortIn));
  std::istringstream whole(CompoundFileWriter().Build().bytes);
  EXPECT_TRUE(OleCompFile::isOLEUri(whole));

  // Through a URI: a local file, and one that does not exist.
  CompoundFileWriter w;
  w.AddStream(w.Root(), "Workbook", Pattern(10));
  const fs::path file = testsupport::TempDir() / "book.xls";
  ASSERT_TRUE(w.Build().Save(file));
  const ObraCommon::ZelUri uri(icu::UnicodeString::fromUTF8(file.string()), ObraCommon::ZelUri::URISTR_AUTO);
  const ObraCommon::ZelUri missing(icu::UnicodeString::fromUTF8((testsupport::TempDir() / "none.xls").string()),
                                   ObraCommon::ZelUri::URISTR_AUTO);
  // The same checks go through a file on disk: a Workbook-only file gives the same result as from
  // memory, and a path to no file gives false and 0.
  EXPECT_TRUE(OleCompFile::isOLEUri(uri));
  EXPECT_EQ(OleCompFile::detectOLEDocument(uri), 2);
  EXPECT_FALSE(OleCompFile::isOLEUri(missing));
  EXPECT_EQ(OleCompFile::detectOLEDocument(missing), 0);
}

// Damaged files: each damage either refuses the open or leaves a stream
// that reads short; none reads outside the file or runs for ever.
struct Damage {
  const char* name;
  void (*apply)(CompoundFile&);
  bool opens;
  const char* stream;   // read after the open; null: nothing to read
  bool readsWhole;      // the stream still reads back whole
};

// The writer numbers entries in the order added after the root, which is entry 0. BigAndSmall
// checks that Big and Small get these numbers, which the damages use to find their entries and
// chains. The root's chain, Chain(0), is the mini stream.
constexpr int kBig = 1;    // 9,000 bytes in sectors
constexpr int kSmall = 2;  // 600 bytes in the mini stream

// A file of two streams: "Big" (9,000 bytes, in regular sectors) and
// "Small" (600 bytes, in the mini stream), entries kBig and kSmall.
CompoundFile BigAndSmall() {
  CompoundFileWriter w;
  // 9000 bytes exceed the 4096-byte cutoff, so Big uses regular sectors, while Small's 600 bytes
  // stay in the mini stream.
  const int big = w.AddStream(w.Root(), "Big", Pattern(9000));
  const int small = w.AddStream(w.Root(), "Small", Pattern(600, 2));
  EXPECT_EQ(big, kBig);
  EXPECT_EQ(small, kSmall);
  return w.Build();
}

TEST(OleCompFile, DamagedFiles) {
  // Cases that refuse the open carry no stream. The rest name the stream to read and say whether
  // it must still come back whole. A damaged stream only has to read back differently, and no case
  // may hang.
  const Damage damages[] = {
      {"sector shift 6", [](CompoundFile& f) { f.SetHeaderU16(hdr::kSectorShift, 6); }, false, nullptr, false},
      {"sector shift 31", [](CompoundFile& f) { f.SetHeaderU16(hdr::kSectorShift, 31); }, false, nullptr, false},
      {"sector shift 32", [](CompoundFile& f) { f.SetHeaderU16(hdr::kSectorShift, 32); }, false, nullptr, false},
      {"sector larger than the file",
       [](CompoundFile& f) { f.SetHeaderU16(hdr::kSectorShift, 20); }, false, nullptr, false},
      {"mini shift above sector shift",
       [](CompoundFile& f) { f.SetHeaderU16(hdr::kMiniSectorShift, 10); }, false, nullptr, false},
      {"mini shift 32", [](CompoundFile& f) { f.SetHeaderU16(hdr::kMiniSectorShift, 32); }, false, nullptr, false},
      {"FAT count beyond the file",
       [](CompoundFile& f) { f.SetHeaderU32(hdr::kFatSectors, 0x7FFFFFFF); }, false, nullptr, false},
      {"FAT count negative",
       [](CompoundFile& f) { f.SetHeaderU32(hdr::kFatSectors, 0x80000001u); }, false, nullptr, false},
      {"mini FAT count beyond the file",
       [](CompoundFile& f) { f.SetHeaderU32(hdr::kMiniFatSectors, 0x00800000); }, false, nullptr, false},
      {"DIFAT count beyond the file",
       [](CompoundFile& f) { f.SetHeaderU32(hdr::kDifatSectors, 0x00800000); }, false, nullptr, false},
      {"directory start -1",
       [](CompoundFile& f) { f.SetHeaderU32(hdr::kFirstDirectorySector, 0xFFFFFFFFu); }, false, nullptr, false},
      {"directory start past the file",
       [](CompoundFile& f) { f.SetHeaderU32(hdr::kFirstDirectorySector, 100000); }, false, nullptr, false},
      {"directory chain loops",
       [](CompoundFile& f) { f.SetFatEntry(f.DirectorySectors()[0], int32_t(f.DirectorySectors()[0])); },
       false, nullptr, false},
      {"directory chain reaches a free sector",
       [](CompoundFile& f) { f.SetFatEntry(f.DirectorySectors()[0], -1); }, false, nullptr, false},
      {"name longer than 64 bytes",
       [](CompoundFile& f) { f.SetEntryU16(f.DirIndex(kSmall), ent::kNameLength, 70); }, false, nullptr, false},
      {"header cut short", [](CompoundFile& f) { f.Truncate(511); }, false, nullptr, false},
      // The count bounds the walk; the first sector holds the chains.
      {"mini FAT chain loops on itself",
       [](CompoundFile& f) {
         // Three mini FAT sectors are declared while the FAT sends the first back to itself. The
         // walk stops after the count, and Small still reads whole.
         f.SetHeaderU32(hdr::kMiniFatSectors, 3);
         f.SetFatEntry(f.MiniFatSectors()[0], int32_t(f.MiniFatSectors()[0]));
       },
       true, "Small", true},
      {"mini FAT chain reaches -1",
       [](CompoundFile& f) {
         // Two mini FAT sectors are declared, but the first one's FAT entry is -1, so the second
         // cannot be reached and the open is refused.
         f.SetHeaderU32(hdr::kMiniFatSectors, 2);
         f.SetFatEntry(f.MiniFatSectors()[0], -1);
       },
       false, nullptr, false},
      {"a negative DIFAT entry ends the table",
       [](CompoundFile& f) {
         // Three FAT sectors are declared, with the second DIFAT slot (four bytes past the first)
         // set to -1. The open still succeeds and Big reads whole.
         f.SetHeaderU32(hdr::kFatSectors, 3);
         f.SetHeaderU32(hdr::kDifat + 4, 0xFFFFFFFFu);
       },
       true, "Big", true},
      {"stream chain loops",
       [](CompoundFile& f) { f.SetFatEntry(f.Chain(kBig)[3], int32_t(f.Chain(kBig)[1])); }, true, "Big", false},
      {"stream chain reaches a free sector",
       [](CompoundFile& f) { f.SetFatEntry(f.Chain(kBig)[3], -1); }, true, "Big", false},
      {"stream starts past the table",
       [](CompoundFile& f) { f.SetEntryU32(f.DirIndex(kBig), ent::kStartSector, 0x7FFFFF00); }, true, "Big",
       false},
      {"stream starts at -1",
       [](CompoundFile& f) { f.SetEntryU32(f.DirIndex(kBig), ent::kStartSector, 0xFFFFFFFFu); }, true, "Big",
       false},
      {"stream of 2 GiB or more",
       [](CompoundFile& f) { f.SetEntryU32(f.DirIndex(kBig), ent::kSize, 0xF2FF4DC8u); }, true, "Big", false},
      {"mini chain loops",
       [](CompoundFile& f) { f.SetMiniFatEntry(f.Chain(kSmall)[2], int32_t(f.Chain(kSmall)[0])); }, true,
       "Small", false},
      {"mini stream chain loops",
       [](CompoundFile& f) { f.SetFatEntry(f.Chain(0)[0], int32_t(f.Chain(0)[0])); }, true, "Small", false},
      {"mini sector past the mini stream",
       [](CompoundFile& f) { f.SetMiniFatEntry(f.Chain(kSmall)[1], 5000); }, true, "Small", false},
      {"sibling loop",
       [](CompoundFile& f) {
         // Both entries' right pointers go to Big and their left pointers to Small, so each points
         // at itself and at the other. A lookup of "Missing" must get out of those cycles.
         for (int e : {kBig, kSmall}) f.SetEntryU32(f.DirIndex(e), ent::kRight, f.DirIndex(kBig));
         for (int e : {kBig, kSmall}) f.SetEntryU32(f.DirIndex(e), ent::kLeft, f.DirIndex(kSmall));
       },
       true, "Missing", false},
      {"sibling beyond the directory",
       [](CompoundFile& f) { f.SetEntryU32(f.DirIndex(kBig), ent::kLeft, 0x7FFFFFFF); }, true, "Small", true},
      {"file cut inside a stream", [](CompoundFile& f) { f.Truncate(f.bytes.size() - 700); }, true, "Big",
       false},
  };
  // Each damage starts from freshly built bytes, so damages never add up. An ASSERT failure ends
  // the whole test, not just the case.
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    CompoundFile built = BigAndSmall();
    d.apply(built);
    Opened f(built.bytes);
    ASSERT_EQ(f.ok, d.opens);
    // A refused open leaves nothing more to check.
    if (!d.stream) continue;
    const std::string whole = std::string(d.stream) == "Big" ? Pattern(9000) : Pattern(600, 2);
    std::string got = f.Read({d.stream});
    if (d.readsWhole) {
      EXPECT_EQ(got, whole);
    } else {
      // A damaged stream need only differ from the original; a short or an empty result both pass.
      EXPECT_NE(got, whole);
    }
    // Every other operation ends too.
    OleDirPath p = Path({d.stream});
    // The object open and the index lookup must also return. The unique_ptr deletes whatever was
    // opened, and a not-found index is negative, so it is below the count either way.
    std::unique_ptr<OleStream> s(f.file.OLEopenObject(&p));
    EXPECT_LT(f.file.getDirIndex(&p), f.file.getDirCount());
  }
}

}  // namespace

namespace {

// A seek into a part of a stream that its chain does not reach fails and
// leaves the stream where it stood: reads go on from there, and a seek
// from the current position counts from there.
TEST(OleCompFile, FailedSeeksLeaveThePosition) {
  // Big's chain is ended or freed after its second sector and Small's mini chain is ended after
  // its third, so each target lies past what its chain reaches.
  struct Case {
    const char* name;
    void (*apply)(CompoundFile&);
    int entry;
    int32_t target;
  } cases[] = {
      {"chain ends early", [](CompoundFile& f) { f.SetFatEntry(f.Chain(kBig)[1], -2); }, kBig, 5000},
      {"chain reaches a free sector", [](CompoundFile& f) { f.SetFatEntry(f.Chain(kBig)[1], -1); }, kBig, 5000},
      {"mini chain ends early", [](CompoundFile& f) { f.SetMiniFatEntry(f.Chain(kSmall)[2], -2); }, kSmall, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompoundFile built = BigAndSmall();
    c.apply(built);
    Opened f(built.bytes);
    ASSERT_TRUE(f.ok);
    const std::string whole = c.entry == kBig ? Pattern(9000) : Pattern(600, 2);
    OleDirPath p = Path({c.entry == kBig ? "Big" : "Small"});
    std::unique_ptr<OleStream> s(f.file.OLEopenStream(&p));
    ASSERT_NE(s, nullptr);
    // At 20, the far seek returns -1 and tell stays 20. The 10-byte read then gives bytes 20 to 29
    // and leaves the position at 30, so a relative seek of 5 gives 35.
    ASSERT_EQ(s->OLEseek(20, 0), 20);
    EXPECT_EQ(s->OLEseek(c.target, 0), -1);
    EXPECT_EQ(s->OLEtell(), 20);
    unsigned char buf[10];
    ASSERT_EQ(s->OLEread(buf, sizeof buf), 10);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), sizeof buf), whole.substr(20, 10));
    EXPECT_EQ(s->OLEseek(5, 1), 35);
  }
}

// Storages whose trees start at many places of one long sibling list: the
// names each finds are those its tree reaches, whether the lookup goes
// through an index or, once the indexes hold their bound, through the
// tree itself.
TEST(OleCompFile, LookupsInOverlappingTrees) {
  CompoundFileWriter::Layout right;
  right.tree = testsupport::SiblingTree::kRightOnly;
  CompoundFileWriter w(right);
  const int big = w.AddStorage(w.Root(), "Big");
  // 1200 streams, S0000 to S1199, sit under Big, added in order and linked right-only. A tree
  // entered at stream n therefore reaches only n through 1199.
  constexpr int kStreams = 1200, kStep = 100, kStorages = 10;
  std::vector<int> streams;
  for (int i = 0; i < kStreams; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "S%04d", i);
    streams.push_back(w.AddStream(big, name, name));
  }
  std::vector<int> storages;
  // Each storage, T0 to T9, gets its own stream Own, which the patch below cuts off.
  for (int k = 0; k < kStorages; ++k) {
    const std::string name = "T" + std::to_string(k);
    storages.push_back(w.AddStorage(w.Root(), name.c_str()));
    w.AddStream(storages.back(), "Own", "own");
  }
  CompoundFile built = w.Build();
  for (int k = 0; k < kStorages; ++k) {
    // Points each storage's child at stream k*100, replacing the link to Own. T3, for example,
    // then reaches S0300 to S1199 and nothing else.
    built.SetEntryU32(built.DirIndex(storages[size_t(k)]), ent::kChild, built.DirIndex(streams[size_t(k * kStep)]));
  }
  Opened f(built.bytes);
  ASSERT_TRUE(f.ok);
  // Two rounds ask the same questions, so answers given after earlier lookups must match the first
  // ones.
  for (int round = 0; round < 2; ++round) {
    for (int k = 0; k < kStorages; ++k) {
      const std::string storage = "t" + std::to_string(k);
      SCOPED_TRACE(storage);
      // Checks the first stream, the one just before the tree's start, the start itself and the
      // last stream. For T0 the index -1 is skipped.
      for (int i : {0, k * kStep - 1, k * kStep, kStreams - 1}) {
        if (i < 0) continue;
        char name[16];
        std::snprintf(name, sizeof name, "s%04d", i);
        char stored[16];
        std::snprintf(stored, sizeof stored, "S%04d", i);
        // Lowercase names match the stored uppercase ones, and each stream holds its own stored
        // name as data.
        EXPECT_EQ(f.Read({storage.c_str(), name}), i >= k * kStep ? stored : "<none>") << name;
      }
      EXPECT_EQ(f.Read({storage.c_str(), "own"}), "<none>");
    }
    // Big's own child still reaches the start of the list.
    EXPECT_EQ(f.Read({"big", "s0000"}), "S0000");
  }
}

}  // namespace
