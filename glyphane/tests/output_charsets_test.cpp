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

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dalvex/cconv.h"
#include "engine_fixture.h"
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
    {932, "CP932", "日本語のテキスト ｶﾅ", "Japanese"},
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
};

// iconv's names for an output charset, little- and big-endian (the same
// for byte charsets); null where iconv has none.
// `holds` names the iconv charset asked whether a character can be held
// when that differs (the engine's ISO-2022-JP-2004 has no half-width
// katakana, which iconv's ISO-2022-JP-3 carries).
struct Peer {
  const char* little;
  const char* big;
  bool stateful = false;
  const char* holds = nullptr;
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
      {"Shift_JIS-2004", {"SHIFT_JISX0213", "SHIFT_JISX0213"}},
      {"ISO-2022-JP", {"ISO-2022-JP", "ISO-2022-JP", true}},
      {"ISO-2022-JP-2004", {"ISO-2022-JP-3", "ISO-2022-JP-3", true, "ISO-2022-JP-3 no kana"}},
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
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    const std::string c = utf8.substr(i, n);
    out += Held(c, peer) ? c : "\xEF\xBF\xBD";
    i += n;
  }
  return out;
}

std::string SubstitutesMarked(std::string utf8) {
  for (const std::string& sub : {std::string("\xE3\x80\x93"), std::string("?")})
    for (size_t at = utf8.find(sub); at != std::string::npos; at = utf8.find(sub, at))
      utf8.replace(at, sub.size(), "\xEF\xBF\xBD");
  return utf8;
}

// Whether an ISO-2022 output's last escape sequence selects ASCII (or it
// has none).
bool EndsInAscii(const std::string& bytes) {
  const size_t at = bytes.rfind('\x1B');
  return at == std::string::npos || (at + 1 < bytes.size() && bytes[at + 1] != '$');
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
      const std::string stream = vsdtest::WithVisioSignature(vsdtest::SimpleDocument(
          version, {{"P1", vsdtest::ShapeChunk(version, 72, 1) + vsdtest::TextChunk(version, *stored)}}));
      testsupport::CompoundFileWriter writer;
      writer.AddStream(writer.Root(), "\005SummaryInformation",
                       testsupport::SummaryStream({testsupport::I2(1, static_cast<uint16_t>(t.code_page))}));
      writer.AddStream(writer.Root(), "VisioDocument", stream);
      const std::string name = "v" + std::to_string(version) + "_" + std::to_string(t.code_page);
      const fs::path drawing = dir / (name + ".vsd");
      ASSERT_TRUE(testsupport::WriteFile(drawing, writer.Build().bytes));
      rarstore::Entry entry;
      entry.name = "in\\" + name + ".vsd";
      entry.data = testsupport::ReadFile(drawing);
      const fs::path archive = dir / (name + ".rar");
      ASSERT_TRUE(testsupport::WriteFile(archive, rarstore::WriteArchive({entry})));

      for (bool archived : {false, true}) {
        const fs::path input = archived ? archive : drawing;
        const fs::path output = dir / "out.txt";
        auto extract = [&](const std::string& charset, int32_t big_endian, std::string* text) {
          ExtractOptionsV4 options = travix::DesktopTextRequest(charset.c_str());
          std::snprintf(options.language, sizeof options.language, "%s", t.language);
          options.big_endian = big_endian;
          if (archived) options.flags_b = kFlagBRequired | kFlagBTextMode;
          fs::remove(output);
          const int32_t rc = GetText_V4(input.c_str(), output.c_str(), &options, nullptr);
          *text = testsupport::ReadFile(output);
          return rc;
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
            std::optional<std::string> decoded =
                peer_name != nullptr ? Iconv(out, peer_name, "UTF-8") : EngineToUtf8(out, charset.c_str());
            ASSERT_TRUE(decoded) << "iconv cannot read the output";
            std::string got = WithoutMark(*decoded);
            if (expected.find("\xEF\xBF\xBD") != std::string::npos) got = SubstitutesMarked(got);
            EXPECT_EQ(got, SubstitutesMarked(expected));
            if (peer.stateful) {
              EXPECT_TRUE(EndsInAscii(out));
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

}  // namespace
