// Office Open XML packages: content types, relationships and the kind of
// the main document, on packages made with the tests' zip writer, and
// hostile packages that reach outside themselves or inflate without end.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "quarnel/xml_parser.h"
#include "quarnel/zip_file.h"
#include "support.h"
#include "testsupport/http_server.h"
#include "testsupport/sanitizers.h"
#include "testsupport/testdata.h"
#include "testsupport/zip_writer.h"

namespace {

using ObraCommon::UnicodeString;
using ObraCommon::ZelZipFile;
using ObraCommon::ZelZipFileEntry;
using quarnel_test::Utf8;
using testsupport::ZipEntrySpec;

const char* const kOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
const char* const kTypesNamespace = "http://schemas.openxmlformats.org/package/2006/content-types";
const char* const kRelsNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";

// Wraps the body in a Types root with an XML declaration; the namespace defaults to the
// content-types one, and the tests pass another (or build the root by hand) to check that only
// this root in this namespace is read.
std::string Types(const std::string& body, const std::string& ns = kTypesNamespace) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"" + ns + "\">" + body + "</Types>";
}
std::string Default(const std::string& ext, const std::string& type) {
  return "<Default Extension=\"" + ext + "\" ContentType=\"" + type + "\"/>";
}
std::string Override(const std::string& part, const std::string& type) {
  return "<Override PartName=\"" + part + "\" ContentType=\"" + type + "\"/>";
}
std::string Rels(const std::string& body) {
  return "<?xml version=\"1.0\"?><Relationships xmlns=\"" + std::string(kRelsNamespace) + "\">" + body +
         "</Relationships>";
}
// The TargetMode attribute is written only when a mode is given, so most relationships carry none
// and rely on the mode read back as "Internal".
std::string Rel(const std::string& id, const std::string& type, const std::string& target,
                const std::string& mode = "") {
  std::string r = "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"";
  if (!mode.empty()) r += " TargetMode=\"" + mode + "\"";
  return r + "/>";
}

// One zip entry: its name in the archive and its uncompressed bytes.
struct Part {
  std::string name, data;
};

// The package of these parts; damage, when given, alters the entry of the
// part named damaged before it is written.
std::string Package(const std::vector<Part>& parts, bool deflate = true, const char* damaged = nullptr,
                    void (*damage)(ZipEntrySpec&) = nullptr) {
  // Entries are written in the order of the vector, so the order of parts decides which entry
  // comes first in the archive.
  testsupport::ZipWriter writer;
  for (const Part& p : parts) {
    ZipEntrySpec spec;
    spec.name = p.name;
    spec.data = p.data;
    spec.deflate = deflate;
    // The damage callback runs only on the entry whose name matches damaged, so a caller that
    // names a part must also pass a non-null damage.
    if (damaged != nullptr && p.name == damaged) damage(spec);
    writer.add(spec);
  }
  return writer.finish();
}

// A package whose main part "word/document.xml" has this content type by
// an Override.
std::string MainPackage(const std::string& contentType) {
  // Besides the Override for the main part, a Default maps the rels extension, so "_rels/.rels"
  // also has a content type.
  return Package({{"[Content_Types].xml", Types(Default("rels", "application/vnd.openxmlformats-package.relationships+xml") +
                                                Override("/word/document.xml", contentType))},
                  {"_rels/.rels", Rels(Rel("rId1", kOfficeDocument, "word/document.xml"))},
                  {"word/document.xml", "<document/>"}});
}

// The stream starts at position 0 of the package's bytes; the stream form of detection is tested
// from other positions below.
int DetectBytes(const std::string& bytes) {
  std::istringstream in(bytes);
  return ZelZipFile::detectOOXDocument(&in);
}

struct TypeCase {
  const char* contentType;
  int type;
};

// Each content type is paired with the kind the detection is expected to return for a main part of
// that type: 1 to 16 in the order listed, and 0 for any type that names no kind.
const TypeCase kTypes[] = {
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml", 1},
    {"application/vnd.ms-word.document.macroEnabled.main+xml", 2},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml", 3},
    {"application/vnd.ms-word.template.macroEnabledTemplate.main+xml", 4},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml", 5},
    {"application/vnd.ms-excel.sheet.macroEnabled.main+xml", 6},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml", 7},
    {"application/vnd.ms-excel.template.macroEnabled.main+xml", 8},
    {"application/vnd.ms-excel.sheet.binary.macroEnabled.main", 9},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml", 10},
    {"application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml", 11},
    {"application/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml", 12},
    {"application/vnd.ms-powerpoint.slideshow.macroEnabled.main+xml", 13},
    {"application/vnd.openxmlformats-officedocument.presentationml.template.main+xml", 14},
    {"application/vnd.ms-powerpoint.template.macroEnabled.main+xml", 15},
    {"application/vnd.openxmlformats-officedocument.themeManager+xml", 16},
    // Near misses: the comparison is exact.
    {"application/vnd.ms-excel.sheet.binary.macroEnabled.main+xml", 0},
    {"Application/vnd.ms-word.document.macroEnabled.main+xml", 0},
    {"application/xml", 0},
};

TEST(OoxmlPackage, EachMainContentTypeGivesItsKind) {
  // Each content type is checked three ways: from a stream, from a char path and from a
  // UnicodeString path. The same temporary file is rewritten on every pass.
  for (const TypeCase& c : kTypes) {
    SCOPED_TRACE(c.contentType);
    std::string bytes = MainPackage(c.contentType);
    EXPECT_EQ(DetectBytes(bytes), c.type);
    // The same through a file, by both path forms.
    auto path = testsupport::TempDir() / "main.zip";
    ASSERT_TRUE(testsupport::WriteFile(path, bytes));
    EXPECT_EQ(ZelZipFile::detectOOXDocument(path.c_str()), c.type);
    EXPECT_EQ(ZelZipFile::detectOOXDocument(UnicodeString::fromUTF8(path.string())), c.type);
  }
}

// The Word document type, kind 1 in kTypes.
const char* const kDocx = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";

// A package of up to three parts: content types, package relationships and
// "word/document.xml"; an empty text leaves its part out.
struct EdgeCase {
  // Label shown by SCOPED_TRACE when a case fails.
  const char* what;
  std::string types;
  std::string rels;
  // Whether "word/document.xml" is written at all.
  bool main;
  // Expected result of detection; 0 when no main part of a known kind is found.
  int type;
};

TEST(OoxmlPackage, EdgeCases) {
  const std::string types = Types(Override("/word/document.xml", kDocx));
  const std::string rels = Rels(Rel("rId1", kOfficeDocument, "word/document.xml"));
  // The relationship Target "/word/document.xml" is read from the package root, while
  // "/word/other.xml" names no entry and gives 0. An Override PartName without a leading slash
  // still matches. A Default extension matches with or without a dot but is case-sensitive ("XML"
  // misses). The Strict-namespace relationship type is not followed, and "Word/Document.xml" does
  // not match "word/document.xml".
  const std::vector<EdgeCase> cases = {
      {"main part named from the package root", types, Rels(Rel("rId1", kOfficeDocument, "/word/document.xml")), true,
       1},
      {"an absolute name of no entry", types, Rels(Rel("rId1", kOfficeDocument, "/word/other.xml")), true, 0},
      {"no content-type part", "", rels, true, 0},
      {"no package relationships", types, "", true, 0},
      {"main part missing", types, rels, false, 0},
      {"Override without a leading slash", Types(Override("word/document.xml", kDocx)), rels, true, 1},
      {"Default written as xml", Types(Default("xml", kDocx)), rels, true, 1},
      {"Default written as .xml", Types(Default(".xml", kDocx)), rels, true, 1},
      {"Default of another extension", Types(Default("XML", kDocx)), rels, true, 0},
      {"an Override wins over a Default",
       Types(Default("xml", "application/xml") + Override("/word/document.xml", kDocx)), rels, true, 1},
      {"Strict relationship type", types,
       Rels(Rel("rId1", "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument", "word/document.xml")),
       true, 0},
      {"entry names are case-sensitive", types, Rels(Rel("rId1", kOfficeDocument, "Word/Document.xml")), true, 0},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Part> parts;
    // An empty types or rels text leaves its entry out of the archive instead of writing an empty
    // part.
    if (!c.types.empty()) parts.push_back({"[Content_Types].xml", c.types});
    if (!c.rels.empty()) parts.push_back({"_rels/.rels", c.rels});
    if (c.main) parts.push_back({"word/document.xml", "<d/>"});
    EXPECT_EQ(DetectBytes(Package(parts)), c.type);
    // The same parts stored without compression must give the same answer as the deflated ones.
    EXPECT_EQ(DetectBytes(Package(parts, false)), c.type);
  }
}

TEST(OoxmlPackage, StreamStandsWhereItStood) {
  // The package begins 100 bytes into the stream, so detection has to work from the stream's
  // current position, not from offset 0.
  std::string bytes = std::string(100, 'x') + MainPackage(kDocx);
  std::istringstream in(bytes);
  in.seekg(100);
  EXPECT_EQ(ZelZipFile::detectOOXDocument(&in), 1);
  EXPECT_TRUE(in.good());
  // After detection the stream is good again and back at offset 100, where the caller left it.
  EXPECT_EQ(in.tellg(), std::streampos(100));
  // A stream that was failed on entry is left as it was.
  std::istringstream failed(bytes);
  failed.setstate(std::ios::failbit);
  // A stream that has already failed gives 0, and its fail state is kept.
  EXPECT_EQ(ZelZipFile::detectOOXDocument(&failed), 0);
  EXPECT_TRUE(failed.fail());
  // Null streams, null paths and a path to no file all give 0 rather than an error.
  EXPECT_EQ(ZelZipFile::detectOOXDocument(static_cast<std::istream*>(nullptr)), 0);
  EXPECT_EQ(ZelZipFile::detectOOXDocument(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(ZelZipFile::detectOOXDocument("/nonexistent/package.docx"), 0);
}

// The content type of each named entry after reading the package's
// "[Content_Types].xml"; entries without one give "".
struct TypesCase {
  const char* what;
  std::string types;
  // Pairs of entry name and expected content type; "" means the entry has no type.
  std::vector<std::pair<const char*, const char*>> want;
};

TEST(OoxmlPackage, ContentTypes) {
  const std::string ok = Override("/a.xml", "A");
  // The package at the loop below has three entries: "[Content_Types].xml", "a.xml" and "b.bin".
  // So an Override of the missing "/zzz" does not count toward the three. Three Overrides matching
  // three entries leave the Default step out. Unlike relationships, an unknown or nested element,
  // or an empty ContentType, stops reading at that point.
  const std::vector<TypesCase> cases = {
      {"Override and Default", Types(ok + Default("bin", "B")), {{"a.xml", "A"}, {"b.bin", "B"}, {"c", ""}}},
      {"wrong namespace", Types(ok, "http://example.com/types"), {{"a.xml", ""}}},
      {"no namespace", "<Types>" + ok + "</Types>", {{"a.xml", ""}}},
      {"wrong root", "<Typez xmlns=\"" + std::string(kTypesNamespace) + "\">" + ok + "</Typez>", {{"a.xml", ""}}},
      {"unknown element ends reading",
       Types(ok + "<Other ContentType=\"X\"/>" + Override("/b.bin", "B")),
       {{"a.xml", "A"}, {"b.bin", ""}}},
      {"a deeper element ends reading",
       Types("<Override PartName=\"/a.xml\" ContentType=\"A\"><Override PartName=\"/b.bin\" ContentType=\"B\"/></Override>" +
             Default("bin", "C")),
       {{"a.xml", "A"}, {"b.bin", ""}}},
      {"empty ContentType ends reading",
       Types(ok + "<Override PartName=\"/b.bin\" ContentType=\"\"/>" + Default("bin", "C")),
       {{"a.xml", "A"}, {"b.bin", ""}}},
      {"an Override of a missing part is not counted", Types(Override("/zzz", "Z") + Default("bin", "B")), {{"b.bin", "B"}}},
      {"Defaults apply only after the end of the part",
       "<Types xmlns=\"" + std::string(kTypesNamespace) + "\">" + ok + Default("bin", "B"),
       {{"a.xml", "A"}, {"b.bin", ""}}},
      // Three overrides for three entries: the Default step never runs.
      {"Defaults need fewer overrides than entries",
       Types(ok + ok + Override("/[Content_Types].xml", "T") + Default("bin", "B")),
       {{"a.xml", "A"}, {"b.bin", ""}}},
      {"the last dot decides", Types(Default("bin", "B") + Default("xml", "X")), {{"a.xml", "X"}, {"b.bin", "B"}}},
      {"a DOCTYPE with an internal subset is read",
       "<!DOCTYPE Types [<!ENTITY o '<Override PartName=\"/a.xml\" ContentType=\"A\"/>'>]><Types xmlns=\"" +
           std::string(kTypesNamespace) + "\">&o;</Types>",
       {{"a.xml", "A"}}},
      {"not XML", "\xff\xfe\x01 garbage", {{"a.xml", ""}}},
  };
  for (const TypesCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The package's stream is made with new and passed with true. The tests that keep their stream
    // on the stack pass false.
    ZelZipFile zip(new std::istringstream(Package({{"[Content_Types].xml", c.types}, {"a.xml", "<a/>"}, {"b.bin", "b"}})), true);
    std::vector<std::string> got, want;
    for (const auto& [name, type] : c.want) {
      ZelZipFileEntry* e = zip.getFileEntry(UnicodeString::fromUTF8(name));
      // Name and type are joined as "name=type", so a mismatch shows which entry got which type.
      got.push_back(std::string(name) + "=" + Utf8(zip.getContentType(e)));
      want.push_back(std::string(name) + "=" + type);
    }
    EXPECT_EQ(got, want);
  }
}

TEST(OoxmlPackage, ContentTypesNeedTheirPart) {
  ZelZipFile zip(new std::istringstream(Package({{"a.xml", "<a/>"}})), true);
  // A package with no "[Content_Types].xml" gives an empty type for its first entry, and a null
  // entry gives an empty type too.
  EXPECT_TRUE(zip.getContentType(zip.getFileEntry(0)).isEmpty());
  EXPECT_TRUE(zip.getContentType(nullptr).isEmpty());
}

TEST(OoxmlPackage, DamagedPartsAnswerNothing) {
  std::string types = Types(Default("xml", kDocx));
  std::string rels = Rels(Rel("rId1", kOfficeDocument, "word/document.xml"));
  struct Damage {
    const char* what;
    const char* part;
    void (*damage)(ZipEntrySpec&);
  };
  // declaredSize 60 is shorter than the text of either part, and wrongCrc marks a wrong checksum.
  // In each case the damaged part is expected to yield nothing, so detection gives 0.
  const std::vector<Damage> damages = {
      {"inflates short of its end", "[Content_Types].xml", [](ZipEntrySpec& s) { s.declaredSize = 60; }},
      {"wrong checksum", "[Content_Types].xml", [](ZipEntrySpec& s) { s.wrongCrc = true; }},
      {"relationships short of their end", "_rels/.rels", [](ZipEntrySpec& s) { s.declaredSize = 60; }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    // The undamaged parts alone would give kind 1 through the Default for xml.
    const std::vector<Part> parts = {{"[Content_Types].xml", types}, {"_rels/.rels", rels}, {"word/document.xml", "<d/>"}};
    EXPECT_EQ(DetectBytes(Package(parts, true, d.part, d.damage)), 0);
  }
}

// Relationships of the package and of parts, each looked up by Id, by
// Type and for its target mode.
struct RelCase {
  const char* what;
  // Null means the package's own relationships in "_rels/.rels". A name means that part's
  // relationships in "<folder>/_rels/<name>.rels".
  const char* source;  // null: the package
  const char* id;
  const char* byId;
  // The expected target when the Type "T" + id is looked up, such as "Tr1" for "r1".
  const char* byType;  // looked up by "T" + id
  // Expected target mode; a relationship without TargetMode, or an Id with no relationship, gives
  // "Internal".
  const char* mode;
};

TEST(OoxmlPackage, Relationships) {
  // Part relationships of "a/b/c.xml". The `<Other>` element between them is passed over: r1 with
  // type Tr5 after it is still read. The r6 with an empty Type stops reading, so r7 is never seen.
  std::string partRels = Rels(Rel("r1", "Tr1", "../media/x.png") + Rel("r2", "Tr2", "y.xml", "Internal") +
                              Rel("r3", "Tr3", "http://example.com/a b", "External") +
                              Rel("r4", "Tr4", "../../../up.xml") + "<Other Id=\"r9\"/>" +
                              Rel("r1", "Tr5", "second.xml") + Rel("r6", "", "t.xml") + Rel("r7", "Tr7", "lost.xml"));
  // The same namespace under a prefix: the root and its children are matched by namespace and
  // local name, not by the written prefix.
  std::string bareRels = "<r:Relationships xmlns:r=\"" + std::string(kRelsNamespace) + "\">" +
                         "<r:Relationship Id=\"r1\" Type=\"Tr1\" Target=\"../sib.xml\"/></r:Relationships>";
  ZelZipFile zip(new std::istringstream(Package({
                     {"_rels/.rels", Rels(Rel("r1", "Tr1", "../pkg.xml") + Rel("r2", "Tr2", "/abs.xml"))},
                     {"a/b/c.xml", "<c/>"},
                     {"a/b/_rels/c.xml.rels", partRels},
                     {"c.xml", "<c/>"},
                     {"_rels/c.xml.rels", bareRels},
                     {"d.xml", "<d/>"},
                     {"_rels/d.xml.rels", "<Other>" + Rel("r1", "Tr1", "x") + "</Other>"},
                     {"i.xml", "<i/>"},
                     {"_rels/i.xml.rels", Rels(Rel("r1", "Tr1", "kept.xml") + Rel("", "Tr2", "y") + Rel("r3", "Tr3", "z"))},
                     {"t.xml", "<t/>"},
                     {"_rels/t.xml.rels", Rels(Rel("r1", "Tr1", "") + Rel("r2", "Tr2", "y"))},
                 })),
                 true);
  // Targets are resolved against the source part's folder. For "a/b/c.xml", "../media/x.png" drops
  // "b" and gives "a/media/x.png", and "../../../up.xml" stops at the root and gives "up.xml".
  // Package targets stay as written. For r5, lookup by Id finds nothing, but Type "Tr5" finds the
  // second r1, which resolves to "a/b/second.xml". A .rels entry used as the source has no
  // relationships of its own.
  const std::vector<RelCase> cases = {
      {"package targets as written", nullptr, "r1", "../pkg.xml", "../pkg.xml", "Internal"},
      {"package target with a leading slash", nullptr, "r2", "/abs.xml", "/abs.xml", "Internal"},
      {"resolved against the part", "a/b/c.xml", "r1", "a/media/x.png", "a/media/x.png", "Internal"},
      {"Internal said aloud", "a/b/c.xml", "r2", "a/b/y.xml", "a/b/y.xml", "Internal"},
      {"External kept as written", "a/b/c.xml", "r3", "http://example.com/a b", "http://example.com/a b", "External"},
      {"the root cannot be climbed past", "a/b/c.xml", "r4", "up.xml", "up.xml", "Internal"},
      {"a key met twice keeps its first target", "a/b/c.xml", "r5", "", "a/b/second.xml", "Internal"},
      {"an empty Type ends reading", "a/b/c.xml", "r7", "", "", "Internal"},
      {"a part without a folder, prefixed names", "c.xml", "r1", "sib.xml", "sib.xml", "Internal"},
      {"a wrong root ends reading", "d.xml", "r1", "", "", "Internal"},
      {"what was read before an empty Id stays", "i.xml", "r1", "kept.xml", "kept.xml", "Internal"},
      {"an empty Id ends reading", "i.xml", "r3", "", "", "Internal"},
      {"an empty Target ends reading", "t.xml", "r2", "", "", "Internal"},
      {"a part without relationships", "a/b/_rels/c.xml.rels", "r1", "", "", "Internal"},
  };
  for (const RelCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Null source asks about the package. A named source must exist in the archive, or the case
    // stops.
    ZelZipFileEntry* source = c.source ? zip.getFileEntry(UnicodeString::fromUTF8(c.source)) : nullptr;
    if (c.source != nullptr) {
      ASSERT_NE(source, nullptr);
    }
    UnicodeString id = UnicodeString::fromUTF8(c.id);
    EXPECT_EQ(Utf8(zip.getRelationshipTargetFromId(id, source)), c.byId);
    // Lookup by type uses "T" + id, matching how the relationships above were written.
    EXPECT_EQ(Utf8(zip.getRelationshipTargetFromType(u"T" + id, source)), c.byType);
    EXPECT_EQ(Utf8(zip.getRelationshipTargetMode(id, source)), c.mode);
  }
  // The first r1 wins over the later one with another type.
  ZelZipFileEntry* c = zip.getFileEntry(u"a/b/c.xml");
  // The id lookup for r1 keeps the first target, even though a later r1 with type Tr5 is found by
  // its type.
  EXPECT_EQ(Utf8(zip.getRelationshipTargetFromId(u"r1", c)), "a/media/x.png");
}

// A package's bytes handed out 4 KB at a time, counting what was handed out.
class CountingBuf : public std::streambuf {
 public:
  // The bytes are owned by the buffer, and the get area points into them, so no copy is made per
  // read.
  explicit CountingBuf(std::string bytes) : m_bytes(std::move(bytes)) {}
  size_t handedOut() const { return m_handedOut; }

 protected:
  int_type underflow() override {
    // Bytes are still left in the current chunk, so the next one is returned without a refill.
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (m_next >= m_bytes.size()) return traits_type::eof();
    // Each refill hands out at most 4096 bytes. A 10000-byte package comes out as 4096, 4096 and
    // then 1808.
    const size_t n = std::min<size_t>(4096, m_bytes.size() - m_next);
    char* at = m_bytes.data() + m_next;
    setg(at, at, at + n);
    m_next += n;
    // Every refill is counted, including a refill of bytes handed out before. So any re-read after
    // a seek shows up in handedOut.
    m_handedOut += n;
    return traits_type::to_int_type(*at);
  }
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    // The logical position is the next chunk's start less what is still unread. With m_next at
    // 8192 and 1000 bytes unread, it is 7192.
    const off_type here = static_cast<off_type>(m_next) - (egptr() - gptr());
    // Seeking from the end measures from the package's full size.
    const off_type base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? here : off_type(m_bytes.size());
    return seekpos(pos_type(base + off), std::ios_base::in);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
    // Position equal to the size is allowed (end of data); anything before 0 or past the end fails
    // with -1.
    if (pos < 0 || static_cast<size_t>(pos) > m_bytes.size()) return pos_type(off_type(-1));
    m_next = static_cast<size_t>(pos);
    // Clearing the get area forces the next read through underflow, which refills from the new
    // position and counts the bytes.
    setg(nullptr, nullptr, nullptr);
    return pos;
  }

 private:
  std::string m_bytes;
  size_t m_next = 0;
  size_t m_handedOut = 0;
};

// Relationships that give no answer are read once: later questions about
// the same part read nothing more of the package.
TEST(OoxmlPackage, RelationshipsWithoutAnswerAreReadOnce) {
  // Each relationships part is padded with a 100000-space comment and has no Relationship that
  // answers.
  const std::string comments(100000, ' ');
  struct Case {
    const char* what;
    std::string rels;
  };
  const std::vector<Case> cases = {
      {"no relationships", Rels("<!--" + comments + "-->")},
      {"reading ends at an error", Rels("<!--" + comments + "--><Relationship Id=\"r1\"")},
  };
  for (const Case& c : cases) {
    // Each case is checked once for the package's relationships (null source) and once for those
    // of "a.xml".
    for (const char* source : {static_cast<const char*>(nullptr), "a.xml"}) {
      SCOPED_TRACE(std::string(c.what) + (source ? " of a part" : " of the package"));
      CountingBuf buf(Package({{"_rels/.rels", c.rels}, {"a.xml", "<a/>"}, {"_rels/a.xml.rels", c.rels}}));
      std::istream in(&buf);
      ZelZipFile zip(&in, false);
      ZelZipFileEntry* entry = source ? zip.getFileEntry(UnicodeString::fromUTF8(source)) : nullptr;
      EXPECT_TRUE(zip.getRelationshipTargetFromId(u"r1", entry).isEmpty());
      // Bytes handed out after the first question. The later lookups by Id, by Type and for the
      // mode must not raise it.
      const size_t first = buf.handedOut();
      EXPECT_TRUE(zip.getRelationshipTargetFromId(u"r1", entry).isEmpty());
      EXPECT_TRUE(zip.getRelationshipTargetFromType(UnicodeString(kOfficeDocument), entry).isEmpty());
      // Without a relationship the mode still reads "Internal".
      EXPECT_EQ(Utf8(zip.getRelationshipTargetMode(u"r1", entry)), "Internal");
      EXPECT_EQ(buf.handedOut(), first);
    }
  }
}

// One budget for the package, not one a part: a caller that asks for the
// relationships of every part reads no more inflated text in all than a
// single part may give, however many parts the package names (a package
// of small deflated parts could otherwise have each inflate to the bound).
TEST(OoxmlPackage, PartsTogetherAreReadWithinOneBound) {
  struct Case {
    const char* what;
    size_t partBytes;
    int parts, answered;
  };
  // The expected counts are consistent with one budget of 16 MiB of inflated text for the whole
  // package. 8 × 100 KB all fit. With 3 MiB parts, five make 15 MiB and a sixth would pass 16 MiB,
  // so five answer. With 1 MiB parts, fifteen answer and the sixteenth (over 1 MiB with its
  // markup) would pass the bound.
  const std::vector<Case> cases = {
      {"eight parts of 100 KB", size_t(100) << 10, 8, 8},
      {"eight parts of 3 MiB", size_t(3) << 20, 8, 5},
      {"sixty parts of 1 MiB", size_t(1) << 20, 60, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Part> parts;
    for (int i = 0; i < c.parts; ++i) {
      const std::string name = "p" + std::to_string(i) + ".xml";
      // Each part's relationships begin with a comment of partBytes bytes, then r1 targets
      // x<i>.xml, so an answer can only come from reading the whole comment.
      std::string rels = Rels("<!--" + std::string(c.partBytes, 'c') + "-->" + Rel("r1", "t", "x" + std::to_string(i) + ".xml"));
      parts.push_back({name, "<p/>"});
      parts.push_back({"_rels/" + name + ".rels", std::move(rels)});
    }
    std::istringstream in(Package(parts));
    ZelZipFile zip(&in, false);
    int answered = 0;
    for (int i = 0; i < c.parts; ++i) {
      ZelZipFileEntry* part = zip.getFileEntry(UnicodeString::fromUTF8("p" + std::to_string(i) + ".xml"));
      ASSERT_NE(part, nullptr);
      const std::string target = Utf8(zip.getRelationshipTargetFromId(u"r1", part));
      // A part past the budget gives an empty target; any answer that does come must be that
      // part's own.
      if (!target.empty()) {
        EXPECT_EQ(target, "x" + std::to_string(i) + ".xml");
        ++answered;
      }
    }
    EXPECT_EQ(answered, c.answered);
  }
}

uint64_t ResidentAnonymous() {
  // Reads the Linux status file of this process. Where it or its RssAnon line is missing, 0 is
  // returned and the test below skips.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("RssAnon:", 0) == 0) return std::stoull(line.substr(8)) * 1024;
  return 0;
}

// An entry keeps nothing of a reading of its part: a caller that asks for
// the relationships of each of 2,000 parts holds one part's inflating
// window and buffers at a time, not 2,000 of them (some 40 KB each).
TEST(OoxmlPackage, EveryPartsRelationshipsHoldOnePartAtATime) {
  constexpr int kParts = 2000;
  std::vector<Part> parts;
  for (int i = 0; i < kParts; ++i) {
    const std::string name = "p" + std::to_string(i) + ".xml";
    parts.push_back({name, "<p/>"});
    // Each relationships part carries a 4000-byte comment before r1, so its reading needs a real
    // inflate pass.
    parts.push_back({"_rels/" + name + ".rels", Rels("<!--" + std::string(4000, 'c') + "-->" + Rel("r1", "t", "x.xml"))});
  }
  std::istringstream in(Package(parts));
  ZelZipFile zip(&in, false);
  // Measured after the archive is opened, so only memory gained while asking about the parts is
  // counted.
  const uint64_t before = ResidentAnonymous();
  if (before == 0) GTEST_SKIP() << "no resident size";
  uint64_t peak = before;
  int answered = 0;
  for (int i = 0; i < kParts; ++i) {
    ZelZipFileEntry* part = zip.getFileEntry(UnicodeString::fromUTF8("p" + std::to_string(i) + ".xml"));
    ASSERT_NE(part, nullptr);
    if (Utf8(zip.getRelationshipTargetFromId(u"r1", part)) == "x.xml") ++answered;
    // Peak resident size is sampled after every part, not only at the end, so memory held briefly
    // still counts.
    peak = std::max(peak, ResidentAnonymous());
  }
  EXPECT_EQ(answered, kParts);
  // AddressSanitizer keeps freed memory in quarantine, which would raise resident size; the 16 MiB
  // check runs only without it. For comparison, 2000 parts at about 40 KB each would be near 80
  // MB.
  if (!testsupport::kAddressesSanitized) {
    EXPECT_LT(peak - before, uint64_t(16) << 20);
  }
}

// A package's parts open nothing outside the package: not the external
// subset a DOCTYPE names, not the external entities it declares, whatever
// they are (a FIFO would block, /dev/zero never ends, a URL is a request
// the package's author chose), even with remote loading allowed.
TEST(OoxmlPackage, PartsReachNothingOutside) {
  namespace fs = std::filesystem;
  const std::string tmpl = Override("/word/document.xml",
                                    "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml");
  fs::path dir = testsupport::TempDir();
  fs::path fifo = dir / "fifo";
  // A FIFO with no writer, which would block any reader that opened it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Were they read, these would make the main part a template (3).
  ASSERT_TRUE(testsupport::WriteFile(dir / "local.dtd", "<!ENTITY o '" + tmpl + "'>"));
  ASSERT_TRUE(testsupport::WriteFile(dir / "local.ent", tmpl));
  testsupport::HttpServer server;
  // The test server serves a DTD declaring o and an entity text, both of which would add the
  // template Override.
  server.answer("/remote.dtd", {"HTTP/1.1 200 OK\r\nContent-Type: application/xml-dtd", "<!ENTITY o '" + tmpl + "'>"});
  server.answer("/remote.ent", {"HTTP/1.1 200 OK\r\nContent-Type: text/plain", tmpl});
  // Remote loading is switched on so that only the reader's own refusal can keep the parts from
  // reaching out. It is reset after the loop.
  ObraCommon::ZelXmlUtil::setRemoteEntityLoading(true);
  struct Reach {
    std::string subset, entity;
  };
  // Each pair joins an external subset with an external entity across the kinds: FIFO, /dev/zero,
  // HTTP URL, an absolute local path, and a file URL with a relative name.
  const std::vector<Reach> reaches = {
      {fifo.string(), "/dev/zero"},
      {"/dev/zero", server.url("/remote.ent")},
      {server.url("/remote.dtd"), fifo.string()},
      {(dir / "local.dtd").string(), (dir / "local.ent").string()},
      {"file://" + (dir / "local.dtd").string(), "local.ent"},
  };
  for (const Reach& r : reaches) {
    SCOPED_TRACE(r.subset + " " + r.entity);
    // The entity e is declared in the internal subset with an external SYSTEM id. The entity o is
    // declared only in the external subsets, so &o; would expand only if one were read.
    std::string doctype = "<!DOCTYPE Types SYSTEM \"" + r.subset + "\" [<!ENTITY e SYSTEM \"" + r.entity + "\">]>";
    std::string types = doctype + "<Types xmlns=\"" + kTypesNamespace + "\">" + Override("/word/document.xml", kDocx) +
                        "&e;&o;</Types>";
    std::string rels = "<!DOCTYPE Relationships SYSTEM \"" + r.subset + "\">" +
                       Rels(Rel("rId1", kOfficeDocument, "word/document.xml")).substr(21);
    std::string bytes = Package({{"[Content_Types].xml", types}, {"_rels/.rels", rels}, {"word/document.xml", "<d/>"}});
    // 1 means the docx Override was read and neither the template Override (3) nor any outside
    // text was taken.
    EXPECT_EQ(DetectBytes(bytes), 1);
  }
  ObraCommon::ZelXmlUtil::setRemoteEntityLoading(false);
  // The server must have seen no request at all, for either the DTD or the entity.
  EXPECT_TRUE(server.requests().empty());
}

// A part is read no further than 16 MiB of inflated text: what comes after
// (here the Default or the relationship that would name the main part) is
// never seen, and a small package cannot make the reader take gigabytes.
TEST(OoxmlPackage, PartsAreReadWithinBounds) {
  struct Bound {
    const char* what;
    // True: the long part is "[Content_Types].xml". False: it is "_rels/.rels".
    bool types;  // the long part: content types, or the package relationships
    size_t bytes;
    int type;
  };
  // 15 MiB stays under the 16 MiB bound, so the final Default for xml is read and kind 1 is found.
  // At 200 MiB of content types or 64 MiB of relationships, the final Default or rId1 lies past
  // the bound, giving 0.
  const std::vector<Bound> bounds = {
      {"content types within the bound", true, size_t(15) << 20, 1},
      {"content types of 200 MiB", true, size_t(200) << 20, 0},
      {"relationships of 64 MiB", false, size_t(64) << 20, 0},
  };
  for (const Bound& b : bounds) {
    SCOPED_TRACE(b.what);
    std::string filler;
    // About 30000 bytes of distinct Defaults or Relationships that name nothing useful, repeated
    // to reach the size.
    for (int i = 0; filler.size() < 30000; ++i) {
      std::string n = std::to_string(i);
      filler += b.types ? Default("f" + n, "application/x-fill") : Rel("f" + n, "t" + n, "x.xml");
    }
    std::string end = b.types ? Default("xml", kDocx) + "</Types>"
                              : Rel("rId1", kOfficeDocument, "word/document.xml") + "</Relationships>";
    std::string head = b.types ? Types("") : Rels("");
    // Drops the closing tag, "</Types>" (8 characters) or "</Relationships>" (16), so filler and
    // the end can be appended inside the root.
    head.resize(head.size() - (b.types ? 8 : 16));  // without the end tag
    std::string part = head;
    part.reserve(b.bytes + filler.size() + end.size());
    while (part.size() < b.bytes - end.size()) part += filler;
    part += end;
    std::vector<Part> parts = {{"[Content_Types].xml", Types(Default("xml", kDocx))},
                               {"_rels/.rels", Rels(Rel("rId1", kOfficeDocument, "word/document.xml"))},
                               {"word/document.xml", "<d/>"}};
    // Only the chosen part is replaced; the other keeps its short form, which alone would give
    // kind 1.
    parts[b.types ? 0 : 1].data = std::move(part);
    EXPECT_EQ(DetectBytes(Package(parts)), b.type);
  }
}

// Entity texts expand a part only so far beyond its own bytes: a part whose
// references deliver millions of tags or units more than its text holds is
// read no further, so the main document named after them is not found,
// while the same references a few times over are read through. A megabyte
// of comments comes first, as the bytes of a part inflate for nothing.
TEST(OoxmlPackage, EntityTextsAreReadWithinBounds) {
  auto repeat = [](const std::string& unit, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += unit;
    return s;
  };
  auto declared = [](const std::string& doctype, std::string part) {
    // Inserts the DOCTYPE just after the XML declaration's "?>", where a DOCTYPE has to stand.
    return part.insert(part.find("?>") + 2, doctype);
  };
  // 2,000 events a reference in the relationships (empty tags beside the
  // Relationship elements); 4,000 units a reference in a content type's text.
  const std::string tags = "<!DOCTYPE Relationships [<!ENTITY e '" + repeat("<a/>", 1000) + "'>]>";
  // Each &t; adds 4000 characters. At 200 references that is 800,000 characters; at 3000
  // references it is 12 million.
  const std::string text = "<!DOCTYPE Types [<!ENTITY t '" + std::string(4000, 'x') + "'>]>";
  struct Case {
    const char* what;
    bool types;
    int references;
    int type;
  };
  const std::vector<Case> cases = {
      {"tags two hundred times", false, 200, 1},
      {"tags six thousand times", false, 6000, 0},
      {"text two hundred times", true, 200, 1},
      {"text three thousand times", true, 3000, 0},
  };
  // Ten comments of 100000 bytes each, about 1 MB, placed before the references.
  const std::string comments = repeat("<!--" + std::string(100000, 'p') + "-->", 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Part> parts = {{"[Content_Types].xml", Types(Default("xml", kDocx))},
                               {"_rels/.rels", Rels(Rel("rId1", kOfficeDocument, "word/document.xml"))},
                               {"word/document.xml", "<d/>"}};
    if (c.types) {
      // Texts of up to 1,000 references each, in elements the reading passes.
      std::string body = comments;
      // References are grouped up to 1000 to a Default element: 3000 gives three elements, 200
      // gives one.
      for (int left = c.references; left > 0; left -= 1000)
        body += "<Default Extension=\"t\" ContentType=\"x\">" + repeat("&t;", std::min(left, 1000)) + "</Default>";
      // The xml Default that names the main document comes after all the references, so it is read
      // only if they are read through.
      parts[0].data = declared(text, Types(body + Default("xml", kDocx)));
    } else {
      // rId1 comes after the references, so the main part is found only if the expansion is read
      // through.
      parts[1].data = declared(tags, Rels(comments + repeat("&e;", c.references) + Rel("rId1", kOfficeDocument, "word/document.xml")));
    }
    EXPECT_EQ(DetectBytes(Package(parts)), c.type);
  }
}

// The application `file -b` names, or "" when it names none.
std::string ApplicationOfFile(const std::string& said) {
  // The output must begin with "Microsoft " followed by the application and a space, such as
  // "Microsoft Excel ...", to give "Excel".
  for (const char* app : {"Word", "Excel", "PowerPoint", "Visio"})
    if (said.rfind(std::string("Microsoft ") + app + " ", 0) == 0) return app;
  return "";
}

// Groups the detection kinds by application as kTypes numbers them: 1–4 Word, 5–9 Excel, 10–15
// PowerPoint, 16 theme, anything else "".
std::string ApplicationOfType(int type) {
  if (type >= 1 && type <= 4) return "Word";
  if (type >= 5 && type <= 9) return "Excel";
  if (type >= 10 && type <= 15) return "PowerPoint";
  return type == 16 ? "theme" : "";
}

// Where a reading of a package is expected to disagree, and why.
const std::map<std::string, std::string> kScriptDisagrees = {
    {"tika-testEXCEL.strict.xlsx",
     "its main part is named by the Strict relationship type, which the script follows and detection does not"},
};
// Packages whose `file -b` application differs from the detected kind's application, with the
// reason printed in the table. Every entry must really disagree, or the test fails.
const std::map<std::string, std::string> kFileDisagrees = {
    {"python-docx-default.docx", "file names no application (\"Microsoft OOXML\"): its first parts are customXml/"},
    {"tika-testPPT.thmx", "file knows no theme packages (\"Microsoft OOXML\")"},
    {"tika-testWORD.docx", "file sees a plain zip: the package does not start with [Content_Types].xml"},
    {"tika-testPPT.potm", "file sees a plain zip: the package does not start with [Content_Types].xml"},
    {"tika-testEXCEL.strict.xlsx", "Strict relationship type: detection answers 0, file says Excel"},
    {"libvisio-bgcolor.vsdx", "Visio packages are none of the 16 kinds; file says Visio"},
    {"tika-testVISIO.vsdx", "Visio packages are none of the 16 kinds; file says Visio"},
    {"tika-testVISIO.vsdm", "Visio packages are none of the 16 kinds; file says Visio"},
    {"tika-testVISIO.vssx", "Visio packages are none of the 16 kinds; file says Visio"},
    {"tika-testVISIO.vstx", "Visio packages are none of the 16 kinds; file says Visio"},
    {"poi-clusterfuzz-testcase-minimized-POIVisioFuzzer-4537225637134336.vsd",
     "a damaged Visio package: none of the 16 kinds; file says Visio"},
};

bool StartsWithLocalHeader(const std::filesystem::path& p) {
  // Compares the first four bytes with the zip local file header signature "PK\3\4"; a file
  // shorter than four bytes never matches.
  std::string head = testsupport::ReadFile(p).substr(0, 4);
  return head == std::string("PK\x03\x04", 4);
}

// Every package of detect/ (and the zip-made Visio file of vsd/), by path
// and by stream, beside a reading by python's zipfile and ElementTree and
// beside what `file -b` said of it in the data's INDEX.tsv.
TEST(OoxmlPackageCorpus, EveryPackageAsTwoOtherReadingsTellIt) {
  namespace fs = std::filesystem;
  TESTDATA_OR_SKIP(detect, "detect");
  struct Row {
    fs::path path;
    std::string fileSaid;
  };
  std::vector<Row> rows;
  for (const auto& row : testsupport::ReadIndex(detect)) {
    fs::path p = detect / row.at("file");
    // Keeps only regular files that start as a zip archive. A missing file_-b column gives an
    // empty string, which names no application.
    if (fs::is_regular_file(p) && StartsWithLocalHeader(p)) rows.push_back({p, row.count("file_-b") ? row.at("file_-b") : ""});
  }
  std::string why;
  if (auto vsd = testsupport::TestDataDir("vsd", &why)) {
    for (const auto& row : testsupport::ReadIndex(*vsd)) {
      fs::path p = *vsd / row.at("file");
      // Of the vsd data, only the one damaged Visio file whose name holds this number is added.
      if (row.at("file").find("4537225637134336") != std::string::npos && fs::is_regular_file(p))
        rows.push_back({p, row.count("file_-b") ? row.at("file_-b") : ""});
    }
  }
  ASSERT_FALSE(rows.empty());

  std::string command = "python3 '" + std::string(std::getenv("PROJECT_SOURCE_DIR")) + "/quarnel/io/tests/ooxml_main_part.py'";
  // Each path is passed in single quotes, so spaces in names survive the shell.
  for (const Row& r : rows) command += " '" + r.path.string() + "'";
  std::map<std::string, int> script;
  std::istringstream lines(quarnel_test::CommandOutput(command));
  // The script prints one line per package: path, a tab, then the kind it found. Results are keyed
  // by file name, matching the names used in the maps above.
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string path, kind;
    std::getline(fields, path, '\t');
    std::getline(fields, kind, '\t');
    script[fs::path(path).filename().string()] = std::stoi(kind);
  }
  // One script line per package. A lost or merged line fails here, and the message prints the
  // command.
  ASSERT_EQ(script.size(), rows.size()) << command;

  std::ostringstream table;
  table << "package | detected | script | file -b | disagreement\n";
  std::set<int> kinds;
  for (const Row& r : rows) {
    std::string name = r.path.filename().string();
    SCOPED_TRACE(name);
    int type = ZelZipFile::detectOOXDocument(r.path.c_str());
    kinds.insert(type);
    // The stream form, the package behind 100 other bytes.
    std::istringstream in(std::string(100, '\0') + testsupport::ReadFile(r.path));
    in.seekg(100);
    EXPECT_EQ(ZelZipFile::detectOOXDocument(&in), type);
    EXPECT_TRUE(in.good());
    EXPECT_EQ(in.tellg(), std::streampos(100));

    // The main part's internal targets, resolved against it, name entries
    // of the package ("../customXml/item1.xml" from "word/document.xml").
    ZelZipFile package(r.path.c_str());
    // Only packages with a main document are checked: ids rId1 to rId40 are tried on it.
    if (ZelZipFileEntry* main = package.getOfficeDocument()) {
      for (int i = 1; i <= 40; ++i) {
        UnicodeString id = UnicodeString(u"rId") + UnicodeString::fromUTF8(std::to_string(i));
        const UnicodeString& target = package.getRelationshipTargetFromId(id, main);
        // Ids without a relationship, and External targets such as URLs, are skipped; only
        // internal targets must name entries.
        if (target.isEmpty() || package.getRelationshipTargetMode(id, main) != u"Internal") continue;
        EXPECT_NE(package.getFileEntry(target), nullptr) << Utf8(id) << " " << Utf8(target);
      }
    }

    std::string note;
    // A disagreement with the script must be listed in kScriptDisagrees, and a listed package must
    // disagree, so the list cannot go stale.
    if (script[name] != type) {
      EXPECT_EQ(kScriptDisagrees.count(name), 1u) << "script says " << script[name] << ", detection " << type;
      note += "script: " + (kScriptDisagrees.count(name) ? kScriptDisagrees.at(name) : "?") + " ";
    } else {
      EXPECT_EQ(kScriptDisagrees.count(name), 0u) << "listed as disagreeing, but agrees";
    }
    // The same two-way check against `file -b`, compared by application, not by kind.
    if (ApplicationOfFile(r.fileSaid) != ApplicationOfType(type)) {
      EXPECT_EQ(kFileDisagrees.count(name), 1u) << "file says " << r.fileSaid << ", detection " << type;
      note += "file: " + (kFileDisagrees.count(name) ? kFileDisagrees.at(name) : "?");
    } else {
      EXPECT_EQ(kFileDisagrees.count(name), 0u) << "listed as disagreeing, but agrees";
    }
    // The file output is cut to 40 characters to keep the table's rows short.
    table << name << " | " << type << " | " << script[name] << " | " << r.fileSaid.substr(0, 40) << " | " << note << "\n";
  }
  std::cout << table.str();
  // The packages the data holds cover every kind the script finds.
  for (const auto& [name, kind] : script) {
    // Every kind the script reports for an agreeing package must be among the kinds detected, so
    // the data covers each kind the script can tell.
    if (kScriptDisagrees.count(name) == 0) {
      EXPECT_EQ(kinds.count(kind), 1u) << name;
    }
  }
}

}  // namespace
