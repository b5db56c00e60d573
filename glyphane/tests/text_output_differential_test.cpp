// The text output against its plain model (output_differential.h) over
// tables of the inputs that split conversions go wrong on: every byte value
// before a run past the size of four pieces, lone lead bytes and unfinished
// characters at an item's end, surrogate pairs and unpaired surrogates at
// piece ends, and the limit at every byte of stateful outputs; each through
// the roads an item takes to the output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "output_differential.h"

namespace glyphane {
namespace {

using differential::Case;
using differential::Compare;
using differential::Describe;
using differential::Frame;
using differential::Path;
using differential::Step;

class TextOutputDifferential : public glyphane_test::EngineTest {};

// A run of `character` longer than four pieces, so that it is converted in
// several and no 7-bit byte offers a place to end one.
std::string RunPastPieces(std::string_view character) {
  std::string run;
  while (run.size() < 4 * kItemPieceBytes + 64) run += character;
  return run;
}

std::string Units(std::u16string_view text) {
  std::string out;
  for (char16_t u : text) bytes::AppendLe16(&out, u);
  return out;
}

// One step of each road with `item`: whole, in pieces of one byte and of
// odd sizes, held and shown twice, as a field's surroundings with its value
// at the mark, as a page name between a header's start and end.
std::vector<Step> EveryRoad(const std::string& item, Case* c) {
  const size_t width = c->code_page == kCodePageUcs2 ? 2 : 1;
  c->held = {item};
  c->frames = {Frame{item.substr(0, item.size() / 2 / width * width), "e"}};
  std::vector<size_t> ends;
  for (size_t at = 1; at < item.size(); at += at < 16 ? 1 : 65537) ends.push_back(at);
  return {Step{Path::kWhole, item, {}, {}, 0},
          Step{Path::kPieces, item, ends, {}, 0},
          Step{Path::kHeld, {}, {}, {}, 0},
          Step{Path::kHeld, {}, {}, {}, 0},
          Step{Path::kField, item, {item.size() / 3 / width * width}, "d\x82\xA0", 0},
          Step{Path::kFramed, item.substr(item.size() / 2 / width * width), {}, {}, 0}};
}

// Every byte value before a run of double-byte (or UTF-8) characters longer
// than four pieces, item written whole (a last 7-bit byte ends the run's
// last character, whatever byte pairs with its first). The run is ended where the lead-byte
// table says a character starts; where the engine reads the byte before it
// alone (0x80 and 0xFF in 936, 949 and 950; 0x80 and 0xFD-0xFF in 932) or
// the code page's characters are longer than the table knows (65001), that
// place lies inside a character, and the text after it was lost until the
// pieces ended where the engine's characters end.
TEST_F(TextOutputDifferential, EveryByteBeforeARunPastThePieceSize) {
  struct Row {
    uint32_t code_page;
    const char* character;
  } rows[] = {{932, "\x88\x9F"}, {936, "\xB0\xA1"}, {949, "\xB0\xA1"}, {950, "\xA4\xA4"},
              {65001, "\xE4\xB8\x80"}, {1252, "\xE9"}, {1251, "\xE9"}};
  for (const Row& row : rows) {
    const std::string run = RunPastPieces(row.character);
    std::string failing, first_why;
    for (int b = 0; b < 256; ++b) {
      Case c;
      c.code_page = row.code_page;
      c.charset = "UTF-8";
      c.steps = {Step{Path::kWhole, "a" + std::string(1, static_cast<char>(b)) + run + "z", {}, {}, 0}};
      const std::string why = Compare(c);
      if (why.empty()) continue;
      if (first_why.empty()) first_why = why + Describe(c);
      failing += testing::PrintToString(b) + " ";
    }
    EXPECT_EQ(failing, "") << "code page " << row.code_page << ", the bytes before a run that differs; the first: "
                           << first_why;
  }
}

// The same runs with the bytes that separate the lead-byte table from the
// engine, through every road, into charsets of each kind, unlimited and cut
// inside the run.
TEST_F(TextOutputDifferential, SplitRunsThroughEveryRoad) {
  struct Row {
    uint32_t code_page;
    const char* lead_in;
    const char* character;
  } rows[] = {{936, "\x80", "\xB0\xA1"}, {949, "\xFF", "\xB0\xA1"}, {950, "\x80", "\xA4\xA4"},
              {932, "\xFD", "\x88\x9F"}, {932, "\x80", "\x88\x9F"}, {65001, "", "\xE6\x97\xA5"},
              {932, "\x81", "\x88\x9F"}};
  for (const Row& row : rows) {
    for (const char* charset : {"UTF-8", "ISO-2022-JP", "ISO-10646-UCS-2"}) {
      for (const std::optional<uint16_t> share : {std::optional<uint16_t>(), std::optional<uint16_t>(40000)}) {
        Case c;
        c.code_page = row.code_page;
        c.charset = charset;
        c.language = "Japanese";
        c.limit_share = share;
        c.steps = EveryRoad(std::string("a") + row.lead_in + RunPastPieces(row.character) + "z", &c);
        EXPECT_EQ(Compare(c), "") << Describe(c);
      }
    }
  }
}

// UTF-16 items: surrogate pairs and unpaired surrogates in runs past the
// piece size (pairs at every offset from a piece's end) and at an item's
// end, through every road, into Unicode and CJK charsets. A pair is one
// character in a Unicode output; it came out as two until the engine read
// UTF-16 pairs whole.
TEST_F(TextOutputDifferential, SurrogatesAtPieceEnds) {
  const std::string pair = Units(u"\U00020000");
  const std::string rows[] = {
      Units(u"a") + RunPastPieces(pair),
      Units(u"a\u65E5") + RunPastPieces(pair),                    // the pairs begin at an odd unit
      RunPastPieces(Units(u"\xD800")) + Units(u"a"),              // unpaired high surrogates
      RunPastPieces(Units(u"\xDC00\u65E5")),                      // unpaired low surrogates
      Units(u"\U0001F600a\xD83D"),                                // a high surrogate at the end
      Units(u"\xDE00\U0001F600b"),                                // a low surrogate at the start
  };
  for (const std::string& item : rows) {
    for (const char* charset : {"UTF-8", "UTF-16", "ISO-2022-JP-2004", "Shift_JIS-2004"}) {
      for (uint32_t flags : {0u, kFlagAPlainText}) {
        Case c;
        c.code_page = kCodePageUcs2;
        c.charset = charset;
        c.flags_a = flags;
        c.steps = EveryRoad(item, &c);
        EXPECT_EQ(Compare(c), "") << Describe(c);
      }
    }
  }
}

// An unfinished character at an item's end (plain text: no quote after it)
// and the session it ends, through every road and line breaks after it.
TEST_F(TextOutputDifferential, UnfinishedCharacterAtTheEnd) {
  struct Row {
    uint32_t code_page;
    const char* text;
  } rows[] = {{932, "\x93\xFA\x81"}, {932, "\x93\xFA\xFD"}, {936, "\xC8\xD5\x80"}, {936, "\xC8\xD5\xFF"},
              {949, "\xC0\xCF\xFF"}, {950, "\xA4\xE9\x80"}, {65001, "\xE6\x97\xA5\xE6\x97"},
              {65001, "\xE6\x97\xA5\xF0\x9F\x98"}};
  for (const Row& row : rows) {
    for (const char* charset : {"UTF-8", "ISO-2022-JP", "Shift_JIS", "ChineseGBK"}) {
      for (uint32_t flags : {0u, kFlagAPlainText}) {
        Case c;
        c.code_page = row.code_page;
        c.charset = charset;
        c.flags_a = flags;
        c.steps = EveryRoad(row.text, &c);
        EXPECT_EQ(Compare(c), "") << Describe(c);
      }
    }
  }
}

// A lead byte before each byte no character ends with (below 0x40, and
// 0x7F): a quote, a line break, a tab, a control code the stripping drops.
// The lead byte is no character; the byte after it is cleaned alone. Until
// then the two were copied as a character, which the engine read apart
// (the fuzzing harness's first findings).
TEST_F(TextOutputDifferential, LeadByteBeforeAByteNoCharacterEndsWith) {
  for (uint32_t code_page : {932u, 936u, 949u, 950u}) {
    for (int b = 0; b <= 0x7F; b = b == 0x3F ? 0x7F : b + 1) {
      for (uint32_t flags : {0u, kFlagAPlainText}) {
        Case c;
        c.code_page = code_page;
        c.charset = code_page == 932 ? "ISO-2022-JP" : "UTF-8";
        c.flags_a = flags;
        c.steps = EveryRoad(std::string("x\x81") + static_cast<char>(b) + "\x81y", &c);
        EXPECT_EQ(Compare(c), "") << "byte " << b << ": " << Describe(c);
      }
    }
  }
}

// The limit at every byte of a pass whose text changes between single- and
// double-byte sets: the cut keeps whole characters and escape sequences,
// and an ISO-2022 output ends in ASCII. Text of code page 932 is written in
// JIS X 0201 Roman in ISO-2022-JP; a cut after it ended there until the cut
// closed every set but ASCII.
TEST_F(TextOutputDifferential, LimitAtEveryByte) {
  struct Row {
    uint32_t code_page;
    std::string item;
  } rows[] = {{932, "ab\x93\xFA\x96{cd"}, {1200, Units(u"ab\u65E5\u672Ccd\U00020000e")}, {936, "ab\xC8\xD5x"}};
  for (const Row& row : rows) {
    for (const char* charset : {"ISO-2022-JP", "ISO-2022-JP-2004", "UTF-8", "Shift_JIS", "EUC-JP"}) {
      Case whole;
      whole.code_page = row.code_page;
      whole.charset = charset;
      whole.flags_a = kFlagAPlainText;
      whole.steps = {Step{Path::kWhole, row.item, {}, {}, 0}, Step{Path::kWhole, row.item, {}, {}, 0}};
      const size_t size = differential::RunOutput(whole).bytes.size();
      for (size_t limit = 0; limit <= size; ++limit) {
        Case c = whole;
        c.limited = true;
        c.limit = static_cast<int32_t>(limit);
        EXPECT_EQ(Compare(c), "") << Describe(c);
      }
    }
  }
}

}  // namespace
}  // namespace glyphane
