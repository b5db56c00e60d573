// A drawing's text in every output charset the engine offers, against
// iconv: each drawing layout the builder makes, with a summary code page
// and a text in that code page, extracted through the extraction
// interface from the drawing itself and from a RAR archive holding it.
// The UTF-8 output of the same call is the reference; every other output
// must be what iconv makes of it, with the differences the README names:
// a byte-order mark, the substitute of a character the charset cannot
// hold, and designations of ASCII where the output already is in ASCII.
// A stateful output ends in ASCII.
#include <gtest/gtest.h>

#include <strings.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dalvex/cconv.h"
#include "dalvex/iso2022_designations.h"
#include "engine_fixture.h"
#include "glyphane/glyphane.h"
#include "rarstore/rar_writer.h"
#include "testsupport/compound_file_writer.h"
#include "testsupport/peers.h"
#include "testsupport/property_set_writer.h"
#include "testsupport/testdata.h"
#include "travix/travix.h"
#include "visio_builder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Iconv;

// The text of a code page, and how the drawing stores it in 8-bit text
// (a code page without a charset of its own is read as ISO-8859-1).
struct CodePageText {
  uint32_t code_page;
  const char* stored_as;
  const char* utf8;
  const char* language;  // of the request (an archived drawing is read by it)
};

constexpr CodePageText kTexts[] = {
    {932, "CP932", "日本語の\\テキスト~ ｶﾅ", "Japanese"},
    {936, "GBK", "简体中文文本", "Simplified Chinese"},
    {949, "CP949", "한국어 텍스트", "Korean"},
    {950, "BIG5", "繁體中文文字", "Traditional Chinese"},
    {1250, "ISO-8859-1", "Café 1250", "English"},
    {1251, "ISO-8859-1", "Café 1251", "English"},
    {1252, "ISO-8859-1", "Café 1252", "English"},
    {1253, "ISO-8859-1", "Café 1253", "English"},
    {1254, "ISO-8859-1", "Café 1254", "English"},
    {1255, "ISO-8859-1", "Café 1255", "English"},
    {1256, "ISO-8859-1", "Café 1256", "English"},
    {1257, "ISO-8859-1", "Café 1257", "English"},
    {1258, "ISO-8859-1", "Café 1258", "English"},
    // No summary code page: the request's language chooses it.
    {0, "CP949", "언어로 읽는 글", "Korean"},
    {0, "GBK", "按语言读取", "Simplified Chinese"},
    {0, "BIG5", "依語言讀取", "Traditional Chinese"},
    {0, "CP932", "言語で読む", "Japanese"},
};

// iconv's names for an output charset, little- and big-endian (the same
// for byte charsets); null where iconv has none.
// `holds` names the iconv charset asked whether a character can be held
// when that differs (the engine's ISO-2022-JP-2004 has no half-width
// katakana, which iconv's ISO-2022-JP-3 carries).
// `roman` marks a peer that reads bytes 0x5C and 0x7E as JIS X 0201
// Roman's yen sign and overline, where the output means the backslash and
// the tilde: after ESC "(" "J", which the engine writes for text of code
// page 932, or always.
struct Peer {
  const char* little;
  const char* big;
  bool stateful = false;
  const char* holds = nullptr;
  bool roman = false;
};

// Charset names compare without regard to ASCII case, as the engine takes
// them.
struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

const std::map<std::string, Peer, CaseLess>& Peers() {
  static const std::map<std::string, Peer, CaseLess> peers = {
      {"ISO-10646-UCS-2", {"UCS-2LE", "UCS-2BE"}},
      {"ISO-10646-UCS-4", {"UCS-4LE", "UCS-4BE"}},
      {"UTF-16", {"UTF-16LE", "UTF-16BE"}},
      {"UTF-8", {"UTF-8", "UTF-8"}},
      {"ChineseGBK", {"CP936", "CP936"}},
      {"GB18030", {"GB18030", "GB18030"}},
      {"ChineseBIG5", {"CP950", "CP950"}},
      {"EUC-JP", {"EUC-JP-MS", "EUC-JP-MS"}},
      {"EUC-JP-FIX", {nullptr, nullptr, false, "EUC-JP-MS"}},
      {"WINDOWS31J", {"CP932", "CP932"}},
      {"Shift_JIS", {"CP932", "CP932"}},
      {"Shift_JIS-2004", {"SHIFT_JISX0213", "SHIFT_JISX0213", false, nullptr, true}},
      {"ISO-2022-JP", {"ISO-2022-JP", "ISO-2022-JP", true, nullptr, true}},
      {"ISO-2022-JP-2004", {"ISO-2022-JP-3", "ISO-2022-JP-3", true, "ISO-2022-JP-3 no kana", true}},
      {"EUC-JIS-2004", {"EUC-JISX0213", "EUC-JISX0213"}},
      {"ISO-8859-1", {"ISO-8859-1", "ISO-8859-1"}},
      {"KoreanKSC", {"CP949", "CP949"}},
      {"ISO-646IRV", {"ASCII", "ASCII"}},
  };
  return peers;
}

std::vector<std::string> OfferedCharsets() {
  std::vector<std::string> names;
  char name[260];
  for (int i = 0; cconvEnumGroup(i, name); ++i) names.emplace_back(name);
  return names;
}

// The engine's own reading of an output it has no iconv peer for.
std::string EngineToUtf8(const std::string& bytes, const char* charset) {
  CconvSession s{};
  std::string out(bytes.size() * 4 + 16, '\0');
  if (cconvInitConvert(&s, nullptr, "UTF-8") != 0 || cconvChgCharset(&s, nullptr, charset) != 0) return "<none>";
  s.input = reinterpret_cast<const uint8_t*>(bytes.data());
  s.input_length = static_cast<int32_t>(bytes.size());
  s.output = reinterpret_cast<uint8_t*>(out.data());
  s.output_capacity = static_cast<int32_t>(out.size());
  cconvConvert(&s);
  out.resize(static_cast<size_t>(std::max(s.output_length, 0)));
  s.output = nullptr;
  s.output_capacity = 0;
  return out;
}

// UTF-8 text without a leading byte-order mark.
std::string WithoutMark(std::string text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

bool Held(const std::string& c, const char* peer) {
  constexpr std::string_view kNoKana = " no kana";
  std::string name(peer);
  if (name.ends_with(kNoKana)) {
    if (c >= "\xEF\xBD\xA1" && c <= "\xEF\xBE\x9F") return false;  // U+FF61-U+FF9F
    name.resize(name.size() - kNoKana.size());
  }
  return Iconv(c, "UTF-8", name.c_str()).has_value();
}

// Each character of `utf8` that `peer` cannot hold becomes one of the
// substitutes the output may carry ("?" or the geta mark), written as the
// placeholder U+FFFD on both sides of the comparison.
std::string MarkUnholdable(const std::string& utf8, const char* peer) {
  return testsupport::MarkUnheld(utf8, [&](std::string_view c) { return Held(std::string(c), peer); }, "\xEF\xBF\xBD");
}

std::string SubstitutesMarked(std::string utf8) {
  for (const std::string& sub : {std::string("\xE3\x80\x93"), std::string("?")})
    for (size_t at = utf8.find(sub); at != std::string::npos; at = utf8.find(sub, at))
      utf8.replace(at, sub.size(), "\xEF\xBF\xBD");
  return utf8;
}

// JIS X 0201 Roman's yen sign and overline read back as the backslash and
// the tilde they stand for.
std::string AsciiForRoman(std::string utf8) {
  for (const auto& [roman, ascii] : {std::pair<std::string, std::string>{"\u00A5", "\\"}, {"\u203E", "~"}})
    for (size_t at = utf8.find(roman); at != std::string::npos; at = utf8.find(roman, at))
      utf8.replace(at, roman.size(), ascii);
  return utf8;
}

// A drawing of one page whose shapes hold `texts` (as stored), with a
// summary code page unless 0, and a RAR archive holding it.
struct Files {
  fs::path drawing, archive;
};

Files MakeFiles(const fs::path& dir, const std::string& name, uint8_t version, uint32_t code_page,
                const std::vector<std::string>& texts, const std::string& fields = std::string()) {
  std::string chunks;
  uint32_t id = 1;
  for (const std::string& text : texts)
    chunks += vsdtest::ShapeChunk(version, 72, id++) + vsdtest::TextChunk(version, text) + fields;
  const std::string stream = vsdtest::WithVisioSignature(vsdtest::SimpleDocument(version, {{"P1", chunks}}));
  testsupport::CompoundFileWriter writer;
  if (code_page != 0)
    writer.AddStream(writer.Root(), "\005SummaryInformation",
                     testsupport::SummaryStream({testsupport::I2(1, static_cast<uint16_t>(code_page))}));
  writer.AddStream(writer.Root(), "VisioDocument", stream);
  Files files{dir / (name + ".vsd"), dir / (name + ".rar")};
  EXPECT_TRUE(testsupport::WriteFile(files.drawing, writer.Build().bytes));
  rarstore::Entry entry;
  entry.name = "in\\" + name + "_図.vsd";  // a header the charsets carry too
  entry.unicode_flag = true;
  entry.data = testsupport::ReadFile(files.drawing);
  EXPECT_TRUE(testsupport::WriteFile(files.archive, rarstore::WriteArchive({entry})));
  return files;
}

enum class Entry { kFile, kStream, kPage, kPageStream, kInterface, kArchive };

struct EntryName {
  Entry entry;
  const char* name;
};
constexpr EntryName kEntries[] = {
    {Entry::kFile, "GetTextWithErrCallback"},         {Entry::kStream, "GetTextStreamWithErrCallback"},
    {Entry::kPage, "GetPageTextWithErrCallback"},     {Entry::kPageStream, "GetPageTextStreamWithErrCallback"},
    {Entry::kInterface, "GetText_V4"},                {Entry::kArchive, "GetText_V4 of a RAR archive"},
};

int32_t RunEntry(Entry entry, const Files& files, const fs::path& output, ExtractOptionsV4 options, std::string* text) {
  fs::remove(output);
  std::ostringstream stream;
  int32_t page = 1;
  int32_t rc = 0;
  switch (entry) {
    case Entry::kFile:
      rc = GetTextWithErrCallback(files.drawing.c_str(), output.c_str(), &options, 0, nullptr);
      break;
    case Entry::kStream:
      rc = GetTextStreamWithErrCallback(files.drawing.c_str(), &stream, &options, 0, nullptr);
      break;
    case Entry::kPage:
      rc = GetPageTextWithErrCallback(files.drawing.c_str(), output.c_str(), &options, &page, 0, nullptr);
      break;
    case Entry::kPageStream:
      rc = GetPageTextStreamWithErrCallback(files.drawing.c_str(), &stream, &options, &page, 0, nullptr);
      break;
    case Entry::kInterface:
      rc = GetText_V4(files.drawing.c_str(), output.c_str(), &options, nullptr);
      break;
    case Entry::kArchive:
      options.flags_b = kFlagBRequired | kFlagBTextMode;
      rc = GetText_V4(files.archive.c_str(), output.c_str(), &options, nullptr);
      break;
  }
  const bool streamed = entry == Entry::kStream || entry == Entry::kPageStream;
  *text = streamed ? stream.str() : testsupport::ReadFile(output);
  return rc;
}

// The output read back as UTF-8, without a byte-order mark.
std::optional<std::string> Decoded(const std::string& bytes, const std::string& charset, int32_t big_endian) {
  const Peer& peer = Peers().at(charset);
  const char* name = big_endian ? peer.big : peer.little;
  std::optional<std::string> text =
      name != nullptr ? Iconv(bytes, name, "UTF-8") : EngineToUtf8(bytes, charset.c_str());
  if (text) *text = WithoutMark(*text);
  if (text && peer.roman) *text = AsciiForRoman(*text);
  return text;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class OutputCharsets : public glyphane_test::EngineTest {};

TEST_F(OutputCharsets, EveryLayoutCodePageAndCharsetMatchesIconv) {
  const fs::path dir = testsupport::TempDir();
  const std::vector<std::string> charsets = OfferedCharsets();
  ASSERT_FALSE(charsets.empty());
  // Requests name the charsets as the desktop program does.
  std::vector<std::string> requested;
  for (const std::string& charset : charsets) {
    auto peer = Peers().find(charset);
    ASSERT_NE(peer, Peers().end()) << "no peer named for " << charset;
    requested.push_back(peer->first);
  }
  for (uint8_t version : {5, 6, 11}) {
    for (const CodePageText& t : kTexts) {
      const std::optional<std::string> stored =
          version >= 11 ? Iconv(t.utf8, "UTF-8", "UTF-16LE") : Iconv(t.utf8, "UTF-8", t.stored_as);
      ASSERT_TRUE(stored);
      const std::string name = "v" + std::to_string(version) + "_" + std::to_string(t.code_page) + "_" +
                               std::to_string(&t - kTexts);
      const Files files = MakeFiles(dir, name, version, t.code_page, {*stored});
      for (bool archived : {false, true}) {
        const fs::path output = dir / "out.txt";
        const Entry entry = archived ? Entry::kArchive : Entry::kInterface;
        auto extract = [&](const std::string& charset, int32_t big_endian, std::string* text) {
          ExtractOptionsV4 options = travix::DesktopTextRequest(charset.c_str());
          std::snprintf(options.language, sizeof options.language, "%s", t.language);
          options.big_endian = big_endian;
          return RunEntry(entry, files, output, options, text);
        };
        std::string reference;
        ASSERT_EQ(extract("UTF-8", 1, &reference), 0) << name << (archived ? " archived" : "");
        reference = WithoutMark(reference);
        ASSERT_NE(reference.find(t.utf8), std::string::npos) << name << ": " << reference;
        for (const std::string& charset : requested) {
          const Peer& peer = Peers().at(charset);
          for (int32_t big_endian : {0, 1}) {
            const char* peer_name = big_endian ? peer.big : peer.little;
            if (big_endian && peer.big == peer.little) continue;
            SCOPED_TRACE(name + (archived ? " archived " : " ") + charset + (big_endian ? " BE" : " LE"));
            std::string out;
            const int32_t rc = extract(charset, big_endian, &out);
            ASSERT_EQ(rc, 0);
            const std::string expected = MarkUnholdable(reference, peer.holds ? peer.holds : peer_name);
            std::optional<std::string> decoded = Decoded(out, charset, big_endian);
            ASSERT_TRUE(decoded) << "iconv cannot read the output";
            std::string got = *decoded;
            if (expected.find("\xEF\xBF\xBD") != std::string::npos) got = SubstitutesMarked(got);
            EXPECT_EQ(got, SubstitutesMarked(expected));
            if (peer.stateful) {
              EXPECT_TRUE(dalvex::Iso2022EndsInAscii(out));
            } else if (peer_name != nullptr && expected == reference) {
              // Byte charsets and units: byte for byte, after the mark.
              std::optional<std::string> bytes = Iconv(reference, "UTF-8", peer_name);
              ASSERT_TRUE(bytes);
              EXPECT_TRUE(out.ends_with(*bytes) && out.size() - bytes->size() <= 4) << out.size();
            }
          }
        }
      }
    }
  }
}

// Text of a version-11 drawing with characters beyond U+FFFF in every
// output charset: a surrogate pair reads back, through iconv, as the one
// character it stands for (or one substitute where the charset cannot hold
// it); a lone surrogate, also a high one that ends an item, is written as
// UCS-2 reads it, and UCS-2 keeps the units. So does a pair in a date's
// format string, which the value is made from.
TEST_F(OutputCharsets, Version11CharactersBeyondTheBmp) {
  struct Row {
    const char* what;
    std::u16string units;
    bool lone;  // surrogates that are no pair
    std::u16string format = u"";  // of a date field shown at the text's field mark (2020-01-01)
    std::u16string value = u"";   // the item it makes
  } rows[] = {
      {"a pair", u"A\U0001F600B", false},
      {"CJK extension B", u"\U0002000B\U000200A2\U00020BB7\u6F22", false},
      {"lone high", {u'A', 0xD83D, u'B'}, true},
      {"a high one ending the item", {u'A', 0xD83D}, true},
      {"a pair in a date's format", u"D=\uFFFC", false, u"yyyy'年\U0001F600'M", u"D=2020年\U0001F6001"},
  };
  const fs::path dir = testsupport::TempDir();
  const fs::path output = dir / "out.txt";
  for (const Row& row : rows) {
    auto bytes = [](const std::u16string& text) {
      return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    };
    const std::string fields =
        row.format.empty() ? std::string()
                           : vsdtest::DateFieldList(11, {{43831, bytes(row.format)}}) + vsdtest::PositionChunk(11, 0, 0);
    const std::string units = bytes(row.format.empty() ? row.units : row.value);
    const Files files = MakeFiles(dir, "beyond", 11, 932, {bytes(row.units)}, fields);
    // What the item reads as: iconv's reading of the pairs, or the
    // engine's UCS-2 reading of units that are no pair.
    const std::string item = row.lone ? EngineToUtf8(units, "ISO-10646-UCS-2") : *Iconv(units, "UTF-16LE", "UTF-8");
    for (const std::string& charset : OfferedCharsets()) {
      const auto peer = Peers().find(charset);
      ASSERT_NE(peer, Peers().end()) << "no peer named for " << charset;
      SCOPED_TRACE(std::string(row.what) + ", " + peer->first);
      ExtractOptionsV4 options = travix::DesktopTextRequest(peer->first.c_str());
      options.flags_a |= kFlagAPlainText;
      options.big_endian = 0;
      std::string out;
      ASSERT_EQ(RunEntry(Entry::kInterface, files, output, options, &out), 0);
      // The page's name and blank lines come first; the item is last.
      if (peer->first == "ISO-10646-UCS-2" || (row.lone && peer->first == "UTF-16")) {
        EXPECT_TRUE(out.ends_with(std::string("\n\0", 2) + units + std::string("\r\0\n\0", 4))) << testing::PrintToString(out);
      } else if (row.lone) {
        if (peer->first == "UTF-8") {
          EXPECT_TRUE(out.ends_with("\n" + item + "\r\n")) << testing::PrintToString(out);
        }
      } else {
        const std::optional<std::string> decoded = Decoded(out, peer->first, 0);
        ASSERT_TRUE(decoded) << "the output does not read back";
        const std::string expected = MarkUnholdable(item, peer->second.holds ? peer->second.holds : peer->second.little);
        EXPECT_TRUE(SubstitutesMarked(*decoded).ends_with("\n" + SubstitutesMarked(expected) + "\r\n")) << *decoded;
        if (peer->second.stateful) {
          EXPECT_TRUE(dalvex::Iso2022EndsInAscii(out));
        }
      }
    }
  }
}

// ---- request options through every entry point ----

// Each request option through each entry point, on a drawing of the
// oldest and of the newest layout: the output is the UTF-8 output of the
// same call converted, with its line ends in the form asked for; a log
// asked for changes nothing; under a length limit swept over every size
// the output stays within it, answers 3005 when it cuts, decodes as a
// prefix of the whole text, and a stateful output ends in ASCII.
TEST_F(OutputCharsets, RequestOptionsThroughEveryEntryPoint) {
  const fs::path dir = testsupport::TempDir();
  const fs::path output = dir / "out.txt";
  struct Row {
    const char* what;
    const char* charset;
    int32_t big_endian;
    uint32_t flags_a;
    const char* line_end;  // the form asked for, in UTF-8
    bool sweep_limit;
  } rows[] = {
      {"CR LF", "ISO-2022-JP", 0, kFlagALineEndCrLf, "\r\n", false},
      {"no line-end bit", "Shift_JIS", 0, 0, "\r\n", false},
      {"CR", "EUC-JP", 0, kFlagALineEndCr, "\r", false},
      {"LF", "ISO-2022-JP-2004", 0, kFlagALineEndLf, "\n", false},
      {"U+2028 big-endian", "UTF-16", 1, kFlagALineEndLs, "\xE2\x80\xA8", false},
      {"U+2029 little-endian", "ISO-10646-UCS-4", 0, kFlagALineEndPs, "\xE2\x80\xA9", false},
      {"UCS-2 big-endian", "ISO-10646-UCS-2", 1, kFlagALineEndCrLf, "\r\n", false},
      {"log", "ISO-2022-JP", 0, kFlagALineEndCrLf | kFlagALog, "\r\n", false},
      {"limit", "ISO-2022-JP", 0, kFlagALineEndCrLf, "\r\n", true},
      {"limit", "ISO-2022-JP-2004", 0, kFlagALineEndLf, "\n", true},
      {"limit", "UTF-16", 1, kFlagALineEndCrLf, "\r\n", true},
      {"limit", "EUC-JP-FIX", 0, kFlagALineEndCrLf, "\r\n", true},
      {"limit", "WINDOWS31J", 0, kFlagALineEndCrLf, "\r\n", true},
  };
  const std::vector<std::string> texts = {"日本語とABC", "カナ漢字"};
  for (uint8_t version : {5, 11}) {
    std::vector<std::string> stored;
    for (const std::string& text : texts)
      stored.push_back(*Iconv(text, "UTF-8", version >= 11 ? "UTF-16LE" : "CP932"));
    const Files files = MakeFiles(dir, "opt" + std::to_string(version), version, 932, stored);
    for (const EntryName& entry : kEntries) {
      std::string reference;
      ASSERT_EQ(RunEntry(entry.entry, files, output, travix::DesktopTextRequest("UTF-8"), &reference), 0) << entry.name;
      reference = WithoutMark(reference);
      for (const std::string& text : texts) ASSERT_NE(reference.find(text), std::string::npos) << reference;
      if (entry.entry == Entry::kArchive) {
        ASSERT_NE(reference.find("_図.vsd"), std::string::npos) << reference;
      }
      for (const Row& row : rows) {
        SCOPED_TRACE(std::string(entry.name) + ", v" + std::to_string(version) + ", " + row.what + ", " + row.charset);
        ExtractOptionsV4 options = travix::DesktopTextRequest(row.charset);
        options.big_endian = row.big_endian;
        options.flags_a = row.flags_a;
        std::string whole;
        ASSERT_EQ(RunEntry(entry.entry, files, output, options, &whole), 0);
        const std::optional<std::string> decoded = Decoded(whole, row.charset, row.big_endian);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, Replaced(reference, "\r\n", row.line_end));
        if (Peers().at(row.charset).stateful) {
          EXPECT_TRUE(dalvex::Iso2022EndsInAscii(whole));
        }
        if (!row.sweep_limit) continue;
        options.flags_a |= kFlagAOutputLimit;
        for (size_t limit = 0; limit <= whole.size(); ++limit) {
          SCOPED_TRACE("limit " + std::to_string(limit));
          options.length_limit = static_cast<int32_t>(limit);
          std::string cut;
          const int32_t rc = RunEntry(entry.entry, files, output, options, &cut);
          EXPECT_LE(cut.size(), limit);
          if (limit == whole.size()) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(cut, whole);
            continue;
          }
          EXPECT_NE(rc, 0);
          if (cut.empty()) continue;
          EXPECT_EQ(rc, FileLengthOver);
          std::optional<std::string> part = Decoded(cut, row.charset, row.big_endian);
          ASSERT_TRUE(part) << "the cut output does not decode";
          // The archive closes each file's text with a line break, a cut
          // one's too, when it fits.
          if (entry.entry == Entry::kArchive && part->ends_with(row.line_end) && !decoded->starts_with(*part))
            part->resize(part->size() - std::strlen(row.line_end));
          EXPECT_TRUE(decoded->starts_with(*part)) << testing::PrintToString(*part) << testing::PrintToString(cut);
          if (Peers().at(row.charset).stateful) {
            EXPECT_TRUE(dalvex::Iso2022EndsInAscii(cut));
          }
        }
      }
    }
  }
}

}  // namespace
