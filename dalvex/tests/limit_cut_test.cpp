// LimitCut: stateful outputs that pass through ASCII, JIS X 0201 Roman and
// katakana and the double-byte sets, written in turns of every number of
// characters and cut at every limit as an extractor writes them (whole
// turns while they fit, then the cut). The kept output stays within the limit, ends in
// ASCII, and is the whole output's start, closed by ESC "(" "B" where it
// stood elsewhere; read through iconv it gives the start of the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dalvex/limit_cut.h"
#include "testsupport/peers.h"

namespace {

// The set an ISO-2022 text ends in is ASCII when its last escape sequence
// is ESC "(" "B", or it has none.
bool EndsInAscii(const std::string& bytes) {
  const size_t at = bytes.rfind('\x1B');
  return at == std::string::npos || bytes.compare(at, 3, "\x1B(B") == 0;
}

TEST(LimitCut, StatefulOutputsEndInAsciiAtEveryLimit) {
  struct Case {
    const char* what;
    const char* charset;
    // The characters as the engine commits them (a designation with the
    // character after it), its closing escape last.
    std::vector<std::string> characters;
  } cases[] = {
      {"Roman, double-byte, Roman with a line end", "ISO-2022-JP",
       {"\x1B(Ba", "b", "\x1B(Jc", "\\", "d", "\x1B$B4A", ";z", "\x1B(Je", "\r", "\n", "f", "\x1B(B"}},
      {"JIS X 0213 planes 1 and 2, Roman between", "ISO-2022-JP-2004",
       {"\x1B(BA", "\x1B$(Q4A", "\x1B(Jx", "\x1B$(P!!", "\x1B(B"}},
      {"katakana, Roman, double-byte", "ISO-2022-JP",
       {"\x1B(Ba", "\x1B(I1", "2", "\x1B(J\\", "\x1B$B4A", "\x1B(I3", "\x1B(B"}},
  };
  // Read back through iconv's reading of all these designations.
  constexpr const char* kPeer = "ISO-2022-JP-3";
  constexpr size_t kClose = dalvex::LimitCut::kCloseToAscii.size();
  for (const Case& c : cases) {
    std::string whole;
    for (const std::string& character : c.characters) whole += character;
    const std::optional<std::string> text = testsupport::Iconv(whole, kPeer, "UTF-8");
    ASSERT_TRUE(text) << c.what;
    for (size_t turn = 1; turn <= c.characters.size(); ++turn) {
      for (size_t limit = 0; limit < whole.size(); ++limit) {
        SCOPED_TRACE(std::string(c.what) + ", turns of " + std::to_string(turn) + ", limit " + std::to_string(limit));
        dalvex::LimitCut cut(c.charset);
        std::string out;
        for (size_t at = 0; at < c.characters.size(); at += turn) {
          std::string piece;
          for (size_t k = at; k < std::min(at + turn, c.characters.size()); ++k) piece += c.characters[k];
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
        EXPECT_TRUE(EndsInAscii(out)) << testing::PrintToString(out);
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

}  // namespace
