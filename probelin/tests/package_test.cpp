// The package detectors: OpenOffice.org 1.x documents built entry by entry
// (and damaged ones), packages handed out from a compound file's
// "\001Ole10Native" stream, and the version of Outlook messages.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "detect.h"
#include "fixtures.h"
#include "quarnel/mem_stream.h"
#include "testsupport/testdata.h"
#include "testsupport/zip_writer.h"

namespace {

using namespace probelin_test;
using testsupport::ZipEntrySpec;

// The stored "meta.xml" entry of an OpenOffice.org 1.x document.
std::string MetaPart() {
  // Kept stored (see Package) so this text lies as is right after the entry's name; a meta.xml
  // that does not start this way leaves the package a plain ZIP, as the "no meta signature" case
  // shows.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE office:document-meta PUBLIC \"-//OpenOffice.org//DTD OfficeDocument 1.0//EN\" \"office.dtd\">"
         "<office:document-meta/>";
}

// The office:class value picks the product: "text" and "label" give Writer, while "chart" gives no
// product, only the ZIP.
std::string Content(const std::string& cls) {
  return "<?xml version=\"1.0\"?><office:document-content office:class=\"" + cls + "\"/>";
}

// An empty country leaves the attribute out; any other value is written as is, and values the
// detector does not know, such as "none", fall back to English.
std::string Styles(const std::string& country) {
  std::string attribute = country.empty() ? "" : " style:country-asian=\"" + country + "\"";
  return "<?xml version=\"1.0\"?><office:document-styles><style:properties" + attribute + "/></office:document-styles>";
}

struct Part {
  std::string name;
  std::string data;
};

// "mimetype" always comes first, then the parts in the order given.
std::string Package(const std::vector<Part>& parts) {
  testsupport::ZipWriter zip;
  ZipEntrySpec mimetype;
  mimetype.name = "mimetype";
  mimetype.data = "application/vnd.sun.xml.writer";
  zip.add(mimetype);
  for (const Part& p : parts) {
    ZipEntrySpec e;
    e.name = p.name;
    e.data = p.data;
    // Only meta.xml is stored, so its signature can be read without inflating.
    e.deflate = p.name != "meta.xml";
    zip.add(e);
  }
  return zip.finish();
}

// Content, styles, meta is the usual order; cases that need another order list their parts
// themselves.
std::vector<Part> Document(const std::string& content, const std::string& styles) {
  return {{"content.xml", content}, {"styles.xml", styles}, {"meta.xml", MetaPart()}};
}

TEST(DtctOpenOffice, ClassAndAsianCountryName) {
  const struct {
    std::string cls, country;
    Expect expect;
  } cases[] = {
      {"spreadsheet", "JP", {1, 381, 1, "Open Office Calc 1.0", 0, "Japanese"}},
      {"drawing", "CN", {1, 382, 1, "Open Office Draw 1.0", 0, "Simplified Chinese"}},
      {"text-global", "KR", {1, 383, 1, "Open Office Global 1.0", 0, "Korean"}},
      {"presentation", "TW", {1, 384, 1, "Open Office Impress 1.0", 0, "Traditional Chinese"}},
      {"text", "US", {1, 386, 1, "Open Office Writer 1.0", 0, "English"}},
      {"label", "", {1, 386, 1, "Open Office Writer 1.0", 0, "English"}},
      {"text", "none", {1, 386, 1, "Open Office Writer 1.0", 0, "English"}},
      {"chart", "JP", {1, 374, 0, "ZIP"}},
  };
  // Each case is written to a temporary "doc.sxw", detected and removed again by DetectBytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls + " " + c.country);
    Check(DetectBytes(Package(Document(Content(c.cls), Styles(c.country))), "doc.sxw"), c.expect);
  }
}

// A Math DOCTYPE settles the answer without a styles part. A text class without styles, content
// with neither class nor Math type, a wrong meta text, or a name that only ends in "content.xml"
// each leave a ZIP. The styles part may come before the content.
TEST(DtctOpenOffice, PartsThatDecideAlone) {
  const std::string math = "<?xml version=\"1.0\"?>\n<!DOCTYPE math:math PUBLIC \"-//OpenOffice.org//DTD Modified W3C MathML 1.01//EN\" \"math.dtd\"><math:math/>";
  const struct {
    const char* what;
    std::vector<Part> parts;
    Expect expect;
  } cases[] = {
      {"Math from its content alone", {{"content.xml", math}, {"meta.xml", MetaPart()}}, {1, 385, 1, "Open Office Math 1.0"}},
      {"no styles part", {{"content.xml", Content("text")}, {"meta.xml", MetaPart()}}, {1, 374, 0, "ZIP"}},
      {"no class and no Math type", Document("<office:document-content/>", Styles("JP")), {1, 374, 0, "ZIP"}},
      {"styles before content", {{"styles.xml", Styles("KR")}, {"content.xml", Content("drawing")}, {"meta.xml", MetaPart()}},
       {1, 382, 1, "Open Office Draw 1.0", 0, "Korean"}},
      {"no meta signature", {{"content.xml", Content("text")}, {"styles.xml", Styles("")}, {"meta.xml", "<meta/>"}},
       {1, 374, 0, "ZIP"}},
      {"names compared whole", {{"xcontent.xml", Content("text")}, {"styles.xml", Styles("")}, {"meta.xml", MetaPart()}},
       {1, 374, 0, "ZIP"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Check(DetectBytes(Package(c.parts), "doc.sxw"), c.expect);
  }
}

// Offsets in a package of the writer: the central directory's header of
// a part and the end record.
size_t CentralHeader(const std::string& zip, const std::string& name) {
  // Steps through the central directory signatures and compares the name that follows each 46-byte
  // fixed header; npos when no entry has that name.
  size_t at = zip.find("PK\x01\x02");
  while (at != std::string::npos && zip.compare(at + 46, name.size(), name) != 0) at = zip.find("PK\x01\x02", at + 4);
  return at;
}

// Overwrites four bytes in place, so the package keeps its length.
void PutLe32(std::string& bytes, size_t at, uint32_t v) { bytes.replace(at, 4, Le32(v)); }

TEST(DtctOpenOffice, DamagedPackagesAreOnlyZips) {
  const std::string good = Package(Document(Content("text"), Styles("JP")));
  // The undamaged package must be a Writer document, so each ZIP answer below comes from its
  // damage alone.
  ASSERT_EQ(DetectBytes(good, "doc.sxw").record.format_id, 386);
  // rfind takes the last end-record signature, the one the writer put at the end.
  const size_t content = CentralHeader(good, "content.xml"), end = good.rfind("PK\x05\x06");
  ASSERT_NE(content, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  // Offsets follow the ZIP layout. In a central header, 20 is the compressed size, 24 the
  // uncompressed size, 28 the name length and 42 the local header's offset. In the end record, 12
  // is the directory's size, 16 its offset and 20 the comment length. The last case appends the 29
  // bytes its length names, yet the answer is still only a ZIP.
  const struct {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"compressed size past the end", [&](std::string& z) { PutLe32(z, content + 20, 0x7FFFFFF0); }},
      {"local offset past the end", [&](std::string& z) { PutLe32(z, content + 42, 0xFFFFFF00); }},
      {"uncompressed size over 64 MiB", [&](std::string& z) { PutLe32(z, content + 24, (64u << 20) + 1); }},
      {"uncompressed size of 4 GiB", [&](std::string& z) { PutLe32(z, content + 24, 0xFFFFFFFF); }},
      {"zero sizes", [&](std::string& z) { PutLe32(z, content + 20, 0); }},
      {"a name running past the directory", [&](std::string& z) { z.replace(content + 28, 2, Le16(0xFFFF)); }},
      {"central directory past the end", [&](std::string& z) { PutLe32(z, end + 16, 0xFFFFFF00); }},
      {"central directory over 8,192 bytes", [&](std::string& z) { PutLe32(z, end + 12, 8193); }},
      {"a comment of 29 bytes", [&](std::string& z) { z.replace(end + 20, 2, Le16(29)); z += std::string(29, 'c'); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string z = good;
    // Each case damages its own copy of `good`, so damages never add up.
    c.damage(z);
    Check(DetectBytes(z, "doc.sxw"), {1, 374, 0, "ZIP"});
  }
  // A part shorter than its stated size is read as far as it inflates.
  std::string longer = good;
  // A stated 1 MiB, far more than the part inflates to: the class is still found and the answer
  // stays Writer.
  PutLe32(longer, content + 24, 1 << 20);
  Check(DetectBytes(longer, "doc.sxw"), {1, 386, 1, "Open Office Writer 1.0", 0, "Japanese"});
  // "meta.xml" at the very start of the last 300 bytes has no offset before it.
  std::string early = B("PK\x03\x04") + std::string(400, 'x');
  early.replace(early.size() - 300, 8, "meta.xml");
  Check(DetectBytes(early, "doc.sxw"), {1, 374, 0, "ZIP"});
}

// A package of the given entries after "mimetype", with the stored
// "meta.xml" last.
std::string PackageOf(std::vector<ZipEntrySpec> entries) {
  // The given entries keep their order and their size fields; meta.xml is added after them.
  ZipEntrySpec meta;
  meta.name = "meta.xml";
  meta.data = MetaPart();
  entries.push_back(meta);
  testsupport::ZipWriter zip;
  ZipEntrySpec mimetype;
  mimetype.name = "mimetype";
  mimetype.data = "application/vnd.sun.xml.writer";
  zip.add(mimetype);
  for (const ZipEntrySpec& e : entries) zip.add(e);
  return zip.finish();
}

// `zeros` goes to the writer unchanged; the first case below uses it for 48 MiB of zeros after the
// content.
ZipEntrySpec Deflated(const std::string& name, const std::string& data, uint64_t zeros = 0) {
  ZipEntrySpec e;
  e.name = name;
  e.data = data;
  e.deflate = true;
  e.zeros = zeros;
  return e;
}

// Parts are inflated a piece at a time, as far as the answer needs: what
// lies across the pieces' edges, far into a part or past its stated size
// reads as in one piece; a part named again is decided by its first record.
TEST(DtctOpenOffice, PartsReadAsFarAsTheAnswerNeeds) {
  // The size of one piece of inflated output; the cases below place text across its edge.
  const size_t piece = 64 * 1024;
  // With class_at(piece, ...) appended, "class=" begins a whole piece after this start, and the
  // "Math type after the class" case still reads it as the class.
  const std::string head = "<?xml version=\"1.0\"?><office:document-content office:";
  const std::string math = "<!DOCTYPE math:math PUBLIC \"-//OpenOffice.org//DTD Modified W3C MathML 1.01//EN\">";
  // Content whose "class=" starts `at` bytes into the part.
  auto class_at = [&](size_t at, const std::string& cls) {
    return std::string(at, ' ') + "class=\"" + cls + "\"/>";
  };
  // The 38 bytes before the opening quote are "<style:properties style:country-asian=", so at =
  // piece - 38 fills the first piece exactly and puts the quoted country at the start of the
  // second.
  auto styles_at = [](size_t at, const std::string& country) {
    return std::string(at, ' ') + "<style:properties style:country-asian=\"" + country + "\"/>";
  };
  const std::string styles = Styles("JP");
  const Expect writer_jp{1, 386, 1, "Open Office Writer 1.0", 0, "Japanese"}, zip{1, 374, 0, "ZIP"};
  ZipEntrySpec cut = Deflated("content.xml", Content("text"));
  const size_t value_end = Content("text").find("class=") + 12;  // past "\"text\""
  // With "class=" at k, the quotes around "text" are at k+6 and k+11, and value_end is k+12. A
  // stated size of k+10, plus the one byte read beyond it, reaches the last "t" but not the
  // closing quote, so the class is cut and the answer is a ZIP.
  cut.declaredSize = value_end - 2;  // a byte more than stated is read
  ZipEntrySpec whole = cut;
  // A stated size of k+11, plus one byte, reaches the closing quote, so "text" is read whole and
  // the answer is Writer.
  whole.declaredSize = value_end - 1;
  ZipEntrySpec oversized = Deflated("content.xml", Content("spreadsheet"));
  // One byte over 64 MiB, a size that makes a damaged package above fall back to a ZIP; here the
  // first content part has already decided, so it changes nothing.
  oversized.declaredSize = (64u << 20) + 1;
  const struct {
    const char* what;
    std::vector<ZipEntrySpec> entries;
    Expect expect;
  } cases[] = {
      {"a class before 48 MiB of zeros", {Deflated("content.xml", Content("text"), 48u << 20), Deflated("styles.xml", styles)},
       writer_jp},
      {"a class 200,000 bytes in", {Deflated("content.xml", class_at(200000, "text")), Deflated("styles.xml", styles)},
       writer_jp},
      {"a class across the first edge", {Deflated("content.xml", class_at(piece - 3, "text")), Deflated("styles.xml", styles)},
       writer_jp},
      {"a class value across the first edge",
       {Deflated("content.xml", class_at(piece - 9, "presentation")), Deflated("styles.xml", styles)},
       {1, 384, 1, "Open Office Impress 1.0", 0, "Japanese"}},
      {"the Math type across the first edge",
       {Deflated("content.xml", std::string(piece - 10, ' ') + math + class_at(0, "text"))},
       {1, 385, 1, "Open Office Math 1.0"}},
      {"the Math type after the class",
       {Deflated("content.xml", head + class_at(piece, "text") + math), Deflated("styles.xml", styles)}, writer_jp},
      {"an Asian country across the first edge",
       {Deflated("content.xml", Content("text")), Deflated("styles.xml", styles_at(piece - 38, "KR"))},
       {1, 386, 1, "Open Office Writer 1.0", 0, "Korean"}},
      {"an unknown country, then a known one far on",
       {Deflated("content.xml", Content("text")), Deflated("styles.xml", styles_at(0, "XX") + styles_at(300000, "TW"))},
       {1, 386, 1, "Open Office Writer 1.0", 0, "Traditional Chinese"}},
      {"a stated size that cuts the class value", {cut, Deflated("styles.xml", styles)}, zip},
      {"a stated size a byte short of the value", {whole, Deflated("styles.xml", styles)}, writer_jp},
      {"content named again, the second part other",
       {Deflated("content.xml", Content("text")), Deflated("content.xml", Content("spreadsheet")), Deflated("styles.xml", styles)},
       writer_jp},
      {"content named again, the second part too large",
       {Deflated("content.xml", Content("text")), oversized, Deflated("styles.xml", styles)}, writer_jp},
      {"styles named again before the content",
       {Deflated("styles.xml", styles), Deflated("styles.xml", Styles("KR")), Deflated("content.xml", Content("text"))},
       writer_jp},
  };
  // Each case gets its own package, with meta.xml last.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Check(DetectBytes(PackageOf(c.entries), "doc.sxw"), c.expect);
  }
}

TEST(DtctOpenOfficeCorpus, MetaSignatureIsWhatTheWriterStored) {
  TESTDATA_OR_SKIP(data, "detect");
  const std::string bytes = testsupport::ReadFile(data / "tika-testStarOffice-6.0-writer.sxw");
  const std::string& signature = probelin::OpenOfficeMetaSignature();
  // The signature's length; the same 146 bytes must appear in the stored file's meta.xml entry.
  EXPECT_EQ(signature.size(), 146u);
  // A local header is 30 bytes long before its name, so the signature is compared from the name
  // "meta.xml" onward over the bytes that follow it.
  size_t local = bytes.find("PK\x03\x04");
  while (local != std::string::npos && bytes.compare(local + 30, 8, "meta.xml") != 0) local = bytes.find("PK\x03\x04", local + 4);
  ASSERT_NE(local, std::string::npos);
  EXPECT_EQ(bytes.substr(local + 30, signature.size()), signature);
}

// An "\001Ole10Native" stream: its first word, a label, the package's
// length and the package.
std::string Native(const std::string& package, int64_t total_delta = 0, int64_t length_delta = 0) {
  std::string head = B("\x02\x00") + "package\0" + std::string("C:\\a.docx\0", 10);
  // The package begins after the first word, the label part and the length word.
  size_t start = 4 + head.size() + 4;
  // With no deltas, the first word is the stream's length less 2 and the length word is the
  // package's length. The deltas move either word; the "first word one too large" case shows the
  // value built here is the largest accepted.
  return Le32(uint32_t(int64_t(package.size() + start - 2) + total_delta)) + head +
         Le32(uint32_t(int64_t(package.size()) + length_delta)) + package;
}

// getMSOffice2007DataAsMemStream on a compound file of that stream.
int Extract(const std::string& native, ObraCommon::ZelMemStream* out, bool with_stream = true) {
  // A fresh compound file with a single stream, named "\001Ole10Native", or "Other" when
  // with_stream is false, so that the stream's absence can be tested.
  std::string path = WriteTemp("obj.cfb", Cfb({{with_stream ? "\x01" "Ole10Native" : "Other", native}}));
  KVB_OleStorage* root = KVB_2OLEopen(path.c_str());
  EXPECT_NE(root, nullptr);
  // The storage is closed and the file removed before returning, so only the answer and what was
  // written to `out` leave this function.
  int answer = getMSOffice2007DataAsMemStream(root, out);
  KVB_2OLEclose(root);
  std::filesystem::remove(path);
  return answer;
}

std::string Contents(ObraCommon::ZelMemStream& s) {
  std::string out;
  s.appendToString(out);
  return out;
}

TEST(DtctEmbeddedPackage, FindsThePackageItsLengthsDescribe) {
  // Arbitrary bytes after the local header signature; the extraction is judged only by the bytes
  // it copies.
  const std::string package = "PK\x03\x04" + std::string(100, 'z');
  // Ten bytes whose words name a 2-byte package at offset 8 give nothing, while the same with one
  // trailing byte gives "PK". A length of zero, one near 4 GiB or one past the stream gives
  // nothing.
  const struct {
    const char* what;
    std::string native;
    bool with_stream;
    std::string expect;
  } cases[] = {
      {"found", Native(package), true, package},
      {"no such stream", Native(package), false, ""},
      {"first word one too large", Native(package, 1), true, ""},
      {"a length past the stream", Native(package, 1000, 1000), true, ""},
      {"a length near 4 GiB", Native(package, 0xFFFFFF00ll - package.size(), 0xFFFFFF00ll - package.size()), true, ""},
      {"a zero length", Native("PK", -2, -2), true, ""},
      {"ten bytes", Le32(8) + Le32(2) + "PK", true, ""},
      {"eleven bytes", Le32(8) + Le32(2) + "PKx", true, "PK"},
      {"package at the end", Native("PK"), true, "PK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Filled with "abc" first, so the package must be appended after it, and on a failure the
    // stream must be left as it was.
    ObraCommon::ZelMemStream out(nullptr, 8192, false);
    out.write("abc", 3);
    int answer = Extract(c.native, &out, c.with_stream);
    EXPECT_EQ(answer, c.expect.empty() ? 0 : 1);
    EXPECT_EQ(Contents(out), "abc" + c.expect) << "written after what was there";
  }
  // A null root and a null output each give 0.
  ObraCommon::ZelMemStream out;
  EXPECT_EQ(getMSOffice2007DataAsMemStream(nullptr, &out), 0);
  EXPECT_EQ(Extract(Native(package), nullptr), 0);
}

struct OfficeType {
  const char* content_type;
  Expect expect;
};

// Prefix that FullType puts before the types not starting with "application/".
const std::string kOxml = "application/vnd.openxmlformats-officedocument.";
// The result is 1 for the Word types, 2 for Excel and 6 for PowerPoint. Rows 0, 4 and 16 (Word,
// Excel and the plain ZIP) are reused by the tests below.
const OfficeType kOfficeTypes[] = {
    {"wordprocessingml.document.main+xml", {1, 387, 2007, "Word 2007/2010"}},
    {"application/vnd.ms-word.document.macroEnabled.main+xml", {1, 388, 2007, "Word 2007/2010 with Macro"}},
    {"wordprocessingml.template.main+xml", {1, 389, 2007, "Word 2007/2010 Template"}},
    {"application/vnd.ms-word.template.macroEnabledTemplate.main+xml", {1, 390, 2007, "Word 2007/2010 Template with Macro"}},
    {"spreadsheetml.sheet.main+xml", {2, 392, 2007, "Excel 2007/2010"}},
    {"application/vnd.ms-excel.sheet.macroEnabled.main+xml", {2, 393, 2007, "Excel 2007/2010 with Macro"}},
    {"spreadsheetml.template.main+xml", {2, 394, 2007, "Excel 2007/2010 Template"}},
    {"application/vnd.ms-excel.template.macroEnabled.main+xml", {2, 395, 2007, "Excel 2007/2010 Template with Macro"}},
    // Id 396 has no catalogue row: the record stays unfilled.
    {"application/vnd.ms-excel.sheet.binary.macroEnabled.main", {0, 0, 0, ""}},
    {"presentationml.presentation.main+xml", {6, 397, 2007, "PowerPoint 2007/2010"}},
    {"application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml", {6, 398, 2007, "PowerPoint 2007/2010 with Macro"}},
    {"presentationml.slideshow.main+xml", {6, 399, 2007, "PowerPoint 2007/2010 Slide Show"}},
    {"application/vnd.ms-powerpoint.slideshow.macroEnabled.main+xml", {6, 400, 2007, "PowerPoint 2007/2010 Slide Show with Macro"}},
    {"presentationml.template.main+xml", {6, 401, 2007, "PowerPoint 2007/2010 Template"}},
    {"application/vnd.ms-powerpoint.template.macroEnabled.main+xml", {6, 420, 2007, "PowerPoint 2007/2010 Template with Macro"}},
    {"themeManager+xml", {0, 403, 2007, ""}},
    {"application/xml", {1, 374, 0, "ZIP"}},
};

// For example, "themeManager+xml" becomes
// "application/vnd.openxmlformats-officedocument.themeManager+xml".
std::string FullType(const char* content_type) {
  return std::strncmp(content_type, "application/", 12) == 0 ? content_type : kOxml + content_type;
}

TEST(DtctOfficePackages, EachDocumentTypeByPath) {
  for (const OfficeType& t : kOfficeTypes) {
    SCOPED_TRACE(t.content_type);
    Check(DetectBytes(OfficePackage(FullType(t.content_type)), "doc.bin"), t.expect);
  }
}

// Writers that name the main part by its absolute part name.
TEST(DtctOfficePackages, MainPartNamedFromThePackageRoot) {
  // A leading "/" on the target still reaches doc/main.xml, so the Excel answer stands.
  Check(DetectBytes(OfficePackage(FullType(kOfficeTypes[4].content_type), "/doc/main.xml"), "doc.bin"),
        kOfficeTypes[4].expect);
  // A target naming a part the package does not have gives the plain ZIP row's answer.
  Check(DetectBytes(OfficePackage(FullType(kOfficeTypes[0].content_type), "/doc/other.xml"), "doc.bin"),
        kOfficeTypes[16].expect);
}

// A compound file whose object stream wraps a package, detected in both
// modes (mode 1 without a "Contents" stream: the storage alone decides).
TEST(DtctOfficePackages, PackagesInsideCompoundFilesInEitherMode) {
  // A Word, an Excel and a plain ZIP package, each wrapped in an Ole10Native stream.
  for (const OfficeType& t : {kOfficeTypes[0], kOfficeTypes[4], kOfficeTypes[16]}) {
    SCOPED_TRACE(t.content_type);
    std::string path = WriteTemp("object.bin", Cfb({{"\x01" "Ole10Native", Native(OfficePackage(FullType(t.content_type)))}}));
    const bool named = t.expect.id != 374;
    // A named package keeps its answer, but a plain ZIP inside the compound file gives -1 rather
    // than the ZIP answer.
    Expect expect = named ? t.expect : Expect{-1, 0, 0, ""};
    Check(DetectPath(path), expect);
    KVB_OleStorage* root = KVB_2OLEopen(path.c_str());
    ASSERT_NE(root, nullptr);
    // The same file through an already opened storage. The input holds the root, and the record's
    // pointer is cleared before the storage is closed because `input` ends with the loop body.
    DtctInput input{};
    input.path = path.c_str();
    input.storage = root;
    input.mode = kDtctModeStorage;
    Detection d;
    d.record.input = &input;
    d.result = KVB_FileDtct(&d.record);
    d.record.input = nullptr;
    KVB_2OLEclose(root);
    Check(d, expect);
    std::filesystem::remove(path);
  }
}

// A message's streams: the subject, then those given.
std::string Message(bool wide, const std::vector<std::pair<std::string, std::string>>& streams) {
  // In MAPI property types, the suffix 001E marks an 8-bit string and 001F a UTF-16 one. `wide`
  // picks the subject's type, and the cases show that only streams of the matching width are read.
  std::vector<std::pair<std::string, std::string>> all = {{wide ? "__substg1.0_001A001F" : "__substg1.0_001A001E", "IPM.Note"}};
  all.insert(all.end(), streams.begin(), streams.end());
  return Cfb(all);
}

// A zero byte after each character gives UTF-16LE for ASCII text only; e.g. "11.0" becomes 8
// bytes.
std::string Utf16(const std::string& text) {
  std::string out;
  for (char c : text) out += std::string{c, '\0'};
  return out;
}

// "12.0" maps to 2007, "14.0" to 2010, and "9.0" or "11.0" to 2003, named "MSG". A stream holding
// "14.0" before "9.0" still gives 2003, and among streams the first one added that has a text
// decides. "12.0" at bytes 510 to 513 runs past the first 512 bytes and is not found. In the
// header stream only the X-Mailer line counts, and the id stays 368 when nothing is found.
TEST(DtctMessages, VersionFromNamedPropertiesHeadersOrIndex) {
  const struct {
    const char* what;
    bool wide;
    std::vector<std::pair<std::string, std::string>> streams;
    Expect expect;
  } cases[] = {
      {"nothing found", false, {}, {0, 368, 0, ""}},
      {"a named property", false, {{"__substg1.0_8001001E", "Microsoft Outlook 12.0"}}, {1, 368, 2007, "MSG 2007"}},
      {"texts in their order", false, {{"__substg1.0_8004001E", "14.0 and 9.0"}}, {1, 368, 2003, "MSG"}},
      {"the first stream with a text",
       false,
       {{"__substg1.0_8001001E", "none here"}, {"__substg1.0_8005001E", "14.0"}, {"__substg1.0_8002001E", "9.0"}},
       {1, 368, 2010, "MSG 2010"}},
      {"a text beyond 512 bytes", false, {{"__substg1.0_8001001E", std::string(510, ' ') + "12.0"}}, {0, 368, 0, ""}},
      {"UTF-16 streams", true, {{"__substg1.0_8015001F", Utf16("version 11.0")}}, {1, 368, 2003, "MSG"}},
      {"UTF-16 at an odd offset", true, {{"__substg1.0_8015001F", "x" + Utf16("11.0")}}, {0, 368, 0, ""}},
      {"an 8-bit stream of a UTF-16 message", true, {{"__substg1.0_8015001E", "11.0"}}, {0, 368, 0, ""}},
      {"the mailer line", false, {{"__substg1.0_007D001E", "From: a\r\nX-Mailer: Microsoft Office Outlook 12.0\r\n"}},
       {1, 368, 2007, "MSG 2007"}},
      {"a version after the mailer line", false, {{"__substg1.0_007D001E", "X-Mailer: Other\r\nX-V: 12.0\r\n"}},
       {0, 368, 0, ""}},
      {"the UTF-16 mailer line", true, {{"__substg1.0_007D001F", Utf16("X-Mailer: Outlook 14.0\r\n")}},
       {1, 368, 2010, "MSG 2010"}},
  };
  // Each message is written as a temporary "m.msg" and detected.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Check(DetectBytes(Message(c.wide, c.streams), "m.msg"), c.expect);
  }
}

// The conversation index stream's leading bytes alone choose the sub. Prefixes not in the table,
// down to a single byte, give 0, while the id stays 368.
TEST(DtctMessages, ConversationIndexPrefixes) {
  const struct {
    std::string index;
    int32_t sub;
  } cases[] = {
      {B("\x01\xCC\x78\x24\x00"), 2003}, {B("\x01\xCC\x76\xC5"), 2003}, {B("\x01\xC6\x2D\x00"), 2003},
      {B("\x01\xCC\x7D\x00"), 2007},     {B("\x01\x03\x00"), 2010},     {B("\x01\xCC\x78\x25"), 2010},
      {B("\x01\xC9\x00"), 0},            {B("\x02\x00\x00"), 0},        {B("\x01"), 0},
  };
  for (const auto& c : cases) {
    // Prints the binary index bytes in escaped form, so the trace can be read.
    SCOPED_TRACE(testing::PrintToString(c.index));
    Detection d = DetectBytes(Message(false, {{"__substg1.0_00710102", c.index}}), "m.msg");
    EXPECT_EQ(d.record.format_id, 368);
    EXPECT_EQ(d.record.sub, c.sub);
  }
}

}  // namespace
