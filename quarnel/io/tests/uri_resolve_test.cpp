// ZelUri's text algorithms: resolving references, local paths, the pieces
// of a URI, relative references and data: URI headers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "quarnel/shared_strings.h"
#include "quarnel/uri.h"
#include "quarnel/util.h"
#include "support.h"
#include "testsupport/testdata.h"

namespace {

using ObraCommon::UnicodeString;
using ObraCommon::ZelDataUri;
using ObraCommon::ZelUri;
using quarnel_test::Utf8;

UnicodeString U(const char* text) { return UnicodeString::fromUTF8(text); }

std::string Resolve(const char* base, const char* ref) {
  return Utf8(ZelUri(ZelUri(U(base), ZelUri::URISTR_CSS_URI), U(ref), ZelUri::URISTR_CSS_URI).toString());
}

// The references of RFC 3986 5.4.1 and 5.4.2 against its base. Where this
// class keeps dot segments inside a reference, reads a one-letter scheme as
// a drive, reads "//" as a file host or drops the base's query, the row says
// so; the other rows give the RFC's result.
TEST(UriResolve, Rfc3986Examples) {
  // One row per RFC example: the reference, the text this class produces for it, and a note
  // wherever that text departs from the RFC.
  struct Case {
    const char* ref;
    const char* result;
    const char* differs;  // why this row differs from RFC 3986, or null
  };
  const Case cases[] = {
      {"g:h", "file:///g:h", "a letter and \":\" is a drive"},
      {"g", "http://a/b/c/g", nullptr},
      {"./g", "http://a/b/c/g", nullptr},
      {"g/", "http://a/b/c/g/", nullptr},
      {"/g", "http://a/g", nullptr},
      {"//g", "file://g", "\"//\" names a file host"},
      {"?y", "http://a/b/c/?y", "the base's query and last segment go"},
      {"g?y", "http://a/b/c/g?y", nullptr},
      {"#s", "http://a/b/c/#s", "a fragment is not kept apart"},
      {"g#s", "http://a/b/c/g#s", nullptr},
      {"g?y#s", "http://a/b/c/g?y#s", nullptr},
      {";x", "http://a/b/c/;x", nullptr},
      {"g;x", "http://a/b/c/g;x", nullptr},
      {"g;x?y#s", "http://a/b/c/g;x?y#s", nullptr},
      {"", "", "an empty reference is empty"},
      {".", "http://a/b/c/", nullptr},
      {"./", "http://a/b/c/", nullptr},
      {"..", "http://a/b/", nullptr},
      {"../", "http://a/b/", nullptr},
      {"../g", "http://a/b/g", nullptr},
      {"../..", "http://a/b/..", "only leading \"../\" climbs"},
      {"../../", "http://a/", nullptr},
      {"../../g", "http://a/g", nullptr},
      {"../../../g", "http://a/g", nullptr},
      {"../../../../g", "http://a/g", nullptr},
      {"/./g", "http://a/./g", "inner dot segments stay"},
      {"/../g", "http://a/../g", "inner dot segments stay"},
      {"g.", "http://a/b/c/g.", nullptr},
      {".g", "http://a/b/c/.g", nullptr},
      {"g..", "http://a/b/c/g..", nullptr},
      {"..g", "http://a/b/c/..g", nullptr},
      {"./../g", "http://a/b/g", nullptr},
      {"./g/.", "http://a/b/c/g/.", "inner dot segments stay"},
      {"g/./h", "http://a/b/c/g/./h", "inner dot segments stay"},
      {"g/../h", "http://a/b/c/g/../h", "inner dot segments stay"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/./y", "inner dot segments stay"},
      {"g;x=1/../y", "http://a/b/c/g;x=1/../y", "inner dot segments stay"},
      {"g?y/./x", "http://a/b/c/g?y/./x", nullptr},
      {"g?y/../x", "http://a/b/c/g?y/../x", nullptr},
      {"g#s/./x", "http://a/b/c/g#s/./x", nullptr},
      {"g#s/../x", "http://a/b/c/g#s/../x", nullptr},
      {"http:g", "http:g", nullptr},
  };
  // The counts below must total the 42 rows, so any row that is added or changed has to be sorted
  // into agreeing or marked by hand.
  int agreeing = 0, marked = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(Resolve("http://a/b/c/d;p?q", c.ref), c.result) << c.ref;
    // The conditional picks which counter is incremented: a row with a note counts as marked, a
    // row without one as agreeing.
    ++(c.differs != nullptr ? marked : agreeing);
  }
  // 29 agreeing plus 13 marked makes the 42 rows of the table.
  EXPECT_EQ(agreeing, 29);
  EXPECT_EQ(marked, 13);
}

// Bases of every form this class reads: Windows drive paths, empty and "./" bases, upper-case
// schemes, file: URIs with and without hosts, plain local paths, jar: entries and package-relative
// part names.
TEST(UriResolve, BasesOfEveryKind) {
  struct Case {
    const char* base;
    const char* ref;
    const char* result;
  };
  // Expectations worth noting: "HTTP" is lower-cased and the base's query is dropped along with
  // its last segment; "localhost" disappears from file URIs; blanks become "%20" and backslashes
  // become "/". Climbing in a jar: URI stops at the entry root after "!/" and never leaves the
  // archive. "urn:a" with "../x" keeps the reference untouched.
  const Case cases[] = {
      {"C:\\a\\b\\c.xml", "../x.xml", "file:///C:/a/x.xml"},
      {"C:\\a\\b\\c.xml", "/x.xml", "file:///C:/x.xml"},
      {"C:\\a.xml", "../../../x.xml", "file:///C:/x.xml"},
      {"./", "x.xml", "x.xml"},
      {"", "x.xml", "x.xml"},
      {"anything", "", ""},
      {"HTTP://h/a/b?q=1/2", "c", "http://h/a/c"},
      {"https://h/a/b", "http://o/x", "http://o/x"},
      {"http://h/a", "file:/C:/x.xml", "file:///C:/x.xml"},
      {"http://h/a", "file://C:/x.xml", "file:///C:/x.xml"},
      {"file:///C:/d/e.xml", "file:a.xml", "file:///C:/d/a.xml"},
      {"file:///usr/share/a.xml", "file:/usr/x", "file:///usr/x"},
      {"file:///usr/share/a.xml", "../../../../x", "file:///x"},
      {"file://localhost/usr/share/a.xml", "b.xml", "file:///usr/share/b.xml"},
      {"/home/u/a b.xml", "c d.xml", "file:///home/u/c%20d.xml"},
      {"jar:file:///p.zip!/word/document.xml", "../../../x.xml", "jar:file:///p.zip!/x.xml"},
      {"jar:file:///p.zip!/word/document.xml", "media/i.png", "jar:file:///p.zip!/word/media/i.png"},
      {"file:///p/a.xml", "jar:b.zip!/c", "jar:file:///p/b.zip!/c"},
      {"file:///a/b/../", "x", "file:///a/x"},
      {"file:///a/b/c/.", "x", "file:///a/b/c/x"},
      {"file:///a/b\\c", "x y", "file:///a/b/x%20y"},
      // A relative base cannot be climbed past: what is left is the
      // reference alone.
      {"word/document.xml", "../customXml/item1.xml", "customXml/item1.xml"},
      {"word/document.xml", "/word/media/x.png", "word/media/x.png"},
      {"word/_rels/document.xml.rels", "../media/a.png", "word/media/a.png"},
      {"ppt/slides/slide1.xml", "../slideLayouts/slideLayout1.xml", "ppt/slideLayouts/slideLayout1.xml"},
      {"a/b", "../../../x", "x"},
      {"a/b", "..", ""},
      {"FixedDocumentSequence.fdseq", "/Metadata/Job_PT.xml", "Metadata/Job_PT.xml"},
      {"a", "../x", "x"},
      {"a", "x", "x"},
      {"urn:a", "../x", "../x"},
  };
  // A failure prints both inputs, joined by " + ".
  for (const Case& c : cases) EXPECT_EQ(Resolve(c.base, c.ref), c.result) << c.base << " + " << c.ref;
}

TEST(UriResolve, LocalPaths) {
  struct Case {
    const char* text;
    const char* path;
  };
  const Case cases[] = {
      {"file:///usr/x", "/usr/x"},
      {"file://localhost/usr/x", "/usr/x"},
      {"file:/usr/x", "/usr/x"},
      {"FILE:///usr/x", "/usr/x"},
      {"file:///C:/a%20b.xml", "C:/a b.xml"},
      {"file://srv/share/a.xml", "//srv/share/a.xml"},
      {"file:////srv/share/a.xml", "//srv/share/a.xml"},
      {"a%41.xml", "aA.xml"},
      {"file:///tmp/%C3%A9t%C3%A9", "/tmp/\u00e9t\u00e9"},
      {"file:///tmp/%E9%41", "/tmp/\u00e9A"},
      {"file:///tmp/%C3", "/tmp/\u00c3"},
      {"file:///tmp/%F0%9F%98%80!", "/tmp/\U0001F600!"},
      {"file:///tmp/100%", "/tmp/100%"},
      // RFC 8089 Appendix B and E.2.
      {"file:///path/to/file", "/path/to/file"},
      {"file:/path/to/file", "/path/to/file"},
      {"file://host.example.com/path/to/file", "//host.example.com/path/to/file"},
      {"file:c:/path/to/file", "c:/path/to/file"},
      {"file:/c:/path/to/file", "c:/path/to/file"},
      {"file:///c:/path/to/file", "c:/path/to/file"},
      // "|" is no drive mark here; the other host stays a host, which
      // opening refuses.
      {"file:///c|/path/to/file", "/c|/path/to/file"},
      {"file://///host.example.com/path/to/file", "///host.example.com/path/to/file"},
      {"jar:file:///a.zip!/b", "jar:file:///a.zip!/b"},
      {"http://h/a%20b", "http://h/a%20b"},
      {"", ""},
  };
  // Each text is read in URISTR_AUTO mode; a failure names the input text.
  for (const Case& c : cases) EXPECT_EQ(Utf8(ZelUri(U(c.text), ZelUri::URISTR_AUTO).getLocalPath()), c.path) << c.text;
  // A path holding "%" and two hex digits does not come back from its URI.
  EXPECT_EQ(Utf8(ZelUri(U("/tmp/a%41"), ZelUri::URISTR_AUTO).getLocalPath()), "/tmp/aA");
}

TEST(UriResolve, PiecesAndTests) {
  // A Windows path with backslashes and a blank becomes an escaped file URI. getLocalPath decodes
  // it again, and getBaseString gives the unescaped folder with a trailing "/". getFileName keeps
  // the "%20" escape.
  ZelUri win(U("C:\\dir\\a b.xml"), ZelUri::URISTR_AUTO);
  EXPECT_EQ(Utf8(win.toString()), "file:///C:/dir/a%20b.xml");
  EXPECT_EQ(Utf8(win.getLocalPath()), "C:/dir/a b.xml");
  EXPECT_EQ(Utf8(win.getBaseString()), "C:/dir/");
  EXPECT_EQ(Utf8(win.getFileName()), "a%20b.xml");
  EXPECT_EQ(Utf8(ZelUri(U("/home/u/a b.xml"), ZelUri::URISTR_AUTO).getBaseString()), "/home/u/");
  // A bare file name with no folder has "./" as its base.
  EXPECT_EQ(Utf8(ZelUri(U("x.xml"), ZelUri::URISTR_AUTO).getBaseString()), "./");
  struct Case {
    const char* text;
    const char* scheme;
    const char* extension;
    const char* flags;  // a absolute, f file, d data, j jar
  };
  // In these rows the extension comes only from the last dot of the last segment, so "a/b.c/d" has
  // none. The scheme keeps its written case ("FILE", "JAR"), yet isFile and isJarScheme still
  // recognise it. A single letter before ":" reads as a drive and yields scheme "file". A scheme
  // starting with a digit ("1a:x") is not a scheme, and the text counts as a relative file.
  const Case cases[] = {
      {"x.tar.gz", "", ".gz", "f"},
      {"a/b.c/d", "", "", "f"},
      {"http://h/a/", "http", "", "a"},
      {"data:text/plain,a.b", "data", "", "ad"},
      {"C:/x", "file", "", "af"},
      {"ab:x", "ab", "", "a"},
      {"FILE:x", "FILE", "", "af"},
      {"JAR:file:///a.zip!/b.xml", "JAR", ".xml", "aj"},
      {"1a:x", "", "", "f"},
  };
  for (const Case& c : cases) {
    ZelUri uri;
    // Each URI is built empty and then assigned from a temporary, so the assignment path runs as
    // well as the constructor.
    uri = ZelUri(U(c.text), ZelUri::URISTR_URI);
    // The flag letters are looked up one by one, so the order of letters in a row does not matter.
    std::string flags = c.flags;
    EXPECT_EQ(Utf8(uri.getScheme()), c.scheme) << c.text;
    EXPECT_EQ(Utf8(uri.getExtension()), c.extension) << c.text;
    EXPECT_EQ(uri.isAbsolute(), flags.find('a') != std::string::npos) << c.text;
    EXPECT_EQ(uri.isFile(), flags.find('f') != std::string::npos) << c.text;
    EXPECT_EQ(uri.isDataScheme(), flags.find('d') != std::string::npos) << c.text;
    EXPECT_EQ(uri.isJarScheme(), flags.find('j') != std::string::npos) << c.text;
  }

  ZelUri pdf(U("file:///C:/a.xml"), ZelUri::URISTR_AUTO);
  EXPECT_EQ(Utf8(pdf.setExtension(U(".pdf"))), ".xml");
  EXPECT_EQ(Utf8(pdf.toString()), "file:///C:/a.pdf");
  EXPECT_EQ(Utf8(pdf.setExtension(nullptr)), ".pdf");
  EXPECT_EQ(Utf8(pdf.toString()), "file:///C:/a");
  ZelUri dir(U("http://h/d/"), ZelUri::URISTR_AUTO);
  // A URI ending in "/" has no file name to extend: the call returns a bogus string and leaves the
  // text as it was.
  EXPECT_TRUE(dir.setExtension(U(".x")).isBogus());
  EXPECT_EQ(Utf8(dir.toString()), "http://h/d/");
  // toDirectory adds a "/" only when the URI does not already end in one. The static form checks
  // for the separator it is given, so "a\\" is unchanged for '\\' but gains a "/" for '/'.
  EXPECT_EQ(Utf8(dir.toDirectory()), "http://h/d/");
  EXPECT_EQ(Utf8(pdf.toDirectory()), "file:///C:/a/");
  UnicodeString path = U("a\\");
  EXPECT_EQ(Utf8(ZelUri::toDirectory(path, u'\\')), "a\\");
  EXPECT_EQ(Utf8(ZelUri::toDirectory(path, u'/')), "a\\/");

  // removeFragment cuts at the first "#" and returns everything from there on, "#b#c" here. A
  // second call finds no fragment and returns an empty string.
  ZelUri fragment(U("http://h/a#b#c"), ZelUri::URISTR_AUTO);
  EXPECT_EQ(Utf8(fragment.removeFragment()), "#b#c");
  EXPECT_EQ(Utf8(fragment.toString()), "http://h/a");
  EXPECT_TRUE(fragment.removeFragment().isEmpty());

  // isSameFile treats a plain path and its file: form as one file. It compares case-sensitively,
  // and two identical http URIs are still not the same file.
  EXPECT_TRUE(ZelUri(U("/a/b"), ZelUri::URISTR_AUTO).isSameFile(ZelUri(U("file:/a/b"), ZelUri::URISTR_AUTO)));
  EXPECT_FALSE(ZelUri(U("/a/b"), ZelUri::URISTR_AUTO).isSameFile(ZelUri(U("/a/B"), ZelUri::URISTR_AUTO)));
  EXPECT_FALSE(ZelUri(U("http://h/a"), ZelUri::URISTR_AUTO).isSameFile(ZelUri(U("http://h/a"), ZelUri::URISTR_AUTO)));
}

TEST(UriResolve, RelativeReferences) {
  struct Case {
    const char* uri;
    const char* base;
    const char* relative;
  };
  // getRelativeUri climbs with "../" out of the base's folders that differ, then descends into the
  // URI's own folders. The result is empty when the schemes or hosts differ, when this URI is
  // itself relative, or when either side is empty.
  const Case cases[] = {
      {"file:///C:/a/b/c.xml", "file:///C:/a/d/e.xml", "../b/c.xml"},
      {"file:///C:/a/b/c.xml", "file:///C:/a/b/e.xml", "c.xml"},
      {"file:///C:/a/b/c.xml", "file:///C:/a/b/x/y/e.xml", "../../c.xml"},
      {"http://h/a/b/c", "ftp://o/x", ""},
      {"c.xml", "file:///a/b", ""},
      {"", "file:///a/b", ""},
      {"file:///a/b", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Utf8(ZelUri(U(c.uri), ZelUri::URISTR_AUTO).getRelativeUri(U(c.base))), c.relative)
        << c.uri << " from " << c.base;
}

// Texts made of one step repeated a hundred thousand times: blanks and
// backslashes, leading "./" and "../", nested "jar:" and a deep folder read
// relative to a shallow one. Each is read in one pass (an in-place
// replacement, a cut at the front or a level of recursion per step took
// time quadratic in the text).
TEST(UriResolve, LongRepeatedStepsReadWhole) {
  constexpr int kSteps = 100000;
  auto times = [](const std::string& step, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += step;
    return out;
  };
  struct Case {
    std::string ref;
    std::string resolved;  // against http://h/a/b/c
  };
  const Case cases[] = {
      {"a" + times(" \\", kSteps) + "b", "http://h/a/b/a" + times("%20/", kSteps) + "b"},
      {times("./", kSteps) + "x", "http://h/a/b/x"},
      {times("../", kSteps) + "x", "http://h/x"},
      {times("./../", kSteps) + "x", "http://h/x"},
      {times("jar:", kSteps) + "x", times("jar:", kSteps) + "http://h/a/b/x"},
      {times("jAr:\t", kSteps) + "./x", times("jar:", kSteps) + "http://h/a/b/x"},
      {times("jar:", kSteps), times("jar:", kSteps)},
  };
  const ZelUri base(U("http://h/a/b/c"), ZelUri::URISTR_AUTO);
  for (const Case& c : cases)
    EXPECT_EQ(Utf8(ZelUri(base, U(c.ref.c_str()), ZelUri::URISTR_AUTO).toString()), c.resolved)
        << c.ref.substr(0, 12);
  // With no base, a long run of blanks is only escaped: it becomes "%20" once per blank.
  EXPECT_EQ(Utf8(ZelUri(U(("a" + times(" ", kSteps) + "b").c_str()), ZelUri::URISTR_AUTO).toString()),
            "a" + times("%20", kSteps) + "b");
  const ZelUri deep(U(("/" + times("d/", kSteps) + "f").c_str()), ZelUri::URISTR_AUTO);
  EXPECT_EQ(Utf8(deep.getRelativeUri(U("file:///x/"))), "../" + times("d/", kSteps) + "f");
  EXPECT_EQ(Utf8(ZelUri(U("file:///x/y/f"), ZelUri::URISTR_AUTO).getRelativeUri(deep.toString())),
            times("../", kSteps) + "x/y/f");
}

TEST(UriResolve, DataUriHeaders) {
  struct Case {
    const char* text;
    int dataPos;
    bool base64;
    const char* mediaType;
    int page;
  };
  // getDataPos is the index just past the header's comma: "data:text/plain,abc" has its comma at
  // index 15, so the data starts at 16. It is -1 when there is no comma or when the scheme is not
  // the lower-case "data". The page parameter reads as a number, and non-numeric text gives 0.
  // ";base64" counts even without a comma.
  const Case cases[] = {
      {"data:,abc", 6, false, "", 0},
      {"DATA:,abc", -1, false, "", 0},
      {"data:text/plain,abc", 16, false, "text/plain", 0},
      {"data:image/png;page=2;base64,AAA", 29, true, "image/png", 2},
      {"data:image/png;page=x;base64,AAA", 29, true, "image/png", 0},
      {"data:image/png;base64", -1, true, "image/png", 0},
      {"data:text", -1, false, "", 0},
      {"http://h/a", -1, false, "", 0},
      // RFC 2397's examples; a charset parameter marks base64 here.
      {"data:text/plain;charset=iso-8859-7,%be%fg%be", 35, true, "text/plain", 0},
      {"data:;charset=utf-8,x", 20, true, "", 0},
      {"data:,A%20brief%20note", 6, false, "", 0},
      {"data:application/vnd-xxx-query,select_vcount,fcol_from_fieldtable/local", 31, false,
       "application/vnd-xxx-query", 0},
      {"data:image/gif;base64,R0lGODdhMAAwAPAAAAAAAP", 22, true, "image/gif", 0},
  };
  for (const Case& c : cases) {
    ZelDataUri uri(U(c.text), ZelUri::URISTR_AUTO);
    // The checks run on a copy, so copying must carry every parsed header field across.
    ZelDataUri copy = uri;
    EXPECT_EQ(copy.getDataPos(), c.dataPos) << c.text;
    EXPECT_EQ(copy.isBase64(), c.base64) << c.text;
    EXPECT_EQ(Utf8(copy.getMediaType()), c.mediaType) << c.text;
    EXPECT_EQ(copy.getPageNumber(), c.page) << c.text;
  }
  ZelDataUri unescaped(U("data:text/plain,%41%be"), ZelUri::URISTR_AUTO);
  // toString on a data URI decodes the escapes of its data: "%41" gives "A", and "%be", which is
  // not valid UTF-8, gives U+00BE.
  EXPECT_EQ(Utf8(unescaped.toString()), "data:text/plain,A\u00be");
  // What the base64 encoder writes reads back.
  std::istringstream bytes("some bytes");
  // encodeBase64 reads the 10 bytes of "some bytes" and writes a header holding the media type and
  // the "page=3" parameter. Parsing that text back must recover all three header fields, and the
  // text from getDataPos onward must be the base64 of those bytes.
  UnicodeString written = ObraCommon::ZelUtil::encodeBase64(bytes, 10, U("image/png"), U("page=3"));
  ZelDataUri encoded(written, ZelUri::URISTR_CSS_URI);
  EXPECT_EQ(Utf8(encoded.getMediaType()), "image/png");
  EXPECT_TRUE(encoded.isBase64());
  EXPECT_EQ(encoded.getPageNumber(), 3);
  EXPECT_EQ(Utf8(UnicodeString(written, encoded.getDataPos())), "c29tZSBieXRlcw==");
  // A data reference resolved against an http base stays a data URI with its own header, so its
  // data starts at index 6, as in "data:,abc".
  ZelDataUri resolved(ZelUri(U("http://h/a"), ZelUri::URISTR_AUTO), U("data:,x"), ZelUri::URISTR_AUTO);
  EXPECT_EQ(resolved.getDataPos(), 6);
}

}  // namespace

namespace {

// Every internal relationship target of the packages in the detect folder,
// resolved against the name of its source part, names an entry of that
// package. The targets are listed by package_relationships.py.
TEST(UriResolveCorpus, RelationshipTargetsNameEntries) {
  // dir names the "detect" folder of the test data. The script is run over every package listed in
  // that folder's index.
  TESTDATA_OR_SKIP(dir, "detect");
  // The script path is built from the PROJECT_SOURCE_DIR environment variable, and each package
  // path is appended inside single quotes.
  std::string command =
      "python3 '" + std::string(std::getenv("PROJECT_SOURCE_DIR")) + "/quarnel/io/tests/package_relationships.py'";
  for (const testsupport::IndexRow& row : testsupport::ReadIndex(dir)) command += " '" + (dir / row.at("file")).string() + "'";
  std::string listing;
  ASSERT_TRUE(quarnel_test::RunCommand(command, listing));
  std::set<std::pair<std::string, std::string>> entries;
  std::vector<std::vector<std::string>> relationships;
  std::istringstream lines(listing);
  // Each line of the listing is split on tabs. "E" rows with three cells give a package and one of
  // its entry names; "R" rows with four cells give a package, a source part and a target. Any
  // other line is ignored.
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
    if (cells.size() == 3 && cells[0] == "E") entries.insert({cells[1], cells[2]});
    if (cells.size() == 4 && cells[0] == "R") relationships.push_back(cells);
  }
  // Without at least one relationship the loop below would pass having checked nothing.
  ASSERT_FALSE(relationships.empty());
  for (const auto& r : relationships) {
    // The target is resolved against the source part's name and unescaped before lookup. For
    // example, "media/image1.png" from "word/document.xml" becomes "word/media/image1.png". A set
    // holds each pair at most once, so a count of 1 means the pair is present.
    ZelUri part(U(r[2].c_str()), ZelUri::URISTR_CSS_URI);
    std::string resolved = Utf8(ZelUri::unescape(ZelUri(part, U(r[3].c_str()), ZelUri::URISTR_CSS_URI).toString()));
    EXPECT_EQ(entries.count({r[1], resolved}), 1u) << r[1] << ": " << r[2] << " + " << r[3] << " = " << resolved;
  }
}

}  // namespace
