// The archive walk after a member whose data was not read to its end: the
// members after it keep their own data; hostile archives that once made
// libarchive read freed memory, or end the process, are walked to their end;
// a RAR 5 block libarchive would misread ends the walk as damage.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "block_headers.h"
#include "rar5_builder.h"
#include "rarstore/rar_writer.h"
#include "testsupport/testdata.h"
#include "unrar/unrar.h"

// Some archives make libarchive ask for impossible sizes, which it survives
// when refused; under AddressSanitizer the refusal is a null answer too.
extern "C" __attribute__((used)) const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

namespace fs = std::filesystem;

constexpr size_t kWalkBound = 10000;

struct Member {
  int rc = -1;  // ExtractTo's answer; -1 when not extracted
  std::string data;
};

// Every member of `path`: a file member is written to memory (only read when
// not `keep`), or, when `fails(i)` holds for its index, to a file that takes
// no byte.
template <typename Fails>
std::vector<Member> Walk(const std::string& path, Fails fails, bool keep = true) {
  std::vector<Member> out;
  unrar::Archive archive;
  if (archive.Open(path) != 0) return out;
  unrar::Entry entry;
  while (archive.Next(&entry) == 0 && out.size() < kWalkBound) {
    Member m;
    if (entry.kind == unrar::Kind::kFile && !entry.encrypted) {
      bool full = fails(out.size());
      int fd = full ? open("/dev/full", O_WRONLY) : keep ? memfd_create("member", 0) : -1;
      m.rc = archive.ExtractTo(fd);
      if (fd < 0) {
        out.push_back(std::move(m));
        continue;
      }
      off_t size = lseek(fd, 0, SEEK_END);
      if (!full && size > 0) {
        m.data.resize(static_cast<size_t>(size));
        EXPECT_EQ(pread(fd, m.data.data(), m.data.size(), 0), size);
      }
      close(fd);
    } else {
      archive.Skip();
    }
    out.push_back(std::move(m));
  }
  return out;
}

// A member cut off by a failing write leaves the next members as they are
// read without it: each archive is walked whole, then with every other file
// member written to a full disk.
TEST(ArchiveCorpus, CutMemberLeavesTheNextMembersWhole) {
  TESTDATA_OR_SKIP(dir, "rar");
  int compared = 0;
  for (const auto& file : fs::directory_iterator(dir)) {
    const std::string path = file.path().string();
    if (!file.is_regular_file() || file.file_size() > (4u << 20)) continue;
    unrar::ArchiveLayout layout = unrar::ReadSignature(path);
    if (layout.format == unrar::Format::kUnknown || layout.volume) continue;
    unrar::ReadMembers({path}, &layout);
    auto large = [](const unrar::MemberHeader& m) { return m.size > (16u << 20); };
    if (layout.members.size() < 2 || std::any_of(layout.members.begin(), layout.members.end(), large)) continue;
    SCOPED_TRACE(path);
    std::vector<Member> whole = Walk(path, [](size_t) { return false; });
    if (whole.size() < 2) continue;
    for (size_t parity : {0u, 1u}) {
      std::vector<Member> cut = Walk(path, [parity](size_t i) { return i % 2 == parity; });
      ASSERT_EQ(cut.size(), whole.size());
      for (size_t i = 0; i < whole.size(); ++i) {
        if (i % 2 == parity || whole[i].rc != 0) continue;
        SCOPED_TRACE(testing::Message() << "member " << i);
        EXPECT_EQ(cut[i].rc, 0);
        EXPECT_TRUE(cut[i].data == whole[i].data);
        ++compared;
      }
    }
  }
  if (compared == 0) GTEST_SKIP() << "no archive of several members in " << dir;
}

// `bytes` in a file of its own for the test's life.
class ArchiveFile {
 public:
  explicit ArchiveFile(const std::string& bytes)
      : path_((fs::temp_directory_path() / ("unrar-archive-" + std::to_string(getpid()) + ".rar")).string()) {
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~ArchiveFile() { fs::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The answers of a walk: Open's, then per member its name and the answer of
// ExtractTo (or of Skip, when `skip`), then Next's last one.
struct Answers {
  int open = 0;
  std::vector<std::pair<std::string, int>> members;
  int last = 0;
};

Answers Answer(const std::string& path, bool skip) {
  Answers out;
  unrar::Archive archive;
  out.open = archive.Open(path);
  if (out.open != 0) return out;
  unrar::Entry entry;
  while ((out.last = archive.Next(&entry)) == 0 && out.members.size() < kWalkBound)
    out.members.emplace_back(entry.name, skip ? archive.Skip() : archive.ExtractTo(-1));
  return out;
}

// The RAR inputs on which the fuzzers found faults: every walk ends, under
// the sanitizers without a report, and those named give the answer shown.
TEST(ArchiveFindings, HostileArchivesAreWalkedToTheirEnd) {
  // Open's answer and the walk's last: a main header of 2 bytes whose
  // archive flags libarchive reads from the next block, three members, then
  // a name size of 8 GB; a lone member whose header libarchive refuses and
  // whose data libunarr unpacks forever (no decoder gives a member).
  const std::map<std::string, std::pair<int, int>> ends = {
      {"rar-name-size-beyond-header.rar", {0, unrar::kDamaged}},
      {"rar-unarr-filters-never-end.rar", {unrar::kCantOpen, 0}}};
  std::vector<fs::path> files;
  fs::path kept = fs::path(std::getenv("PROJECT_SOURCE_DIR")) / "fuzz" / "regressions";
  std::string why;
  if (auto shared = testsupport::TestDataDir("fuzz-findings", &why))
    for (const auto& file : fs::directory_iterator(*shared))
      if (file.path().filename().string().starts_with("rar-")) files.push_back(file.path());
  for (const auto& file : fs::directory_iterator(kept))
    if (file.path().filename().string().starts_with("rar-")) files.push_back(file.path());
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    EXPECT_LT(Walk(file.string(), [](size_t) { return false; }, false).size(), kWalkBound);
    auto expected = ends.find(file.filename().string());
    if (expected != ends.end()) {
      Answers answers = Answer(file.string(), false);
      EXPECT_EQ(answers.open, expected->second.first);
      EXPECT_EQ(answers.last, expected->second.second);
    }
  }
}

// libarchive is not asked to read a RAR 5 block it would misread: the
// members before it are read, then the walk ends with damage (before any
// member: the archive cannot be opened). A member whose data goes on into
// that block is damaged too, and skipping it reads nothing.
TEST(ArchiveFindings, MisreadBlocksEndTheWalkAsDamage) {
  namespace r5 = rar5test;
  const std::string start = r5::kSignature + r5::Main();
  const std::string a = r5::File("a.txt", "hello\n");
  auto beyond = [](const std::string& name) {
    // A name size of 8 GB in a header of a few bytes.
    return r5::Block(r5::Number(2) + r5::Number(0x0002) + r5::Number(0) +
                     r5::FileFields(name, "", 0x20FFFFFFFull));
  };
  using M = std::vector<std::pair<std::string, int>>;
  struct Case {
    const char* what;
    std::string archive;
    bool skip;
    Answers answers;
  } cases[] = {
      {"sound", start + a + r5::File("b.txt", "world\n") + r5::End(), false, {0, M{{"a.txt", 0}, {"b.txt", 0}}, unrar::kEnd}},
      {"after a member", start + a + beyond("b.txt") + r5::End(), false, {0, M{{"a.txt", 0}}, unrar::kDamaged}},
      {"first", start + beyond("b.txt") + a + r5::End(), false, {unrar::kCantOpen, M{}, 0}},
      {"into a member's data, extracted", start + r5::File("s.txt", "part", "", 0x0010) + beyond("s.txt"), false,
       {0, M{{"s.txt", unrar::kDamaged}}, unrar::kDamaged}},
      {"into a member's data, skipped", start + r5::File("s.txt", "part", "", 0x0010) + beyond("s.txt"), true,
       {0, M{{"s.txt", 0}}, unrar::kDamaged}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveFile file(c.archive);
    Answers got = Answer(file.path(), c.skip);
    EXPECT_EQ(got.open, c.answers.open);
    EXPECT_EQ(got.members, c.answers.members);
    EXPECT_EQ(got.last, c.answers.last);
  }
}

// libarchive ends the process when it cannot convert a RAR 5 name and finds
// errno at ENOMEM; an ENOMEM left by anything before (here set by the test
// before every call) must not be taken for its own.
TEST(ArchiveFindings, StaleOutOfMemoryDoesNotEndTheProcess) {
  namespace r5 = rar5test;
  ArchiveFile file(r5::kSignature + r5::Main() + r5::File("not \xFF UTF-8", "hello\n") +
                   r5::File("b.txt", "world\n") + r5::End());
  unrar::Archive archive;
  errno = ENOMEM;
  ASSERT_EQ(archive.Open(file.path()), 0);
  unrar::Entry entry;
  int members = 0;
  for (;;) {
    errno = ENOMEM;
    int rc = archive.Next(&entry);
    if (rc != 0) {
      EXPECT_EQ(rc, unrar::kEnd);
      break;
    }
    errno = ENOMEM;
    EXPECT_EQ(archive.ExtractTo(-1), 0);
    ++members;
  }
  EXPECT_EQ(members, 2);
}

// A file whose data runs past the caller's bound gives 6005 with nothing
// past the bound written, in both layouts, and the next file is read whole.
TEST(ArchiveBound, DataPastTheBoundIsRefused) {
  namespace r5 = rar5test;
  const std::string big(100000, 'b'), next = "next file\n";
  rarstore::Entry first{"big.bin", big}, second{"next.txt", next};
  const struct Layout {
    const char* what;
    std::string bytes;
  } layouts[] = {
      {"RAR 4", rarstore::WriteArchive({first, second})},
      {"RAR 5", r5::kSignature + r5::Main() + r5::File("big.bin", big) + r5::File("next.txt", next) + r5::End()},
  };
  const struct Case {
    uint64_t limit;
    int rc;
  } cases[] = {{0, unrar::kTooLarge}, {4096, unrar::kTooLarge}, {99999, unrar::kTooLarge}, {100000, 0}, {UINT64_MAX, 0}};
  for (const Layout& layout : layouts) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << layout.what << ", bound " << c.limit);
      ArchiveFile file(layout.bytes);
      unrar::Archive archive;
      ASSERT_EQ(archive.Open(file.path()), 0);
      unrar::Entry entry;
      ASSERT_EQ(archive.Next(&entry), 0);
      int fd = memfd_create("member", 0);
      EXPECT_EQ(archive.ExtractTo(fd, c.limit), c.rc);
      off_t written = lseek(fd, 0, SEEK_END);
      close(fd);
      EXPECT_LE(static_cast<uint64_t>(written), c.limit);
      if (c.rc == 0) {
        EXPECT_EQ(written, static_cast<off_t>(big.size()));
      }
      ASSERT_EQ(archive.Next(&entry), 0);
      EXPECT_EQ(entry.name, "next.txt");
      fd = memfd_create("member", 0);
      EXPECT_EQ(archive.ExtractTo(fd, next.size()), 0);
      EXPECT_EQ(lseek(fd, 0, SEEK_END), static_cast<off_t>(next.size()));
      close(fd);
      EXPECT_EQ(archive.Next(&entry), unrar::kEnd);
    }
  }
}

// An archive of `count` members, each the same empty file: the member
// block is cut from a one-member archive and repeated.
std::string ArchiveOfEmptyMembers(size_t count) {
  const std::string none = rarstore::WriteArchive({});
  const std::string one = rarstore::WriteArchive({rarstore::Entry{"f", ""}});
  const size_t head = static_cast<size_t>(std::mismatch(none.begin(), none.end(), one.begin()).first - none.begin());
  const size_t block = one.size() - none.size();
  std::string bytes = none.substr(0, head);
  bytes.reserve(head + count * block + none.size());
  for (size_t i = 0; i < count; ++i) bytes.append(one, head, block);
  return bytes + none.substr(head);
}

// The walk lists up to its bound: an archive of exactly that many members
// ends cleanly after the last, and only a member past it is damage. Two
// archives of a million members each: slow under the sanitizers.
TEST(ArchiveBoundSlow, MemberBoundEndsCleanlyAtExactlyTheBound) {
  const struct Case {
    size_t members;
    size_t listed;
    int last;
  } cases[] = {
      {unrar::kMaxMembers, unrar::kMaxMembers, unrar::kEnd},
      {unrar::kMaxMembers + 1, unrar::kMaxMembers, unrar::kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    ArchiveFile file(ArchiveOfEmptyMembers(c.members));
    unrar::Archive archive;
    ASSERT_EQ(archive.Open(file.path()), 0);
    unrar::Entry entry;
    size_t listed = 0;
    int rc;
    while ((rc = archive.Next(&entry)) == 0) {
      ++listed;
      ASSERT_EQ(archive.Skip(), 0);
    }
    EXPECT_EQ(listed, c.listed);
    EXPECT_EQ(rc, c.last);
  }
}

}  // namespace
