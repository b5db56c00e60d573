// The text output through the conversion engine with the generated
// configuration: quoted items and line-end forms, UTF-16 items, one
// byte-order mark per pass, long items that need many turns of the
// converted buffer, pieces and held heads that end where the engine ends a
// character, texts cut to a byte count, the limit inside converted text,
// code pages without a charset, the fixed conversion, and whole pages
// through the sink.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "code_pages.h"
#include "engine_fixture.h"
#include "extraction.h"
#include "header_footer.h"
#include "output_sink.h"
#include "testsupport/compound_file_writer.h"
#include "testsupport/peers.h"
#include "testsupport/property_set_writer.h"
#include "text_bytes.h"
#include "text_output.h"
#include "visio_builder.h"

namespace glyphane {
namespace {

// One row of the tables that write items in a code page to a charset,
// under flag A and, with the limit flag, the caller's limit.
struct OutputCase {
  uint32_t code_page;
  const char* charset;
  uint32_t flags_a;
  int32_t limit;
};

using vsdtest::Request;
using vsdtest::Utf16;

class TextOutputEngine : public glyphane_test::EngineTest {
 protected:
  // Writes `items` (each followed by a line break) and answers the bytes.
  static std::string Run(const ExtractOptionsV4& options, const std::vector<std::pair<std::string, uint32_t>>& items,
                         int32_t* result = nullptr) {
    std::ostringstream stream;
    TextOutput out(options);
    out.SetStream(&stream);
    int32_t rc = 0;
    for (const auto& [text, code_page] : items) {
      if ((rc = out.WriteItem(text, code_page)) != 0) break;
      if ((rc = out.LineBreak(code_page)) != 0) break;
    }
    if (result) *result = rc;
    return stream.str();
  }
};

TEST_F(TextOutputEngine, QuotedItemsAndLineEnds) {
  struct Case {
    uint32_t flags_a;
    std::string expected;
  } cases[] = {
      {kFlagALineEndCrLf, "\"a\\\"b\"\r\n"},
      {0, "\"a\\\"b\"\r\n"},
      {kFlagALineEndCr, "\"a\\\"b\"\r"},
      {kFlagALineEndLf | kFlagALineEndLs, "\"a\\\"b\"\n"},  // the lowest bit wins
      {kFlagALineEndCrLf | kFlagAPlainText, "a\"b\r\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Run(Request("ISO-8859-1", c.flags_a), {{"a\"b", 1252}}), c.expected) << c.flags_a;

  // Curly quotes of 1252; an item of only 30 writes nothing but the break.
  EXPECT_EQ(Run(Request("ISO-8859-1", 0), {{"\x93x\x94", 1252}, {"\x1E", 1252}, {"y", 1252}}),
            "\"\\\"x\\\"\"\r\n\r\n\"y\"\r\n");
  // A charset the engine does not know converts nothing: 3000.
  int32_t rc = 0;
  EXPECT_EQ(Run(Request("NO-SUCH-CHARSET", 0), {{"a", 1252}}, &rc), "");
  EXPECT_EQ(rc, OtherError);
  // Nothing written yet: no line break.
  EXPECT_EQ(Run(Request("ISO-8859-1", 0), {{"\x1E", 1252}}), "");
}

TEST_F(TextOutputEngine, Utf16ItemsAndOneByteOrderMarkPerPass) {
  // Two items into UCS-2 big-endian: one mark at the start only.
  std::string out = Run(Request("ISO-10646-UCS-2", 0, 0, 1), {{Utf16(u"\u65E5"), 1200}, {"b", 1252}});
  std::string expected("\xFE\xFF\x00\"\x65\xE5\x00\"\x00\r\x00\n\x00\"\x00" "b\x00\"\x00\r\x00\n", 22);
  EXPECT_EQ(out, expected);

  // A new pass writes a new mark.
  std::ostringstream stream;
  ExtractOptionsV4 options = Request("ISO-10646-UCS-2", kFlagAPlainText);
  TextOutput text(options);
  text.SetStream(&stream);
  ASSERT_EQ(text.WriteItem("a", 1252), 0);
  text.BeginOutput();
  ASSERT_EQ(text.WriteItem("a", 1252), 0);
  EXPECT_EQ(stream.str(), std::string("\xFF\xFE" "a\0\xFF\xFE" "a\0", 8));
}

TEST_F(TextOutputEngine, LongItemsArriveWhole) {
  // 100,000 bytes become 200,000 (UCS-2) or 200,000 (UTF-8, two bytes for
  // each é): several turns of the 64 KB converted buffer.
  std::string text(100000, 'x');
  for (size_t i = 0; i < text.size(); i += 7) text[i] = '\xE9';
  struct Case {
    const char* charset;
    size_t bytes;
  } cases[] = {{"ISO-10646-UCS-2", 2 * (100000 + 2) + 2}, {"UTF-8", 3 + 100000 + 14286 + 2}};
  for (const Case& c : cases) {
    std::ostringstream stream;
    ExtractOptionsV4 options = Request(c.charset, 0);
    TextOutput out(options);
    out.SetStream(&stream);
    ASSERT_EQ(out.WriteItem(text, 1252), 0) << c.charset;
    EXPECT_EQ(stream.str().size(), c.bytes) << c.charset;
    EXPECT_EQ(out.count(), static_cast<int64_t>(c.bytes));
  }
}

// An item handed over in pieces of any size is written as the whole item
// is: cleaned whole, then converted in one go. The items are long enough to
// be converted in several pieces, with stretches of no 7-bit character
// longer than a piece, double-byte characters whose trail bytes are 7-bit,
// surrogate pairs, combining marks, line ends, quotes and dropped units at
// every place, into several charsets and under a limit.
TEST_F(TextOutputEngine, ItemInPiecesWritesAsTheWhole) {
  std::mt19937 random(11);
  auto ansi = [&](uint32_t code_page) {
    static const std::vector<std::string> atoms = {
        "a", " ", "\"", "\r", "\n", "\r\n", "\x1E", "\x01", "\x0E", "\x0F", "\x93", "\x94",
        "\x82\xA0", "\x81\x40", "\x88\x7E", "\x81\x01", "\x81\x1E", "\x81\\", "\xB0\xA1", "\xC1\xE2"};
    std::string text;
    while (text.size() < 5 * kItemPieceBytes) {
      if (random() % 4 == 0) {  // a stretch of double-byte characters only
        for (size_t n = random() % (3 * kItemPieceBytes); n > 0; --n) text += code_page == 932 ? "\x88\x9F" : "\xB0\xA1";
      }
      for (int n = random() % 64; n > 0; --n) text += atoms[random() % atoms.size()];
    }
    if (random() % 2) text += "\x81";  // a lead byte at the end
    return text;
  };
  auto utf16 = [&]() {
    static const std::vector<std::u16string> atoms = {
        u"a", u" ", u"\"", u"\r", u"\n", u"\r\n", u"\x1E", u"\x01", u"\u2028", u"\u65E5", u"\U0001F600",
        u"\xD800", u"\xDC00", u"\u304B\u3099", u"\u00E9", u"\u0301"};
    std::string text;
    while (text.size() < 5 * kItemPieceBytes) {
      if (random() % 4 == 0)
        for (size_t n = random() % (2 * kItemPieceBytes); n > 0; --n) text += Utf16(n % 3 ? u"\u65E5" : u"\u304B\u3099");
      for (int n = random() % 64; n > 0; --n) text += Utf16(atoms[random() % atoms.size()]);
    }
    if (random() % 2) text += "x";  // an odd byte at the end is dropped
    return text;
  };
  const OutputCase cases[] = {
      {932, "UTF-8", 0, 0},    {932, "Shift_JIS", kFlagAPlainText, 0},        {936, "UTF-8", 0, 0},
      {1252, "UTF-8", 0, 0},   {1200, "UTF-8", 0, 0},  {1200, "ISO-10646-UCS-2", kFlagAPlainText, 0},
      {1200, "Shift_JIS", kFlagAOutputLimit, 300001}, {932, "UTF-8", kFlagAOutputLimit, 250001},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code_page << " to " << c.charset);
    for (int round = 0; round < 3; ++round) {
      const std::string text = c.code_page == 1200 ? utf16() : ansi(c.code_page);
      const bool plain = (c.flags_a & kFlagAPlainText) != 0;
      const ExtractOptionsV4 options = Request(c.charset, c.flags_a, c.limit);
      std::ostringstream whole, pieced;
      TextOutput whole_out(options), pieced_out(options);
      whole_out.SetStream(&whole);
      pieced_out.SetStream(&pieced);
      const std::string cleaned =
          c.code_page == 1200 ? CleanUtf16Item(text, plain) : CleanAnsiItem(text, c.code_page, plain);
      const int32_t whole_rc = whole_out.WriteItem(cleaned, c.code_page, true);
      TextOutput::ItemWriter item(pieced_out, c.code_page);
      for (size_t at = 0; at < text.size();) {
        const size_t n = std::min<size_t>(text.size() - at, random() % 3 ? random() % 7 : random() % 200000);
        if (!item.Add(std::string_view(text).substr(at, n))) break;
        at += n;
      }
      EXPECT_EQ(item.Finish(), whole_rc);
      EXPECT_TRUE(pieced.str() == whole.str()) << pieced.str().size() << " bytes, whole " << whole.str().size();
    }
  }
}

// A long UTF-8 or UTF-16 item of letters with their combining marks, in
// pieces and held, converts as one call of the engine over the whole item
// converts it: the engine reads a mark with the letter before it, so no
// piece ends between the two. (Every other split is checked against the
// engine by the differential tables.)
TEST_F(TextOutputEngine, LettersWithTheirMarksConvertAsOneCall) {
  struct Row {
    uint32_t code_page;
    std::string run;  // repeated past several pieces
  } rows[] = {{65001, "\xE3\x81\x8B\xE3\x82\x9A"}, {1200, Utf16(u"\u304B\u309A")}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code_page);
    const ExtractOptionsV4 options = Request("ChineseGBK", 0);
    std::string run;
    while (run.size() < 4 * kItemPieceBytes + 1000) run += row.run;
    const std::string end = row.code_page == 1200 ? Utf16(u"END") : "END";
    for (const std::string& text : {run + row.run.substr(0, 1), run + end}) {
      const std::string cleaned =
          row.code_page == 1200 ? CleanUtf16Item(text, false) : CleanAnsiItem(text, row.code_page, false);
      std::ostringstream whole, pieced, held;
      TextOutput whole_out(options), pieced_out(options), held_out(options);
      whole_out.SetStream(&whole);
      pieced_out.SetStream(&pieced);
      held_out.SetStream(&held);
      const int32_t whole_rc = whole_out.WriteItem(cleaned, row.code_page, true);
      EXPECT_EQ(pieced_out.WriteItem(text, row.code_page), whole_rc);
      EXPECT_TRUE(pieced.str() == whole.str()) << pieced.str().size() << " of " << whole.str().size();
      HeldItem kept;
      EXPECT_EQ(held_out.WriteHeld(text, row.code_page, &kept), whole_rc);
      EXPECT_TRUE(held.str() == whole.str()) << held.str().size() << " of " << whole.str().size();
    }
  }
}

// A code point in UTF-8, or in UTF-16LE units.
std::string Encoded(char32_t c, uint32_t code_page) {
  std::string out;
  if (code_page == 1200) {
    if (c < 0x10000) return Utf16(std::u16string(1, static_cast<char16_t>(c)));
    c -= 0x10000;
    return Utf16(std::u16string{static_cast<char16_t>(0xD800 + (c >> 10)), static_cast<char16_t>(0xDC00 + (c & 0x3FF))});
  }
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  if (c < 0x800) return {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
  if (c < 0x10000)
    return {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
  return {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
          static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
}

// A held text (a master shape's text that several shapes show, a header
// without the page-name mark) that begins with a language tag as long as
// the held head or longer: the engine reads the tag with the character
// after it, so the text is written whole at every write, as the same text
// written as an item of its own is.
TEST_F(TextOutputEngine, HeldTextsThatBeginWithALanguageTag) {
  struct Row {
    uint32_t code_page;
    size_t letters;  // of the tag, after U+E0001
    const char* charset;
  } rows[] = {{65001, 15, "UTF-8"},  {65001, 16, "UTF-8"}, {65001, 300, "UTF-8"},
              {65001, 15, "EUC-JIS-2004"}, {1200, 15, "UTF-8"}, {1200, 40, "Shift_JIS"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.code_page << ", " << row.letters << " letters, to " << row.charset);
    std::string text = Encoded(0xE0001, row.code_page);
    for (size_t k = 0; k < row.letters; ++k) text += Encoded(0xE0061 + k % 26, row.code_page);
    for (char c : std::string("Hello")) text += Encoded(static_cast<unsigned char>(c), row.code_page);
    const ExtractOptionsV4 options = Request(row.charset, kFlagAPlainText);
    std::ostringstream held_stream, whole_stream;
    TextOutput held_out(options), whole_out(options);
    held_out.SetStream(&held_stream);
    whole_out.SetStream(&whole_stream);
    HeldItem held;
    for (int shape = 0; shape < 2; ++shape) {
      EXPECT_EQ(held_out.WriteHeld(text, row.code_page, &held), 0);
      EXPECT_EQ(held_out.WriteItem("x", 1252), 0);
      ASSERT_EQ(whole_out.WriteItem(text, row.code_page), 0);
      ASSERT_EQ(whole_out.WriteItem("x", 1252), 0);
    }
    EXPECT_EQ(held_stream.str(), whole_stream.str());
    EXPECT_NE(whole_stream.str().find("Hello"), std::string::npos);
  }
}

// Code page 65001 text whose combining mark right after a piece's end (of
// an item in pieces, and of a held text's rest) is written in a longer
// form than it needs: the engine reads it with the letter before it, and
// so do the pieces, as one call over the whole text does (EUC-JIS-2004
// has one code for the letter with its mark).
TEST_F(TextOutputEngine, MarksInLongFormsStayWithTheirLetters) {
  struct Row {
    std::string mark;  // U+0300
  } rows[] = {{"\xCC\x80"},
              {"\xF0\x80\x8C\x80"},
              {"\xF8\x80\x80\x8C\x80"},
              {"\xFC\x80\x80\x80\x8C\x80"}};
  const std::string letter = "\xC3\xA6";  // U+00E6
  // Plain text, so that the item's bytes stand where the pieces end: the
  // first piece of an item ends at kItemPieceBytes, that of a held text's
  // rest kItemPieceBytes after its head, which ends at kHeldHeadBytes.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mark.size());
    std::string text(kItemPieceBytes - letter.size(), 'x');
    text += letter + row.mark;
    text.resize(kHeldHeadBytes + kItemPieceBytes - letter.size(), 'y');
    text += letter + row.mark + "END";
    for (const char* charset : {"EUC-JIS-2004", "UTF-8"}) {
      SCOPED_TRACE(charset);
      const ExtractOptionsV4 options = Request(charset, kFlagAPlainText);
      std::ostringstream whole, pieced, held;
      TextOutput whole_out(options), pieced_out(options), held_out(options);
      whole_out.SetStream(&whole);
      pieced_out.SetStream(&pieced);
      held_out.SetStream(&held);
      ASSERT_EQ(whole_out.WriteItem(text, 65001, true), 0);
      EXPECT_EQ(pieced_out.WriteItem(text, 65001), 0);
      HeldItem kept;
      EXPECT_EQ(held_out.WriteHeld(text, 65001, &kept), 0);
      EXPECT_TRUE(pieced.str() == whole.str()) << pieced.str().size() << " of " << whole.str().size();
      EXPECT_TRUE(held.str() == whole.str()) << held.str().size() << " of " << whole.str().size();
    }
  }
}

// An item handed over in many small pieces whose bytes the engine reads
// with the character after them (bytes UTF-8 never holds, tag letters
// outside a tag), so that no end stands for a long way: the piece search
// finds the end one look over the whole finds, and reads each byte a few
// times at most, not once for every piece that arrives.
TEST_F(TextOutputEngine, PieceSearchReadsEachByteAFewTimes) {
  struct Row {
    const char* what;
    std::string filler;
    std::string after;  // what ends the stretch
  } rows[] = {
      {"bytes UTF-8 never holds", std::string(16, '\xFF'), "CD"},
      {"tag letters outside a tag", "\xF3\xA0\x81\x81\xF3\xA0\x81\x82\xF3\xA0\x81\x83\xF3\xA0\x81\x84", ""},
  };
  constexpr size_t kStretch = 4 * kItemPieceBytes;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PieceEnds ends(65001);
    std::string waiting = "AB";
    size_t end = 0;
    while (end == 0 && waiting.size() < kStretch) {
      waiting += row.filler;
      end = ends.Next(waiting, kItemPieceBytes, false);
    }
    EXPECT_EQ(end, 0u);
    // Letters after the stretch (an end stands once one follows it), or
    // the item's end.
    const bool final = row.after.empty();
    waiting += row.after;
    while ((end = ends.Next(waiting, kItemPieceBytes, final)) == 0 && waiting.size() < 4 * kStretch) waiting += "x";
    EXPECT_EQ(end, dalvex::CharEndFrom("UTF-8", waiting, kItemPieceBytes, final));
    EXPECT_NE(end, 0u);
    EXPECT_LE(ends.bytes_read(), 8 * waiting.size());
  }
}

// Texts the reader cuts at a byte count (a page name at 64 bytes, a field
// value at 856), through a whole extraction: the cut keeps the characters
// before the one it would split, as the conversion of the item reads them
// (also when a property set's code page replaces the request's), and
// nothing is made of half a character.
TEST_F(TextOutputEngine, CutTextsEndOnWholeCharacters) {
  const std::string a31(31, 'A'), a62(62, 'A'), a427(427, 'A');
  const std::string field_mark("\xFC\xFF", 2);
  struct Row {
    const char* what;
    uint8_t version;
    uint16_t code_page;  // the property set's, or 0
    std::string name;    // as stored
    std::string chunks;  // of the page's shape
    std::string expected;
  } rows[] = {
      {"a name of 64 bytes", 11, 0, Utf16(std::u16string(31, u'A') + u"\U0001F600B"),
       vsdtest::ShapeChunk(11, 72, 1) + vsdtest::TextChunk(11, Utf16(u"s")), "\"" + a31 + "\"\r\n\r\n\r\n\"s\"\r\n"},
      {"a value of 856 bytes", 11, 0, Utf16(u"P"),
       vsdtest::ShapeChunk(11, 72, 1) + vsdtest::TextChunk(11, Utf16(u"v=") + field_mark) +
           vsdtest::OwnValueFieldList(1, Utf16(std::u16string(427, u'A') + u"\U0001F600B")),
       "\"P\"\r\n\r\n\r\n\"v=" + a427 + "\"\r\n"},
      {"a name of code page 65001", 6, 65001, a62 + "\xE6\x97\xA5" "B",
       vsdtest::ShapeChunk(6, 72, 1) + vsdtest::TextChunk(6, "s"), "\"" + a62 + "\"\r\n\r\n\r\n\"s\"\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    vsdtest::StreamBuilder b(row.version);
    const std::string terminator(row.version >= 11 ? 2 : 1, '\0');
    const auto names = b.AddPart(50, 0x50, b.ListPart({b.AddPart(51, 0, std::string(4, '\0') + row.name + terminator)}));
    const auto pages = b.AddPart(201, 0, vsdtest::PageListPart(row.version, {{0, 1}}));
    const auto page = b.AddPart(21, 0, row.chunks + vsdtest::PositionChunk(row.version, 1, 1), true);
    const auto container = b.AddPart(39, 0x50, b.ListPart({pages, page}, {}, 39));
    const std::string stream = b.Build(b.AddPart(20, 0x50, b.ListPart({names, container}, {}, 20)));
    testsupport::CompoundFileWriter writer;
    if (row.code_page != 0)
      writer.AddStream(writer.Root(), "\005SummaryInformation", testsupport::SummaryStream({testsupport::I2(1, row.code_page)}));
    writer.AddStream(writer.Root(), "VisioDocument", vsdtest::WithVisioSignature(stream));
    const std::string drawing = (testsupport::TempDir() / "cut.vsd").string();
    ASSERT_TRUE(testsupport::WriteFile(drawing, writer.Build().bytes));
    ExtractOptionsV4 options = Request("UTF-8", kFlagALineEndCrLf);
    std::ostringstream out;
    PathCall call;
    call.input = drawing.c_str();
    call.stream = &out;
    call.stream_mode = true;
    call.options = &options;
    ASSERT_EQ(RunPathCall(call, InterfaceCalls{}), 0);
    EXPECT_EQ(out.str(), "\xEF\xBB\xBF" + row.expected);
  }
}

TEST_F(TextOutputEngine, LimitInsideConvertedText) {
  // "日本" in Shift_JIS after the opening quote: a limit of 4 keeps the
  // quote and the first character.
  int32_t rc = 0;
  std::string out = Run(Request("Shift_JIS", kFlagAOutputLimit, 4), {{Utf16(u"\u65E5\u672C"), 1200}}, &rc);
  EXPECT_EQ(rc, FileLengthOver);
  EXPECT_EQ(out, "\"\x93\xFA");
  // A limit between CR and LF of the line break leaves out the CR too.
  out = Run(Request("ISO-8859-1", kFlagAOutputLimit, 5), {{"ab", 1252}}, &rc);
  EXPECT_EQ(rc, FileLengthOver);
  EXPECT_EQ(out, "\"ab\"");
}

// A long item in a stateful charset takes two turns of the converted
// buffer, the second beginning in the double-byte set. Ended, the output
// returns to ASCII and counts those bytes; cut anywhere around the turn
// or in its last bytes, it keeps whole characters up to the limit, closes
// in ASCII within it and reads as the start of the whole text.
TEST_F(TextOutputEngine, StatefulOutputAcrossTurnsAndLimits) {
  const std::u16string kanji(40000, u'\u65E5');  // 80,000 bytes in the double-byte set
  const std::string item = Utf16(kanji);
  struct Case {
    const char* charset;
    const char* peer;
  } cases[] = {{"ISO-2022-JP", "ISO-2022-JP"}, {"ISO-2022-JP-2004", "ISO-2022-JP-3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    auto write = [&](int32_t limit, std::string* bytes) {
      std::ostringstream stream;
      // Plain text: the item ends in the double-byte set, not in a quote.
      ExtractOptionsV4 options = Request(c.charset, kFlagAPlainText | (limit < 0 ? 0 : kFlagAOutputLimit), limit);
      TextOutput out(options);
      out.SetStream(&stream);
      int32_t rc = out.WriteItem(item, kCodePageUcs2);
      if (int32_t ended = out.EndConversion(); rc == 0) rc = ended;
      *bytes = stream.str();
      EXPECT_EQ(out.count(), static_cast<int64_t>(bytes->size()));
      return rc;
    };
    std::string whole;
    ASSERT_EQ(write(-1, &whole), 0);
    EXPECT_TRUE(whole.ends_with("\x1B(B")) << "the closing escape is written";
    const std::optional<std::string> text = testsupport::Iconv(whole, c.peer, "UTF-8");
    ASSERT_TRUE(text);
    const int32_t turn = static_cast<int32_t>(kConvertedBufferBytes);
    for (int32_t limit : {turn - 2, turn - 1, turn, turn + 1, turn + 2, turn + 3, turn + 4, turn + 5,
                          static_cast<int32_t>(whole.size()) - 4, static_cast<int32_t>(whole.size()) - 1}) {
      SCOPED_TRACE(limit);
      std::string cut;
      EXPECT_EQ(write(limit, &cut), FileLengthOver);
      EXPECT_LE(cut.size(), static_cast<size_t>(limit));
      EXPECT_GE(cut.size() + 5, static_cast<size_t>(limit)) << "no more than a character and the close given up";
      EXPECT_TRUE(cut.ends_with("\x1B(B"));
      const std::optional<std::string> part = testsupport::Iconv(cut, c.peer, "UTF-8");
      ASSERT_TRUE(part);
      EXPECT_TRUE(text->starts_with(*part));
    }
  }
}

TEST_F(TextOutputEngine, CodePagesWithoutACharsetStaySingleByte) {
  // 1250 "ćx": read as Latin-1, the letter after 0xE6 is kept.
  EXPECT_EQ(Run(Request("UTF-8", kFlagAPlainText), {{"\xE6x", 1250}}), "\xEF\xBB\xBF\xC3\xA6x\r\n");
  std::string utf8;
  ASSERT_EQ(ConvertBetweenCodePages(65001, 1200, "\xC3\xA9", &utf8), 0);
  EXPECT_EQ(utf8, Utf16(u"\u00E9"));
}

TEST_F(TextOutputEngine, FixedConversion) {
  std::string out;
  ASSERT_EQ(ConvertBetweenCodePages(1200, 932, Utf16(u"\u5E74x"), &out), 0);
  EXPECT_EQ(out, "\x94N" "x");
  ASSERT_EQ(ConvertBetweenCodePages(936, 1200, "\xD6\xD0\xCE\xC4", &out), 0);
  EXPECT_EQ(out, Utf16(u"\u4E2D\u6587"));
  ASSERT_EQ(ConvertBetweenCodePages(1252, 1200, "a\x01" "b\r\n", &out), 0);  // control codes stripped
  EXPECT_EQ(out, Utf16(u"ab\r\n"));
  // A character the text's end cuts is left out, as one conversion of the
  // whole item leaves it out; the rest stands.
  ASSERT_EQ(ConvertBetweenCodePages(65001, 932, "x\xE3", &out), 0);
  EXPECT_EQ(out, "x");
  ASSERT_EQ(ConvertBetweenCodePages(932, 1200, "ab\x82", &out), 0);
  EXPECT_EQ(out, Utf16(u"ab"));
}

TEST_F(TextOutputEngine, PageThroughTheSink) {
  // Version 11: name, header with the page-name mark, footer without one,
  // a shape text and an annotation, all UTF-16 items.
  VsdSession session;
  session.version = 11;
  session.header = Utf16(u"H:&N");
  session.footer = Utf16(u"&F");
  ExtractOptionsV4 options = Request("UTF-8", kFlagALineEndLf);
  std::ostringstream stream;
  TextOutput out(options);
  out.SetStream(&stream);
  ExtractionPort port;
  OutputSink sink(out, session, options, nullptr, nullptr, port, SplitSourcePath("/d/plan.vsd"));
  sink.set_author_utf16(Utf16(u"Ann "));
  const std::string name = Utf16(u"P1");
  ASSERT_EQ(sink.PageReached(1), 0);
  ASSERT_EQ(sink.PageName({name, 1200}), 0);
  ASSERT_EQ(sink.LineBreak(), 0);
  ASSERT_EQ(sink.HeaderFooter(session, {name, 1200}), 0);
  ASSERT_EQ(sink.ShapeText({Utf16(u"s"), 1200}), 0);
  ASSERT_EQ(sink.LineBreak(), 0);
  ASSERT_EQ(sink.Annotation(36526, Utf16(u" note")), 0);
  ASSERT_EQ(sink.LineBreak(), 0);
  EXPECT_EQ(stream.str(), "\xEF\xBB\xBF\"P1\"\n\"H:P1\"\n\"plan\"\n\"s\"\n\"Ann 2000-1-1 note\"\n");

  // An empty page name still counts as text: the break after it comes.
  std::ostringstream second;
  TextOutput out2(options);
  out2.SetStream(&second);
  VsdSession plain;
  plain.version = 6;
  OutputSink sink2(out2, plain, options, nullptr, nullptr, port, SourcePathParts{});
  ASSERT_EQ(sink2.PageName({"", 1252}), 0);
  ASSERT_EQ(sink2.LineBreak(), 0);
  ASSERT_EQ(sink2.HeaderFooter(plain, {"", 1252}), 0);
  EXPECT_EQ(second.str(), "\xEF\xBB\xBF\n\n\n");
}

// The header and footer lines of each page follow the texts stored when
// the page is written, also when those change from one page to the next
// (a later header part, a pass of another layout).
TEST_F(TextOutputEngine, HeaderAndFooterFollowTheirStoredTexts) {
  struct Page {
    std::optional<std::string> header, footer;
    uint8_t version;
    std::string name;
    std::string expected;
  } pages[] = {
      {std::nullopt, std::nullopt, 6, "A", "\n\n"},
      {"H &n", "&F", 6, "B", "\"H B\"\n\"plan\"\n"},
      {"H &n", "&F", 6, "C", "\"H C\"\n\"plan\"\n"},
      {"H &n", std::nullopt, 6, "D", "\"H D\"\n\n"},
      {"G", std::nullopt, 6, "E", "\n\"G\"\n\n"},
      {"G", "", 6, "F", "\n\"G\"\n\n"},
      {Utf16(u"W&n"), Utf16(u"&e"), 11, "G", "\"WG\"\n\".vsd\"\n"},
      {"W&n", "&e", 6, "H", "\"WH\"\n\".vsd\"\n"},
  };
  ExtractOptionsV4 options = Request("UTF-8", kFlagALineEndLf);
  std::ostringstream stream;
  TextOutput out(options);
  out.SetStream(&stream);
  out.MarkTextWritten();
  ExtractionPort port;
  VsdSession session;
  OutputSink sink(out, session, options, nullptr, nullptr, port, SplitSourcePath("/d/plan.vsd"));
  for (const Page& page : pages) {
    SCOPED_TRACE(page.name);
    session.version = page.version;
    session.header = page.header;
    session.footer = page.footer;
    const std::string name = page.version >= 11 ? Utf16(std::u16string(page.name.begin(), page.name.end())) : page.name;
    const size_t before = stream.str().size();
    ASSERT_EQ(sink.HeaderFooter(session, {name, session.ItemCodePage()}), 0);
    std::string written = stream.str().substr(before);
    if (written.rfind("\xEF\xBB\xBF", 0) == 0) written.erase(0, 3);
    EXPECT_EQ(written, page.expected);
  }
}

// Texts written again and again: a header with the page-name mark on many
// pages (its parts cleaned once, the item cut at its capacity as a whole),
// and a held text between other items (its converted bytes written again)
// give, byte for byte and code for code, what writing each item whole gives,
// in stateful charsets and at the caller's limit too.
TEST_F(TextOutputEngine, TextsShownAgainWriteAsTheirWholeItems) {
  std::mt19937 random(7);
  const OutputCase cases[] = {
      {932, "UTF-8", 0, 0},   {932, "UTF-16", 0, 0},  {936, "UTF-8", kFlagAPlainText, 0},
      {1252, "UTF-8", 0, 0},  {1200, "ISO-2022-JP", 0, 0}, {1200, "UTF-8", kFlagAOutputLimit, 400001},
      {932, "Shift_JIS", kFlagAOutputLimit, 300001}, {65001, "EUC-JIS-2004", 0, 0},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code_page << " to " << c.charset);
    const bool utf16 = c.code_page == 1200;
    auto text = [&](size_t bytes) {
      static const std::vector<std::string> ansi = {"a", " ", "\"", "\r", "\n", "\r\n", "\x1E", "\x01",
                                                    "\x93", "\x82\xA0", "\x88\x9F", "\xB0\xA1", "\xA0"};
      // Letters with and without a mark, and a language tag, in UTF-8.
      static const std::vector<std::string> utf8 = {"a", " ", "\"", "\r\n", "\x1E", "\xC3\xA6",
                                                    "\xCC\x80", "\xF3\xA0\x80\x81", "\xE6\x97\xA5"};
      static const std::vector<std::u16string> wide = {u"a", u" ", u"\"", u"\r", u"\n", u"\x1E", u"\u65E5",
                                                       u"\U0001F600", u"\u00E9", u"\u2028"};
      const std::vector<std::string>& bytes_of = c.code_page == 65001 ? utf8 : ansi;
      std::string out;
      while (out.size() < bytes) out += utf16 ? Utf16(wide[random() % wide.size()]) : bytes_of[random() % bytes_of.size()];
      return out;
    };
    // Names that end in a lead byte, a CR or half a pair, or begin with a
    // mark, or are empty.
    auto name = [&]() {
      static const std::vector<std::string> ansi = {"P", "\x88", "\r", "\"", "\x82\xA0", "\x1E", "", "\xCC\x80"};
      static const std::vector<std::u16string> wide = {u"P", u"\r", u"\xD83D", u"\u65E5", u"", u"\u0300"};
      std::string out;
      for (int n = random() % 4; n >= 0; --n)
        out += utf16 ? Utf16(wide[random() % wide.size()]) : ansi[random() % ansi.size()];
      return out;
    };
    for (int round = 0; round < 5; ++round) {
      // Round 0 far from the header's capacity, the others at it or past
      // it: around the last characters before the name (3), in the part
      // after it (4). The start ends in a letter (so that the page-name
      // mark after it is one), which a name's first mark may join.
      const size_t around = round == 0 ? 200 : kHeaderFooterBytes / 2 - 40 + random() % 40;
      const std::string letter = utf16 ? Utf16(u"\u00E6") : c.code_page == 65001 ? "\xC3\xA6" : "a";
      const std::string long_start = text(kHeaderFooterBytes + 8);
      // Round 3: the start ends at the capacity or a few units before it,
      // page by page, and the end begins with a letter of its own.
      auto start_of = [&](int page) {
        return long_start.substr(0, kHeaderFooterBytes - letter.size() - (utf16 ? 2 : 1) * (page % 4)) + letter;
      };
      std::string start = round == 3 ? start_of(0) : text(around) + letter;
      const std::string end =
          round == 3 ? (utf16 ? Utf16(u"b") : "b") + text(200) : text(round == 4 ? around + 100 : around);
      const std::string mark = utf16 ? Utf16(u"&n") : std::string("&n");
      const std::string held_text = text(round == 2 ? 300000 : 3000);
      ExtractOptionsV4 options = Request(c.charset, c.flags_a, c.limit);
      std::ostringstream kept_stream, whole_stream;
      TextOutput kept(options), whole(options);
      kept.SetStream(&kept_stream);
      whole.SetStream(&whole_stream);
      ExtractionPort port;
      VsdSession session;
      session.version = utf16 ? 11 : 6;
      session.text_code_page = utf16 ? 1252 : c.code_page;
      session.header = start + mark + end;
      OutputSink sink(kept, session, options, nullptr, nullptr, port, SplitSourcePath("/d/plan.vsd"));
      HeldItem held;
      int32_t kept_rc = 0, whole_rc = 0;
      auto step = [](int32_t* rc, const auto& write) {
        if (*rc == 0) *rc = write();
      };
      for (int page = 0; page < (round == 3 ? 48 : 12); ++page) {
        const std::string page_name = name(), other = text(random() % 50);
        if (round == 3) {
          start = start_of(page);
          session.header = start + mark + end;
        }
        // The first write of the held text brings the byte-order mark.
        step(&kept_rc, [&] { return kept.WriteHeld(held_text, c.code_page, &held); });
        step(&kept_rc, [&] { return kept.LineBreak(c.code_page); });
        step(&kept_rc, [&] { return sink.HeaderFooter(session, {page_name, c.code_page}); });
        if (page % 3 == 0) step(&kept_rc, [&] { return kept.WriteItem(other, c.code_page); });
        step(&whole_rc, [&] { return whole.WriteItem(held_text, c.code_page); });
        step(&whole_rc, [&] { return whole.LineBreak(c.code_page); });
        // The header's item and line break, the absent footer's line break.
        std::string item = start + page_name + end;
        CutToCapacity(&item, kHeaderFooterBytes, c.code_page);
        step(&whole_rc, [&] { return whole.WriteItem(item, c.code_page); });
        step(&whole_rc, [&] { return whole.LineBreak(c.code_page); });
        step(&whole_rc, [&] { return whole.LineBreak(c.code_page); });
        if (page % 3 == 0) step(&whole_rc, [&] { return whole.WriteItem(other, c.code_page); });
      }
      EXPECT_EQ(kept_rc, whole_rc);
      EXPECT_TRUE(kept_stream.str() == whole_stream.str())
          << "round " << round << ": " << kept_stream.str().size() << " bytes, whole " << whole_stream.str().size();
    }
  }
}

// A header line with the page-name mark, written page after page: the rest
// of the line after the name is cleaned once for the few states the
// cleaning settles in, whatever the names leave waiting (a letter, a lead
// byte); a line kept at another length with every name (at the header's
// capacity) is cleaned again and pays for it from the part budget, to its
// end (3002).
TEST_F(TextOutputEngine, HeaderLinesCleanedAgainArePaid) {
  std::vector<std::string> letters, leads, long_names;
  for (char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")) letters.emplace_back(1, c);
  for (int b = 0x81; b <= 0xFC; ++b)  // the lead bytes of Shift_JIS
    if (b <= 0x9F || b >= 0xE0) leads.emplace_back(1, static_cast<char>(b));
  for (size_t n = 1; n <= 40; ++n) long_names.emplace_back(n, 'p');
  struct Row {
    const std::vector<std::string>& names;
    std::string end;
    uint64_t part_bytes;
    int32_t expected;
    size_t most_forms;  // of the end
  } rows[] = {
      {letters, std::string(30000, '\x1E'), 0, 0, 4},
      {leads, std::string(30000, '\x1E'), 0, 0, 4},
      {long_names, std::string(kHeaderFooterBytes - 10, 'e'), 200000, InvalidFile, FramedItem::kFramedForms},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.names.front());
    const ExtractOptionsV4 options = Request("UTF-8", 0);
    std::ostringstream stream;
    TextOutput out(options);
    out.SetStream(&stream);
    ExtractionBudget budget{row.part_bytes, uint64_t{1} << 40, 0};
    out.set_budget(&budget);
    FramedItem framed;
    int32_t rc = 0;
    for (size_t page = 0; page < 5 * row.names.size() && rc == 0; ++page) {
      const std::string& name = row.names[page % row.names.size()];
      const size_t kept = std::min(row.end.size(), kHeaderFooterBytes - name.size());
      rc = out.WriteFramed("", name, std::string_view(row.end).substr(0, kept), 932, &framed);
    }
    EXPECT_EQ(rc, row.expected);
    EXPECT_LE(framed.ends.size(), row.most_forms);
  }
}

// A held text written between other items: its head is converted from
// where the session stands, and the rest written again from the bytes kept
// while the head leaves the session as it left it before, after whichever
// letter; after items that leave an ISO-2022 output in its double-byte set
// and in ASCII in turn, the rest is converted again each time, and what
// that converts without writing is paid from the part budget (3002).
TEST_F(TextOutputEngine, HeldTextsConvertedAgainArePaid) {
  const std::string held_text = std::string(20000, '\x80') + "m";  // 0x80: no character in 932
  struct Row {
    const char* charset;
    std::vector<std::string> between;
    uint64_t part_bytes;
    int32_t expected;
  } rows[] = {
      {"UTF-8", {"x", "y", "z"}, 100 * 300, 0},
      {"ISO-2022-JP", {"\x93\xFA", "x"}, 100000, InvalidFile},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.charset);
    const ExtractOptionsV4 options = Request(row.charset, kFlagAPlainText);
    std::ostringstream stream, whole_stream;
    TextOutput out(options), whole(options);
    out.SetStream(&stream);
    whole.SetStream(&whole_stream);
    ExtractionBudget budget{row.part_bytes, uint64_t{1} << 40, 0};
    out.set_budget(&budget);
    HeldItem held;
    int32_t rc = 0;
    for (size_t k = 0; k < 300 && rc == 0; ++k) {
      const std::string& item = row.between[k % row.between.size()];
      if ((rc = out.WriteItem(item, 932)) == 0) rc = out.WriteHeld(held_text, 932, &held);
      ASSERT_EQ(whole.WriteItem(item, 932), 0);
      ASSERT_EQ(whole.WriteItem(held_text, 932), 0);
    }
    EXPECT_EQ(rc, row.expected);
    if (rc == 0) {
      EXPECT_EQ(stream.str(), whole_stream.str());
    }
  }
}

}  // namespace
}  // namespace glyphane
