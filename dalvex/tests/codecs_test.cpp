// The codecs on self-made inputs, through sessions on the generated
// configuration: round trips for every charset, the behaviour at invalid
// and cut input, marks and byte orders, language tags, the JIS X 0213
// pairs, ISO-2022 designations, numeric references, line ends,
// substitutes, the UTF-7 and HZ pre-steps, and resumption of a run over
// small input pieces and small output buffers.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "codecs.h"
#include "codecs_support.h"
#include "dalvex/iso2022_designations.h"
#include "testsupport/peers.h"

namespace {

using codectest::Bytes;
using codectest::Convert;
using codectest::ConvertInPieces;
using codectest::Options;
using codectest::Result;

class Codecs : public codectest::EngineTest {};

struct Sample {
  const char* charset;
  const char* utf8;
};

// A text every charset holds, in UTF-8.
const Sample kSamples[] = {
    {"Shift_JIS", "Aa\\~ あ漢字ｱﾟ－～\r\n"},
    {"WINDOWS31J", "Aa あ漢字ｱ①Ⅰ㈱纊\r\n"},
    {"EUC-JP", "Aa あ漢字ｱ丂\r\n"},
    {"EUC-JP-FIX", "Aa あ漢字ｱ丂\r\n"},
    {"ISO-2022-JP", "Aa あ漢字\r\nB"},
    {"Shift_JIS-2004", "Aa あ漢字ｱ𠀋か゚\r\n"},
    {"EUC-JIS-2004", "Aa あ漢字ｱ𠀋か゚\r\n"},
    {"ISO-2022-JP-2004", "Aa あ漢字𠀋か゚\r\nB"},
    {"ISO-10646-UCS-2", "Aa あ漢字é\r\n"},
    {"ISO-10646-UCS-4", "Aa あ漢字😀\r\n"},
    {"UTF-16", "Aa あ漢字😀\r\n"},
    {"UTF-8", "Aa あ漢字😀\r\n"},
    {"ChineseGBK", "Aa 中文字\r\n"},
    {"ChineseBIG5", "Aa 中文字\r\n"},
    {"KoreanKSC", "Aa 한국어\r\n"},
    {"GB18030", "Aa 中文字€\r\n"},
    {"ISO-8859-1", "Aa é\r\n"},
    {"ISO-646IRV", "Aa b\r\n"},
};

TEST_F(Codecs, EveryCharsetRoundTrips) {
  for (const Sample& sample : kSamples) {
    SCOPED_TRACE(sample.charset);
    Result there = Convert("UTF-8", sample.charset, sample.utf8);
    ASSERT_EQ(there.status, 0);
    Result back = Convert(sample.charset, "UTF-8", there.out);
    ASSERT_EQ(back.status, 0);
    EXPECT_EQ(back.out, sample.utf8);
  }
}

TEST_F(Codecs, KnownEncodings) {
  struct Case {
    const char* from;
    const char* to;
    std::string in, out;
  } cases[] = {
      {"UTF-8", "Shift_JIS", "あ漢", Bytes({0x82, 0xA0, 0x8A, 0xBF})},
      {"UTF-8", "EUC-JP", "あｱ丂", Bytes({0xA4, 0xA2, 0x8E, 0xB1, 0x8F, 0xB0, 0xA1})},
      {"UTF-8", "EUC-JP-FIX", "Aｱあ丂", Bytes({0, 'A', 0, 0xB1, 0xA4, 0xA2, 0xB0, 0x21})},
      {"UTF-8", "ISO-2022-JP", "A漢B", "\x1B(BA\x1B$B4A\x1B(BB"},
      // A plane-1 character, a second one, then a letter.
      {"UTF-8", "ISO-2022-JP-2004", "漢字B", "\x1B$(Q4A;z\x1B(BB"},
      {"UTF-8", "ISO-2022-JP-2004", "\xF0\xA0\x82\x89", "\x1B$(P!!\x1B(B"},  // plane 2
      {"UTF-8", "Shift_JIS-2004", "\xF0\xA0\x82\x89", Bytes({0xF0, 0x40})},
      {"UTF-8", "EUC-JIS-2004", "\xF0\xA0\x82\x89𠀋", Bytes({0x8F, 0xA1, 0xA1, 0xAE, 0xA2})},
      {"UTF-8", "UTF-8", "𠀀", Bytes({0xF0, 0xA0, 0x80, 0x80})},
      {"UTF-8", "UTF-16", "A😀", Bytes({'A', 0, 0x3D, 0xD8, 0x00, 0xDE})},
      {"UTF-8", "ISO-10646-UCS-4", "😀", Bytes({0x00, 0xF6, 0x01, 0x00})},
      {"EUC-JP", "UTF-8", Bytes({0x8E, 0xB1}), "ｱ"},
      {"UTF-16", "UTF-8", Bytes({0x3D, 0xD8, 0x00, 0xDE}), "😀"},
      {"UTF-16", "UTF-8", Bytes({0x00, 0xDE, 0x3D, 0xD8}), "😀"},  // either order
      // Shift_JIS and EUC-JP share the JIS X 0208 set: no table between.
      {"EUC-JP", "Shift_JIS", Bytes({0xA1, 0xC1}), Bytes({0x81, 0x60})},
      {"UTF-8", "Shift_JIS", "¥", "\\"},
      {"UTF-8", "ISO-2022-JP", "¥", "\x1B(J\\\x1B(B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to + " " + c.in);
    Result r = Convert(c.from, c.to, c.in);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
  }
}

// Invalid input: the status, the position a run stops at, and what a run
// with skip-invalid makes of the same bytes.
TEST_F(Codecs, InvalidInputPerDecoder) {
  struct Case {
    const char* from;
    std::string in;
    int status, position;
    std::string skipped;  // UTF-8 output under skip-invalid
  } cases[] = {
      {"Shift_JIS", Bytes({'a', 0x81, 0x7F, 'b'}), 13, 2, "a\x7F" "b"},
      {"Shift_JIS", Bytes({'a', 0xA0, 'b'}), 13, 2, "ab"},
      {"Shift_JIS", Bytes({'a', 0x81}), 12, 1, "a"},
      {"WINDOWS31J", Bytes({0xF0, 0x40, 'b'}), 0, 3, "\xEE\x80\x80" "b"},  // user row
      {"Shift_JIS", Bytes({0xF0, 0x40, 'b'}), 13, 1, "@b"},
      {"EUC-JP", Bytes({'a', 0x8E}), 12, 1, "a"},
      {"EUC-JP", Bytes({'a', 0xA4, 0x41, 'b'}), 13, 2, "aAb"},
      {"EUC-JP", Bytes({'a', 0x90, 'b'}), 13, 2, "ab"},
      {"EUC-JP-FIX", Bytes({0, 'a', 0x10, 'b'}), 13, 3, "a"},
      {"ChineseGBK", Bytes({'a', 0x81, 0x20, 'b'}), 13, 1, "ab"},
      {"ChineseGBK", Bytes({'a', 0x81}), 12, 1, "a"},
      {"UTF-8", Bytes({0xE3, 0x61, 0x62}), 13, 1, "ab"},
      {"UTF-8", Bytes({'a', 0xE3, 0x81}), 12, 1, "a"},
      {"UTF-8", Bytes({'a', 0xFE, 0xFF, 'b'}), 0, 4, "ab"},
      {"UTF-16", Bytes({0x00, 0xD8, 0x41, 0x00}), 13, 2, "A"},
      {"UTF-16", Bytes({0x00, 0xDC, 0x00, 0xDC}), 13, 2, ""},
      {"UTF-16", Bytes({0x41, 0x00, 0x00, 0xD8}), 12, 2, "A"},
      {"ISO-2022-JP", "a\x1B(Zb", 13, 4, "ab"},
      {"ISO-2022-JP", "a\x1B$", 12, 1, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " case at " + std::to_string(c.position));
    Result r = Convert(c.from, "UTF-8", c.in);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.position, c.position);
    Options skip;
    skip.source.skip_invalid = 1;
    Result s = Convert(c.from, "UTF-8", c.in, skip);
    EXPECT_EQ(s.out, c.skipped);
  }
}

TEST_F(Codecs, ByteOrderMarksAndOrders) {
  Options big;
  big.target.big_endian = 1;
  big.target.write_bom = 1;
  EXPECT_EQ(Convert("UTF-8", "UTF-16", "A", big).out, Bytes({0xFE, 0xFF, 0, 'A'}));
  EXPECT_EQ(Convert("UTF-8", "ISO-10646-UCS-4", "A", big).out, Bytes({0, 0, 0xFE, 0xFF, 0, 0, 0, 'A'}));
  EXPECT_EQ(Convert("UTF-8", "ISO-10646-UCS-2", "A", big).out, Bytes({0xFE, 0xFF, 0, 'A'}));
  EXPECT_EQ(Convert("UTF-8", "UTF-8", "A", big).out, "\xEF\xBB\xBF" "A");
  // A big-endian flag does not turn the bytes of byte charsets around.
  EXPECT_EQ(Convert("UTF-8", "Shift_JIS", "あ", big).out, Bytes({0x82, 0xA0}));
  EXPECT_EQ(Convert("UTF-8", "ChineseGBK", "中", big).out, Bytes({0xD6, 0xD0}));
  Options in_big;
  in_big.source.big_endian = 1;
  EXPECT_EQ(Convert("Shift_JIS", "UTF-8", Bytes({0x82, 0xA0}), in_big).out, "あ");
  EXPECT_EQ(Convert("EUC-JP", "UTF-8", Bytes({0xA4, 0xA2}), in_big).out, "あ");
  EXPECT_EQ(Convert("UTF-16", "UTF-8", Bytes({0, 'A'}), in_big).out, "A");

  Options marks;
  marks.source.expect_bom = 1;
  EXPECT_EQ(Convert("UTF-16", "UTF-8", Bytes({0xFE, 0xFF, 0, 'A'}), marks).out, "A");
  EXPECT_EQ(Convert("UTF-16", "UTF-8", Bytes({0xFF, 0xFE, 'A', 0}), marks).out, "A");
  EXPECT_EQ(Convert("ISO-10646-UCS-4", "UTF-8", Bytes({0, 0, 0xFE, 0xFF, 0, 0, 0, 'A'}), marks).out, "A");
  EXPECT_EQ(Convert("ISO-10646-UCS-2", "UTF-8", Bytes({0xFE, 0xFF, 0, 'A'}), marks).out, "A");
  EXPECT_EQ(Convert("UTF-8", "UTF-8", "\xEF\xBB\xBF" "A", marks).out, "A");
  // Only FE FF and FF FE are marks: little-endian U+FF08 and U+00FF stay.
  EXPECT_EQ(Convert("UTF-16", "UTF-8", Bytes({0x08, 0xFF, 'A', 0}), marks).out, "（A");
  EXPECT_EQ(Convert("UTF-16", "UTF-8", Bytes({0xFF, 0x00}), marks).out, "ÿ");
  // A short UTF-8 text is no cut mark.
  EXPECT_EQ(Convert("UTF-8", "UTF-8", "ab", marks).out, "ab");
  Result cut = Convert("UTF-8", "UTF-8", "\xEF\xBB", marks);
  EXPECT_EQ(cut.status, 12);
}

TEST_F(Codecs, JisX0213PairsBothWays) {
  const std::vector<std::pair<uint32_t, std::string>> pairs = {
      {0x2477, "か゚"}, {0x2478, "き゚"}, {0x2479, "く゚"}, {0x247A, "け゚"}, {0x247B, "こ゚"},
      {0x2577, "カ゚"}, {0x2578, "キ゚"}, {0x2579, "ク゚"}, {0x257A, "ケ゚"}, {0x257B, "コ゚"},
      {0x257C, "セ゚"}, {0x257D, "ツ゚"}, {0x257E, "ト゚"}, {0x2678, "ㇷ゚"}, {0x2B44, "æ̀"},
      {0x2B48, "ɔ̀"}, {0x2B49, "ɔ́"}, {0x2B4A, "ʌ̀"}, {0x2B4B, "ʌ́"}, {0x2B4C, "ə̀"},
      {0x2B4D, "ə́"}, {0x2B4E, "ɚ̀"}, {0x2B4F, "ɚ́"}, {0x2B65, "˩˥"}, {0x2B66, "˥˩"},
  };
  for (const auto& [code, text] : pairs) {
    SCOPED_TRACE(text);
    std::string euc = Bytes({static_cast<int>(code >> 8 | 0x80), static_cast<int>((code & 0xFF) | 0x80)});
    EXPECT_EQ(Convert("UTF-8", "EUC-JIS-2004", text).out, euc);
    EXPECT_EQ(Convert("EUC-JIS-2004", "UTF-8", euc).out, text);
    std::string sjis = Convert("EUC-JIS-2004", "Shift_JIS-2004", euc).out;
    EXPECT_EQ(sjis.size(), 2u);
    EXPECT_EQ(Convert("Shift_JIS-2004", "UTF-16", sjis).out, Convert("UTF-8", "UTF-16", text).out);
  }
  // Without JIS X 0213, the combining mark is written as a code of its own.
  EXPECT_EQ(Convert("UTF-8", "EUC-JP", "か゚").out, Bytes({0xA4, 0xAB, 0xA1, 0xAC}));
}

TEST_F(Codecs, LanguageTags) {
  Options ja;
  std::strcpy(ja.target.language, "ja");
  // A tag in the input changes the language; the encoder tags the change.
  std::string tagged = "a\xF3\xA0\x80\x81\xF3\xA0\x81\xA5\xF3\xA0\x81\xAE" "b";  // a, tag "en", b
  Result r = Convert("UTF-8", "UTF-8", tagged, ja);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, tagged);
  // Cancelling a tag: nothing written, the base language in force again.
  std::string cancel = "\xF3\xA0\x80\x81\xF3\xA0\x81\xBF";
  Result stop = Convert("UTF-8", "UTF-8", "a" + cancel + "b", ja);
  EXPECT_EQ(stop.status, 13);
  EXPECT_EQ(stop.position, 9);
  Options skip = ja;
  skip.source.skip_invalid = 1;
  EXPECT_EQ(Convert("UTF-8", "UTF-8", "a" + cancel + "b", skip).out, "ab");
  // A tag letter outside a tag is taken and writes nothing.
  EXPECT_EQ(Convert("UTF-8", "UTF-8", "a\xF3\xA0\x81\xA5" "b").out, "ab");
  // A tag cut by the input end.
  Result cut = Convert("UTF-8", "UTF-8", "a\xF3\xA0\x80\x81\xF3\xA0\x81\xA5", ja);
  EXPECT_EQ(cut.status, 12);
  EXPECT_EQ(cut.position, 1);
  // cconvChgLang tags the output of UTF-16, but not of UCS-2.
  CconvSession s{};
  ASSERT_EQ(cconvInitConvert(&s, &ja.target, "UTF-16"), 0);
  ASSERT_EQ(cconvChgCharset(&s, nullptr, "UTF-8"), 0);
  ASSERT_EQ(cconvChgLang(&s, "en"), 0);
  uint8_t out[64];
  s.input = reinterpret_cast<const uint8_t*>("x");
  s.input_length = 1;
  s.output = out;
  s.output_capacity = sizeof out;
  EXPECT_EQ(cconvConvert(&s), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), s.output_length),
            Bytes({0x40, 0xDB, 0x01, 0xDC, 0x40, 0xDB, 0x65, 0xDC, 0x40, 0xDB, 0x6E, 0xDC, 'x', 0}));
}

TEST_F(Codecs, NumericReferencesOfUcs2) {
  Options hex;
  hex.target.char_references = 1;
  auto units = [](const std::string& ascii) {
    std::string s;
    for (char c : ascii) s += std::string(1, c) + '\0';
    return s;
  };
  EXPECT_EQ(Convert("UTF-8", "ISO-10646-UCS-2", "😀", hex).out, units("&#x1F600;"));
  EXPECT_EQ(Convert("UTF-8", "ISO-10646-UCS-2", "é", hex).out, units("&#xE9;"));
  EXPECT_EQ(Convert("UTF-8", "ISO-10646-UCS-2", "A漢ｱ", hex).out, Convert("UTF-8", "ISO-10646-UCS-2", "A漢ｱ").out);
  EXPECT_EQ(Convert("UTF-8", "ISO-10646-UCS-2", "\xEF\xA3\xBF", hex).out, units("&#xF8FF;"));  // U+F8FF
  Options dec;
  dec.target.char_references = 2;
  EXPECT_EQ(Convert("UTF-8", "ISO-10646-UCS-2", "😀", dec).out, units("&#128512;"));
  // A reference that exactly fills the output is written.
  EXPECT_EQ(Convert("UTF-8", "ISO-10646-UCS-2", "😀", hex, 18).status, 0);
  EXPECT_EQ(Convert("UTF-8", "ISO-10646-UCS-2", "😀", hex, 17).status, 22);
  EXPECT_EQ(Convert("UTF-8", "ISO-10646-UCS-2", "😀").status, 23);
}

// Line-end forms 1-5 on a one-byte and a two-byte target; LF, CR LF, CR
// and U+2028 all count as one line end.
TEST_F(Codecs, LineEndForms) {
  const std::string in = "a\r\nb\nc\rd\xE2\x80\xA8";
  struct Case {
    int form;
    std::string bytes, wide;  // UTF-8 target, UTF-16LE target (per line end)
  } cases[] = {
      {1, "\r\n", Bytes({'\r', 0, '\n', 0})}, {2, "\r", Bytes({'\r', 0})}, {3, "\n", Bytes({'\n', 0})},
      {4, "\r\n", Bytes({0x28, 0x20})},       {5, "\r\n", Bytes({0x29, 0x20})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    Options o;
    o.target.line_end_flag = 1;
    o.target.line_end_form = c.form;
    std::string narrow, wide;
    for (char ch : std::string("abcd")) {
      narrow += std::string(1, ch) + c.bytes;
      wide += std::string(1, ch) + '\0' + c.wide;
    }
    EXPECT_EQ(Convert("UTF-8", "ISO-8859-1", in, o).out, narrow);
    EXPECT_EQ(Convert("UTF-8", "UTF-16", in, o).out, wide);
    EXPECT_EQ(Convert("UTF-8", "EUC-JP-FIX", "a\n", o).out.size(), c.form == 2 || c.form == 3 ? 4u : 6u);
  }
  // A CR at the end of one call and the LF at the start of the next.
  Options o;
  o.target.line_end_flag = 1;
  Result pieces = ConvertInPieces("Shift_JIS", "UTF-16", "x\r\ny", 2, 64, o);
  EXPECT_EQ(pieces.out, Bytes({'x', 0, '\r', 0, '\n', 0, 'y', 0}));
}

TEST_F(Codecs, Substitutes) {
  Options sub;
  sub.target.substitute = 1;
  // ISO-8859-1 has neither U+3013 nor U+FF1D: the last pair is "?" "?".
  Result latin = Convert("UTF-8", "ISO-8859-1", "a漢b\xE2\x82\xAC", sub);
  EXPECT_EQ(latin.status, 0);
  EXPECT_EQ(latin.out, "a?b\x80");
  // The source code decides: below 256 the first substitute.
  Options pair = sub;
  pair.target.substitute_low = '#';
  pair.target.substitute_high = 0x3013;
  EXPECT_EQ(Convert("UTF-8", "Shift_JIS", "éa漢😀", pair).out, "#a\x8A\xBF\x81\xAC");
  // An unencodable first value falls back to "?", the second stays.
  Options half = sub;
  half.target.substitute_low = 0x00E9;
  half.target.substitute_high = 0x3013;
  EXPECT_EQ(Convert("UTF-8", "Shift_JIS", "ÿ😀", half).out, "?\x81\xAC");
  EXPECT_EQ(Convert("UTF-8", "ISO-2022-JP", "😀", sub).out, "\x1B$B\"." "\x1B(B");
  EXPECT_EQ(Convert("UTF-8", "Shift_JIS", "😀").status, 23);
}

TEST_F(Codecs, Iso2022DesignationsAndFlush) {
  EXPECT_EQ(Convert("UTF-8", "ISO-2022-JP", "").out, "\x1B(B");
  EXPECT_EQ(Convert("UTF-8", "ISO-2022-JP", "AB").out, "\x1B(BAB");
  // Several escapes in a row; an escape with nothing after it.
  EXPECT_EQ(Convert("ISO-2022-JP", "UTF-8", "\x1B$B\x1B(B" "a\x1B$B").out, "a");
  EXPECT_EQ(Convert("ISO-2022-JP", "UTF-8", "\x1B$B4A\r\n4A").out, "漢\r\n漢");
  EXPECT_EQ(Convert("ISO-2022-JP", "UTF-8", "\x1B$@4A").out, "漢");
  // The flush needs room for its escape.
  CconvSession s{};
  ASSERT_EQ(cconvInitConvert(&s, nullptr, "ISO-2022-JP"), 0);
  ASSERT_EQ(cconvChgCharset(&s, nullptr, "UTF-8"), 0);
  uint8_t out[8];
  s.input = reinterpret_cast<const uint8_t*>("\xE6\xBC\xA2");
  s.input_length = 3;
  s.output = out;
  s.output_capacity = 4;
  EXPECT_EQ(cconvConvert(&s), 22);  // the designation fits, the character not
  EXPECT_EQ(s.output_length, 3);
  s.output_length = 0;
  EXPECT_EQ(cconvConvert(&s), 0);
  EXPECT_EQ(s.output_length, 2);
  s.output_length = 2;
  EXPECT_EQ(cconvTermConvert(&s), 22);
  s.output_length = 0;
  EXPECT_EQ(cconvTermConvert(&s), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "\x1B(B");
}

// A text's ESC (U+001B) is no character of an ISO-2022 output: written as
// it is it would designate a set for whoever reads the output (iconv reads
// "A ESC $ B $ 3 $ s" as "Aこん"). With substitution it is the substitute,
// without it the conversion stops there (23), as ICU's converter refuses
// it; so is a double-byte code read from an ISO-2022 text that holds the
// byte. Every ESC of the output begins a designation of the encoder's, and
// iconv reads the text back with "?" for each ESC; the run loops and the
// handlers, every split of the input and every output buffer give the same
// bytes. Other outputs keep the ESC.
TEST_F(Codecs, TextEscapesNeverSteerAnIso2022Output) {
  struct Case {
    const char* from;
    const char* peer;  // iconv's name of `from`; null: `input` is given in it
    std::string input;  // UTF-8 text to write in `from`, or its bytes
    std::string read;   // what iconv reads in the ISO-2022 output
  } cases[] = {
      {"ISO-8859-1", "ISO-8859-1", "A\x1B$B", "A?$B"},
      {"ISO-8859-1", "ISO-8859-1", "A\x1B$B$3$s\x1B(BZ", "A?$B$3$s?(BZ"},
      {"UTF-8", "UTF-8", "plain ASCII \x1B$B, a word at a time \x1B(B!", "plain ASCII ?$B, a word at a time ?(B!"},
      {"WINDOWS31J", "CP932", "漢\x1B$B4A\x1B", "漢?$B4A?"},  // ESC in JIS X 0201 Roman
      {"UTF-16LE", "UTF-16LE", "\x1B(J漢\x1B$(Q", "?(J漢?$(Q"},
      {"EUC-JP", "EUC-JP", "あ\x1B", "あ?"},
      {"ISO-2022-JP", nullptr, "\x1B$B\x30\x1B\x30\x21\x1B(B", "?亜"},
  };
  const struct {
    const char* to;
    const char* peer;
  } targets[] = {{"ISO-2022-JP", "ISO-2022-JP"}, {"ISO-2022-JP-2004", "ISO-2022-JP-3"}};
  Options sub;
  sub.target.substitute = 1;
  sub.target.substitute_low = sub.target.substitute_high = '?';
  for (const Case& c : cases) {
    const std::string input = c.peer ? testsupport::Iconv(c.input, "UTF-8", c.peer).value_or("") : c.input;
    ASSERT_FALSE(input.empty());
    for (const auto& target : targets) {
      SCOPED_TRACE(std::string(c.from) + " to " + target.to + ": " + testing::PrintToString(c.input));
      const Result whole = Convert(c.from, target.to, input, sub);
      ASSERT_EQ(whole.status, 0);
      EXPECT_TRUE(dalvex::Iso2022EscapesDesignate(whole.out)) << testing::PrintToString(whole.out);
      EXPECT_EQ(testsupport::Iconv(whole.out, target.peer, "UTF-8"), c.read);
      EXPECT_EQ(Convert(c.from, target.to, input).status, 23);
      cconv::EnableRuns(false);
      const Result handlers = Convert(c.from, target.to, input, sub);
      const Result refused = Convert(c.from, target.to, input);
      cconv::EnableRuns(true);
      EXPECT_EQ(handlers.out, whole.out);
      EXPECT_EQ(refused.status, 23);
      for (size_t cut = 0; cut <= input.size(); ++cut) {
        for (int capacity = 1; capacity <= 12; ++capacity) {
          SCOPED_TRACE("cut at " + std::to_string(cut) + ", capacity " + std::to_string(capacity));
          const Result r = codectest::ConvertAtCuts(c.from, target.to, input, {cut}, capacity, sub);
          if (r.status == -1 && capacity < 8) continue;  // a character and its designation wider than the buffer
          ASSERT_EQ(r.status, 0);
          ASSERT_EQ(r.out, whole.out);
        }
      }
    }
    if (c.peer) {
      EXPECT_EQ(Convert(c.from, "UTF-8", input).out, c.input);
      EXPECT_EQ(testsupport::Iconv(Convert(c.from, "UTF-16", input).out, "UTF-16LE", "UTF-8"), c.input);
    }
  }
}

// Buffers a caller hands over with no room in them, or none at all: the
// call writes and reads nothing, answers 22 for the output (13 for the
// input) and keeps what it holds, so that the next call with a sound
// buffer goes on as if the first had not been made.
TEST_F(Codecs, UnsoundBuffersAreNeverWritten) {
  struct Case {
    const char* what;
    bool output_null;
    int32_t output_length;
    int32_t capacity;
  } cases[] = {
      {"no output buffer, a capacity", true, 0, 64},
      {"no output buffer, a length", true, 5, 64},
      {"a length before the buffer", false, -4, 64},
      {"a length past the capacity", false, 70, 64},
      {"a negative capacity", false, 0, -8},
  };
  const std::string kanji = "\xE6\xBC\xA2";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CconvSession s{};
    ASSERT_EQ(cconvInitConvert(&s, nullptr, "ISO-2022-JP"), 0);
    ASSERT_EQ(cconvChgCharset(&s, nullptr, "UTF-8"), 0);
    std::string out(80, '\0');
    auto point = [&](bool sound) {
      s.output = sound || !c.output_null ? reinterpret_cast<uint8_t*>(out.data()) + 8 : nullptr;
      s.output_length = sound ? 0 : c.output_length;
      s.output_capacity = sound ? 64 : c.capacity;
    };
    s.input = reinterpret_cast<const uint8_t*>(kanji.data());
    s.input_length = 3;
    point(false);
    EXPECT_EQ(cconvConvert(&s), 22);
    EXPECT_EQ(s.input_position, 0);
    point(true);
    ASSERT_EQ(cconvConvert(&s), 0);
    EXPECT_EQ(out.substr(8, static_cast<size_t>(s.output_length)), "\x1B$B4A");
    point(false);
    EXPECT_EQ(cconvTermConvert(&s), 22);  // the escape back to ASCII is kept
    EXPECT_EQ(out, std::string(8, '\0') + "\x1B$B4A" + std::string(67, '\0'));
    point(true);
    EXPECT_EQ(cconvTermConvert(&s), 0);
    EXPECT_EQ(out.substr(8, static_cast<size_t>(s.output_length)), "\x1B(B");
    point(false);
    EXPECT_EQ(cconvTermConvert(&s), 0);  // nothing left to write
  }
  // Input that is not there, or a position outside it.
  struct Input {
    const char* what;
    bool null;
    int32_t position, length;
  } inputs[] = {
      {"no input buffer", true, 0, 3},
      {"a position before the input", false, -2, 3},
      {"a negative length", false, 0, -1},
  };
  for (const char* source : {"UTF-8", "UTF-7", "HZ-GB-2312"}) {
    for (const Input& in : inputs) {
      SCOPED_TRACE(std::string(source) + ": " + in.what);
      CconvSession s{};
      ASSERT_EQ(cconvInitConvert(&s, nullptr, "UTF-16"), 0);
      ASSERT_EQ(cconvChgCharset(&s, nullptr, source), 0);
      std::string out(16, '\0');
      s.input = in.null ? nullptr : reinterpret_cast<const uint8_t*>(kanji.data()) + 2;
      s.input_position = in.position;
      s.input_length = in.length;
      s.output = reinterpret_cast<uint8_t*>(out.data());
      s.output_capacity = 16;
      EXPECT_EQ(cconvConvert(&s), 13);
      EXPECT_EQ(s.output_length, 0);
      EXPECT_EQ(s.input_position, in.position);
    }
  }
}

// A long escape sequence fed a page at a time, as a caller hands on the
// bytes a call left with more after them: each call goes on after the bytes
// seen before (the pages behind the last one seen are made unreadable, so
// a decoder that read them again would fault), and the sequence then ends
// as it would in one piece.
TEST_F(Codecs, CutEscapeSequencesAreNotReadAgain) {
  constexpr size_t kPages = 8;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t run = kPages * page;
  struct Case {
    const char* what;
    const char* charset;
    std::string before;  // ends just before the ESC
    std::string after;   // the byte after the intermediate bytes, and more
    std::string out;
  } cases[] = {
      {"an unknown sequence, skipped whole", "ISO-2022-JP", "x", "BA", "xA"},
      {"no final byte: the ESC alone is invalid", "ISO-2022-JP", "x", "\nA", "x" + std::string(run, '$') + "\nA"},
      {"JIS X 0208 stays designated", "ISO-2022-JP", "\x1B$B", "B4A", "漢"},
      {"JIS X 0213 plane 2 stays designated", "ISO-2022-JP-2004", "\x1B$(P", "B!!", "𠂉"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t size = (kPages + 2) * page;
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* bytes = static_cast<uint8_t*>(mapped);
    // The ESC is the last byte of the first page; the intermediate bytes
    // fill the pages after it.
    const size_t begin = page - 1 - c.before.size();
    std::memcpy(bytes + begin, c.before.data(), c.before.size());
    bytes[page - 1] = 0x1B;
    std::memset(bytes + page, '$', run);
    std::memcpy(bytes + page + run, c.after.data(), c.after.size());
    Options opts;
    opts.source.skip_invalid = 1;
    CconvSession s{};
    ASSERT_EQ(cconvInitConvert(&s, &opts.target, "UTF-8"), 0);
    ASSERT_EQ(cconvChgCharset(&s, &opts.source, c.charset), 0);
    std::string out(run * 2, '\0');
    s.output = reinterpret_cast<uint8_t*>(out.data());
    s.output_capacity = static_cast<int32_t>(out.size());
    size_t taken = begin;
    auto feed = [&](size_t end) {
      s.input = bytes + taken;
      s.input_length = static_cast<int32_t>(end - taken);
      s.input_position = 0;
      int status = cconvConvert(&s);
      taken += static_cast<size_t>(s.input_position);
      return status;
    };
    for (size_t k = 1; k <= kPages; ++k) {
      ASSERT_EQ(feed(page + k * page), 12);
      ASSERT_EQ(taken, page - 1);
      if (k >= 2) {
        ASSERT_EQ(mprotect(bytes + (k - 1) * page, page, PROT_NONE), 0);
      }
    }
    ASSERT_EQ(mprotect(bytes, size, PROT_READ | PROT_WRITE), 0);
    EXPECT_EQ(feed(page + run + c.after.size()), 0);
    EXPECT_EQ(out.substr(0, static_cast<size_t>(s.output_length)), c.out);
    cconvTermConvert(&s);
    munmap(mapped, size);
  }
}

TEST_F(Codecs, PreSteps) {
  struct Case {
    const char* from;
    std::string in;
    int status;
    std::string out;
  } cases[] = {
      {"UTF-7", "+AGEAYgBj-", 0, "abc"},
      {"UTF-7", "+AGE!", 0, "a!"},
      {"UTF-7", "A+-B +ZeVnLIqe text +2D3eAA ok\n+AH4-end", 0, "A+B 日本語 text 😀 ok\n~end"},
      {"UTF-7", "a\\b", 13, "a"},
      {"UTF-7", "+AG-x", 13, ""},
      {"UTF-7", "ab+AGE", 12, "aba"},
      {"UTF-7", "ab+", 12, "ab"},
      {"HZ-GB-2312", "~~{", 0, "~{"},
      {"HZ-GB-2312", "a~\nb", 0, "ab"},
      {"HZ-GB-2312", "~{0!~}", 0, "啊"},
      {"HZ-GB-2312", "ab ~{VPND~} x~~y", 0, "ab 中文 x~y"},
      {"HZ-GB-2312", "a~", 12, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    Result r = Convert(c.from, "UTF-8", c.in);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    if (c.status == 0) {
      EXPECT_EQ(r.position, static_cast<int>(c.in.size()));
    }
  }
  // Skip-invalid skips the malformed piece and converts the rest.
  Options skip;
  skip.source.skip_invalid = 1;
  EXPECT_EQ(Convert("UTF-7", "UTF-8", "a\\b~c+AG-d", skip).out, "abcd");
  // A long text is not bounded by the output buffer.
  std::string longer;
  for (int i = 0; i < 3000; ++i) longer += "+ZeVnLA-";
  Result big = Convert("UTF-7", "UTF-16", longer);
  EXPECT_EQ(big.status, 0);
  EXPECT_EQ(big.out.size(), 3000u * 4);
  // Positions count the caller's bytes: an output of one character.
  Result one = Convert("UTF-7", "UTF-8", "+ZeVnLIqe-", {}, 3);
  EXPECT_EQ(one.status, 22);
  EXPECT_LE(one.position, 1);
}

// A UTF-7 base64 run whose every third unit is a high surrogate has no
// point where its bits are aligned and no surrogate is pending: long runs
// of it convert whole, fed a few bytes at a time and into small buffers
// alike. Each group of eight letters is three 16-bit units.
TEST_F(Codecs, Utf7RunsWithSurrogatesAcrossEveryGroup) {
  auto repeat = [](const std::string& unit, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += unit;
    return s;
  };
  const std::string e = "\xC3\xA9", face = "\xF0\x9F\x98\x80";
  struct Case {
    int groups;
    bool skip_invalid;
    std::string in, out;
  };
  std::vector<Case> cases;
  for (int n : {1, 90, 2000}) {
    // é é (high | low) é (high | low) ... é é: every group ends on a high.
    cases.push_back({n, false, "+AOkA6dg9" + repeat("3gAA6dg9", n) + "3gAA6QDp-x",
                     e + e + repeat(face + e, n + 1) + e + "x"});
    // é é high, again and again: each lone high is dropped.
    cases.push_back({n, true, "+" + repeat("AOkA6dg9", n) + "AOkA6QDp-x", repeat(e + e, n) + e + e + e + "x"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.groups) + (c.skip_invalid ? " groups, skip invalid" : " groups"));
    Options opts;
    opts.source.skip_invalid = c.skip_invalid;
    Result whole = Convert("UTF-7", "UTF-8", c.in, opts);
    EXPECT_EQ(whole.status, 0);
    EXPECT_EQ(whole.out, c.out);
    for (size_t chunk : {3, 64}) {
      Result fed = ConvertInPieces("UTF-7", "UTF-8", c.in, chunk, 9, opts);
      EXPECT_EQ(fed.status, 0);
      EXPECT_EQ(fed.out, c.out);
    }
  }
}

// Every charset, fed 1-7 bytes at a time into output buffers of 1-9
// bytes, restarting after 12 and 22, gives the output of one whole call.
TEST_F(Codecs, ResumesAcrossPiecesAndFullOutput) {
  struct Text {
    const char* charset;
    std::string encoded;
  };
  std::vector<Text> texts;
  for (const Sample& sample : kSamples) {
    std::string text = sample.utf8;
    // Pairs of JIS X 0213 only join when they arrive in one piece.
    if (std::string(sample.charset).find("2004") != std::string::npos) text = "Aa あ漢字𠀋\r\nB";
    Result r = Convert("UTF-8", sample.charset, text);
    ASSERT_EQ(r.status, 0);
    texts.push_back({sample.charset, r.out});
  }
  texts.push_back({"UTF-7", "A+-B +ZeVnLIqe text +2D3eAA ok\n+AH4-end+AGEAYgBjAGQ-"});
  texts.push_back({"HZ-GB-2312", "ab ~{VPND~} x~~y~\nz~{0!0\"~}"});
  for (const Text& text : texts) {
    SCOPED_TRACE(text.charset);
    Result whole = Convert(text.charset, "UTF-16", text.encoded);
    ASSERT_EQ(whole.status, 0);
    Result back = Convert("UTF-16", text.charset, whole.out);
    for (size_t chunk = 1; chunk <= 7; ++chunk) {
      for (int capacity = 4; capacity <= 9; ++capacity) {
        SCOPED_TRACE(std::to_string(chunk) + " bytes a piece, capacity " + std::to_string(capacity));
        Result r = ConvertInPieces(text.charset, "UTF-16", text.encoded, chunk, capacity);
        EXPECT_EQ(r.status, 0);
        ASSERT_EQ(r.out, whole.out);
        if (std::string(text.charset) == "UTF-7" || std::string(text.charset) == "HZ-GB-2312") continue;
        // The other way round, down to one-byte buffers where a character
        // fits in them.
        for (int small = 1; small < 4 && capacity == 4; ++small) {
          Result narrow = ConvertInPieces("UTF-16", text.charset, whole.out, chunk, small);
          if (narrow.status == -1) continue;  // a character wider than the buffer
          EXPECT_EQ(narrow.out, back.out);
        }
        Result there = ConvertInPieces("UTF-16", text.charset, whole.out, chunk, capacity);
        EXPECT_EQ(there.out, back.out);
      }
    }
  }
}

// Every charset whose codec keeps state between calls (designations in
// and out, the pre-steps' runs, marks, pending surrogates and line ends,
// language tags), and the multi-byte forms cut between pieces: the input
// split in two at every position and the output buffer of every size give
// the bytes of one whole conversion, the flush's escape included.
TEST_F(Codecs, EverySplitGivesTheWholeConversion) {
  Options plain, big_marks, read_marks, ja, crlf;
  big_marks.target.big_endian = 1;
  big_marks.target.write_bom = 1;
  read_marks.source.expect_bom = 1;
  read_marks.source.big_endian = 1;
  std::strcpy(ja.target.language, "ja");
  crlf.target.line_end_flag = 1;
  struct Case {
    const char* from;
    const char* to;
    std::string input;  // in `from`; UTF-8 text when `made_from` is set
    const char* made_from;
    Options opts;
    int widest = 4;  // the longest piece of output written at once
  } cases[] = {
      {"UTF-8", "ISO-2022-JP", "Aa あ漢\r\nB字", nullptr, plain},
      {"ISO-2022-JP", "UTF-8", "Aa あ漢\r\nB字", "UTF-8", plain},
      {"UTF-8", "ISO-2022-JP-2004", "Aa あ𠀋漢\r\nB字", nullptr, plain},
      {"ISO-2022-JP-2004", "UTF-8", "Aa あ𠀋漢\r\nB字", "UTF-8", plain},
      {"UTF-7", "UTF-8", "A+-B +ZeVnLIqe t +2D3eAA ok\n+AH4-e+AGEAYgBjAGQ-", nullptr, plain},
      {"HZ-GB-2312", "UTF-8", "ab ~{VPND~} x~~y~\nz~{0!0\"~}", nullptr, plain},
      {"UTF-8", "UTF-16", "A😀あ\r\n字", nullptr, big_marks},
      {"UTF-8", "ISO-10646-UCS-4", "A😀あ\r\n字", nullptr, big_marks},
      {"UTF-8", "UTF-8", "A😀あ", nullptr, big_marks},
      {"UTF-16", "UTF-8", "\uFEFFA😀あ\r\n字", "UTF-8", read_marks},
      {"ISO-10646-UCS-4", "UTF-16", "\uFEFFA😀あ字", "UTF-8", read_marks},
      {"UTF-8", "UTF-16", "a\xF3\xA0\x80\x81\xF3\xA0\x81\xA5\xF3\xA0\x81\xAE" "b", nullptr, ja, 12},
      {"Shift_JIS", "UTF-16", "x\r\ny\r\r\nあ\n", "UTF-8", crlf},
      {"EUC-JIS-2004", "UTF-8", "Aｱ丂𠀋b", "UTF-8", plain},
      {"GB18030", "UTF-8", "A中€😀b", "UTF-8", plain},
      {"UTF-8", "EUC-JP-FIX", "Aあ\r\nｱ", nullptr, crlf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " to " + c.to);
    std::string input = c.input;
    if (c.made_from) {
      Options making;
      making.target.big_endian = c.opts.source.big_endian;
      input = Convert(c.made_from, c.from, c.input, making).out;
      ASSERT_FALSE(input.empty());
    }
    Result whole = Convert(c.from, c.to, input, c.opts);
    ASSERT_EQ(whole.status, 0);
    for (size_t cut = 0; cut <= input.size(); ++cut) {
      for (int capacity = 1; capacity <= 12; ++capacity) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + ", capacity " + std::to_string(capacity));
        Result r = codectest::ConvertAtCuts(c.from, c.to, input, {cut}, capacity, c.opts);
        if (r.status == -1 && capacity < c.widest) continue;  // a unit wider than the buffer
        ASSERT_EQ(r.status, 0);
        ASSERT_EQ(r.out, whole.out);
      }
    }
  }
}

// UTF-16LE text (a drawing's units, read through the UCS-2 charset) in
// every charset the engine writes: a surrogate pair is the one character it
// stands for, as iconv converts it, or one substitute where the charset has
// no form for it; lone surrogates, and the halves in the other order, are
// written as UCS-2 reads them, and so is every unit into UCS-2. Split
// between any two bytes, into output buffers of every size, the text gives
// the bytes of one whole call.
TEST_F(Codecs, Utf16LeSurrogatePairsInEveryCharset) {
  struct Case {
    const char* what;
    std::u16string units;
    bool lone;  // holds surrogates that are no pair
  } cases[] = {
      {"a pair", u"A\U0001F600B", false},
      {"CJK extension B, JIS X 0213 planes 1 and 2 and neither", u"\U0002000B\U000200A2\U00020BB7\u6F22", false},
      {"lone high", {u'A', 0xD83D, u'B'}, true},
      {"lone low", {u'A', 0xDE00, u'B'}, true},
      {"halves reversed", {0xDE00, 0xD83D, u'B'}, true},
  };
  // iconv's names where they differ from the engine's (as it lists them,
  // in lower case); EUC-JP-FIX has none.
  const std::map<std::string, std::string> peers = {
      {"iso-10646-ucs-4", "UCS-4LE"},  {"utf-16", "UTF-16LE"},        {"chinesegbk", "CP936"},
      {"chinesebig5", "CP950"},        {"koreanksc", "CP949"},         {"windows31j", "CP932"},
      {"shift_jis", "CP932"},          {"euc-jp", "EUC-JP-MS"},        {"shift_jis-2004", "SHIFT_JISX0213"},
      {"euc-jis-2004", "EUC-JISX0213"}, {"iso-2022-jp-2004", "ISO-2022-JP-3"}, {"iso-646irv", "ASCII"},
      {"euc-jp-fix", ""}};
  Options opts;
  opts.target.substitute = 1;
  opts.target.substitute_low = opts.target.substitute_high = '?';
  char name[260];
  for (int index = 0; cconvEnumGroup(index, name); ++index) {
    const std::string charset = cconv::AsciiLower(name);
    const auto named = peers.find(charset);
    const std::string peer = named == peers.end() ? charset : named->second;
    const bool stateful = charset.starts_with("iso-2022-");
    for (const Case& c : cases) {
      SCOPED_TRACE(charset + ", " + c.what);
      const std::string input(reinterpret_cast<const char*>(c.units.data()), c.units.size() * 2);
      const Result whole = Convert("UTF-16LE", charset, input, opts);
      ASSERT_EQ(whole.status, 0);
      if (c.lone || charset == "iso-10646-ucs-2") {
        EXPECT_EQ(whole.out, Convert("ISO-10646-UCS-2", charset, input, opts).out);
      } else {
        // Each character the peer cannot hold is one substitute.
        const std::string utf8 = *testsupport::Iconv(input, "UTF-16LE", "UTF-8");
        std::string held;
        for (size_t i = 0; i < utf8.size();) {
          const size_t n = static_cast<unsigned char>(utf8[i]) < 0x80 ? 1 : utf8[i] & 0x10 ? 4 : 3;
          const std::string one = utf8.substr(i, n);
          const bool holds = peer.empty() ? Convert("UTF-8", charset, one).status == 0
                                          : testsupport::Iconv(one, "UTF-8", peer.c_str()).has_value();
          held += holds ? one : "?";
          i += n;
        }
        if (peer.empty()) {
          EXPECT_EQ(whole.out, Convert("UTF-8", charset, held, opts).out);
        } else if (stateful) {
          // Designations differ from iconv's; the text read back is the same.
          EXPECT_EQ(testsupport::Iconv(whole.out, peer.c_str(), "UTF-8"), held);
          EXPECT_EQ(whole.out.substr(whole.out.rfind('\x1B')).substr(0, 3), "\x1B(B");
        } else {
          EXPECT_EQ(whole.out, testsupport::Iconv(held, "UTF-8", peer.c_str()));
        }
      }
      for (size_t cut = 0; cut <= input.size(); ++cut) {
        for (int capacity = 1; capacity <= 12; ++capacity) {
          SCOPED_TRACE("cut at " + std::to_string(cut) + ", capacity " + std::to_string(capacity));
          Result r = codectest::ConvertAtCuts("UTF-16LE", charset, input, {cut}, capacity, opts);
          if (r.status == -1 && capacity < 8) continue;  // a character and its designation wider than the buffer
          ASSERT_EQ(r.status, 0);
          ASSERT_EQ(r.out, whole.out);
        }
      }
    }
  }
}

// A code-set table missing from the configuration folder: the bytes it
// would map are invalid input (13 at their position), a substitute stands
// for the characters it would write, and skipping goes on past them.
TEST_F(Codecs, MissingTableMakesInputInvalid) {
  // The engine was started at SetUp, but this table is loaded only now.
  std::filesystem::remove(cconv::TheEngine().folder + "jis_x0208-1990.tbl");
  Result r = Convert("WINDOWS31J", "UTF-8", Bytes({'a', 0x8A, 0xBF}));
  EXPECT_EQ(r.status, 13);
  EXPECT_EQ(r.position, 2);
  Options sub;
  sub.target.substitute = 1;
  EXPECT_EQ(Convert("UTF-8", "WINDOWS31J", "a漢", sub).out, "a?");
  Options skip;
  skip.source.skip_invalid = 1;
  EXPECT_EQ(Convert("WINDOWS31J", "UTF-8", Bytes({'a', 0x8A, 0xBF, 'b'}), skip).out, "aｿb");
}

}  // namespace
