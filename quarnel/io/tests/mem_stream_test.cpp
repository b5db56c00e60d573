// The memory stream: its edge cases, a differential run against a model
// over std::string, ownership of sources, memory held by a forward reader,
// and OpenType checksums of real fonts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bytes/byte_cursor.h"
#include "mem_stream_model.h"
#include "quarnel/mem_stream.h"

namespace {

namespace fs = std::filesystem;
using ObraCommon::ZelMemStream;

// Deterministic lowercase letters: byte i is 'a' plus (7i + i/13) mod 26. So Pattern(3) is "aho",
// and byte 13 is (91 + 1) mod 26 = 14, an 'o'. The tests compare bytes against this same function.
std::string Pattern(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + (i * 7 + i / 13) % 26));
  return s;
}

// Returns the stream's data by appending into a fresh string, so the result holds only what
// appendToString adds.
std::string Contents(ZelMemStream& stream) {
  std::string s;
  stream.appendToString(s);
  return s;
}

// Each case is a captureless lambda run under its own SCOPED_TRACE, so a failing EXPECT names its
// case while the later cases still run.
TEST(ZelMemStream, EdgeCases) {
  struct Case {
    const char* name;
    void (*run)();
  } cases[] = {
      {"empty", [] {
         // A default stream has no data, a zero checksum, and get() reports EOF at once.
         ZelMemStream s;
         EXPECT_EQ(s.length(), 0u);
         EXPECT_TRUE(s.isEmpty());
         EXPECT_EQ(s.calcOTFTableChecksum(), 0u);
         EXPECT_EQ(s.get(), EOF);
       }},
      {"source of 20,000 bytes", [] {
         std::istringstream in(Pattern(20000));
         ZelMemStream s(&in);
         EXPECT_EQ(s.length(), 20000u);
         EXPECT_TRUE(s.seekg(20000).good());
         EXPECT_EQ(s.get(), EOF);
         // get() at the end sets eofbit and failbit. Without clear(), the next seekg would do
         // nothing, since its sentry refuses a stream that is not good.
         s.clear();
         EXPECT_TRUE(s.seekg(20001).fail());
         // After the seek one past the end has failed and the state is cleared, tellg still
         // reports 20000, so the failed seek left the position where it was.
         s.clear();
         EXPECT_EQ(std::streamoff(s.tellg()), 20000);
       }},
      {"grow-bytes fixed after the first write and after remove", [] {
         // A grow size of 0 gives the default of 8192. setGrowBytes takes effect only before
         // anything is written: after the put, and even after remove() empties the stream, the
         // size stays at 16.
         ZelMemStream s(nullptr, 0);
         EXPECT_EQ(s.rdbuf()->getGrowBytes(), 8192u);
         s.setGrowBytes(16);
         EXPECT_EQ(s.rdbuf()->getGrowBytes(), 16u);
         s.put('x');
         s.setGrowBytes(32);
         EXPECT_EQ(s.rdbuf()->getGrowBytes(), 16u);
         s.remove();
         s.setGrowBytes(32);
         EXPECT_EQ(s.rdbuf()->getGrowBytes(), 16u);
         EXPECT_TRUE(s.empty());
       }},
      {"forward reader without keeping memory steps back over a block start", [] {
         std::istringstream in(Pattern(100));
         ZelMemStream s(&in, 8);
         // With 8-byte blocks and no memory kept, the reads below cross block starts at 8 and 16.
         s.setKeepMemory(false);
         char buf[16];
         s.read(buf, 16);  // the get area ends at the end of the second block
         EXPECT_EQ(s.get(), Pattern(100)[16]);
         EXPECT_TRUE(s.putback(Pattern(100)[16]).good());
         EXPECT_TRUE(s.putback('?').good());  // onto the previous block's final byte
         // The stream hands back its own byte 15, not the '?' given to putback.
         EXPECT_EQ(s.get(), Pattern(100)[15]);
         s.seekg(8);
         EXPECT_TRUE(s.unget().fail());  // no byte given at a block start
       }},
      {"remove and erase clear a failed state", [] {
         ZelMemStream s;
         s.writeStr("abc");
         // A seek to 10 in a 3-byte stream fails; erase() must both empty the stream and clear
         // that failbit, so the appends after it land at the start.
         s.seekg(10);
         EXPECT_TRUE(s.fail());
         s.erase();
         EXPECT_TRUE(s.good());
         EXPECT_EQ(s.length(), 0u);
         s += std::string("de");
         // Appending an empty string changes nothing.
         s.append(std::string());
         EXPECT_EQ(Contents(s), "de");
       }},
      {"copy holds the data and both positions", [] {
         ZelMemStream s(nullptr, 4);
         // With 4-byte blocks the ten bytes span three blocks. The copy must carry the data, the
         // get position 3, the put position 6 and the grow size.
         s.writeStr("0123456789");
         s.seekg(3);
         s.seekp(6);
         ZelMemStream copy(s);
         EXPECT_EQ(Contents(copy), "0123456789");
         EXPECT_EQ(copy.get(), '3');
         copy.put('x');
         EXPECT_EQ(Contents(copy), "012345x789");
         // Reading and writing the copy leaves the original's get position untouched.
         EXPECT_EQ(s.get(), '3');
         EXPECT_EQ(copy.rdbuf()->getGrowBytes(), 4u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
  }
}

// 10,000 random sequences of operations on a stream and on the model.
TEST(ZelMemStream, AgreesWithAModel) {
  // A fixed seed makes every sequence the same on each run, so a reported grow size and index can
  // be replayed: 3334 sequences for each of the three grow sizes.
  std::mt19937 random(20261209);
  for (unsigned grow : {7u, 8u, 64u}) {
    for (int i = 0; i < 3334; ++i) {
      // 40 + random() % 200 gives 40 to 239 choice bytes. Run returns an empty string when stream
      // and model agree, and ASSERT_EQ stops at the first sequence that does not.
      std::vector<uint8_t> bytes(40 + random() % 200);
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
      memmodel::Choices choices(bytes.data(), bytes.size());
      std::string why = memmodel::Run(choices, grow);
      ASSERT_EQ(why, "") << "grow " << grow << " sequence " << i;
    }
  }
}

TEST(ZelMemStream, SourcesAreDeletedOnceWhenOwnedAndNeverOtherwise) {
  int alive = 0;
  // alive counts the sources still in existence. This one lives on the stack and is never owned,
  // so it is the 1 left at the end.
  memmodel::CountedSource kept("kept", &alive);
  {
    ZelMemStream s(new memmodel::CountedSource("first", &alive), 4, true);
    s.setSource(new memmodel::CountedSource("second", &alive), true);
    s.setSource(&kept, false);
    s.setSource(new memmodel::CountedSource("never read", &alive), true);
    // Setting a new source deletes none of the earlier ones: the kept source plus three owned ones
    // make 4.
    EXPECT_EQ(alive, 4);
    char buf[3];
    s.read(buf, 3);
    EXPECT_EQ(alive, 4);
    s.read(buf, 3);  // "first" used up
    // Six bytes read run past the five of "first", and only then is that owned source deleted.
    EXPECT_EQ(alive, 3);
  }
  // Leaving the scope deletes the two owned sources still held, so only the stack one remains.
  EXPECT_EQ(alive, 1);
  {
    ZelMemStream s(new memmodel::CountedSource("abc", &alive), 8, true);
    // remove() deletes the owned source at once, before the stream itself is destroyed.
    s.remove();
    EXPECT_EQ(alive, 1);
  }
}

TEST(ZelMemStream, ForwardReaderWithoutKeepingMemoryHoldsTwoBlocks) {
  // 1 MiB read through 8192-byte blocks is 128 blocks.
  const std::string data = Pattern(1 << 20);
  std::istringstream in(data);
  ZelMemStream s(&in, 8192);
  s.setKeepMemory(false);
  std::string read;
  char buf[1000];
  size_t most = 0;
  // The comma operator reads first and then tests gcount, so the last short read still appends its
  // bytes before the loop ends. That read leaves the stream failed, which is why only good states
  // update most.
  while (s.read(buf, sizeof buf), s.gcount() > 0) {
    read.append(buf, static_cast<size_t>(s.gcount()));
    // Positions count from the first block held: a reader that kept every
    // block would be at block 127 by the end.
    if (s.good()) most = std::max<size_t>(most, static_cast<size_t>(std::streamoff(s.tellg())) / 8192);
  }
  EXPECT_EQ(read, data);
  EXPECT_LE(most, 2u);
}

// Big-endian 32-bit value at a byte offset, the order in which OpenType stores its fields.
uint32_t Be32(const std::string& s, size_t at) { return bytes::LoadBe32(s.data() + at); }

// Each table's checksum as the font's own table directory gives it.
TEST(ZelMemStream, OpenTypeChecksumsOfInstalledFonts) {
  const fs::path dir = "/usr/share/fonts/truetype/dejavu";
  std::vector<fs::path> fonts;
  if (fs::is_directory(dir)) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().extension() == ".ttf") fonts.push_back(entry.path());
    }
  }
  if (fonts.empty()) GTEST_SKIP() << "no .ttf font in " << dir << " (package fonts-dejavu-core)";
  for (const fs::path& font : fonts) {
    SCOPED_TRACE(font.string());
    std::ifstream file(font, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 12u);
    // In the OpenType table directory, numTables sits at offset 4, followed by 16-byte records
    // from offset 12, each holding a tag, checksum, offset and length.
    const unsigned tables = bytes::LoadBe16(bytes.data() + 4);
    ASSERT_GT(tables, 0u);
    for (unsigned t = 0; t < tables; ++t) {
      const size_t record = 12 + 16 * t;
      ASSERT_LE(record + 16, bytes.size());
      const std::string tag = bytes.substr(record, 4);
      const uint32_t checksum = Be32(bytes, record + 4), offset = Be32(bytes, record + 8),
                     length = Be32(bytes, record + 12);
      // Bounds each table before substr, which would otherwise throw or return a shorter table.
      ASSERT_LE(static_cast<size_t>(offset) + length, bytes.size()) << tag;
      std::string table = bytes.substr(offset, length);
      // The stored head checksum is computed with checkSumAdjustment, the four bytes at offset 8,
      // taken as zero.
      if (tag == "head") table.replace(8, 4, 4, '\0');  // the whole font's adjustment
      // A grow size of 7 puts block ends off the 4-byte words the checksum adds, so words straddle
      // blocks; 8192 keeps small tables in one block.
      for (unsigned grow : {8192u, 7u}) {
        ZelMemStream s(nullptr, grow);
        s.write(table.data(), static_cast<std::streamsize>(table.size()));
        EXPECT_EQ(s.calcOTFTableChecksum(), checksum) << tag << " grow " << grow;
      }
    }
  }
}

}  // namespace
