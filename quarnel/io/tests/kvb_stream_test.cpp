// The charset-converting streams with the engine started: name mapping,
// marks, put-back, refills that convert to nothing, line ends, the
// U+0000 U+000A rule, held-back units, limits and raw writes, encoding
// detection, and every charset table of the shared data read and written
// back block by block as one direct session converts it whole.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bytes/byte_cursor.h"
#include "charset_name_map.h"
#include "charset_sessions.h"
#include "dalvex/cconv.h"
#include "kvb_blocks.h"
#include "quarnel/kvb_stream.h"
#include "support.h"
#include "testsupport/testdata.h"

namespace {

namespace fs = std::filesystem;
using ObraCommon::MapCharsetName;
using ObraCommon::ZelKVBOStream;
using ObraCommon::ZelKVBOStreamBuf;
using ObraCommon::ZelKVBStream;

using CharsetStreams = quarnel_test::EngineStarted;

std::string Units(const std::u16string& text) {
  std::string units;
  for (char16_t u : text) bytes::AppendLe16(&units, u);
  return units;
}

// Everything the input stream delivers, read in pieces of the given size.
std::string ReadAll(ZelKVBStream& in, size_t piece = 1000) {
  std::string out;
  std::string buf(piece, '\0');
  while (in.read(buf.data(), static_cast<std::streamsize>(piece)), in.gcount() > 0)
    out.append(buf.data(), static_cast<size_t>(in.gcount()));
  return out;
}

std::string Decode(const std::string& bytes, const char* charset) {
  std::istringstream source(bytes);
  ZelKVBStream in(&source, charset);
  return ReadAll(in);
}

std::string Encode(const std::u16string& text, const char* charset, int lineEnds = 3) {
  std::ostringstream target;
  {
    ZelKVBOStream out(&target, charset, false, static_cast<ZelKVBOStreamBuf::LF_CONVERT>(lineEnds));
    out.writeString(icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size())));
  }
  return target.str();
}

TEST_F(CharsetStreams, NamesMapToTheConvertersNames) {
  struct Row {
    const char* given;
    const char* passed;
  } rows[] = {
      // One alias of each converter in any case; other names pass as given.
      {"big5", "ChineseBIG5"},     {"gb2312", "ChineseGBK"},  {"ks_c_5601-1987", "KoreanKSC"},
      {"shift-jis", "WINDOWS31J"}, {"euc-jp", "EUC-JP"},      {"iso-2022-jp", "ISO-2022-JP"},
      {"Latin-9", "Latin-9"},      {"", ""},
  };
  for (const Row& row : rows) EXPECT_STREQ(MapCharsetName(row.given), row.passed) << row.given;
  EXPECT_STREQ(MapCharsetName(nullptr), "");
  // Shift_JIS is read as Windows-31J: the NEC row 13 character exists.
  EXPECT_EQ(Decode("\x87\x40", "shift_jis"), Units(u"\u2460"));
  std::istringstream source("abc");
  ZelKVBStream unknown(&source, "NO-SUCH-CHARSET");
  EXPECT_FALSE(unknown.is_open());
  EXPECT_EQ(unknown.get(), EOF);
  std::ostringstream target;
  ZelKVBOStream nowhere(&target, "NO-SUCH-CHARSET");
  EXPECT_FALSE(nowhere.is_open());
  nowhere.writeString(u"abc").flush();
  EXPECT_TRUE(nowhere.bad());
}

TEST_F(CharsetStreams, MarksAndByteOrder) {
  struct Row {
    std::string bytes;
    const char* charset;
    std::u16string text;
  } rows[] = {
      {std::string("\xFF\xFE" "a\0b\0", 6), "UTF-16", u"ab"},
      {std::string("\xFE\xFF\0a\0b", 6), "UTF-16", u"ab"},
      {std::string("\0a\0b", 4), "UTF-16", u"ab"},  // no mark, no detection: big-endian
      {"\xEF\xBB\xBFz", "UTF-8", u"z"},
  };
  for (const Row& row : rows) EXPECT_EQ(Decode(row.bytes, row.charset), Units(row.text)) << row.charset;
  std::istringstream marked(std::string("\xFF\xFE" "x\0y\0", 6));
  ZelKVBStream detected(&marked, nullptr);  // detection chooses
  ASSERT_TRUE(detected.is_open());
  EXPECT_EQ(ReadAll(detected), Units(u"xy"));
}

// A Latin-1 text without a declaration whose only letters beyond ASCII are
// a few isolated accents: detection must name an 8-bit charset, or the
// stream drops those letters and still reports a good read.
TEST_F(CharsetStreams, UndeclaredLatin1ArrivesWhole) {
  const std::u16string text =
      u"Oggi il treno \u00e8 in ritardo; nessuno sa perch\u00e9. Forse partir\u00e0 pi\u00f9 tardi, "
      u"dopo un caff\u00e8 al bar della citt\u00e0.\nCos\u00ec passa la mattina.\n";
  std::string latin1;
  for (char16_t u : text) latin1.push_back(static_cast<char>(u));
  std::istringstream source(latin1);
  ZelKVBStream in(&source, nullptr);
  ASSERT_TRUE(in.is_open());
  EXPECT_EQ(ReadAll(in), Units(text));
  EXPECT_FALSE(in.bad());
}

TEST_F(CharsetStreams, PutBackAfterARefill) {
  const size_t block = ObraCommon::kvb::kDecodedBlockBytes;  // bytes of units a refill gives
  std::string text(block + 904, 'q');
  for (size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
  std::istringstream source(text);
  ZelKVBStream in(&source, "UTF-8");
  std::string buf(block, '\0');
  in.read(buf.data(), static_cast<std::streamsize>(block));  // the first block of units
  ASSERT_EQ(in.gcount(), static_cast<std::streamsize>(block));
  EXPECT_EQ(in.get(), static_cast<unsigned char>(text[block / 2]));  // refilled
  for (int i = 0; i < 17; ++i) ASSERT_TRUE(in.unget().good()) << i;
  EXPECT_TRUE(in.unget().fail());  // 16 bytes kept, and the one read since
  in.clear();
  EXPECT_EQ(in.get(), static_cast<unsigned char>(text[block / 2 - 8]));
  EXPECT_EQ(in.get(), 0);
}

// A block that converts to nothing does not end the input, nor does one
// step of the decoder longer than the input buffer (an escape sequence it
// reads whole before it judges it), from a source that holds it all or a
// little at a time.
TEST_F(CharsetStreams, EmptyRefillsReadOn) {
  struct Row {
    const char* name;
    std::string bytes;
    const char* charset;
  } rows[] = {
      {"invalid bytes", std::string(10000, '\xFF') + "tail", "UTF-8"},
      {"shift sequences", [] {
         std::string s;
         while (s.size() < 9000) s += "\x1B$B\x1B(B";
         return s + "tail";
       }(), "ISO-2022-JP"},
      {"a long escape", "\x1B" + std::string(3 * ObraCommon::kvb::kInputBuffer, '$') + "(Btail", "ISO-2022-JP"},
  };
  for (const Row& row : rows) {
    for (size_t held : {size_t{0}, size_t{1000}}) {
      charsettest::SourceInPieces buf(row.bytes, held);
      std::istream source(&buf);
      ZelKVBStream in(&source, row.charset);
      EXPECT_EQ(ReadAll(in), Units(u"tail")) << row.name << " " << held;
    }
    EXPECT_EQ(charsettest::DirectDecode(row.charset, row.bytes), Units(u"tail")) << row.name;
  }
}

// A source whose buffer holds a few bytes at a time: characters are cut at
// its ends, where the stream stops converting in place and reads on.
TEST_F(CharsetStreams, SourcesThatHoldAFewBytesAtATime) {
  std::u16string text;
  for (int i = 0; i < 6000; ++i) text += u"\u3042\u65E5 x\uFF71\u5F0C\r\n";
  const std::string units = Units(text);
  const char* const charsets[] = {"WINDOWS31J", "EUC-JP", "ISO-2022-JP", "UTF-8", "UTF-16"};
  const size_t block = ObraCommon::kvb::kReadBlockBytes;
  const size_t pieces[] = {1, 3, 7, 1000, block - 1, block + 1, 3 * block};
  const size_t straight = ObraCommon::kvb::kDecodedBlockBytes + 3;  // read past the get area
  for (const char* charset : charsets) {
    const std::string bytes = charsettest::DirectEncode(charset, units, 0);
    const std::string expected = charsettest::DirectDecode(charset, bytes);
    for (size_t piece : pieces) {
      charsettest::SourceInPieces buf(bytes, piece);
      std::istream source(&buf);
      ZelKVBStream in(&source, charset);
      ASSERT_TRUE(in.is_open());
      EXPECT_TRUE(ReadAll(in, piece % 2 == 0 ? 1000 : straight) == expected) << charset << " " << piece;
    }
  }
}

// A UTF-7 base64 run longer than a read block, whose every eight letters
// end on a high surrogate, arrives whole from any source.
TEST_F(CharsetStreams, LongUtf7RunsArriveWhole) {
  std::u16string text = u"\u00e9\u00e9";
  std::string encoded = "+AOkA6dg9";
  for (int i = 0; i < 4000; ++i) {
    text += u"\U0001F600\u00e9";
    encoded += "3gAA6dg9";
  }
  text += u"\U0001F600\u00e9\u00e9";
  encoded += "3gAA6QDp-";
  for (size_t held : {size_t{7}, size_t{1000}, encoded.size()}) {
    charsettest::SourceInPieces buf(encoded, held);
    std::istream source(&buf);
    ZelKVBStream in(&source, "UTF-7");
    ASSERT_TRUE(in.is_open());
    EXPECT_TRUE(ReadAll(in) == Units(text)) << held;
  }
}

TEST_F(CharsetStreams, LineEndModes) {
  const std::u16string text = u"a\r\nb\rc\nd\r";
  struct Row {
    int mode;
    const char* charset;
    std::string bytes;
  } rows[] = {
      {3, "UTF-8", "a\nb\nc\nd\n"},
      {1, "UTF-8", "a\r\nb\r\nc\r\nd\r\n"},
      {2, "UTF-8", "a\rb\rc\rd\r"},
      {0, "ISO-8859-1", "a\r\nb\r\nc\r\nd\r\n"},
      {4, "UTF-16", Units(u"a\u2028b\u2028c\u2028d\u2028")},
      {5, "UTF-16", Units(u"a\u2029b\u2029c\u2029d\u2029")},
  };
  for (const Row& row : rows) EXPECT_EQ(Encode(text, row.charset, row.mode), row.bytes) << row.mode;
}

TEST_F(CharsetStreams, NulBeforeLineFeedAndHeldBackUnits) {
  std::u16string across(2047, u'a');  // the pair falls on the 4,096-byte boundary
  across += std::u16string(u"\0\nz", 3);
  struct Row {
    const char* name;
    std::u16string text;
    std::string bytes;
  } rows[] = {
      {"pair", std::u16string(u"x\0\ny", 4), "x \ny"},
      {"pair across a block", across, std::string(2047, 'a') + " \nz"},
      {"final U+0000 never written", std::u16string(u"ab\0", 3), "ab"},
      {"final high surrogate never written", u"ab\xD83D", "ab"},
      {"two high surrogates", u"x\xD800\xD800", "x"},
      {"high surrogate before the pair", std::u16string(u"x\xD800\0\ny", 5), "x \ny"},
      {"final low surrogate", u"x\xDC00", "x"},
      {"U+0000 before a final low surrogate", std::u16string(u"x\0\xDC00", 3), std::string("x\0", 2)},
      {"lone low surrogate inside", u"x\xDC00y", "xy"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Encode(row.text, "UTF-8"), row.bytes) << row.name;
    // A limit the output never reaches changes nothing: a unit the
    // converter stops at before the pair is skipped, not taken for a full
    // output.
    std::ostringstream target;
    ZelKVBOStream out(&target, "UTF-8", false, ZelKVBOStreamBuf::LF_LF);
    out.setLimit(1 << 20);
    out.writeString(icu::UnicodeString(false, row.text.data(), static_cast<int32_t>(row.text.size())));
    EXPECT_FALSE(out.isLimitOver()) << row.name;
    EXPECT_EQ(target.str(), row.bytes) << row.name;
  }
}

TEST_F(CharsetStreams, SyncsNeverSplitAPairAndNeverSpin) {
  std::ostringstream target;
  {
    ZelKVBOStream out(&target, "UTF-8", false, ZelKVBOStreamBuf::LF_LF);
    const std::u16string pieces[] = {u"a\xD83D", u"\xDE00" u"b", u"\xD800", u"\xD800", u"c\xDC00"};
    for (const std::u16string& piece : pieces) {
      out.writeString(icu::UnicodeString(false, piece.data(), static_cast<int32_t>(piece.size())));
      out.flush();
    }
    out.put('x');  // an odd byte is dropped at the next sync
    out.flush();
  }
  EXPECT_EQ(target.str(), "a\xF0\x9F\x98\x80" "bc");
}

// Syncs fall between the characters the converter reads, whatever the
// caller writes between them: a base and the combining mark after it
// reach the converter together (a mark that began a conversion of its own
// would be written as the substitute (EUC-JP-FIX), and a target with pair
// codes would lose the joined code), and so do the two halves of a
// surrogate pair in either order and a language tag with the character it
// tags. A base held at a sync still goes out when the stream closes; a
// character no mark joins goes out at the sync.
TEST_F(CharsetStreams, SyncsFallBetweenCharacters) {
  const std::u16string tag = u"\U000E0001\U000E006A\U000E0061";
  const std::u16string pieces[][3] = {{u"a\u30B1", u"\u309A" u"b", u""},
                                      {u"\u304B", u"", u"\u309A"},
                                      {u"x\u0254", u"\u0301", u""},
                                      {u"\u30B1", u"", u""},
                                      // U+02E5 and U+02E9 are each the other's base and mark.
                                      {u"\u02E5", u"\u02E9", u"\n"},
                                      {u"\u02E9\u02E5", u"\u02E9", u"\u02E5"},
                                      {u"x\u02E5\u02E9\u02E5", u"\u02E9", u""},
                                      // The low half first, as the converter also reads a pair.
                                      {u"x\xDC00", u"\xD83D" u"y", u""},
                                      {u"x" + tag.substr(0, 3), tag.substr(3) + u"\u304B", u"\u309A"},
                                      {u"x" + tag, u"\u30AB", u"\u309A"}};
  for (const char* charset : {"EUC-JP-FIX", "EUC-JIS-2004", "Shift_JIS-2004", "EUC-JP", "UTF-8"}) {
    for (size_t row = 0; row < std::size(pieces); ++row) {
      std::ostringstream target;
      std::u16string whole;
      {
        ZelKVBOStream out(&target, charset, false, ZelKVBOStreamBuf::LF_LF);
        for (const std::u16string& piece : pieces[row]) {
          out.writeString(icu::UnicodeString(false, piece.data(), static_cast<int32_t>(piece.size())));
          out.flush();
          whole += piece;
        }
      }
      EXPECT_TRUE(target.str() == charsettest::DirectEncode(charset, Units(whole), 3)) << charset << " row " << row;
    }
  }
  // Kana no mark joins go out at the sync.
  std::ostringstream target;
  ZelKVBOStream out(&target, "UTF-8", false, ZelKVBOStreamBuf::LF_LF);
  out.writeString(u"\u304C\u30AC").flush();
  EXPECT_EQ(target.str(), "\xE3\x81\x8C\xE3\x82\xAC");
}

TEST_F(CharsetStreams, LimitsAndRawWrites) {
  {
    std::ostringstream target;
    ZelKVBOStream out(&target, "UTF-8");
    out.setLimit(10);
    out.writeString(u"abcdefghijklmnopqrst");
    EXPECT_TRUE(out.isLimitOver());
    EXPECT_EQ(target.str(), "abcdefghij");
    EXPECT_GT(out.getOutputLength(), 10u);
  }
  {
    // Characters are not cut at the limit.
    std::ostringstream target;
    ZelKVBOStream out(&target, "UTF-8");
    out.setLimit(5);
    out.writeString(u"\u3042\u3044");
    EXPECT_TRUE(out.isLimitOver());
    EXPECT_EQ(target.str(), "\xE3\x81\x82");
  }
  {
    std::ostringstream target;
    ZelKVBOStream out(&target, "UTF-8");
    out.setLimit(10);
    out.writeString(u"abcde");
    out.writeRawBuffer("12345678", 8);
    EXPECT_EQ(target.str(), "abcde12345");
    EXPECT_EQ(out.getOutputLength(), 13u);
    std::istringstream more("more");
    out.writeRawStream(more);
    EXPECT_EQ(target.str(), "abcde12345");
  }
  {
    std::ostringstream target;
    ZelKVBOStream out(&target, "UTF-8");
    std::istringstream raw(std::string(20000, 'r'));
    out.writeString(u"<").writeRawStream(raw).writeString(u">");
    EXPECT_EQ(out.getOutputStream(), &target);
    EXPECT_EQ(target.str(), "<" + std::string(20000, 'r') + ">");
    EXPECT_EQ(out.getOutputLength(), 2u);  // a stream without a limit is not counted
  }
  {
    std::ostringstream target;
    ZelKVBOStream out(&target, "UTF-8");
    out.setLimit(9000);
    std::istringstream raw(std::string(20000, 'r'));
    out.writeRawStream(raw);
    EXPECT_EQ(target.str(), std::string(9000, 'r'));
    EXPECT_EQ(out.getOutputLength(), 16384u);  // whole blocks counted
  }
  {
    std::ostringstream target;
    {
      ZelKVBOStream out(&target, "UTF-8", false, ZelKVBOStreamBuf::LF_LF, true);
      out.writeString(u"x");
    }
    EXPECT_EQ(target.str(), "\xEF\xBB\xBFx");
  }
  // A stateful target cut at any limit, the text written in one piece or
  // in syncs between its characters: within the limit, the whole output's
  // start up to a character, back in ASCII where it ends (closed by
  // ESC "(" "B" when it stood in another set).
  const std::u16string pieces[] = {u"a", u"\u3042\u3044", u"\u6F22", u"b", u"\uFF71", u"\r\n", u"\u00A5c"};
  std::u16string text;
  for (const std::u16string& piece : pieces) text += piece;
  for (const char* charset : {"ISO-2022-JP", "ISO-2022-JP-2004"}) {
    const std::string whole = Encode(text, charset);
    for (bool synced : {false, true}) {
      for (unsigned limit = 1; limit <= whole.size(); ++limit) {
        std::ostringstream target;
        {
          ZelKVBOStream out(&target, charset, false, ZelKVBOStreamBuf::LF_LF);
          out.setLimit(limit);
          for (const std::u16string& piece : synced ? std::vector<std::u16string>(std::begin(pieces), std::end(pieces))
                                                    : std::vector<std::u16string>{text})
            out.writeString(icu::UnicodeString(false, piece.data(), static_cast<int32_t>(piece.size()))).flush();
        }
        const std::string got = target.str();
        const size_t escape = got.rfind('\x1B');
        const size_t close = got.size() < 3 || escape == std::string::npos ? got.size() : got.size() - 3;
        EXPECT_TRUE(got.size() <= limit && (escape == std::string::npos || got.compare(escape, 3, "\x1B(B") == 0) &&
                    whole.compare(0, close, got, 0, close) == 0)
            << charset << (synced ? " synced" : "") << " limit " << limit << ": " << testing::PrintToString(got);
      }
    }
  }
}

TEST_F(CharsetStreams, DetectEncodingOfMarkedTexts) {
  TESTDATA_OR_SKIP(dir, "detect");
  struct Mark {
    const char* described;
    const char* name;
    bool bigEndian;
  } marks[] = {
      {"UTF-8 with BOM", "UTF-8", true},
      {"UTF-16LE with BOM", "UTF-16", false},
      {"UTF-16BE with BOM", "UTF-16", true},
      {"UTF-32LE with BOM", "ISO-10646-UCS-4", false},
  };
  int checked = 0;
  for (const testsupport::IndexRow& row : testsupport::ReadIndex(dir)) {
    const std::string& file = row.at("file");
    if (file.rfind("gen-", 0) != 0) continue;
    for (const Mark& mark : marks) {
      if (row.at("what_it_is").find(mark.described) == std::string::npos) continue;
      SCOPED_TRACE(file);
      std::istringstream source(testsupport::ReadFile(dir / file));
      icu::UnicodeString name;
      bool bigEndian = !mark.bigEndian;
      ASSERT_TRUE(ZelKVBStream::detectEncoding(&source, name, bigEndian));
      std::string narrow;
      EXPECT_EQ(name.toUTF8String(narrow), mark.name);
      EXPECT_EQ(bigEndian, mark.bigEndian);
      EXPECT_EQ(std::streamoff(source.tellg()), 0);
      icu::UnicodeString byPath;
      bigEndian = !mark.bigEndian;
      ASSERT_TRUE(ZelKVBStream::detectEncoding((dir / file).c_str(), byPath, bigEndian));
      EXPECT_EQ(byPath, name);
      EXPECT_EQ(bigEndian, mark.bigEndian);
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
  std::istringstream empty;
  icu::UnicodeString name;
  bool bigEndian = false;
  EXPECT_FALSE(ZelKVBStream::detectEncoding(&empty, name, bigEndian));
  EXPECT_FALSE(ZelKVBStream::detectEncoding(static_cast<std::istream*>(nullptr), name, bigEndian));
  EXPECT_FALSE(ZelKVBStream::detectEncoding(static_cast<const char*>(nullptr), name, bigEndian));
  EXPECT_FALSE(ZelKVBStream::detectEncoding((dir / "no such file.txt").c_str(), name, bigEndian));
}

// The charset a table file is read in: its name as documents give it.
std::string DocumentName(const std::string& file) {
  std::string name = file.substr(0, file.find('.'));
  if (name == "SHIFT_JIS") return "Shift_JIS";
  if (name == "EUC-KR") return "KS_C_5601-1987";
  return name;
}

std::string IconvTail(const std::string& utf8, size_t n) {
  iconv_t cd = iconv_open("ISO-2022-JP", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  std::string out(utf8.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t left = utf8.size();
  char* to = out.data();
  size_t room = out.size();
  while (left > 0 && iconv(cd, &in, &left, &to, &room) == static_cast<size_t>(-1)) {
    ++in;
    --left;
  }
  iconv(cd, nullptr, nullptr, &to, &room);
  iconv_close(cd);
  out.resize(out.size() - room);
  return out.substr(out.size() - std::min(n, out.size()));
}

TEST_F(CharsetStreams, CharsetTablesReadAndWrittenInBlocks) {
  TESTDATA_OR_SKIP(dir, "charsets");
  std::vector<fs::path> tables;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.find(".utf8.") == std::string::npos && entry.path().extension() == ".txt")
      tables.push_back(entry.path());
  }
  int read = 0;
  for (const fs::path& table : tables) {
    const std::string document = DocumentName(table.filename().string());
    const char* mapped = MapCharsetName(document.c_str());
    CconvSession probe{};
    if (cconvInitConvert(&probe, nullptr, mapped) != 0) continue;  // a charset the engine has not
    cconvTermConvert(&probe);
    SCOPED_TRACE(table.filename().string());
    const std::string bytes = testsupport::ReadFile(table);
    for (size_t prefix = 0; prefix < 4; ++prefix) {
      const std::string input = std::string(prefix, 'A') + bytes;
      const std::string expected = charsettest::DirectDecode(mapped, input);
      std::istringstream source(input);
      ZelKVBStream in(&source, document.c_str());
      ASSERT_TRUE(in.is_open());
      // Pieces smaller than a block, and larger ones that the converter
      // fills straight.
      const size_t block = ObraCommon::kvb::kDecodedBlockBytes;
      std::string units = ReadAll(in, prefix < 2 ? 1000 + prefix * 333 : block * (prefix - 1) + 1);
      ASSERT_EQ(units.size(), expected.size()) << prefix;
      ASSERT_TRUE(units == expected) << prefix;
      if (prefix != 0) continue;
      std::ostringstream target;
      {
        ZelKVBOStream out(&target, mapped, false, ZelKVBOStreamBuf::LF_LF);
        out.write(units.data(), static_cast<std::streamsize>(units.size()));
      }
      EXPECT_TRUE(target.str() == charsettest::DirectEncode(mapped, units, 3));
      // Written back, the table reads as the same text: where the bytes
      // differ from the file the engine chose another code of one
      // character (or a designation the file leaves out).
      EXPECT_TRUE(Decode(target.str(), mapped) == units);
      if (std::string(mapped) == "ISO-2022-JP") {
        std::string utf8;
        icu::UnicodeString(reinterpret_cast<const char16_t*>(units.data()), static_cast<int32_t>(units.size() / 2))
            .toUTF8String(utf8);
        EXPECT_EQ(target.str().substr(target.str().size() - 3), IconvTail(utf8, 3));
      }
    }
    ++read;
  }
  EXPECT_GT(read, 0);
}

}  // namespace
