// The rule-file scanner on small self-made files: encodings, comments,
// names, shared sets, and the files it must refuse.
#include <gtest/gtest.h>

#include <filesystem>

#include "cconv_internal.h"
#include "testsupport/testdata.h"

namespace {

namespace fs = std::filesystem;

// Widens each byte of an ASCII string to one UTF-16 unit by writing a zero byte after it
// (little-endian) or before it (big-endian), behind an optional BOM. For example, "Ab"
// little-endian with a BOM gives FF FE 41 00 62 00.
std::string Utf16(const std::string& ascii, bool bom = true, bool big = false) {
  std::string out = bom ? (big ? "\xFE\xFF" : "\xFF\xFE") : "";
  for (char c : ascii) {
    if (big) out.push_back('\0');
    out.push_back(c);
    if (!big) out.push_back('\0');
  }
  return out;
}

// Every generated rule and set file starts with this declaration naming UTF-16. The "utf-8 file"
// case names utf-8 instead, in single bytes.
const char* kDecl = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n";

// Builds a charset rule file: a DOCTYPE holding the given entity declarations, the name, a rule
// with construle constSAME and destrule destSAME, then the set references.
// CodecsNamedForTheOtherDirectionAreNotRun finds and replaces that exact attribute text, so the
// two must stay in step.
std::string Rule(const std::string& name, const std::string& sets, const std::string& entities) {
  return std::string(kDecl) + "<!DOCTYPE charset [\r\n" + entities + "]>\r\n<charset>\r\n<name>" + name +
         "</name>\r\n<rule construle=\"constSAME\" destrule=\"destSAME\"></rule>\r\n" + sets + "</charset>\r\n";
}

// Builds a set file with domain ja and defined codes 00-7F plus 80. A non-empty table name
// declares a table entity and references it in srtable; an empty one leaves both out.
std::string Set(const std::string& name, const std::string& width, const std::string& table) {
  std::string text = kDecl;
  if (!table.empty()) text += "<!DOCTYPE subseta [<!ENTITY table SYSTEM \"" + table + "\">]>";
  text += "<subseta>\r\n<name>" + name + "</name>\r\n<lang domain=\"ja\"></lang>\r\n<code bytenum=\"" + width +
          "\"></code>\r\n<defined>00-7F 80</defined>\r\n";
  if (!table.empty()) text += "<srtable>&table;</srtable>\r\n";
  return text + "</subseta>\r\n";
}

class Rules : public ::testing::Test {
 protected:
  // Each test starts with a fresh engine reading a temp folder that holds a.set, a width-1 set
  // named Set-A. Its table a.tbl is BOM-less and maps 41 to 0041.
  void SetUp() override {
    folder_ = testsupport::TempDir().string() + "/";
    ASSERT_EQ(startProcess(), 1);
    cconv::TheEngine().folder = folder_;
    Put("a.set", Utf16(Set("Set-A", "1", "a.tbl")));
    Put("a.tbl", Utf16("41 0041\n", false));
  }
  // Pairs with startProcess in SetUp. Tests that restart the engine for each case also call both
  // themselves.
  void TearDown() override { endProcess(); }
  void Put(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(testsupport::WriteFile(folder_ + name, bytes));
  }
  // Declares entity s1 as the given file, which the set lists reference as &s1;.
  static std::string Uses(const std::string& file) {
    return "<!ENTITY s1 SYSTEM \"" + file + "\">\r\n";
  }
  std::string folder_;
};

TEST_F(Rules, ReadsCharsetsAndSharesSets) {
  Put("one.xml", Utf16(Rule("MY-Charset", "<baseset>&s1;</baseset>\r\n", Uses("A.SET"))));
  // BOM-less UTF-16LE, a "--" comment hiding a set, and the same set file.
  Put("two.xml", Utf16(Rule("second", "-- <baseset>&s9;</baseset> --<baseset>& s1;</baseset>", Uses("a.set")), false));
  // This file names the same charset in other letter case. Because the name list below stays at
  // two, it adds nothing. "never" is absent from that list, so upper.XML is not loaded.
  Put("z-again.xml", Utf16(Rule("my-charset", "", "")));
  Put("upper.XML", Utf16(Rule("never", "", "")));
  ASSERT_EQ(cconvLoadRule(), 1);
  char name[260];
  std::vector<std::string> names;
  for (int i = 0; cconvEnumGroup(i, name); ++i) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"my-charset", "second"}));
  const CconvCharset* first = cconv::FindCharset(cconv::NameToId("my-charset"));
  const CconvCharset* second = cconv::FindCharset(cconv::NameToId("second"));
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->sets.size(), 1u);  // the file naming it again changed nothing
  EXPECT_EQ(first->encoder_name, "constSAME");
  ASSERT_EQ(second->sets.size(), 1u);
  EXPECT_EQ(first->sets[0], second->sets[0]);
  // one.xml names A.SET and two.xml names a.set, yet the engine holds one code set, shared by both
  // charsets. Set file names therefore match regardless of case.
  EXPECT_EQ(cconv::TheEngine().code_sets.size(), 1u);
  const cconv::CconvCodeSet& set = *first->sets[0];
  EXPECT_EQ(set.unit_width, 1);
  EXPECT_EQ(set.domain, "ja");
  EXPECT_EQ(set.highest_defined, 0x80u);
  CconvSession session{};
  // The upper-case name still finds the charset. After the change, the to-Unicode table answers
  // lookups, while the to-code table stays unloaded until cconvInitConvert asks for that side.
  ASSERT_EQ(cconvChgCharset(&session, nullptr, "SECOND"), 0);
  EXPECT_EQ(set.to_unicode->Lookup(0x41), 0x41u);
  EXPECT_EQ(set.to_code->state(), cconv::CconvTable::State::kNotLoaded);
  ASSERT_EQ(cconvInitConvert(&session, nullptr, "my-charset"), 0);
  EXPECT_EQ(set.to_code->state(), cconv::CconvTable::State::kLoaded);
}

TEST_F(Rules, RefusesBrokenFiles) {
  // 260 characters leave no room for a terminator in a 260-byte name buffer, so this name is
  // refused.
  std::string long_name(260, 'n');
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"utf-8 file", "<?xml version=\"1.0\" encoding=\"utf-8\"?><charset><name>u</name></charset>"},
      {"over-long name", Utf16(Rule(long_name, "", ""))},
      {"missing entity", Utf16(Rule("x1", "<baseset>&nothere;</baseset>", Uses("a.set")))},
      {"missing set file", Utf16(Rule("x2", "<baseset>&s1;</baseset>", Uses("gone.set")))},
      {"width 0", Utf16(Rule("x3", "<baseset>&s1;</baseset>", Uses("w0.set")))},
      {"width 5", Utf16(Rule("x4", "<baseset>&s1;</baseset>", Uses("w5.set")))},
      {"rule without destrule", Utf16(std::string(kDecl) + "<charset><name>x5</name><rule construle=\"a\"></rule></charset>")},
      {"no name", Utf16(std::string(kDecl) + "<charset></charset>")},
      {"entity declared only as the tail of a longer name",
       Utf16(Rule("x6", "<baseset>&s1;</baseset>", "<!ENTITY xs1 SYSTEM \"a.set\">\r\n"))},
  };
  // Widths 0 and 5 are outside what the scanner accepts. These set files have no table.
  Put("w0.set", Utf16(Set("w0", "0", "")));
  Put("w5.set", Utf16(Set("w5", "5", "")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // r.xml is rewritten for each case, and a refused file must leave no charset behind. Otherwise
    // charsets would not be empty here.
    fs::remove(folder_ + "r.xml");
    Put("r.xml", c.bytes);
    EXPECT_EQ(cconvLoadRule(), 0);
    EXPECT_TRUE(cconv::TheEngine().charsets.empty());
  }
}

// Processing instructions go first, then "--" comments, then line ends and
// tabs become blanks; what one step leaves joined is seen by the next.
TEST_F(Rules, DropsInstructionsCommentsAndLineEnds) {
  // In "-<?pi?>-", dropping the instruction leaves "--", which opens a comment hiding &s9;. In
  // "a\r<?pi?>\nb", dropping it joins the line end, which loads as one blank: "a b".
  struct Case {
    const char* what;
    std::string name;
    std::string sets;
    const char* loaded;  // the charset's name, or nothing loaded
  } cases[] = {
      {"line ends and tabs in a name", "a\r\nb\rc\td\ne", "<baseset>&s1;</baseset>", "a b c d e"},
      {"a comment joined across an instruction", "joined", "-<?pi?>- <baseset>&s9;</baseset> --<baseset>&s1;</baseset>",
       "joined"},
      {"an instruction inside a comment", "inner", "-- <?pi?> --<baseset>&s1;</baseset>", "inner"},
      {"an instruction that never ends", "open-pi", "<baseset>&s1;</baseset><?pi", nullptr},
      {"a comment that never ends", "open-comment", "<baseset>&s1;</baseset> -- ", nullptr},
      {"a comment inside a name", "hidden--x--", "<baseset>&s1;</baseset>", "hidden"},
      {"a line end split by an instruction", "a\r<?pi?>\nb", "<baseset>&s1;</baseset>", "a b"},
      {"a dash held up to the end tag", "dash-", "<baseset>&s1;</baseset>", "dash-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The engine is restarted for each case so that index 0 can only be this case's charset.
    endProcess();
    ASSERT_EQ(startProcess(), 1);
    cconv::TheEngine().folder = folder_;
    Put("r.xml", Utf16(Rule(c.name, c.sets, Uses("a.set"))));
    // A name or set list left inside an instruction or comment that never ends makes the load
    // answer 0, and then nothing can be enumerated.
    EXPECT_EQ(cconvLoadRule(), c.loaded != nullptr ? 1 : 0);
    char name[260] = {};
    if (c.loaded == nullptr) {
      EXPECT_EQ(cconvEnumGroup(0, name), 0);
      continue;
    }
    ASSERT_EQ(cconvEnumGroup(0, name), 1);
    EXPECT_STREQ(name, c.loaded);
    EXPECT_EQ(cconv::TheEngine().charsets[0]->sets.size(), 1u);
  }
}

// Joins count copies of text, reserving the whole length up front.
std::string Repeat(const std::string& text, size_t count) {
  std::string out;
  out.reserve(text.size() * count);
  for (size_t i = 0; i < count; ++i) out += text;
  return out;
}

// Rule files near the size limit, shaped so that a scanner whose cost grew
// with the square of a file (a search of all remaining tags for each set,
// of all declarations for each reference, of a set file for each time it
// is named, of the text after a declaration for its quotes) would take
// minutes (the long set file alone a quarter of an hour): each loads whole.
TEST_F(Rules, LongRuleFilesLoadWhole) {
  // A difference set based on Set-A by name, used by the diffset cases.
  Put("d.set", Utf16(std::string(kDecl) + "<subsetb basedon=\"Set-A\"><name>Diff-D</name><codeb bytenum=\"1\"></codeb>"
                     "<defined>41</defined></subsetb>"));
  std::string defined;
  // Codes run "10" to "19999" in each block of 10000: 10×2 + 90×3 + 900×4 + 9000×5 = 48890
  // characters plus 10000 blanks. Over 32 blocks that is 1884480 characters, or about 3.77 MB in
  // UTF-16, under the 4 MiB check.
  for (int code = 0; code < 320000; ++code) defined += "1" + std::to_string(code % 10000) + " ";
  std::string long_set = Utf16(std::string(kDecl) + "<subseta><name>Long</name><code bytenum=\"2\"></code><defined>" +
                               defined + "</defined></subseta>");
  ASSERT_LE(long_set.size(), 4u << 20);
  Put("long.set", long_set);
  std::string declarations;
  // 25000 declarations, e0 to e24999, all naming a.tbl. The cases reference the last one, or e7.
  for (int i = 0; i < 25000; ++i) declarations += "<!ENTITY e" + std::to_string(i) + " SYSTEM \"a.tbl\">";
  struct Case {
    const char* what;
    std::string sets;
    std::string entities;
    size_t set_count;
    size_t dstable_count;
  } cases[] = {
      {"base sets and no difference set", Repeat("<baseset>&s1;</baseset>", 60000), Uses("a.set"), 60000, 0},
      {"base sets, then as many difference sets",
       Repeat("<baseset>&s1;</baseset>", 30000) + Repeat("<diffset>&d;</diffset>", 30000),
       Uses("a.set") + "<!ENTITY d SYSTEM \"d.set\">", 60000, 0},
      {"declarations, each further table naming the last",
       "<baseset>&s1;" + Repeat("<dstable>&e24999;</dstable>", 25000) + "</baseset>", Uses("a.set") + declarations, 1,
       1},
      {"further tables naming two files in turn, in every set, in either case",
       Repeat("<baseset>&s1;" + Repeat("<dstable>&t1;</dstable><dstable>&e7;</dstable><dstable>&t2;</dstable>", 30) +
                  "</baseset>",
              100),
       Uses("a.set") + declarations + "<!ENTITY t1 SYSTEM \"b.tbl\"><!ENTITY t2 SYSTEM \"B.TBL\">", 100, 2},
      {"a long set file named again and again", Repeat("<baseset>&s1;</baseset>", 60000), Uses("long.set"), 60000, 0},
      {"a declaration far from its file name", Repeat("<baseset>&s1;</baseset>", 20000),
       "<!ENTITY s1 SYSTEM " + std::string(1000000, ' ') + "\"a.set\">", 20000, 0},
      // A name is whole after a blank: "b" is the first declaration's too.
      {"names with blanks", "<baseset>&a b;</baseset><diffset>& a b ;</diffset><baseset>&b;</baseset>",
       "<!ENTITY a b SYSTEM \"a.set\"><!ENTITY b SYSTEM \"d.set\"><!ENTITY a b  SYSTEM \"d.set\">", 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    endProcess();
    ASSERT_EQ(startProcess(), 1);
    cconv::TheEngine().folder = folder_;
    std::string rule = Utf16(Rule("long", c.sets, c.entities));
    // 4u << 20 is 4194304 bytes, the size every case is built to stay under.
    ASSERT_LE(rule.size(), 4u << 20);
    Put("r.xml", rule);
    ASSERT_EQ(cconvLoadRule(), 1);
    const CconvCharset* charset = cconv::FindCharset(cconv::NameToId("long"));
    ASSERT_NE(charset, nullptr);
    EXPECT_EQ(charset->sets.size(), c.set_count);
    size_t dstables = 0;
    // The further tables are counted across every group. A table named 25000 times counts once,
    // and b.tbl and B.TBL count as one file.
    for (const auto& tables : charset->dstables) dstables += tables.size();
    EXPECT_EQ(dstables, c.dstable_count);
  }
}

TEST_F(Rules, ReadsUserAreasAndBigEndianFiles) {
  // A big-endian file with a BOM and no XML declaration. Its defrange gives the user area as hex
  // attributes: start F040, 0xBC codes.
  Put("area.set", Utf16("<name>area-x</name><codec bytenum=\"2\"></codec><defrange start=\"F040\" number=\"BC\"></defrange>", true, true));
  Put("r.xml", Utf16(Rule("area", "<eudcset>&s1;</eudcset>", Uses("area.set")), true, true));
  ASSERT_EQ(cconvLoadRule(), 1);
  ASSERT_EQ(cconv::TheEngine().charsets.size(), 1u);
  const cconv::CconvCodeSet& set = *cconv::TheEngine().charsets[0]->sets.at(0);
  EXPECT_EQ(set.kind, 3);
  EXPECT_EQ(set.area_start, 0xF040);
  EXPECT_EQ(set.area_count, 0xBC);
}

}  // namespace

// A rule naming a codec of the other direction ("destEUC-JP" as the
// encoder) loads, but its sessions have no codec for that side: converting
// answers 1 and ending the session runs nothing: a decoder run as an
// encoder at the session's end would read past the caller's input.
TEST_F(Rules, CodecsNamedForTheOtherDirectionAreNotRun) {
  std::string rule = Rule("swapped", "<baseset>&s1;</baseset>", Uses("a.set"));
  const std::string same = "construle=\"constSAME\" destrule=\"destSAME\"";
  // The encoder side now names a dest codec and the decoder side a const codec.
  rule.replace(rule.find(same), same.size(), "construle=\"destEUC-JP\" destrule=\"constEUC-JP\"");
  Put("r.xml", Utf16(rule));
  ASSERT_EQ(cconvLoadRule(), 1);
  // An ASCII byte, an A4 A2 pair, then a lone 8F as the final byte.
  const uint8_t text[] = {'a', 0xA4, 0xA2, 0x8F};
  uint8_t output[64];
  CconvSession session{};
  ASSERT_EQ(cconvInitConvert(&session, nullptr, "swapped"), 0);
  ASSERT_EQ(cconvChgCharset(&session, nullptr, "swapped"), 0);
  session.input = text;
  session.input_length = sizeof text;
  session.output = output;
  session.output_capacity = sizeof output;
  // With no codec for that side, converting answers 1 and writes nothing.
  EXPECT_EQ(cconvConvert(&session), 1);
  EXPECT_EQ(session.output_length, 0);
  EXPECT_EQ(cconvTermConvert(&session), 0);
}
