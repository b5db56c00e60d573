// The zip package reader: self-made packages for each way a package can be
// laid out or damaged, packages written by python3's zipfile, and every zip
// of the shared detect/ data compared entry by entry with zipfile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "quarnel/zip_file.h"
#include "support.h"
#include "testsupport/sha256.h"
#include "testsupport/testdata.h"
#include "testsupport/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using ObraCommon::ZelZipFile;
using ObraCommon::ZelZipFileEntry;
using quarnel_test::Utf8;
using testsupport::ZipEntrySpec;
using D = ZipEntrySpec::Descriptor;

// The bytes a stream gave up and whether it finished with badbit set; end of file alone does not
// count as bad.
struct Got {
  std::string bytes;
  bool bad;
};

// Reads one char at a time until get fails, then records only badbit. A null stream gives empty
// bytes marked bad, so a missing stream compares the same as a damaged one.
Got Drain(std::istream* in) {
  Got g{"", true};
  if (in == nullptr) return g;
  char c;
  while (in->get(c)) g.bytes.push_back(c);
  g.bad = in->bad();
  return g;
}

// Deterministic lowercase text: each char is 'a' + (i*seed + i/5) % 26. With seed 3, i=0 gives
// 'a', i=1 gives 'd' and i=5 gives 15+1=16, so 'q'.
std::string Text(size_t n, int seed) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + (i * seed + i / 5) % 26));
  return s;
}

// One expected listing row, compared by position with what the reader returned.
struct Expect {
  std::string name;  // UTF-8
  std::string bytes;
  bool bad;
};

// Reads every entry through a new stream and twice through the cached one;
// all three must agree.
std::vector<Expect> ReadPackage(ZelZipFile& zip) {
  std::vector<Expect> out;
  for (unsigned i = 0; i < zip.getFileEntryCount(); ++i) {
    ZelZipFileEntry* e = zip.getFileEntry(i);
    // Only the fresh stream is owned here; the two cached streams from
    // getUncompressedStream(false) are never deleted by the test. Reading the cached one twice
    // checks that each call starts the entry over from its beginning.
    std::unique_ptr<std::istream> fresh(e->getUncompressedStream(true));
    Got a = Drain(fresh.get());
    Got b = Drain(e->getUncompressedStream(false));
    Got c = Drain(e->getUncompressedStream(false));
    EXPECT_EQ(a.bytes, b.bytes) << Utf8(e->getFileName());
    EXPECT_EQ(b.bytes, c.bytes);
    EXPECT_EQ(a.bad, b.bad);
    EXPECT_EQ(b.bad, c.bad);
    // Other methods are handed out as stored.
    auto method = e->getCompressionMethod();
    if (method == ZelZipFileEntry::STORED || method == ZelZipFileEntry::DEFLATED) {
      // A bound, not an equality: a damaged entry may stop short of its declared size, but it must
      // never yield more.
      EXPECT_LE(a.bytes.size(), e->getUncompressedSize());
    }
    out.push_back({Utf8(e->getFileName()), a.bytes, a.bad});
  }
  return out;
}

// The true flag hands the heap stream to the package, which must delete it; the caller keeps no
// pointer.
std::vector<Expect> ReadBytes(const std::string& bytes) {
  auto* in = new std::istringstream(bytes);
  ZelZipFile zip(in, true);
  return ReadPackage(zip);
}

// The count is asserted first so the index loop cannot run past either vector, and rows must match
// in order as well as content.
void ExpectListing(const std::vector<Expect>& got, const std::vector<Expect>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].bytes, want[i].bytes);
    EXPECT_EQ(got[i].bad, want[i].bad);
  }
}

ZipEntrySpec Spec(const std::string& name, const std::string& data) {
  ZipEntrySpec s;
  s.name = name;
  s.data = data;
  return s;
}

// Shared payloads: kA is 5,000 chars, kB is 70,000 chars and kC is a short literal.
const std::string kA = Text(5000, 3), kB = Text(70000, 7), kC = "small";

struct PackageCase {
  const char* name;
  std::vector<ZipEntrySpec> entries;
  // Whether the writer emits a central directory; without one the reader has only the local
  // headers to walk.
  bool central;
  size_t cut;  // bytes taken off the end
  std::vector<Expect> expected;
};

std::vector<PackageCase> PackageCases() {
  // Base specs; only b is deflated, and each case below derives its variants from copies.
  ZipEntrySpec a = Spec("a.txt", kA), b = Spec("dir/b.xml", kB), c = Spec("c", kC);
  b.deflate = true;
  // Takes the spec by value, applies the change and returns the copy, so a, b and c stay the same
  // for every later case.
  auto with = [](ZipEntrySpec s, auto change) {
    change(s);
    return s;
  };
  // Among the expectations: with no directory and sizes only in a descriptor, the entry is listed
  // with no bytes as bad and nothing after it is listed. A declared size smaller than the data
  // stops the read there and marks it bad. A cut of 100 bytes damages only the last entry. A name
  // with non-UTF-8 bytes and no UTF-8 flag is expected in its CP437 reading. Two entries with the
  // same name are both kept, in file order.
  return {
      {"stored_and_deflated", {a, b, c}, true, 0, {{"a.txt", kA, false}, {"dir/b.xml", kB, false}, {"c", kC, false}}},
      {"signed_descriptors",
       {with(a, [](auto& s) { s.descriptor = D::Signed; }), with(b, [](auto& s) { s.descriptor = D::Signed; }), c},
       true, 0, {{"a.txt", kA, false}, {"dir/b.xml", kB, false}, {"c", kC, false}}},
      {"unsigned_descriptors",
       {with(b, [](auto& s) { s.descriptor = D::Unsigned; }), with(c, [](auto& s) { s.descriptor = D::Unsigned; })},
       true, 0, {{"dir/b.xml", kB, false}, {"c", kC, false}}},
      {"descriptor_without_directory", {with(b, [](auto& s) { s.descriptor = D::Signed; }), c}, false, 0,
       {{"dir/b.xml", "", true}}},
      {"sizes_known_and_descriptor",
       {with(b, [](auto& s) { s.descriptor = D::Signed; s.localCompressed = static_cast<uint32_t>(testsupport::RawDeflate(kB).size()); }), c},
       false, 0, {{"dir/b.xml", kB, false}, {"c", kC, false}}},
      {"zip64", {with(a, [](auto& s) { s.zip64 = true; }), with(b, [](auto& s) { s.zip64 = true; })}, true, 0,
       {{"a.txt", kA, false}, {"dir/b.xml", kB, false}}},
      {"zip64_descriptors", {with(b, [](auto& s) { s.zip64 = true; s.descriptor = D::Signed; }), c}, true, 0,
       {{"dir/b.xml", kB, false}, {"c", kC, false}}},
      {"names", {with(c, [](auto& s) { s.name = "größe/\xC3\xA4.txt"; s.utf8 = true; }),
                 with(c, [](auto& s) { s.name = "\x81\x82.txt"; }),
                 with(c, [](auto& s) { s.name = "../x\\y"; })},
       true, 0, {{"größe/ä.txt", kC, false}, {"\xC3\xBC\xC3\xA9.txt", kC, false}, {"../x\\y", kC, false}}},
      {"wrong_crc", {with(a, [](auto& s) { s.wrongCrc = true; }), with(b, [](auto& s) { s.wrongCrc = true; })}, true, 0,
       {{"a.txt", kA, true}, {"dir/b.xml", kB, true}}},
      {"size_past_the_end", {with(c, [](auto& s) { s.localCompressed = 0xFFFFFF00u; })}, false, 0, {{"c", "", true}}},
      // Sizes past 32 bits: listed as damaged, and the entries after it stay.
      {"zip64_entry_too_large", {c, with(b, [](auto& s) { s.zip64 = true; s.declaredSize = 4500000000u; }), a}, true, 0,
       {{"c", kC, false}, {"dir/b.xml", "", true}, {"a.txt", kA, false}}},
      {"zip64_size_never_given", {with(c, [](auto& s) { s.localCompressed = 0xFFFFFFFFu; })}, false, 0,
       {{"c", "", true}}},
      {"cut", {c, b}, false, 100, {{"c", kC, false}, {"dir/b.xml", "", true}}},
      {"more_than_declared", {with(b, [](auto& s) { s.declaredSize = 60000; })}, true, 0,
       {{"dir/b.xml", kB.substr(0, 60000), true}}},
      // Encrypted data: no CRC to compare, but the size still bounds it.
      {"encrypted_more_than_declared", {with(b, [](auto& s) { s.extraFlags = 1; s.declaredSize = 60000; })}, true, 0,
       {{"dir/b.xml", kB.substr(0, 60000), true}}},
      {"encrypted_crc_unknown", {with(b, [](auto& s) { s.extraFlags = 1; s.wrongCrc = true; })}, true, 0,
       {{"dir/b.xml", kB, false}}},
      {"stored_more_than_declared", {with(a, [](auto& s) { s.declaredSize = 0; })}, true, 0, {{"a.txt", "", true}}},
      {"less_than_declared", {with(b, [](auto& s) { s.declaredSize = 80000; })}, true, 0,
       {{"dir/b.xml", kB, true}}},
      // The directory claims the first entry's data runs over the second:
      // it is refused and the walk's list stands.
      {"overlapping_directory",
       {with(c, [](auto& s) { s.descriptor = D::Signed; s.localCompressed = 5; s.centralCompressed = 200; }), a},
       true, 0, {{"c", kC, false}, {"a.txt", kA, false}}},
      {"same_name_twice", {c, with(a, [](auto& s) { s.name = "c"; })}, true, 0, {{"c", kC, false}, {"c", kA, false}}},
  };
}

TEST(ZipFile, SelfMadePackages) {
  for (const PackageCase& pc : PackageCases()) {
    SCOPED_TRACE(pc.name);
    testsupport::ZipWriter w;
    for (const auto& e : pc.entries) w.add(e);
    // finish takes the flag deciding whether a central directory is written; the cut then drops
    // that many bytes from the end of the written package.
    std::string bytes = w.finish(pc.central);
    bytes.resize(bytes.size() - pc.cut);
    ExpectListing(ReadBytes(bytes), pc.expected);
  }
}

// The process's resident anonymous memory in bytes; 0 where the kernel
// does not tell. Anonymous memory alone, since the peak of the whole
// resident size also counts library pages that a loaded machine reclaimed
// and the test faults in again.
uint64_t ResidentAnonymous() {
  // The kernel gives RssAnon in kB after spaces, e.g. "RssAnon:    1234 kB". stoull skips the
  // leading blanks and stops at the unit, giving 1234*1024 = 1,263,616 bytes.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("RssAnon:", 0) == 0) return std::stoull(line.substr(8)) * 1024;
  return 0;
}

// An entry of 1 GiB of zeros, about a megabyte deflated, is inflated in
// blocks: the anonymous memory, looked at every megabyte read, grows by
// far less than the entry.
TEST(ZipFile, LargeEntryReadInBoundedMemory) {
  ZipEntrySpec e = Spec("zeros.bin", "");
  e.zeros = uint64_t(1) << 30;
  testsupport::ZipWriter w;
  w.add(e);
  w.add(Spec("after", kC));
  ZelZipFile zip(new std::istringstream(w.finish()), true);
  ASSERT_EQ(zip.getFileEntryCount(), 2u);
  // The bound of 4 MiB confirms the writer deflated the zeros instead of storing the full
  // gibibyte.
  ASSERT_LT(zip.getFileEntry(0)->getCompressedSize(), 4u << 20);
  const uint64_t before = ResidentAnonymous();
  // Where /proc gives no RssAnon, the memory bound cannot be measured, so the test is skipped
  // rather than failed.
  if (before == 0) GTEST_SKIP() << "no resident size";
  uint64_t peak = before;
  // The cached stream is read first and then a fresh one; only the fresh one is owned and deleted.
  for (bool fresh : {false, true}) {
    std::unique_ptr<std::istream> owned;
    std::istream* in = zip.getFileEntry(0)->getUncompressedStream(fresh);
    if (fresh) owned.reset(in);
    ASSERT_NE(in, nullptr);
    std::vector<char> block(1 << 16), nothing(1 << 16);
    uint64_t total = 0;
    bool zeros = true;
    // The last read fills only part of the block and fails, but gcount is still above 0 so that
    // tail is counted; the loop ends when a read yields nothing.
    while (in->read(block.data(), static_cast<std::streamsize>(block.size())) || in->gcount() > 0) {
      const auto n = static_cast<size_t>(in->gcount());
      zeros = zeros && std::memcmp(block.data(), nothing.data(), n) == 0;
      total += n;
      // With 64 KiB blocks the total hits a multiple of 1 MiB every 16 blocks (16 * 65,536 =
      // 1,048,576), so memory is sampled about a thousand times.
      if (total % (uint64_t(1) << 20) == 0) peak = std::max(peak, ResidentAnonymous());
    }
    EXPECT_FALSE(in->bad());
    EXPECT_TRUE(zeros);
    EXPECT_EQ(total, e.zeros);
  }
  // Growth must stay under 64 MiB, a sixteenth of the entry's 1 GiB.
  EXPECT_LT(peak - before, uint64_t(64) << 20);
}

// A new stream reads on after its package is gone, over a source the
// package owned or one the caller keeps; a stored entry seeked past its
// middle still has its whole CRC-32 checked at the end.
TEST(ZipFile, NewStreamsOutliveThePackage) {
  testsupport::ZipWriter w;
  ZipEntrySpec deflated = Spec("d", kB), stored = Spec("s", kB), damaged = Spec("bad", kB);
  deflated.deflate = true;
  damaged.wrongCrc = true;
  for (const auto& e : {deflated, stored, damaged}) w.add(e);
  const std::string bytes = w.finish();
  for (bool owned : {true, false}) {
    SCOPED_TRACE(owned ? "owned source" : "caller's source");
    std::istringstream callers(bytes);
    std::vector<std::unique_ptr<std::istream>> streams;
    {
      ZelZipFile zip(owned ? new std::istringstream(bytes) : &callers, owned);
      // Streams are made inside this block, so the package is destroyed at its closing brace
      // before any of them is read.
      for (unsigned i = 0; i < 3; ++i) streams.emplace_back(zip.getFileEntry(i)->getUncompressedStream(true));
    }
    if (!owned) callers.str("");  // the caller's bytes are gone too
    EXPECT_EQ(Drain(streams[0].get()).bytes, kB);
    streams[1]->seekg(60000);
    Got rest = Drain(streams[1].get());
    EXPECT_EQ(rest.bytes, kB.substr(60000));
    EXPECT_FALSE(rest.bad);
    // The damaged entry is stored, so the bytes after the seek are still right, yet bad is set:
    // its CRC covers the skipped part too.
    streams[2]->seekg(60000);
    rest = Drain(streams[2].get());
    EXPECT_EQ(rest.bytes, kB.substr(60000));
    EXPECT_TRUE(rest.bad);
  }
}

TEST(ZipFile, LookupsAndSignatures) {
  testsupport::ZipWriter w;
  w.add(Spec("word/document.xml", kC));
  w.add(Spec("x", kA));
  w.add(Spec("x", kC));
  std::istringstream in(w.finish());
  // isZipFile must leave the read position at 0 so the same stream can then be opened as a
  // package.
  EXPECT_TRUE(ZelZipFile::isZipFile(&in));
  EXPECT_EQ(in.tellg(), 0);
  ZelZipFile zip(&in, false);
  // Name lookup is case-sensitive.
  EXPECT_EQ(zip.getFileEntry(u"Word/Document.xml"), nullptr);
  ASSERT_NE(zip.getFileEntry(u"word/document.xml"), nullptr);
  EXPECT_EQ(Drain(zip.getFileEntry(u"x")->getCompressedStream(false)).bytes, kC);  // the later one
  // Only indexes 0 to 2 exist; an index past the end gives null.
  EXPECT_EQ(zip.getFileEntry(3), nullptr);
  EXPECT_EQ(zip.getFileEntry(1)->getCompressionMethod(), ZelZipFileEntry::STORED);
  EXPECT_TRUE(zip.getFileEntry(0)->isA(ObraCommon::ZelZipEntry::getStaticTypeID()));
  ZelZipFile copy(zip);
  // A copied package hands out the same entry objects as the original.
  EXPECT_EQ(copy.getFileEntry(0), zip.getFileEntry(0));

  struct Row {
    std::string bytes;
    bool zip;
  } rows[] = {{"", false}, {"PK\x05\x06" + std::string(18, '\0'), true}, {"PK\x01\x02", true}, {"PK\x03", false}};
  for (const Row& r : rows) {
    std::istringstream s(r.bytes);
    EXPECT_EQ(ZelZipFile::isZipFile(&s), r.zip);
    ZelZipFile z(&s, false);
    EXPECT_EQ(z.getFileEntryCount(), 0u);
  }
  // A path that cannot be opened is no zip and gives an empty package instead of failing.
  EXPECT_FALSE(ZelZipFile::isZipFile("/nonexistent/file.zip"));
  EXPECT_EQ(ZelZipFile("/nonexistent/file.zip").getFileEntryCount(), 0u);
}

// Lists each package as zipfile reads it: per entry the hex of its UTF-8
// name (bytes that are not UTF-8 read as CP437), its size and the SHA-256 of
// its bytes, or "-" and the reason when zipfile cannot read it.
const char* kDumpScript = R"(
import sys, zipfile, hashlib
for path in sys.argv[1:]:
    print("FILE\t" + path)
    try:
        z = zipfile.ZipFile(path)
        infos = z.infolist()
    except Exception as e:
        print("FAIL\t" + type(e).__name__)
        continue
    for i in infos:
        raw = i.filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437')
        try:
            name = raw.decode('utf-8')
        except UnicodeDecodeError:
            name = raw.decode('cp437')
        try:
            digest = hashlib.sha256(z.read(i)).hexdigest()
        except Exception as e:
            digest = "-" + type(e).__name__
        print("%s\t%d\t%s" % (name.encode('utf-8').hex(), i.file_size, digest))
)";

struct Listed {
  // All kept as text; a digest that begins with '-' holds the name of the error zipfile raised.
  std::string name, size, digest;
};

std::map<std::string, std::vector<Listed>> ZipfileDump(const std::vector<fs::path>& files) {
  // The script is written to the temp directory and run once for every path, each path quoted in
  // single quotes.
  fs::path script = fs::temp_directory_path() / "zipdump.py";
  std::ofstream(script) << kDumpScript;
  std::string cmd = "python3 '" + script.string() + "'";
  for (const auto& f : files) cmd += " '" + f.string() + "'";
  std::istringstream lines(quarnel_test::CommandOutput(cmd));
  std::map<std::string, std::vector<Listed>> out;
  std::string line, current;
  while (std::getline(lines, line)) {
    std::vector<std::string> cols;
    std::istringstream fields(line);
    for (std::string col; std::getline(fields, col, '\t');) cols.push_back(col);
    if (cols.size() == 2 && cols[0] == "FILE") {
      current = fs::path(cols[1]).filename().string();
      // Indexing the map creates an empty list, so a package with no entries still has its key.
      out[current];
    } else if (cols.size() == 2) {
      // A two-column row that is not FILE is a FAIL line for the whole package, kept as one row
      // whose digest is '-' and the error name.
      out[current].push_back({"", "", "-" + cols[1]});
    } else if (cols.size() == 3) {
      std::string name;
      // Turns the hex back into raw UTF-8 bytes two digits at a time, e.g. "6132" becomes "a2".
      for (size_t i = 0; i + 1 < cols[0].size(); i += 2) name.push_back(static_cast<char>(std::stoi(cols[0].substr(i, 2), nullptr, 16)));
      out[current].push_back({name, cols[1], cols[2]});
    }
  }
  return out;
}

TEST(ZipFile, PackagesThatZipfileWrote) {
  fs::path dir = fs::temp_directory_path() / "zipfile-packages";
  fs::create_directories(dir);
  // Written to an unseekable stream (sizes in data descriptors) and with
  // zip64 records forced.
  std::string script =
      "import zipfile, sys\n"
      "class Pipe:\n"
      "    def __init__(s, f): s.f = f\n"
      "    def write(s, b): return s.f.write(b)\n"
      "    def flush(s): s.f.flush()\n"
      "data = [('a/%d.txt' % i, (b'line %d of text\\n' % i) * (i * 300 + 1)) for i in range(6)]\n"
      "with open(sys.argv[1], 'wb') as f:\n"
      "    with zipfile.ZipFile(Pipe(f), 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "        for n, d in data: z.writestr(n, d)\n"
      "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    for n, d in data:\n"
      "        with z.open(n, 'w', force_zip64=True) as e: e.write(d)\n";
  std::ofstream(dir / "make.py") << script;
  fs::path streamed = dir / "streamed.zip", forced = dir / "zip64.zip";
  // The first path gets the package written through the unseekable wrapper and the second gets the
  // one with zip64 forced.
  quarnel_test::CommandOutput("python3 '" + (dir / "make.py").string() + "' '" + streamed.string() + "' '" + forced.string() + "'");
  auto dump = ZipfileDump({streamed, forced});
  for (const fs::path& p : {streamed, forced}) {
    SCOPED_TRACE(p.filename().string());
    ZelZipFile zip(p.c_str());
    const auto& want = dump[p.filename().string()];
    // Both packages were written with the six entries of the script's data list.
    ASSERT_EQ(want.size(), 6u);
    auto got = ReadPackage(zip);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, want[i].name);
      // Only digests are compared, since the dump keeps a hash instead of the bytes.
      EXPECT_EQ(testsupport::Sha256Hex(got[i].bytes), want[i].digest);
      EXPECT_FALSE(got[i].bad);
    }
  }
  // Removes the script and both packages once they have been compared.
  fs::remove_all(dir);
}

// What zipfile cannot read, and why.
const std::map<std::string, std::string> kZipfileCannot = {
    {"tika-testZip_with_DataDescriptor.zip",
     "its central directory disagrees with its local headers (unzip and bsdtar refuse it too)"},
    {"tika-testZipEncrypted.zip:encrypted.txt", "AES-encrypted"},
};

TEST(ZipFileCorpus, EveryPackageAsZipfileReadsIt) {
  TESTDATA_OR_SKIP(data, "detect");
  std::vector<fs::path> files;
  for (const auto& it : fs::directory_iterator(data)) {
    std::ifstream in(it.path(), std::ios::binary);
    char head[4] = {};
    // Only files that begin with a local-header signature are taken; a file shorter than 4 bytes
    // fails the read and is passed over.
    if (in.read(head, 4) && std::string(head, 4) == "PK\x03\x04") files.push_back(it.path());
  }
  // Sorting makes the order of the python arguments and of the checks the same on every run.
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  auto dump = ZipfileDump(files);
  for (const fs::path& p : files) {
    std::string file = p.filename().string();
    SCOPED_TRACE(file);
    ZelZipFile zip(p.c_str());
    auto got = ReadPackage(zip);
    const auto& want = dump[file];
    // A whole package zipfile rejects is checked only by the walk's own result, with no listing to
    // compare.
    if (kZipfileCannot.count(file) != 0) {
      // The walk reads it whole, every checksum matching.
      EXPECT_FALSE(got.empty());
      for (const auto& g : got) EXPECT_FALSE(g.bad) << g.name;
      continue;
    }
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(want[i].name);
      EXPECT_EQ(got[i].name, want[i].name);
      // The size is compared as decimal text because the dump keeps it as a string.
      EXPECT_EQ(std::to_string(zip.getFileEntry(static_cast<unsigned>(i))->getUncompressedSize()), want[i].size);
      // An entry zipfile could not read must be listed in kZipfileCannot under "file:entry name",
      // or the test fails.
      if (want[i].digest[0] == '-') {
        EXPECT_EQ(kZipfileCannot.count(file + ":" + want[i].name), 1u) << want[i].digest;
        continue;
      }
      EXPECT_EQ(testsupport::Sha256Hex(got[i].bytes), want[i].digest);
      EXPECT_FALSE(got[i].bad);
    }
  }
}

}  // namespace
