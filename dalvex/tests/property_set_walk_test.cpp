// The section walk every property-set reader shares, over crafted streams,
// under the rules of both its stream readers: SummaryInfo's (size and count
// read first, sizes below 8 refused, two zero bytes after each copy) and
// the Visio reader's (size read first, sizes below 5 end the walk quietly).
// Lists, sizes, counts and offsets that lie are refused; sections are
// handed out only while together they fit the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dalvex/compound_file.h"
#include "dalvex/property_set_reader.h"
#include "testsupport/compound_file_writer.h"
#include "testsupport/property_set_writer.h"
#include "testsupport/testdata.h"

namespace {

using namespace testsupport;  // the property-set builders
using Walk = dalvex::PropertySetWalk;

constexpr dalvex::SectionRules kSummaryRules{8, 0, 8, 2};
constexpr dalvex::SectionRules kVisioRules{4, 5, 0, 0};

// What a walk handed out: the sections' bytes in turn, and how it ended.
struct Outcome {
  std::vector<std::string> sections;
  int end = Walk::kEnd;
  uint64_t bytes = 0;  // of the sections handed out, together
};

class PropertySetWalkTest : public testing::Test {
 protected:
  // declared: the size the stream's directory entry gives, when not 0.
  Outcome Walked(const std::string& stream, const dalvex::SectionRules& rules, uint32_t declared = 0) {
    CompoundFileWriter writer;
    const int entry = writer.AddStream(writer.Root(), "\005SummaryInformation", stream);
    const std::string path = (TempDir() / ("walk" + std::to_string(files_++) + ".ole")).string();
    testsupport::CompoundFile built = writer.Build();
    if (declared != 0) built.SetEntryU32(built.DirIndex(entry), testsupport::cfb_entry::kSize, declared);
    EXPECT_TRUE(built.Save(path));
    // What the stream's sectors hold: the stream, and after a declared size
    // the rest of its last sector.
    const uint64_t unit = declared != 0 ? built.SectorSize() : 1;
    const uint64_t held = (stream.size() + unit - 1) / unit * unit;
    KVB_OleStorage* root = KVB_2OLEopen(path.c_str());
    EXPECT_NE(root, nullptr);
    KVB_OleStream* s = KVB_2OLEopenStream(root, "\005SummaryInformation");
    EXPECT_NE(s, nullptr);
    Outcome outcome;
    Walk walk(s, dalvex::kSummaryInformationFmtid, rules);
    if (!walk.ReadHeader()) {
      outcome.end = Walk::kInvalid;
    } else {
      dalvex::PropertySection section;
      int step;
      while ((step = walk.Next(&section)) == Walk::kSection) {
        outcome.sections.emplace_back(reinterpret_cast<const char*>(section.bytes), section.size);
        outcome.bytes += section.size;
        for (int64_t i = 0; i < rules.padding; ++i) EXPECT_EQ(section.bytes[section.size + i], 0);
        EXPECT_LT(section.count, (section.size - 8) / 8);
      }
      outcome.end = step;
      EXPECT_LE(outcome.bytes, uint64_t(walk.stream_size()));
      EXPECT_LE(uint64_t(walk.stream_size()), held);
    }
    KVB_2OLEcloseStream(s);
    KVB_2OLEclose(root);
    return outcome;
  }

  int files_ = 0;
};

TEST_F(PropertySetWalkTest, ListsAndSectionsThatLieAreRefusedUnderEachReadersRules) {
  const std::string good = Section({Lpstr(2, "Title"), Lpstr(4, "Author")});
  auto with = TitleAuthorStreamWith;
  const std::vector<std::string> none, just_good = {good};
  struct Case {
    const char* what;
    std::string stream;
    std::vector<std::string> sections;  // under both rules
    int summary_end, visio_end;
  } cases[] = {
      {"a good section", Stream(kSummaryFmtid, good), just_good, Walk::kEnd, Walk::kEnd},
      {"a section of the other FMTID", Stream(kDocumentFmtid, good), none, Walk::kEnd, Walk::kEnd},
      {"short header", std::string("\xFE\xFF", 2), none, Walk::kInvalid, Walk::kInvalid},
      {"section count 0xFFFFFFFF", with(24, 0xFFFFFFFF), none, Walk::kInvalid, Walk::kInvalid},
      {"section count 0x10000000", with(24, 0x10000000), none, Walk::kInvalid, Walk::kInvalid},
      {"section offset 0xFFFFFFF0", with(44, 0xFFFFFFF0), none, Walk::kInvalid, Walk::kInvalid},
      {"section offset 0x7FFFFFF0", with(44, 0x7FFFFFF0), none, Walk::kInvalid, Walk::kInvalid},
      {"size 0xFFFFFFFF", with(48, 0xFFFFFFFF), none, Walk::kInvalid, Walk::kInvalid},
      {"size past the stream", with(48, uint32_t(good.size() + 1)), none, Walk::kInvalid, Walk::kInvalid},
      {"size 7", with(48, 7), none, Walk::kInvalid, Walk::kInvalid},
      {"size 4", with(48, 4), none, Walk::kInvalid, Walk::kEnd},
      {"count 7", with(52, 7), none, Walk::kInvalid, Walk::kInvalid},
      {"count (size - 8) / 8", with(52, uint32_t((good.size() - 8) / 8)), none, Walk::kInvalid, Walk::kInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome summary = Walked(c.stream, kSummaryRules);
    EXPECT_EQ(summary.sections, c.sections);
    EXPECT_EQ(summary.end, c.summary_end);
    const Outcome visio = Walked(c.stream, kVisioRules);
    EXPECT_EQ(visio.sections, c.sections);
    EXPECT_EQ(visio.end, c.visio_end);
  }
}

TEST_F(PropertySetWalkTest, SectionsAreHandedOutWhileTogetherTheyFitTheStream) {
  const std::vector<std::string> sections = {Section({Lpstr(2, "One")}),
                                             Section({Lpstr(2, "Two"), Lpstr(4, "Author")})};
  auto naming = [&](size_t first_times, size_t second_times) {
    std::vector<size_t> names(first_times, 0);
    names.insert(names.end(), second_times, 1);
    return StreamNaming(kSummaryFmtid, sections, names);
  };
  struct Case {
    const char* what;
    std::string stream;
    std::vector<size_t> distinct;  // the sections handed out, by first appearance
  } cases[] = {
      {"each once", naming(1, 1), {0, 1}},
      {"the second 3000 times", naming(0, 3000), {1}},
      // 3000 readings of the first hold more bytes than the stream: the
      // list is not read to the second.
      {"the first 3000 times, then the second", naming(3000, 1), {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const dalvex::SectionRules& rules : {kSummaryRules, kVisioRules}) {
      const Outcome outcome = Walked(c.stream, rules);
      EXPECT_EQ(outcome.end, Walk::kEnd);
      std::vector<size_t> distinct;
      for (const std::string& section : outcome.sections) {
        const size_t index = section == sections[0] ? 0 : section == sections[1] ? 1 : 2;
        ASSERT_LT(index, 2u);
        if (distinct.empty() || distinct.back() != index) distinct.push_back(index);
      }
      EXPECT_EQ(distinct, c.distinct);
    }
  }
}

// A directory entry that declares 2 GiB over a stream of a few sectors:
// every bound of the walk follows the bytes the stream holds, so a section
// named again and again is still read no more than the stream holds, and a
// section whose size lies within the declared size but past the held bytes
// is refused before any copy is made of it.
TEST_F(PropertySetWalkTest, BoundsFollowTheBytesHeldNotTheSizeDeclared) {
  constexpr uint32_t kDeclared = 0x7FFFFF00;
  const std::string good = Section({Lpstr(2, "Title"), Lpstr(4, "Author")});
  auto padded = [](std::string s) {
    s.resize(std::max<size_t>(s.size(), 5000), '\0');  // in regular sectors, as the declared size puts it
    return s;
  };
  std::string past = padded(Stream(kSummaryFmtid, good));
  for (int i = 0; i < 4; ++i) past[48 + i] = static_cast<char>(0x00100000 >> (8 * i));
  struct Case {
    const char* what;
    std::string stream;
    size_t namings;  // of the good section
    int end;
  } cases[] = {
      {"a good section", padded(Stream(kSummaryFmtid, good)), 1, Walk::kEnd},
      {"one section named 3000 times", padded(StreamNaming(kSummaryFmtid, {good}, std::vector<size_t>(3000, 0))), 0,
       Walk::kEnd},
      {"a section size past the held bytes", past, 0, Walk::kInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const dalvex::SectionRules& rules : {kSummaryRules, kVisioRules}) {
      const Outcome outcome = Walked(c.stream, rules, kDeclared);
      EXPECT_EQ(outcome.end, c.end);
      EXPECT_LE(outcome.bytes, c.stream.size() + 512);
      if (c.namings > 0) {
        EXPECT_EQ(outcome.sections, std::vector<std::string>(c.namings, good));
      }
    }
  }
}

}  // namespace
