// LimitCut: outputs written in turns as an extractor writes them (whole
// turns while they fit, then the cut) and cut at every limit. A stateful
// output passes through ASCII, JIS X 0201 Roman and katakana and the
// double-byte sets, with its designations whole in a turn or split across
// two, and texts holding ESC as the engine writes them: the kept output
// stays within the limit, ends in ASCII, and is the whole output's start,
// closed by ESC "(" "B" where it stood elsewhere; read through iconv it
// gives the start of the text. A UTF-16 output in either byte order keeps
// every character that ends within the limit as its order reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "dalvex/cconv.h"
#include "dalvex/iso2022_designations.h"
#include "dalvex/limit_cut.h"
#include "testsupport/engine.h"
#include "testsupport/peers.h"

namespace {

// UTF-16 cuts and the texts made here ask the engine.
class LimitCut : public testsupport::EngineTest {};


// `utf8` into `charset` as an extractor's session writes it: one input byte
// a call (what each call writes is one write), then the close. Unmappable
// characters are "?".
std::vector<std::string> WrittenByTheEngine(const std::string& utf8, const char* charset) {
  std::vector<std::string> writes;
  CconvOptions options{};
  options.substitute = 1;
  options.substitute_low = options.substitute_high = '?';
  CconvSession s{};
  EXPECT_EQ(cconvInitConvert(&s, &options, charset), 0);
  EXPECT_EQ(cconvChgCharset(&s, nullptr, "UTF-8"), 0);
  uint8_t out[64];
  std::string pending;
  auto take = [&] {
    if (s.output_length > 0) writes.emplace_back(reinterpret_cast<char*>(out), static_cast<size_t>(s.output_length));
  };
  for (char byte : utf8) {
    pending += byte;
    s.input = reinterpret_cast<const uint8_t*>(pending.data());
    s.input_length = static_cast<int32_t>(pending.size());
    s.input_position = 0;
    s.output = out;
    s.output_capacity = sizeof out;
    s.output_length = 0;
    const int status = cconvConvert(&s);
    EXPECT_TRUE(status == 0 || status == 12) << status;
    pending.erase(0, static_cast<size_t>(s.input_position));
    take();
  }
  s.output = out;
  s.output_capacity = sizeof out;
  s.output_length = 0;
  EXPECT_EQ(cconvTermConvert(&s), 0);
  take();
  return writes;
}

TEST_F(LimitCut, StatefulOutputsEndInAsciiAtEveryLimit) {
  struct Case {
    const char* what;
    const char* charset;
    // The characters as the engine commits them (a designation with the
    // character after it), its closing escape last.
    std::vector<std::string> characters;
    const char* text = nullptr;  // what iconv reads in the whole output, when checked
  } cases[] = {
      {"Roman, double-byte, Roman with a line end", "ISO-2022-JP",
       {"\x1B(Ba", "b", "\x1B(Jc", "\\", "d", "\x1B$B4A", ";z", "\x1B(Je", "\r", "\n", "f", "\x1B(B"}},
      {"JIS X 0213 planes 1 and 2, Roman between", "ISO-2022-JP-2004",
       {"\x1B(BA", "\x1B$(Q4A", "\x1B(Jx", "\x1B$(P!!", "\x1B(B"}},
      {"katakana, Roman, double-byte", "ISO-2022-JP",
       {"\x1B(Ba", "\x1B(I1", "2", "\x1B(J\\", "\x1B$B4A", "\x1B(I3", "\x1B(B"}},
      {"a text's ESC before what reads as designations", "ISO-2022-JP",
       WrittenByTheEngine("A\x1B$B$3$s\x1B(BZ", "ISO-2022-JP"), "A?$B$3$s?(BZ"},
      {"a text's ESC after kanji", "ISO-2022-JP-2004", WrittenByTheEngine("漢\x1B$B4A\x1B(J字\x1B", "ISO-2022-JP-2004"),
       "漢?$B4A?(J字?"},
  };
  // Read back through iconv's reading of all these designations.
  constexpr const char* kPeer = "ISO-2022-JP-3";
  constexpr size_t kClose = dalvex::LimitCut::kCloseToAscii.size();
  for (const Case& c : cases) {
    std::string whole;
    for (const std::string& character : c.characters) whole += character;
    const std::optional<std::string> text = testsupport::Iconv(whole, kPeer, "UTF-8");
    ASSERT_TRUE(text) << c.what;
    EXPECT_TRUE(dalvex::Iso2022EscapesDesignate(whole)) << c.what << ": " << testing::PrintToString(whole);
    if (c.text) {
      EXPECT_EQ(*text, c.text) << c.what;
    }
    // The writes: the characters, or each designation split after its
    // first or second byte, the rest written with the next turn.
    for (size_t split : {0, 1, 2}) {
      std::vector<std::string> pieces;
      for (const std::string& character : c.characters) {
        if (split == 0 || character[0] != '\x1B' || character.size() <= split) {
          pieces.push_back(character);
          continue;
        }
        pieces.push_back(character.substr(0, split));
        pieces.push_back(character.substr(split));
      }
      for (size_t turn = 1; turn <= pieces.size(); ++turn) {
        for (size_t limit = 0; limit < whole.size(); ++limit) {
          SCOPED_TRACE(std::string(c.what) + ", designations split after " + std::to_string(split) + ", turns of " +
                       std::to_string(turn) + ", limit " + std::to_string(limit));
          dalvex::LimitCut cut(c.charset);
          std::string out;
          for (size_t at = 0; at < pieces.size(); at += turn) {
            std::string piece;
            for (size_t k = at; k < std::min(at + turn, pieces.size()); ++k) piece += pieces[k];
            if (cut.Fits(piece, limit - out.size())) {
              out += piece;
              cut.Wrote(piece);
              continue;
            }
            const dalvex::LimitCut::Cut kept = cut.Within(piece, limit - out.size());
            out += piece.substr(0, kept.keep);
            out += kept.close;
            break;
          }
          ASSERT_LE(out.size(), limit);
          EXPECT_TRUE(dalvex::Iso2022EndsInAscii(out)) << testing::PrintToString(out);
          const bool closed = out.ends_with(dalvex::LimitCut::kCloseToAscii) && !whole.starts_with(out);
          EXPECT_TRUE(whole.starts_with(closed ? out.substr(0, out.size() - kClose) : out))
              << testing::PrintToString(out);
          const std::optional<std::string> part = testsupport::Iconv(out, kPeer, "UTF-8");
          ASSERT_TRUE(part) << "the kept output does not read back: " << testing::PrintToString(out);
          EXPECT_TRUE(text->starts_with(*part));
          // At most a character with its designation and the room of the
          // close are given up.
          EXPECT_LE(limit - out.size(), 4 + 2 + kClose) << testing::PrintToString(out);
        }
      }
    }
  }
}

// A UTF-16 output (or a UCS-2 one, which holds the pairs of its text) cut
// at every limit in the byte order it is written in keeps every character
// that ends within the limit as that order reads it: a high half with the
// low half after it is one character, a lone half and halves in the other
// order are units of their own, and a CR stays with the LF after it. The
// kept bytes of a text of whole pairs read back through iconv.
TEST_F(LimitCut, Utf16CutsKeepWholeCharactersInTheOutputsByteOrder) {
  struct Case {
    const char* what;
    std::vector<std::u16string> characters;
    bool lone;  // holds halves that are no pair
  } cases[] = {
      {"a lone low half before a pair", {u"A", {0xDC00}, u"\U0001F600", u"B"}, true},
      {"a lone high half before a pair", {u"A", {0xD83D}, u"\U0001F600", u"B"}, true},
      {"halves in the other order", {{0xDE00}, {0xD83D}, u"B"}, true},
      {"letters whose units the other order reads as a pair", {u"A", u"\u00DB", u"\u00DC", u"B"}, false},
      {"pairs and line ends", {u"a", u"\r", u"\n", u"\U00020BB7", u"\r", u"\n", u"\U0001F600"}, false},
  };
  for (const Case& c : cases) {
    for (const char* charset : {"UTF-16", "ISO-10646-UCS-2", "utf-16"}) {
      for (bool big_endian : {false, true}) {
        std::string bytes;
        std::vector<size_t> ends;  // where each character ends
        for (const std::u16string& character : c.characters) {
          for (char16_t unit : character) {
            const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
            bytes += big_endian ? high : low;
            bytes += big_endian ? low : high;
          }
          ends.push_back(bytes.size());
        }
        for (size_t limit = 0; limit < bytes.size(); ++limit) {
          SCOPED_TRACE(std::string(c.what) + ", " + charset + (big_endian ? " big-endian" : " little-endian") +
                       ", limit " + std::to_string(limit));
          const dalvex::LimitCut cut(charset, big_endian);
          ASSERT_FALSE(cut.Fits(bytes, limit));
          size_t last = 0;  // characters that end within the limit
          while (last < ends.size() && ends[last] <= limit) ++last;
          if (last > 0 && last < ends.size() && c.characters[last - 1] == u"\r" && c.characters[last] == u"\n") --last;
          const dalvex::LimitCut::Cut kept = cut.Within(bytes, limit);
          EXPECT_EQ(kept.keep, last == 0 ? 0 : ends[last - 1]);
          EXPECT_TRUE(kept.close.empty());
          if (!c.lone) {
            const std::optional<std::string> read =
                testsupport::Iconv(bytes.substr(0, kept.keep), big_endian ? "UTF-16BE" : "UTF-16LE", "UTF-8");
            EXPECT_TRUE(read);
          }
        }
      }
    }
  }
}

// UTF-8 and UCS-4 outputs (of either byte order) cut at every limit keep
// every character that ends within it as the engine reads the output: a
// language tag with the character it tags is one character, so is (in
// UTF-8) a letter with the mark it joins, and a CR stays with the LF after
// it.
TEST_F(LimitCut, ByteOutputsKeepWholeCharactersAsTheEngineReadsThem) {
  const struct {
    const char* charset;
    std::vector<std::u16string> characters;  // what the engine reads as one character each
  } cases[] = {
      {"UTF-8",
       {u"a", u"\u304B\u309A", u"b", u"\r", u"\n", u"\U000E0001\U000E006A\U000E0061A", u"\U0001F600",
        u"\u00E6\u0300", u"z"}},
      {"ISO-10646-UCS-4", {u"a", u"\r", u"\n", u"\U000E0001\U000E006A\U000E0061A", u"\U0001F600", u"z"}},
  };
  for (const auto& c : cases) {
    const char* const charset = c.charset;
    const std::vector<std::u16string>& characters = c.characters;
    for (bool big_endian : {false, true}) {
      // Each character written alone, so that where it ends is known.
      auto written = [&](const std::u16string& text) {
        CconvOptions options{};
        options.big_endian = big_endian ? 1 : 0;
        CconvSession s{};
        std::string out(text.size() * 8 + 16, '\0');
        EXPECT_EQ(cconvInitConvert(&s, &options, charset), 0);
        EXPECT_EQ(cconvChgCharset(&s, nullptr, "UTF-16LE"), 0);
        const std::string units(reinterpret_cast<const char*>(text.data()), text.size() * 2);
        s.input = reinterpret_cast<const uint8_t*>(units.data());
        s.input_length = static_cast<int32_t>(units.size());
        s.output = reinterpret_cast<uint8_t*>(out.data());
        s.output_capacity = static_cast<int32_t>(out.size());
        EXPECT_EQ(cconvConvert(&s), 0);
        cconvTermConvert(&s);
        return out.substr(0, static_cast<size_t>(s.output_length));
      };
      std::string bytes;
      std::u16string text;
      std::vector<size_t> ends;
      for (const std::u16string& character : characters) {
        bytes += written(character);
        text += character;
        ends.push_back(bytes.size());
      }
      ASSERT_EQ(bytes, written(text));
      for (size_t limit = 0; limit < bytes.size(); ++limit) {
        SCOPED_TRACE(std::string(charset) + (big_endian ? " big-endian" : "") + ", limit " + std::to_string(limit));
        size_t last = 0;  // characters that end within the limit
        while (last < ends.size() && ends[last] <= limit) ++last;
        if (last > 0 && last < ends.size() && characters[last - 1] == u"\r" && characters[last] == u"\n") --last;
        const dalvex::LimitCut::Cut kept = dalvex::LimitCut(charset, big_endian).Within(bytes, limit);
        EXPECT_EQ(kept.keep, last == 0 ? 0 : ends[last - 1]);
        EXPECT_TRUE(kept.close.empty());
      }
    }
  }
}

}  // namespace
