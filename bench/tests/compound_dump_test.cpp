// The two compound-file dump programs over directories whose storages name
// one child list, or the list they stand in: every stream is listed once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "testsupport/compound_file_writer.h"
#include "testsupport/testdata.h"

namespace {

using testsupport::CompoundFile;
using testsupport::CompoundFileWriter;

// Lines listed after the first (the file's own), at most kMost of them: a
// program listing more is stopped by its closed pipe.
constexpr int kMost = 10000;

std::map<std::string, int> StreamsListed(const char* program, const std::string& path) {
  std::map<std::string, int> listed;
  FILE* pipe = popen((std::string(program) + " '" + path + "'").c_str(), "r");
  if (pipe == nullptr) return listed;
  char line[4096];
  std::fgets(line, sizeof line, pipe);
  for (int n = 0; n < kMost && std::fgets(line, sizeof line, pipe) != nullptr; ++n) {
    std::string text(line, std::strcspn(line, "\t"));
    ++listed[text.substr(text.rfind('/') + 1)];
  }
  pclose(pipe);
  return listed;
}

uint32_t ChildOf(const CompoundFile& file, uint32_t dir_index) {
  uint32_t child = 0;
  std::memcpy(&child, file.bytes.data() + file.DirEntryOffset(dir_index) + testsupport::cfb_entry::kChild, 4);
  return child;
}

TEST(CompoundFileDumps, EachStreamListedOnce) {
  struct Row {
    const char* name;
    int storages;       // below the root, each also holding a stream "X<i>" when own is set
    bool own;           // the first storage keeps its own list, the others name it
    std::vector<std::string> streams;
  } rows[] = {
      {"two storages naming one list", 2, true, {"X0", "Y"}},
      {"a storage naming the list it stands in", 1, false, {"Y"}},
      {"many storages naming the list they stand in", 6, false, {"Y"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CompoundFileWriter writer;
    std::vector<int> storages;
    for (int i = 0; i < row.storages; ++i) storages.push_back(writer.AddStorage(writer.Root(), "S" + std::to_string(i)));
    if (row.own) writer.AddStream(storages[0], "X0", std::string(64, 'x'));
    writer.AddStream(writer.Root(), "Y", std::string(64, 'y'));
    CompoundFile file = writer.Build();
    const uint32_t named = row.own ? ChildOf(file, file.DirIndex(storages[0])) : ChildOf(file, 0);
    for (size_t i = row.own ? 1 : 0; i < storages.size(); ++i)
      file.SetEntryU32(file.DirIndex(storages[i]), testsupport::cfb_entry::kChild, named);
    const std::string path = (testsupport::TempDir() / "shared.cfb").string();
    ASSERT_TRUE(file.Save(path));
    std::map<std::string, int> expected;
    for (const std::string& stream : row.streams) expected[stream] = 1;
    EXPECT_EQ(StreamsListed(COMPOUND_FILE_DUMP, path), expected);
    EXPECT_EQ(StreamsListed(QUARNEL_OLE_DUMP, path), expected);
  }
}

}  // namespace
