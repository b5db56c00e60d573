// The compound-file reader over the real files of the shared test data,
// compared with python3-olefile (through testsupport/scripts/olefile_dump.py):
// the same files open, and every stream olefile lists has the same size and
// the same SHA-256 of its contents. Files where the two readers knowingly
// differ are listed below with the reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dalvex/compound_file.h"
#include "testsupport/olefile_peer.h"
#include "testsupport/sha256.h"
#include "testsupport/testdata.h"

namespace fs = std::filesystem;

namespace {

// Files one reader refuses and the other opens, or whose streams differ.
const std::map<std::string, std::string> kKnownDifferences = {
    {"poi-61300.bin",
     "\\005SummaryInformation declares 4,076,863,688 bytes: a size beyond 31 bits is refused; "
     "olefile reads the 1,024 bytes its chain holds"},
    {"poi-unknown_properties.msg",
     "__substg1.0_0040001F starts at sector 1,935,763,044, which the FAT does not describe: the stream "
     "is refused; olefile delivers 0 bytes"},
    {"poi-clusterfuzz-testcase-minimized-POIHSSFFuzzer-5786329142919168.xls",
     "the stream's name length is odd (19): its 9 units are taken as the name; olefile drops the last "
     "byte and shows U+FFFD, so the name olefile lists is not the entry's"},
    {"poi-clusterfuzz-testcase-minimized-POIHDGFFuzzer-4913778037489664.vsd",
     "\\005SummaryInformation's mini chain leads to mini sector 50, past the mini stream: the stream is "
     "refused; olefile reads the 768 bytes before the break"},
};

using PeerStream = testsupport::OlefileStream;
using PeerFile = testsupport::OlefileFile;
using testsupport::PythonWithOlefile;

// Opens the storages along the path and the stream; reads the stream whole.
// Empty `error` when the stream could be read.
void ReadOurs(KVB_OleStorage* root, const std::vector<std::string>& path, int* size, std::string* digest,
              std::string* error) {
  // Index 0 is the caller's root and is never closed here; each storage opened along the path is
  // pushed so the loop at the end can close them innermost first.
  std::vector<KVB_OleStorage*> storages{root};
  // Every path element but the last names a storage: for {"ObjectPool", "_1", "CONTENTS"} two
  // storages are opened and "CONTENTS" is left as the stream name; a one-element path opens no
  // storage.
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    KVB_OleStorage* next = KVB_2OLEopenStorage(storages.back(), path[i].c_str());
    if (next == nullptr) {
      *error = "no storage " + path[i];
      break;
    }
    storages.push_back(next);
  }
  // `error` comes in empty, so a non-empty value here can only mean a storage along the path was
  // not found, and the stream is then not tried.
  if (error->empty()) {
    KVB_OleStream* stream = KVB_2OLEopenStream(storages.back(), path.back().c_str());
    if (stream == nullptr) {
      *error = "stream refused";
    } else {
      *size = KVB_2OLEGetStreamSize(stream);
      testsupport::Sha256 sha;
      char buffer[4096];
      int n;
      while ((n = KVB_2OLEreadStream(stream, buffer, sizeof buffer)) > 0) sha.Update(buffer, size_t(n));
      *digest = sha.HexDigest();
      EXPECT_EQ(KVB_2OLEcloseStream(stream), 1);
    }
  }
  // Closing innermost first matters: the close test in this document shows a storage with an open
  // child is refused, which would fail the EXPECT_EQ.
  while (storages.size() > 1) {
    EXPECT_EQ(KVB_2OLEcloseStorage(storages.back()), 1);
    storages.pop_back();
  }
}

// Bytes below 0x20 become \xNN, so {"\x05SummaryInformation"} prints as \x05SummaryInformation;
// bytes from 0x80 up, such as UTF-8 names, pass through unchanged.
std::string Printable(const std::vector<std::string>& path) {
  std::string out;
  for (const std::string& name : path) {
    if (!out.empty()) out += '/';
    for (char c : name) {
      if (static_cast<unsigned char>(c) < 0x20) {
        char code[8];
        std::snprintf(code, sizeof code, "\\x%02x", c);
        out += code;
      } else {
        out += c;
      }
    }
  }
  return out;
}

// Compares every file of a folder; returns the names compared.
std::set<std::string> CompareFolder(const fs::path& folder, const std::string& python) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().filename() != "INDEX.tsv") files.push_back(entry.path());
  // Sorting gives a fixed order to the dump and to the failures, whatever order the directory
  // listing has.
  std::sort(files.begin(), files.end());
  // All files go to olefile in one run; the result is keyed by file name.
  std::map<std::string, PeerFile> peer = testsupport::RunOlefileDump(python, files);
  EXPECT_EQ(peer.size(), files.size()) << "olefile_dump.py did not report every file";

  std::set<std::string> compared;
  for (const fs::path& file : files) {
    std::string name = file.filename().string();
    auto known = kKnownDifferences.find(name);
    bool excused = known != kKnownDifferences.end();
    // std::map::operator[] inserts a default-constructed PeerFile for a name the dump did not
    // report, so the loop still runs for that file.
    const PeerFile& theirs = peer[name];
    KVB_OleStorage* root = KVB_2OLEopen(file.c_str());
    compared.insert(name);
    // The two readers must agree on opening; a disagreement fails only for a file not listed in
    // kKnownDifferences.
    if ((root != nullptr) != theirs.opened) {
      EXPECT_TRUE(excused) << name << ": ours " << (root ? "opens" : "refuses") << ", olefile "
                           << (theirs.opened ? "opens" : "refuses: " + theirs.reason);
    }
    // When ours refuses there is nothing to read, so the streams olefile lists are not checked;
    // streams that only our reader would see are never compared.
    if (root == nullptr) continue;
    for (const PeerStream& s : theirs.streams) {
      // Starting at -1 makes a refused stream print as size -1 beside olefile's size.
      int size = -1;
      std::string digest, error;
      ReadOurs(root, s.path, &size, &digest, &error);
      bool same = error.empty() && size == s.size && digest == s.digest;
      if (!same) {
        EXPECT_TRUE(excused) << name << " " << Printable(s.path) << ": ours " << (error.empty() ? "" : error + " ")
                             << size << " " << digest << ", olefile " << s.size << " " << s.digest;
      }
    }
    // ReadOurs has closed every storage it opened, so the root must close with 1.
    EXPECT_EQ(KVB_2OLEclose(root), 1) << name;
  }
  return compared;
}

class CompoundFileCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    python_ = PythonWithOlefile();
    // Without a python that has olefile there is nothing to compare against, so the test is
    // skipped rather than failed.
    if (python_.empty()) GTEST_SKIP() << "python3 with the olefile module (python3-olefile) is missing";
  }
  std::string python_;
};

}  // namespace

TEST_F(CompoundFileCorpus, OleFilesReadAsOlefileReadsThem) {
  TESTDATA_OR_SKIP(dir, "ole");
  std::set<std::string> compared = CompareFolder(dir, python_);
  // Every file the folder's index names is covered.
  std::istringstream index(testsupport::ReadFile(dir / "INDEX.tsv"));
  std::string line;
  // The first line of INDEX.tsv is a header and is skipped.
  std::getline(index, line);
  size_t listed = 0;
  while (std::getline(index, line)) {
    // The name is the text before the first tab, or the whole line if it has none; blank lines are
    // not counted.
    std::string name = line.substr(0, line.find('\t'));
    if (name.empty()) continue;
    ++listed;
    EXPECT_TRUE(compared.count(name)) << name << " is in INDEX.tsv but was not compared";
  }
  // Guards against an index that was not read: with 50 or fewer names the test fails.
  EXPECT_GT(listed, 50u);
}

TEST_F(CompoundFileCorpus, DrawingsReadAsOlefileReadsThem) {
  TESTDATA_OR_SKIP(dir, "vsd");
  std::set<std::string> compared = CompareFolder(dir, python_);
  // Every drawing opens, except the fuzzed one that is a zip package.
  for (const std::string& name : compared) {
    // Only .vsd files are reopened here; the other files in the folder were still compared above.
    if (fs::path(name).extension() != ".vsd") continue;
    KVB_OleStorage* root = KVB_2OLEopen((dir / name).c_str());
    // A file must open exactly when its name lacks the fuzzer id.
    EXPECT_EQ(root != nullptr, name.find("POIVisioFuzzer-4537225637134336") == std::string::npos) << name;
    if (root) KVB_2OLEclose(root);
  }
}
