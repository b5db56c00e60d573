// The text output against its plain model (output_differential.h) over
// tables of the inputs that split conversions go wrong on: every byte value
// before a run past the size of four pieces, lone lead bytes and unfinished
// characters at an item's end, surrogate pairs and unpaired surrogates at
// piece ends, letters with marks in overlong forms at piece ends, held
// texts led by a language tag, texts cut to the reader's capacities, values
// converted into UTF-16, a text's escape sequences in a stateful output,
// the limit at every byte of stateful and UTF-16 outputs, and a drawing's
// text carried into an item of UTF-16; each through the roads an item
// takes to the output.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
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

// Code points as an item of the code page holds them: UTF-16LE units for
// 1200, UTF-8 otherwise.
std::string Encoded(std::u32string_view text, uint32_t code_page) {
  std::u16string units;
  std::string utf8;
  for (char32_t cp : text) {
    if (cp >= 0x10000) {
      units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(cp);
    }
    const int length = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    if (length == 1) {
      utf8 += static_cast<char>(cp);
      continue;
    }
    utf8 += static_cast<char>((0xFF00 >> length) | cp >> (6 * (length - 1)));
    for (int k = length - 1; k-- > 0;) utf8 += static_cast<char>(0x80 | ((cp >> (6 * k)) & 0x3F));
  }
  return code_page == kCodePageUcs2 ? Units(units) : utf8;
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

// What a case varies besides its charset: plain text or quoted, a limit.
struct Variant {
  uint32_t flags_a = 0;
  std::optional<uint16_t> limit_share;
};
const std::vector<Variant> kQuotedAndPlain = {{0, {}}, {kFlagAPlainText, {}}};
std::vector<Variant> UnlimitedAndAt(uint16_t share) { return {{0, {}}, {0, share}}; }

// Every road of `item`, an item of `code_page`, into each charset under
// each variant, in a language.
void ExpectEveryRoad(uint32_t code_page, const std::string& item, std::initializer_list<const char*> charsets,
                     const std::vector<Variant>& variants, const std::string& what = "",
                     const char* language = "English") {
  for (const char* charset : charsets) {
    for (const Variant& variant : variants) {
      Case c;
      c.code_page = code_page;
      c.charset = charset;
      c.language = language;
      c.flags_a = variant.flags_a;
      c.limit_share = variant.limit_share;
      c.steps = EveryRoad(item, &c);
      EXPECT_EQ(Compare(c), "") << what << Describe(c);
    }
  }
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
// inside the run. A letter with a mark the engine reads malformed, in a
// four- to six-byte form, is one character: EUC-JIS-2004 writes the pair
// as one code, which a piece that ends between them splits in two.
TEST_F(TextOutputDifferential, SplitRunsThroughEveryRoad) {
  struct Row {
    uint32_t code_page;
    const char* lead_in;
    const char* character;
  } rows[] = {{936, "\x80", "\xB0\xA1"}, {949, "\xFF", "\xB0\xA1"}, {950, "\x80", "\xA4\xA4"},
              {932, "\xFD", "\x88\x9F"}, {932, "\x80", "\x88\x9F"}, {65001, "", "\xE6\x97\xA5"},
              {932, "\x81", "\x88\x9F"},
              {65001, "", "\xC3\xA6\xF0\x80\x8C\x80"},          // U+00E6 U+0300, the mark in 4 bytes
              {65001, "", "\xC3\xA6\xF8\x80\x80\x8C\x80"},      // in 5
              {65001, "", "\xC3\xA6\xFC\x80\x80\x80\x8C\x80"}};  // in 6
  for (const Row& row : rows) {
    ExpectEveryRoad(row.code_page, std::string("a") + row.lead_in + RunPastPieces(row.character) + "z",
                    {"UTF-8", "ISO-2022-JP", "ISO-10646-UCS-2", "EUC-JIS-2004"}, UnlimitedAndAt(40000), "",
                    "Japanese");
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
  for (const std::string& item : rows)
    ExpectEveryRoad(kCodePageUcs2, item, {"UTF-8", "UTF-16", "ISO-2022-JP-2004", "Shift_JIS-2004"}, kQuotedAndPlain);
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
  for (const Row& row : rows)
    ExpectEveryRoad(row.code_page, row.text, {"UTF-8", "ISO-2022-JP", "Shift_JIS", "ChineseGBK"}, kQuotedAndPlain);
}

// A lead byte before each byte no character ends with (below 0x40, and
// 0x7F): a quote, a line break, a tab, a control code the stripping drops.
// The lead byte is no character; the byte after it is cleaned alone. Until
// then the two were copied as a character, which the engine read apart
// (the fuzzing harness's first findings).
TEST_F(TextOutputDifferential, LeadByteBeforeAByteNoCharacterEndsWith) {
  for (uint32_t code_page : {932u, 936u, 949u, 950u}) {
    for (int b = 0; b <= 0x7F; b = b == 0x3F ? 0x7F : b + 1) {
      ExpectEveryRoad(code_page, std::string("x\x81") + static_cast<char>(b) + "\x81y",
                      {code_page == 932 ? "ISO-2022-JP" : "UTF-8"}, kQuotedAndPlain,
                      "byte " + std::to_string(b) + ": ");
    }
  }
  // A pair that code page 932 does not assign, whose second byte the engine
  // reads as a lead byte, before a quote, a line break and the end: the
  // second byte took the backslash the cleaning writes before the quote,
  // which stood bare in the item.
  for (const char* pair : {"\x81\xE9", "\xEB\xF0", "\xFC\xE0"}) {
    for (const char* after : {"\"y", "\r\ny", ""}) {
      ExpectEveryRoad(932, std::string("x") + pair + after, {"UTF-8", "ISO-2022-JP"}, kQuotedAndPlain,
                      std::string("after the pair: ") + after + ": ");
    }
  }
}

// A held text (a master shape's text shown by two shapes, a header without
// its page-name mark) led by a language tag of fifteen letters or more: its
// head ends inside the tag, which the engine reads with the character after
// it, taking nothing of the head. That ended the held text with 3000 and
// nothing written, where its other roads wrote it.
TEST_F(TextOutputDifferential, HeldTextsLedByALanguageTag) {
  for (uint32_t code_page : {65001u, 1200u}) {
    for (size_t letters : {15u, 16u, 40u}) {
      std::u32string text = U"\U000E0001";
      for (size_t k = 0; k < letters; ++k) text += static_cast<char32_t>(U'\U000E0061' + k % 26);
      text += U"Hello";
      ExpectEveryRoad(code_page, Encoded(text, code_page), {"UTF-8", "EUC-JIS-2004"}, kQuotedAndPlain,
                      std::to_string(letters) + " tag letters: ");
    }
  }
}

// Texts the reader cuts to a capacity (a page name to 64 bytes, a field's
// value to 856) keep the longest head that ends where the engine reads a
// character to end: never the high half of a pair (UTF-8 output wrote an
// ill-formed three-byte form of it) nor the first bytes of a UTF-8
// character (the engine made an invented U+0097 of them), nor a language
// tag without the character it tags.
TEST_F(TextOutputDifferential, CutTextsKeepWholeCharacters) {
  std::string tag = Encoded(U"\U000E0001\U000E006A\U000E0061\U000E0070\U000E0061\U000E006E\U000E0065", 65001);
  struct Row {
    uint32_t code_page;
    std::string text;
    size_t capacity;
  } rows[] = {
      {1200, Units(std::u16string(31, u'A') + u"\U0001F600B"), 64},
      {1200, Units(std::u16string(427, u'A') + u"\U0001F600B"), 856},
      {1200, Units(std::u16string(30, u'A') + u"\xDC00\U0001F600B"), 64},  // a lone low half before the pair
      {65001, std::string(62, 'A') + "\xE6\x97\xA5" "B", 64},
      {65001, std::string(63, 'A') + "\xF0\x9F\x98\x80" "B", 64},
      {65001, std::string(854, 'A') + "\xE6\x97\xA5" "B", 856},
      {65001, std::string(40, 'A') + tag + "x", 64},
      {932, std::string(63, 'A') + "\x88\x9F" "B", 64},
  };
  for (const Row& row : rows) {
    for (const char* charset : {"UTF-8", "EUC-JIS-2004"}) {
      for (uint32_t flags : {0u, kFlagAPlainText}) {
        Case c;
        c.code_page = row.code_page;
        c.charset = charset;
        c.flags_a = flags;
        c.value_code_page = row.code_page;  // a value the drawing holds as it stands
        c.frames = {Frame{Encoded(U"<", row.code_page), Encoded(U">", row.code_page)}};
        const std::string around = Encoded(U"[]", row.code_page);
        c.steps = {Step{Path::kWhole, row.text, {}, {}, 0, row.capacity},
                   Step{Path::kFramed, row.text, {}, {}, 0, row.capacity},
                   Step{Path::kField, around, {around.size() / 2}, row.text, 0, row.capacity}};
        EXPECT_EQ(Compare(c), "") << Describe(c);
      }
    }
  }
}

// Field values made in UTF-8 (dates, pictures, a drawing's properties) and
// converted into the UTF-16 items of version 11 drawings keep characters
// beyond U+FFFF as pairs, into every kind of output; through UCS-2 they
// became its substitute.
TEST_F(TextOutputDifferential, ValuesConvertedIntoUtf16KeepPairs) {
  struct Output {
    const char* charset;
    int32_t big_endian;
  } outputs[] = {{"UTF-8", 0}, {"UTF-16", 0}, {"UTF-16", 1}, {"EUC-JIS-2004", 0}, {"ISO-10646-UCS-2", 0}};
  for (const char* value : {"A\xF0\x9F\x98\x80" "B", "\xF0\xA0\x80\x80", "\xE6\x97\xA5\xF0\x9F\x98\x80"}) {
    for (const Output& output : outputs) {
      Case c;
      c.code_page = kCodePageUcs2;
      c.value_code_page = kCodePageUtf8;
      c.charset = output.charset;
      c.big_endian = output.big_endian;
      c.steps = {Step{Path::kField, Units(u"[]"), {2}, value, 0}};
      EXPECT_EQ(Compare(c), "") << Describe(c);
    }
  }
}

// A drawing's text carried into an item of UTF-16 (one that shows a value
// its code page cannot hold), whole and in pieces of one byte, and past
// the piece size: it reads as its whole text, cleaned and stripped,
// converted in one call. Each piece was converted alone up to the
// character ends of the text before its control codes were stripped: a
// lead byte the stripping brings to the byte it pairs with lost it, and a
// character the engine reads with the bytes after it (an unfinished UTF-8
// sequence, the bytes after an escape) was dropped at the end of a piece.
TEST_F(TextOutputDifferential, TextCarriedIntoUtf16Items) {
  struct Row {
    uint32_t code_page;
    std::string text;
  } rows[] = {
      {932, "\xEB\xF5\x01\x13\xC9\x5E"},
      {932, "\x86\x8D\x0B\xCD"},
      {65001, "\x1B\xF3\xA0\x81\x41"},
      {65001, "\xE2\x80" "a\x1B\xF3\xA0\x80\x81"},
      {932, "a\x01" + RunPastPieces("\x88\x9F\x02") + "z"},
      {65001, RunPastPieces("\xE2\x80" "a")},
  };
  for (const Row& row : rows) {
    std::vector<size_t> ends;
    for (size_t at = 1; at < row.text.size(); at += at < 16 ? 1 : 65537) ends.push_back(at);
    for (const char* charset : {"UTF-8", "ISO-2022-JP"}) {
      for (uint32_t flags : {0u, kFlagAPlainText}) {
        Case c;
        c.code_page = kCodePageUcs2;
        c.value_code_page = row.code_page;
        c.charset = charset;
        c.flags_a = flags;
        c.steps = {Step{Path::kCarried, row.text, {}, {}, 0}, Step{Path::kCarried, row.text, ends, {}, 0}};
        EXPECT_EQ(Compare(c), "") << Describe(c);
      }
    }
  }
}

// A text's escape sequences in an ISO-2022 output: the ESC is the
// substitute (iconv refuses U+001B there), so that no byte of a text moves
// the output's shift state. Written as it stood, it made kanji of the
// text, quotes and line ends after it and left the output outside ASCII;
// at the end of a 64 KiB turn of output, its sequence ended in the next.
TEST_F(TextOutputDifferential, TextEscapesUnderAStatefulOutput) {
  const std::string sequence = "\x1B$B$3$s\x1B(Bz";
  std::vector<std::pair<uint32_t, std::string>> rows = {
      {1252, "A\x1B$BZ"},
      {1252, "A" + sequence},
      {932, "\x82\xA0\x1B(J\\\x82\xA0"},
      {65001, "\xE3\x81\x82\x1B$(Q!!\x1B"},
      {1200, Units(u"A\x1B$B\u3042\x1B")},
  };
  for (size_t before = 1; before <= 3; ++before)  // the ESC at the end of the first turn, or just before
    rows.emplace_back(1252, std::string(kConvertedBufferBytes - before, 'a') + sequence);
  for (const auto& [code_page, item] : rows)
    ExpectEveryRoad(code_page, item, {"ISO-2022-JP", "ISO-2022-JP-2004"}, UnlimitedAndAt(65000));
}

// The limit at every byte of a pass whose text changes between single- and
// double-byte sets, holds escape sequences of its own, or lone surrogate
// halves before pairs: the cut keeps whole characters and escape sequences,
// and an ISO-2022 output ends in ASCII. Text of code page 932 is written in
// JIS X 0201 Roman in ISO-2022-JP; a cut after it ended there until the cut
// closed every set but ASCII. A UTF-16 output is cut in its own byte
// order: read in both, a lone half before a pair was taken for a pair, and
// a big-endian U+00DB U+00DC for one read little-endian.
TEST_F(TextOutputDifferential, LimitAtEveryByte) {
  struct Row {
    uint32_t code_page;
    std::string item;
  } rows[] = {{932, "ab\x93\xFA\x96{cd"},
              {1200, Units(u"ab\u65E5\u672Ccd\U00020000e")},
              {936, "ab\xC8\xD5x"},
              {1252, "A\x1B$B$3$s\x1B(BZ"},
              {932, "\x93\xFA\x1B$Bab"},
              {1200, Units(u"A\xDC00\U0001F600B")},
              {1200, Units(u"A\xD83D\U0001F600B")},
              {1252, "A\xDB\xDC" "B"}};
  struct Output {
    const char* charset;
    int32_t big_endian;
  } outputs[] = {{"ISO-2022-JP", 0}, {"ISO-2022-JP-2004", 0}, {"UTF-8", 0}, {"Shift_JIS", 0},
                 {"EUC-JP", 0},      {"UTF-16", 0},           {"UTF-16", 1},
                 {"ISO-10646-UCS-2", 1}};
  for (const Row& row : rows) {
    for (const Output& output : outputs) {
      Case whole;
      whole.code_page = row.code_page;
      whole.charset = output.charset;
      whole.big_endian = output.big_endian;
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
