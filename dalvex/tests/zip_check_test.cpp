// The zip validity check over archives built byte by byte here (comments,
// disk numbers, entry counts, a program in front, offsets that wrap) and
// over the zip packages of the shared test data, compared with bsdtar.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "bytes/byte_cursor.h"
#include "dalvex/zip_check.h"
#include "testsupport/testdata.h"

namespace {

// Only the low 16 bits of v are kept, so callers may pass lengths computed as wider integers.
void Put16(std::string& s, uint32_t v) { bytes::AppendLe16(&s, static_cast<uint16_t>(v)); }

void Put32(std::string& s, uint32_t v) { bytes::AppendLe32(&s, v); }

// The defaults describe a well-formed archive of two entries on disk 0; the lambda `with` in the
// test copies them and changes one field per case.
struct ZipParts {
  // Local header offsets are counted from the end of these bytes, while the central directory's
  // offset includes them, so a nonempty front puts the two out of step.
  std::string front;          // bytes before the first local header
  uint16_t this_disk = 0;
  uint16_t directory_disk = 0;
  uint16_t entries_here = 2;
  uint16_t entries_total = 2;
  // Signed so a case can move the offset either way; the sum is cast to 32 bits when the end
  // record is written.
  int64_t offset_shift = 0;   // added to the central directory's offset
  // Zero cannot be forced: a zero here or in forced_size means the computed value is written.
  uint32_t forced_offset = 0; // used instead when nonzero
  uint32_t forced_size = 0;
  std::string comment;
  std::string trailer;        // bytes after the comment
};

// Two stored entries, their central directory and the end record.
std::string Zip(const ZipParts& p) {
  std::string out = p.front, directory;
  for (const std::string name : {"a.txt", "b.txt"}) {
    std::string data = "contents of " + name;
    // Taken before the header is appended, so each offset is where that entry's signature starts:
    // a.txt at 0, and b.txt after 30 + 5 + 17 bytes, at 52.
    uint32_t local_offset = static_cast<uint32_t>(out.size() - p.front.size());
    Put32(out, 0x04034B50);
    // Stored method (zero) with zero time and date; the two sizes on the next line are equal
    // because nothing is compressed.
    Put16(out, 10), Put16(out, 0), Put16(out, 0), Put16(out, 0), Put16(out, 0);
    Put32(out, 0), Put32(out, uint32_t(data.size())), Put32(out, uint32_t(data.size()));
    Put16(out, uint16_t(name.size())), Put16(out, 0);
    out += name + data;
    Put32(directory, 0x02014B50);
    Put16(directory, 20), Put16(directory, 10), Put16(directory, 0), Put16(directory, 0);
    Put16(directory, 0), Put16(directory, 0), Put32(directory, 0);
    Put32(directory, uint32_t(data.size())), Put32(directory, uint32_t(data.size()));
    Put16(directory, uint16_t(name.size())), Put16(directory, 0), Put16(directory, 0);
    Put16(directory, 0), Put16(directory, 0), Put32(directory, 0), Put32(directory, local_offset);
    directory += name;
  }
  // Measured from the file's first byte, front included; an offset_shift of 1 points one byte
  // late, so a directory read from there runs one byte into the end record.
  uint32_t offset = uint32_t(int64_t(out.size()) + p.offset_shift);
  out += directory;
  Put32(out, 0x06054B50);
  Put16(out, p.this_disk), Put16(out, p.directory_disk);
  Put16(out, p.entries_here), Put16(out, p.entries_total);
  Put32(out, p.forced_size ? p.forced_size : uint32_t(directory.size()));
  Put32(out, p.forced_offset ? p.forced_offset : offset);
  // Only the comment's length is recorded; trailer bytes follow it uncounted, which moves the end
  // record further from the file's end than any comment could.
  Put16(out, uint16_t(p.comment.size()));
  return out + p.comment + p.trailer;
}

int Check(const std::string& bytes, const std::string& name = "archive.zip") {
  std::string path = (testsupport::TempDir() / name).string();
  EXPECT_TRUE(testsupport::WriteFile(path, bytes));
  return isValidZipFile(path.c_str());
}

}  // namespace

TEST(ZipCheck, ArchivesBuiltByteByByte) {
  struct Case {
    const char* what;
    ZipParts parts;
    int expected;
  };
  ZipParts plain;
  auto with = [&](auto change) {
    ZipParts p = plain;
    change(p);
    return p;
  };
  // The end record sits 22 bytes plus the comment from the end: 65,518 gives 65,540, and a trailer
  // of 65,536 puts it at 65,558, past the 22 + 65,535 that the largest comment allows.
  const Case cases[] = {
      {"no comment", plain, 1},
      {"comment of 100 bytes", with([](ZipParts& p) { p.comment.assign(100, 'c'); }), 1},
      {"comment of 65,535 bytes", with([](ZipParts& p) { p.comment.assign(65535, 'c'); }), 1},
      {"record 65,540 bytes from the end", with([](ZipParts& p) { p.comment.assign(65518, 'c'); }), 1},
      {"record beyond 65,557 bytes from the end",
       with([](ZipParts& p) { p.trailer.assign(65536, 't'); }), 0},
      {"comment ending in a signature", with([](ZipParts& p) { p.comment = "note PK\x05\x06"; }), 1},
      {"2 entries here, 3 in total", with([](ZipParts& p) { p.entries_total = 3; }), 0},
      {"this disk 1", with([](ZipParts& p) { p.this_disk = 1; }), 0},
      {"directory on disk 1", with([](ZipParts& p) { p.directory_disk = 1; }), 0},
      {"program in front", with([](ZipParts& p) { p.front = std::string("MZ") + std::string(500, '\0'); }), 0},
      {"directory running into the end record", with([](ZipParts& p) { p.offset_shift = 1; }), 0},
      {"offset + size wrapping past 4 GiB",
       with([](ZipParts& p) {
         p.forced_offset = 0xFFFFFF00u;
         p.forced_size = 0x180u;  // the sum is 0x80 in 32 bits
       }),
       0},
  };
  for (const Case& c : cases) EXPECT_EQ(Check(Zip(c.parts)), c.expected) << c.what;

  // A 22-byte record with zero entries, size and offset, and no entries or directory before it.
  std::string end_only;
  Put32(end_only, 0x06054B50);
  end_only.append(18, '\0');
  EXPECT_EQ(Check(end_only), 0) << "only an end record";
  EXPECT_EQ(Check("PK\x03"), 0) << "three bytes";
  EXPECT_EQ(Check(""), 0) << "empty file";
  // Dropping 5 bytes removes the 2-byte comment length and the last 3 bytes of the offset from the
  // 22-byte record.
  EXPECT_EQ(Check(Zip(plain).substr(0, Zip(plain).size() - 5)), 0) << "end record cut short";
  EXPECT_EQ(isValidZipFile((testsupport::TempDir() / "missing.zip").c_str()), 0);
  EXPECT_EQ(isValidZipFile(nullptr), 0);
}

TEST(ZipCheckCorpus, PackagesPassWhereBsdtarListsThem) {
  TESTDATA_OR_SKIP(dir, "detect");
  if (std::system("bsdtar --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "bsdtar (package libarchive-tools) is missing";
  std::istringstream index(testsupport::ReadFile(dir / "INDEX.tsv"));
  std::string line;
  // The first line is skipped; names come from the first column of each later line.
  std::getline(index, line);
  int checked = 0;
  while (std::getline(index, line)) {
    std::string name = line.substr(0, line.find('\t'));
    auto path = dir / name;
    // rfind at position 0 tests a prefix, so only files that start with a local header signature
    // are taken.
    if (testsupport::ReadFile(path).rfind("PK\x03\x04", 0) != 0) continue;
    std::string command = "bsdtar -tf '" + path.string() + "' >/dev/null 2>&1";
    // Files bsdtar cannot list are still counted, but their result is not checked, so only a
    // rejection of a listable file fails here.
    int lists = std::system(command.c_str()) == 0 ? 1 : 0;
    if (lists) {
      EXPECT_EQ(isValidZipFile(path.c_str()), 1) << name;
    }
    ++checked;
  }
  // Counts every file with the signature, whether bsdtar listed it or not.
  EXPECT_GT(checked, 20);
}
