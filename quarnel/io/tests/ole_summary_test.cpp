// Property-set streams made by the test builders: code pages, byte order,
// vectors, dictionary sections, hyperlinks, and counts and lengths that ask
// for more than the stream holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bytes/byte_cursor.h"
#include "ole_support.h"
#include "quarnel/ole_summary.h"
#include "quarnel/value.h"
#include "testsupport/compound_file_writer.h"
#include "testsupport/property_set_writer.h"
#include "testsupport/testdata.h"

namespace {

using ObraCommon::OlePropertySet;
using ObraCommon::OleSummaryInformation;
using ObraCommon::ZelValue;
using quarnel_test::OpenedCompoundFile;
namespace ps = testsupport;

const char kSummary[] = "\x05SummaryInformation";
const char kDocument[] = "\x05" "DocumentSummaryInformation";

std::string FileWith(const std::string& name, const std::string& stream) {
  testsupport::CompoundFileWriter w;
  w.AddStream(w.Root(), name, stream);
  w.AddStream(w.Root(), "WordDocument", std::string(100, 'w'));
  return w.Build().bytes;
}

std::string Utf8(const ZelValue& v) {
  std::string out;
  v.toString().toUTF8String(out);
  return out;
}

// A 16-bit value with the given padding.
ps::Property I2Padded(uint32_t id, uint16_t v, uint16_t padding) {
  ps::Property p = ps::I2(id, v);
  bytes::StoreLe16(p.value.data() + 6, padding);
  return p;
}

// The UTF-16LE bytes of a text, as an 8-bit string holds them under 1200.
std::string Utf16Bytes(const std::u16string& text) {
  std::string s;
  for (char16_t u : text) bytes::AppendLe16(&s, u);
  return s;
}

TEST(OleSummaryInformation, CodePagesAndTexts) {
  struct Case {
    const char* name;
    std::vector<ps::Property> properties;
    const char* codePage;
    const char* title;  // UTF-8; null: not found
  } cases[] = {
      {"no code page", {ps::Lpstr(2, "\x82\xA0")}, "cp932", "\xE3\x81\x82"},
      {"65001", {ps::I2(1, 65001), ps::Lpstr(2, "\xC3\xA9t\xC3\xA9")}, "UTF-8", "\xC3\xA9t\xC3\xA9"},
      {"1252", {ps::I2(1, 1252), ps::Lpstr(2, "caf\xE9")}, "cp1252", "caf\xC3\xA9"},
      {"10000", {ps::I2(1, 10000), ps::Lpstr(2, "\x8E")}, "windows-10000", "\xC3\xA9"},
      {"padding is not the value", {I2Padded(1, 1252, 0x0040), ps::Lpstr(2, "\xE9")}, "cp1252", "\xC3\xA9"},
      {"1200 keeps UTF-16LE", {ps::I2(1, 1200), ps::Lpstr(2, Utf16Bytes(u"Ab\u00E9"))}, "cp1200", "Ab\xC3\xA9"},
      {"text cut at its first zero", {ps::I2(1, 1252), ps::Lpstr(2, std::string("ab\0cd", 5))}, "cp1252", "ab"},
      {"UTF-16 strings are not answered", {ps::I2(1, 1252), ps::Lpwstr(2, u"wide")}, "cp1252", nullptr},
      {"a time is not answered", {ps::FileTime(12, 1)}, "cp932", nullptr},
      {"vector of texts gives the last", {ps::I2(1, 1252), ps::LpstrVector(2, {"first one", "second"})}, "cp1252",
       "second"},
      {"empty vector", {ps::I2(1, 1252), ps::LpstrVector(2, {})}, "cp1252", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedCompoundFile f(FileWith(kSummary, ps::SummaryStream(c.properties)));
    ASSERT_TRUE(f.ok);
    OleSummaryInformation summary;
    EXPECT_EQ(summary.initSummaryInformation(&f.file), 1);
    EXPECT_STREQ(summary.getCodePage(), c.codePage);
    ZelValue title;
    const uint32_t id = std::string(c.name) == "a time is not answered" ? 12 : 2;
    const int found = summary.getProperty(id, title);
    if (c.title == nullptr) {
      EXPECT_EQ(found, -1);
    } else {
      EXPECT_EQ(found, 1);
      EXPECT_EQ(Utf8(title), c.title);
    }
  }
}

// A big-endian stream: its numbers, and under code page 1200 the UTF-16
// units of its 8-bit strings, high byte first.
TEST(OleSummaryInformation, BigEndianStream) {
  std::string wide;
  for (char16_t u : std::u16string(u"R\u00E9sum\u00E9")) bytes::AppendBe16(&wide, u);
  wide.push_back('\0');  // with the writer's own NUL, one zero unit
  struct Case {
    uint16_t codePage;
    std::string stored;
    const char* converter;
  } cases[] = {{1252, "R\xE9sum\xE9", "cp1252"}, {1200, wide, "cp1200"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    OpenedCompoundFile f(FileWith(kSummary, ps::BigEndianSummaryStream(c.codePage, c.stored)));
    ASSERT_TRUE(f.ok);
    OleSummaryInformation summary;
    EXPECT_EQ(summary.initSummaryInformation(&f.file), 1);
    EXPECT_STREQ(summary.getCodePage(), c.converter);
    ZelValue title;
    ASSERT_EQ(summary.getProperty(2, title), 1);
    EXPECT_EQ(Utf8(title), "R\xC3\xA9sum\xC3\xA9");
  }
}

// A document summary stream naming one hyperlink, in the byte order its
// mark names: every integer and every UTF-16 unit of the link follows it.
TEST(OleSummaryInformation, HyperlinksInEitherByteOrder) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    auto put = [big](std::string* s, size_t v, int width) {
      char unit[4];
      bytes::StoreUnit(unit, static_cast<uint32_t>(v), static_cast<size_t>(width), big);
      s->append(unit, static_cast<size_t>(width));
    };
    // The dictionary (its count, then id 2 named "_PID_HLINKS"), and
    // property 2: a blob of an integer and the link with its terminator.
    std::string dictionary, items, blob, section;
    for (uint32_t v : {1, 2, 12}) put(&dictionary, v, 4);
    dictionary.append("_PID_HLINKS", 12);
    for (uint32_t v : {3, 7, 31, 4}) put(&items, v, 4);
    for (char16_t unit : u"\u00E9/\u4E2D") put(&items, unit, 2);
    for (size_t v : {size_t{0x41}, items.size() + 4, size_t{2}}) put(&blob, v, 4);
    for (size_t v : {24 + dictionary.size() + blob.size() + items.size(), size_t{2}, size_t{0}, size_t{24},
                     size_t{2}, 24 + dictionary.size()})
      put(&section, v, 4);
    std::string stream(big ? "\xFF\xFE" : "\xFE\xFF", 2);
    stream.append(22, '\0');
    put(&stream, 1, 4);
    stream += ps::kDocumentFmtid;
    put(&stream, 48, 4);
    stream += section + dictionary + blob + items;

    OpenedCompoundFile f(FileWith(kDocument, stream));
    ASSERT_TRUE(f.ok);
    OleSummaryInformation document;
    EXPECT_EQ(document.initDocumentSummaryInformation(&f.file), 1);
    std::vector<icu::UnicodeString> links;
    EXPECT_EQ(document.getHyperLinks(links), 1);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0], icu::UnicodeString(u"\u00E9/\u4E2D"));
  }
}

TEST(OleSummaryInformation, DictionarySectionsAndHyperlinks) {
  const std::string userSection =
      ps::Section({ps::Dictionary({{2, "_PID_HLINKS"}, {3, "Other"}}), ps::Lpstr(4, "not the title"),
                   ps::HyperlinkBlob(2, {u"http://example.invalid/", u"", u"mailto:someone@example.invalid"}),
                   ps::HyperlinkBlob(3, {u"unnamed"})});
  // A dictionary section ahead of the summary section is passed over.
  const std::string summary = ps::Stream({{ps::kDocumentFmtid, ps::Section({ps::Dictionary({{2, "x"}}), ps::Lpstr(2, "wrong")})},
                                          {ps::kSummaryFmtid, ps::Section({ps::Lpstr(2, "right")})}});
  testsupport::CompoundFileWriter w;
  w.AddStream(w.Root(), kSummary, summary);
  w.AddStream(w.Root(), kDocument, ps::Stream({{ps::kDocumentFmtid, ps::Section({ps::Lpstr(2, "Cat")})},
                                               {ps::kDocumentFmtid, userSection}}));
  OpenedCompoundFile f(w.Build().bytes);
  ASSERT_TRUE(f.ok);

  OleSummaryInformation info;
  EXPECT_EQ(info.initSummaryInformation(&f.file), 1);
  ZelValue title;
  ASSERT_EQ(info.getProperty(2, title), 1);
  EXPECT_EQ(Utf8(title), "right");
  std::vector<icu::UnicodeString> none;
  EXPECT_EQ(info.getHyperLinks(none), -1);  // its dictionary names no links

  OleSummaryInformation document;
  EXPECT_EQ(document.initDocumentSummaryInformation(&f.file), 1);
  EXPECT_EQ(document.getProperty(2, title), -1);  // the document reader answers no property
  std::vector<icu::UnicodeString> links;
  EXPECT_EQ(document.getHyperLinks(links), 1);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0], icu::UnicodeString(u"http://example.invalid/"));
  EXPECT_EQ(links[1], icu::UnicodeString(u"mailto:someone@example.invalid"));
  EXPECT_EQ(document.initSummaryInformation(&f.file), -1);  // once per reader

  OlePropertySet set;
  set.init(&f.file);
  EXPECT_EQ(set.getTitle(), icu::UnicodeString(u"right"));
  EXPECT_TRUE(set.getAuthor().isEmpty());
}

// Counts and lengths beyond the stream: the reader refuses them without
// making anything for them.
TEST(OleSummaryInformation, CountsBeyondTheStream) {
  const std::string base = ps::SummaryStream({ps::I2(1, 1252), ps::Lpstr(2, "title"), ps::LpstrVector(3, {"a"})});
  // Offsets: header 28, pair 48, section at 48: size, count, pairs from 56;
  // values from 48 + 8 + 24 = 80: I2 (8 bytes), LPSTR at 88 (type, length),
  // vector at 88 + 16 = 104 (type, count, length).
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
    int init;
    uint32_t id;
    int property;
  } cases[] = {
      {"section count", 24, 0xFFFFFFFF, -1, 2, -1},
      {"property count", 52, 0x20000000, -1, 2, -1},
      {"text length", 92, 0x7FFFFFF0, 1, 2, -1},
      {"vector count", 108, 0x40000000, 1, 3, -1},
      {"vector element length", 112, 0xFFFFFFF0, 1, 3, -1},
      {"section offset past the end", 44, 0x7FFFFFFF, -1, 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stream = base;
    ps::PatchU32(&stream, c.at, c.value);
    OpenedCompoundFile f(FileWith(kSummary, stream));
    ASSERT_TRUE(f.ok);
    OleSummaryInformation summary;
    EXPECT_EQ(summary.initSummaryInformation(&f.file), c.init);
    ZelValue v;
    EXPECT_EQ(summary.getProperty(c.id, v), c.property);
  }

  // Dictionary and hyperlink counts and lengths.
  const std::string user = ps::Section({ps::Dictionary({{2, "_PID_HLINKS"}}), ps::HyperlinkBlob(2, {u"http://a/"})});
  const std::string doc = ps::Stream({{ps::kDocumentFmtid, user}});
  // Section at 48; pairs at 56 (dictionary at 72) and 64 (blob); the
  // dictionary: count at 72, entry id 76, length 80, name 84 (12 bytes);
  // the blob at 96: type, size 100, items 104, first item 108.
  struct LinkCase {
    const char* name;
    size_t at;
    uint32_t value;
    int links;
  } linkCases[] = {
      {"dictionary count", 72, 0x10000000, -1},
      {"dictionary name length", 80, 0x7FFFFFFF, -1},
      {"item count", 104, 0x40000000, -1},
      {"text length", 108 + 4 * 8 + 4, 0x7FFFFFFF, -1},
  };
  for (const LinkCase& c : linkCases) {
    SCOPED_TRACE(c.name);
    std::string stream = doc;
    ps::PatchU32(&stream, c.at, c.value);
    OpenedCompoundFile f(FileWith(kDocument, stream));
    ASSERT_TRUE(f.ok);
    OleSummaryInformation document;
    document.initDocumentSummaryInformation(&f.file);
    std::vector<icu::UnicodeString> links;
    EXPECT_EQ(document.getHyperLinks(links), c.links);
  }
  // Unchanged, the same stream gives its link.
  OpenedCompoundFile f(FileWith(kDocument, doc));
  OleSummaryInformation document;
  document.initDocumentSummaryInformation(&f.file);
  std::vector<icu::UnicodeString> links;
  EXPECT_EQ(document.getHyperLinks(links), 1);
  EXPECT_EQ(links.size(), 1u);
}

// Sections and dictionaries that point at the same bytes again and again:
// the reader stops, as for a count beyond the stream, once it has read
// more property pairs and entry heads than the stream holds 8-byte pieces
// (each reading of the shared bytes cost time and memory again, so that
// the whole grew with the square of the stream). As many sections of their
// own still read, and a long dictionary names its links among many
// properties.
TEST(OleSummaryInformation, SharedStructuresAreReadOnce) {
  const std::string body = ps::Section({ps::I2(1, 1252), ps::Lpstr(2, "title"), ps::Lpstr(3, "s"), ps::Lpstr(4, "a")});
  constexpr uint32_t kSections = 20000;
  std::string shared("\xFE\xFF\x00\x00\x05\x01\x02\x00", 8);
  shared.append(16, '\0');
  ps::PutU32(&shared, kSections);
  for (uint32_t i = 0; i < kSections; ++i) {
    shared += ps::kSummaryFmtid;
    ps::PutU32(&shared, 28 + 20 * kSections);
  }
  shared += body;
  std::vector<std::pair<std::string, std::string>> own(2000, {ps::kSummaryFmtid, body});
  // A dictionary of one 4,000-byte name, named by every second of 1,000
  // pairs, the pair after each naming the title that bounds it: 500 reads
  // of the name would take 2 MB from a 24 KB stream.
  std::vector<ps::Property> named = {ps::Dictionary({{2, std::string(4000, 'n')}}), ps::Lpstr(2, "title")};
  while (named.size() < 1000) named.push_back(ps::Lpstr(3, "s"));
  std::string longName = ps::Section(named);
  const uint32_t nameAt = 8 + 8 * static_cast<uint32_t>(named.size());
  const uint32_t titleAt = nameAt + static_cast<uint32_t>(named[0].value.size());
  for (size_t i = 0; i + 1 < named.size(); i += 2) {
    ps::PatchU32(&longName, 8 + 8 * i, 0);
    ps::PatchU32(&longName, 8 + 8 * i + 4, nameAt);
    ps::PatchU32(&longName, 8 + 8 * (i + 1), 2);
    ps::PatchU32(&longName, 8 + 8 * (i + 1) + 4, titleAt);
  }
  struct Case {
    const char* name;
    std::string stream;
    int init;
    bool titled;  // a section with a dictionary answers no property
  } cases[] = {{"one section, shared", shared, -1, true},
               {"sections of their own", ps::Stream(own), 1, true},
               {"a long dictionary name, named again", ps::Stream(ps::kSummaryFmtid, longName), -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedCompoundFile f(FileWith(kSummary, c.stream));
    ASSERT_TRUE(f.ok);
    OleSummaryInformation summary;
    EXPECT_EQ(summary.initSummaryInformation(&f.file), c.init);
    if (!c.titled) continue;
    ZelValue title;
    ASSERT_EQ(summary.getProperty(2, title), 1);
    EXPECT_EQ(Utf8(title), "title");
  }

  // One dictionary property named again and again, bounded each time by a
  // far property: the dictionary's entries are read over and over.
  std::vector<std::pair<uint32_t, std::string>> names;
  for (uint32_t id = 2; id < 2002; ++id) names.push_back({id, id == 2001 ? "_PID_HLINKS" : "n"});
  std::vector<ps::Property> properties = {ps::Dictionary(names)};
  for (uint32_t id = 2; id < 2002; ++id) properties.push_back(ps::HyperlinkBlob(id, {u"http://a/"}));
  const std::string links = ps::Section(properties);
  std::string again = links;
  // Every second pair names the dictionary (id 0 at the dictionary's
  // offset), the pair after it the last blob.
  const uint32_t dictionaryAt = 8 + 8 * static_cast<uint32_t>(properties.size());
  for (size_t i = 1; i + 1 < properties.size(); i += 2) {
    ps::PatchU32(&again, 8 + 8 * i, 0);
    ps::PatchU32(&again, 8 + 8 * i + 4, dictionaryAt);
  }
  struct LinkCase {
    const char* name;
    std::string section;
    int result;
    size_t count;
  } linkCases[] = {{"long dictionary", links, 1, 1}, {"dictionary named again", again, -1, 0}};
  for (const LinkCase& c : linkCases) {
    SCOPED_TRACE(c.name);
    OpenedCompoundFile f(FileWith(kDocument, ps::Stream(ps::kDocumentFmtid, c.section)));
    ASSERT_TRUE(f.ok);
    OleSummaryInformation document;
    document.initDocumentSummaryInformation(&f.file);
    std::vector<icu::UnicodeString> found;
    EXPECT_EQ(document.getHyperLinks(found), c.result);
    EXPECT_EQ(found.size(), c.count);
  }
}

// A stream that declares far more than its chain holds: counts and lengths
// within the declared size make nothing ahead of the bytes that arrive.
TEST(OleSummaryInformation, DeclaredSizeBeyondTheChain) {
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
    int init;
    int title;
  } cases[] = {
      {"property count", 52, 0x0FF00000, -1, -1},
      {"text length", 84, 0x7FFFF000, 1, -1},
      // Beyond what the chain holds: refused as in a stream of its own size.
      {"section count", 24, 0x05000000, -1, -1},
  };
  auto declaring = [](std::string stream) {
    stream.resize(std::max<size_t>(stream.size(), 5000));  // in regular sectors, as a larger size keeps it
    testsupport::CompoundFileWriter w;
    const int entry = w.AddStream(w.Root(), kSummary, stream);
    testsupport::CompoundFile built = w.Build();
    built.SetEntryU32(built.DirIndex(entry), testsupport::cfb_entry::kSize, 0x7FFFFF00);
    return built.bytes;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stream = ps::SummaryStream({ps::I2(1, 1252), ps::Lpstr(2, "title")});
    ps::PatchU32(&stream, c.at, c.value);
    OpenedCompoundFile f(declaring(stream));
    ASSERT_TRUE(f.ok);
    OleSummaryInformation summary;
    EXPECT_EQ(summary.initSummaryInformation(&f.file), c.init);
    ZelValue v;
    EXPECT_EQ(summary.getProperty(2, v), c.title);
  }
  // The budget of shared structures follows the bytes held too: one section
  // named 20,000 times spends it as in a stream that declares its own size
  // (with 2 GiB declared, the namings could read the section's pairs over
  // and over, their cost the square of the stream).
  const std::string body = ps::Section({ps::I2(1, 1252), ps::Lpstr(2, "title"), ps::Lpstr(3, "s"), ps::Lpstr(4, "a")});
  for (const bool declared : {false, true}) {
    SCOPED_TRACE(declared ? "declared 2 GiB" : "its own size");
    const std::string stream = ps::StreamNaming(ps::kSummaryFmtid, {body}, std::vector<size_t>(20000, 0));
    OpenedCompoundFile f(declared ? declaring(stream) : FileWith(kSummary, stream));
    ASSERT_TRUE(f.ok);
    OleSummaryInformation summary;
    EXPECT_EQ(summary.initSummaryInformation(&f.file), -1);
    ZelValue title;
    ASSERT_EQ(summary.getProperty(2, title), 1);
    EXPECT_EQ(Utf8(title), "title");
  }
  // The harness's finding, replayed.
  const char* source = std::getenv("PROJECT_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string found =
      testsupport::ReadFile(std::filesystem::path(source) / "fuzz" / "regressions" / "ole-summary-property-count.cfb");
  ASSERT_FALSE(found.empty());
  OpenedCompoundFile f(found);
  OleSummaryInformation summary;
  summary.initSummaryInformation(&f.file);
  ZelValue v;
  summary.getProperty(2, v);
}

}  // namespace
