// A RAR archive of three drawings through the extraction interface: one
// byte-order mark, then each drawing's text between its entry headers,
// exactly as the interface gives it for that drawing alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "rarstore/rar_writer.h"
#include "testsupport/testdata.h"
#include "travix/travix.h"

namespace {

namespace fs = std::filesystem;

// Only flags_b differs between the single-drawing calls (0) and the archive call; charset,
// language, byte order, CRLF line ends and no length limit stay the same so their texts can be
// compared.
ExtractOptionsV4 Request(uint32_t flags_b) {
  ExtractOptionsV4 o{};
  std::strcpy(o.charset, "UTF-8");
  std::strcpy(o.language, "Japanese");
  o.big_endian = 1;
  o.flags_a = kFlagALineEndCrLf;
  o.flags_b = flags_b;
  o.length_limit = kLengthLimitNone;
  return o;
}

TEST(VombrilEndToEndCorpus, ArchiveOfDrawingsThroughTheInterface) {
  TESTDATA_OR_SKIP(dir, "vsd");
  testsupport::InstallEngineConfiguration();
  std::vector<fs::path> drawings;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".vsd" && e.path().filename().string().rfind("libvisio-", 0) == 0)
      drawings.push_back(e.path());
  // Sorted so the same three drawings are picked on every run, whatever order the folder lists
  // them in.
  std::sort(drawings.begin(), drawings.end());
  ASSERT_GE(drawings.size(), 3u);
  drawings.resize(3);

  std::vector<rarstore::Entry> entries;
  std::string expected = "\xEF\xBB\xBF";
  for (const fs::path& drawing : drawings) {
    rarstore::Entry e;
    // Stored with a backslash; the expected header says "drawings/" because entry headers show
    // names with "/".
    e.name = "drawings\\" + drawing.filename().string();
    e.data = testsupport::ReadFile(drawing);
    entries.push_back(e);
    fs::path alone = testsupport::TempDir() / "alone.txt";
    ExtractOptionsV4 o = Request(0);
    ASSERT_EQ(GetText_V4(drawing.c_str(), alone.c_str(), &o, nullptr), 0) << drawing;
    std::string text = testsupport::ReadFile(alone);
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    expected += "Filename:drawings/" + drawing.filename().string() + "\r\nContent:\r\n" + text + "\r\n";
  }
  fs::path archive = testsupport::TempDir() / "drawings.rar";
  ASSERT_TRUE(testsupport::WriteFile(archive, rarstore::WriteArchive(entries)));
  fs::path out = testsupport::TempDir() / "out.txt";
  ExtractOptionsV4 o = Request(0x500);
  int32_t rc = GetText_V4(archive.c_str(), out.c_str(), &o, nullptr);
  if (rc == NotSuppoted) GTEST_SKIP() << "the extraction interface does not route RAR archives yet (2002)";
  ASSERT_EQ(rc, 0);
  std::string text = testsupport::ReadFile(out);
  // Keeps the test from passing on a near-empty expected text.
  EXPECT_GT(expected.size(), 300u);
  // The sizes are compared first so a mismatch reports lengths rather than printing both whole
  // texts.
  EXPECT_EQ(text.size(), expected.size());
  EXPECT_TRUE(text == expected);
}

}  // namespace
