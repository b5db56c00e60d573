// Field values: number formats, the fraction search and currency as
// tables; field records of both layouts through the formatter (tag
// scaling, format references including the master shape's, dates, version
// 11 values in UTF-16, 3002 for a missing format string); version-5 field
// codes; date values of drawings of each layout read in each request
// language and written in each output charset.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cjk_texts.h"
#include "engine_fixture.h"
#include "extraction.h"
#include "field_format.h"
#include "testsupport/compound_file_writer.h"
#include "testsupport/peers.h"
#include "testsupport/property_set_writer.h"
#include "testsupport/testdata.h"
#include "visio_builder.h"

namespace {

using vsdtest::Utf16;

using namespace glyphane;

TEST(NumberFormats, Table) {
  struct Case {
    int32_t index;
    double value;
    const char* text;
  } cases[] = {
      {0, 1.0, "1"},          {1, -1.0, "-1"},        {0, 1.5, "1.5000"},     {0, 0.99995, "1"},
      {2, 50.8, "51"},        {5, 0.25, "0.2"},       {7, 1.005, "1.00"},     {8, 0.1667, "0.167"},
      {10, 304.8, "1' 0.000\""},                      {10, 330.2, "1' 1.000\""},
      {11, 0.00005, "0 rad"}, {11, -2, "0 rad"},      {11, 0.12341, "0.1235 rad"},
      {12, 0.00005, "0 deg"}, {12, 1, "57.30 deg"},   {12, -1, "0 deg"},
      {13, 30.5, "2' 6 1/2\""},                       {14, 24, "2' 0/1\""},   {13, 12.25, "1' 1/4\""},
      {15, 2.5, "2 1/2"},     {16, 0.01, "0/1"},      {17, 1.0 / 3, "1/3"},     {18, -1.75, "-1 3/4"},
      {15, 3.0, "3"},         {15, 0.0, ""},          {19, 1, ""},            {-1, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " " + std::to_string(c.value));
    EXPECT_EQ(NumberFormatText(c.index, c.value), c.text);
  }
}

TEST(NumberFormats, FractionSearchAndCurrency) {
  struct Case {
    double f;
    int32_t bound, numerator, denominator;
  } fractions[] = {
      {0.5, 10, 1, 2}, {0.125, 10, 1, 8}, {0.1, 10, 0, 1},  {0.1, 100, 1, 10},
      {0.333, 100, 23, 69}, {1.0 / 3, 100, 1, 3}, {0.0000001, 10, 0, 1}, {0.6667, 10, 2, 3}, {0.99, 100, 98, 99},
  };
  for (const auto& c : fractions) {
    SCOPED_TRACE(c.f);
    Fraction f = FindFraction(c.f, c.bound);
    EXPECT_EQ(f.numerator, c.numerator);
    EXPECT_EQ(f.denominator, c.denominator);
  }
  EXPECT_EQ(CurrencyText(1234567), "12,345.67 USD");
  EXPECT_EQ(CurrencyText(100), "1.00 USD");
  EXPECT_EQ(CurrencyText(99999), "999.99 USD");
  EXPECT_EQ(CurrencyText(42949672), "429,496.72 USD");

  int32_t n = -1;
  EXPECT_EQ(FormatStringClass("esc(12)", &n), 1);
  EXPECT_EQ(n, 12);
  EXPECT_EQ(FormatStringClass("esc(123)"), 0);
  EXPECT_EQ(FormatStringClass("esc()"), 0);
  EXPECT_EQ(FormatStringClass("{{yy-MM-dd}}"), 2);
  EXPECT_EQ(FormatStringClass("yyyy"), 2);
  EXPECT_EQ(FormatStringClass("0.00"), 3);
  EXPECT_EQ(FormatStringClass("hh:mm"), 0);
}

FieldRecord Number(uint8_t tag, double value, FieldRef format, uint8_t kind = 0) {
  FieldRecord r;
  r.kind = kind;
  r.value_tag = tag;
  r.value_ref = FieldRef{FieldRef::kNumber, 0};
  r.number = value;
  r.integer = value >= 0 ? static_cast<uint32_t>(value) : 0;
  r.format_ref = format;
  return r;
}

FieldRef FormatId(uint32_t id) { return FieldRef{FieldRef::kFormatString, id}; }
const FieldRef kNoFormat{FieldRef::kNone, 0};

class FieldValues : public glyphane_test::EngineTest {
 protected:
  // The value of `record` as the only field of a shape of `session_`.
  int32_t Format(const FieldRecord& record, std::string* value, uint32_t output_code_page = 1252) {
    fields_ = {record};
    FieldContext context;
    context.session = &session_;
    context.item = &item_;
    context.master_shape = master_.fields.empty() ? nullptr : &master_;
    context.format_strings = &formats_;
    context.fields = &fields_;
    context.code_page = session_.ItemCodePage();
    FieldDocument document;
    document.output_code_page = output_code_page;
    FieldValueFormatter formatter(document);
    FieldText text{std::string(), context.code_page};
    const int32_t rc = formatter.FormatField(context, fields_[0], &text);
    *value = std::move(text.text);
    return rc;
  }

  VsdSession session_;
  ShapeItem item_;
  MasterShape master_;
  glyphane::FormatStrings formats_{{1, "esc(2)"}, {2, "esc(0)"}, {3, "yyyy'-'MM"}, {4, "ddddd"}, {5, "esc(12)"}};
  std::vector<FieldRecord> fields_;
};

TEST_F(FieldValues, NumbersByTagAndFormat) {
  session_.version = 6;
  struct Case {
    const char* what;
    FieldRecord record;
    const char* value;
  } cases[] = {
      {"2 inches, format 2", Number(0x40, 2, FormatId(1)), "51 mm"},
      {"inches without format", Number(0x40, 2, kNoFormat), "50"},
      {"hundredths of a millimetre", Number('G', 1000, FormatId(1)), "254"},
      {"currency", Number('n', 123456789, FormatId(2)), "12,345.67 USD"},
      {"currency without format", Number('n', 123456789, kNoFormat), "12,345.67 USD"},
      {"percent", Number('!', 0.5, FormatId(2)), "50%"},
      {"plain", Number(' ', 7.9, FormatId(1)), "8"},
      {"plain, no format", Number(' ', -7.9, kNoFormat), "-7"},
      {"degrees", Number(' ', 1, FormatId(5)), "57.30 deg"},
      {"date by picture", Number(' ', 60, FormatId(3)), "1900-02"},
      {"date by tag", Number('(', 61, FormatId(3)), "1900-03"},
      {"own format is a picture", [] {
         FieldRecord r = Number(' ', 61, FieldRef{FieldRef::kOwnText, 0});
         r.format_text = "yy";
         return r;
       }(), "00"},
      {"date field, short date", Number(0, 60, FormatId(4), 1), "1900/02/29"},
      {"date field, number format copied", Number(0, 60, FormatId(1), 1), "esc(2)"},
      {"text-like kind", Number(0, 3.7, kNoFormat, 7), "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string value;
    ASSERT_EQ(Format(c.record, &value), 0);
    EXPECT_EQ(value, c.value);
  }
  std::string value;
  EXPECT_EQ(Format(Number(' ', 1, FormatId(99)), &value), 3002);
  EXPECT_EQ(Format(Number(0, 60, FormatId(4), 1), &value, 936), 0);
  EXPECT_EQ(value, "1900-2-29");
}

TEST_F(FieldValues, ReferencesAndTheMasterShape) {
  session_.version = 6;
  master_.format_strings = {{7, "esc(2)"}, {8, "master text"}};
  FieldRecord master_record = Number(0x40, 1, FormatId(7));
  master_.fields = {master_record};
  std::string value;
  // The master's format string for the shape's number.
  ASSERT_EQ(Format(Number(0x40, 2, FieldRef{FieldRef::kMaster, 0}), &value), 0);
  EXPECT_EQ(value, "51 mm");
  // The master's value.
  FieldRecord by_master;
  by_master.value_ref = FieldRef{FieldRef::kMaster, 0};
  ASSERT_EQ(Format(by_master, &value), 0);
  EXPECT_EQ(value, "25 mm");
  // A format-string record's text.
  FieldRecord by_record;
  by_record.value_ref = FieldRef{FieldRef::kFormatString, 3};
  ASSERT_EQ(Format(by_record, &value), 0);
  EXPECT_EQ(value, "yyyy'-'MM");
  by_record.value_ref.id = 42;
  EXPECT_EQ(Format(by_record, &value), 3002);
}

TEST_F(FieldValues, Version11ValuesAreUtf16) {
  session_.version = 11;
  session_.text_code_page = 932;
  formats_ = {{1, Utf16(u"esc(2)")}, {3, Utf16(u"{<217>}")}, {9, Utf16(u"text value")}};
  std::string value;
  ASSERT_EQ(Format(Number(0x40, 2, FormatId(1)), &value), 0);
  EXPECT_EQ(value, Utf16(u"51 mm"));
  // The era picture: 2020-01-01 in Reiwa's place stays Heisei (32 years).
  ASSERT_EQ(Format(Number(0, 43831, FormatId(3), 1), &value), 0);
  EXPECT_EQ(value.substr(0, 8), Utf16(u"平成32"));
  FieldRecord text;
  text.value_ref = FieldRef{FieldRef::kFormatString, 9};
  ASSERT_EQ(Format(text, &value), 0);
  EXPECT_EQ(value, Utf16(u"text value"));
}

class FieldCodes : public glyphane_test::EngineTest {
 protected:
  std::string Code(uint8_t category, uint8_t item, uint8_t format) {
    FieldContext context;
    context.session = &session_;
    context.item = &shape_;
    context.old_fields = &fields_;
    context.format_strings = &formats_;
    context.page_name = "Page-1";
    context.page_number = 2;
    context.page_count = 3;
    context.master_name = "Box";
    FieldDocument document;
    document.output_code_page = session_.text_code_page;
    document.properties = &properties_;
    document.path = "/data/drawings/plan.vsd";
    FieldValueFormatter formatter(document);
    const uint8_t code[3] = {category, item, format};
    FieldText value{std::string(), session_.text_code_page};
    EXPECT_EQ(formatter.FormatCode(context, code, &value), 0);
    EXPECT_EQ(value.code_page, session_.text_code_page);
    return value.text;
  }

  VsdSession session_;
  ShapeItem shape_;
  OldFieldList fields_;
  glyphane::FormatStrings formats_{{4, "Fmt Text"}};
  VsdPropertyRecord properties_{};
};

TEST_F(FieldCodes, Version5Codes) {
  session_.version = 5;
  session_.text_code_page = 1252;
  session_.document_dates[0] = 43831.75;
  shape_.shape_id = 17;
  shape_.master_shape_id = 4;
  shape_.transform[2] = 2;
  shape_.transform_tags[2] = 0x40;
  shape_.transform[6] = 1;
  shape_.data[1] = "Data two";
  // A field list of three records, each tag 15 bytes past its offset (3
  // into the chunk's data): the number 2.5, the amount 1,234,567 (hundreds
  // of it stored) and a reference to format string 4.
  std::string data = std::string(3, '\0') + ' ' + std::string(8, '\0');
  vsdtest::PutF64(&data, 4, 2.5);
  data += std::string(3, '\0') + 'n' + vsdtest::U32(123456700) + std::string(3, '\0') + "\xE8\x04";
  for (uint16_t offset : {20, 12, 0}) data += vsdtest::U16(0xA1) + vsdtest::U16(offset);
  data += vsdtest::U16(3) + std::string(2, '\0');
  const std::string chunk = vsdtest::Chunk(5, 102, data);
  ASSERT_EQ(fields_.Read(PartBytes(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size()),
                         static_cast<uint32_t>(data.size()), 1252),
            0);
  std::memcpy(properties_.title, "T\0i\0t\0l\0e\0", 10);
  properties_.title_length = 10;

  struct Case {
    uint8_t category, item, format;
    std::string value;
  } cases[] = {
      {' ', ' ', ' ' + 15, "2 1/2"},
      {' ', '!', 'E', "12,345.67 USD"},
      {' ', 0x22, 'G', "FMT TEXT"},
      {' ', '#', 'E', ""},  // no such record
      {'!', ' ', '6', "1-1-20"},
      {0x22, '&', 'F', "title"},
      {0x22, '#', 'E', "plan.vsd"},
      {0x22, 0x22, 'E', "/data/drawings"},
      {'#', ' ', ' ' + 2, "51 mm"},
      {'#', 0x22, ' ' + 12, "57.30 deg"},
      {'$', '!', 'E', "Data two"},
      {'$', '#', 'E', "17"},
      {'$', '$', 'G', "BOX:SHEET.4"},
      {'$', '%', 'E', "sheet.17"},
      {'$', '&', 'E', "Shape"},
      {'%', ' ', 'E', "<no background>"},
      {'%', '!', 'G', "PAGE-1"},
      {'%', 0x22, 'E', "3"},
      {'%', '#', 'E', "2"},
      {'&', ' ', 'E', ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, static_cast<char>(c.category)) + static_cast<char>(c.item));
    EXPECT_EQ(Code(c.category, c.item, c.format), c.value);
  }
  session_.text_code_page = 936;
  EXPECT_EQ(Code('$', '&', 'E'), std::string(CjkText("shape_zh", 936)));
  EXPECT_EQ(Code('%', ' ', 'E'), std::string(CjkText("no_background_zh", 936)));
}

TEST(FieldFormatStrings, FirstOfEachIdInLongLists) {
  // A shape may hold as many format strings as fields naming them: each
  // lookup takes the first of its id, also among strings added after a
  // lookup, and nothing once the list is cleared.
  glyphane::FormatStrings formats;
  for (uint32_t i = 0; i < 20000; ++i) formats.push_back({20000 - i, "a" + std::to_string(i)});
  formats.push_back({7, "second 7"});
  for (uint32_t id = 1; id <= 20000; ++id) {
    const glyphane::FormatString* found = formats.Find(id);
    ASSERT_NE(found, nullptr) << id;
    ASSERT_EQ(found->text, "a" + std::to_string(20000 - id)) << id;
  }
  EXPECT_EQ(formats.Find(0), nullptr);
  EXPECT_EQ(formats.Find(20001), nullptr);
  formats.push_back({20001, "late"});
  ASSERT_NE(formats.Find(20001), nullptr);
  EXPECT_EQ(formats.Find(20001)->text, "late");
  formats.clear();
  EXPECT_EQ(formats.Find(7), nullptr);
  formats.push_back({7, "again"});
  ASSERT_NE(formats.Find(7), nullptr);
  EXPECT_EQ(formats.Find(7)->text, "again");
}

// ---- date values through a whole extraction ----

// Each character of `utf8` that `charset` cannot hold becomes "?".
// Extracts `drawing` into a stream with `options`; answers the result.
int32_t ExtractToStream(const std::filesystem::path& drawing, ExtractOptionsV4 options, std::string* written) {
  std::ostringstream stream;
  glyphane::PathCall call;
  call.input = drawing.c_str();
  call.stream = &stream;
  call.stream_mode = true;
  call.options = &options;
  const int32_t rc = glyphane::RunPathCall(call, glyphane::InterfaceCalls{});
  *written = stream.str();
  return rc;
}

std::string Held(const std::string& utf8, const char* charset) {
  return testsupport::MarkUnheld(
      utf8, [&](std::string_view c) { return testsupport::Iconv(c, "UTF-8", charset).has_value(); }, "?");
}

class DateValues : public glyphane_test::EngineTest {};

// A date's picture and words follow the output charset (its Japanese or
// Chinese long date and markers), or the code page a drawing's property set
// names, and the value arrives as the characters they name whatever the
// language the drawing is read in, also where the text's own code page
// cannot hold them: only those the output charset cannot hold become "?".
// Each layout, each request language, with and without a property-set
// code page, each kind of output charset.
TEST_F(DateValues, ReadInTheCodePageTheyAreMadeIn) {
  const std::filesystem::path dir = testsupport::TempDir();
  // Version 5 takes the document's dates (0 here: 1900-01-00, a Saturday,
  // midnight) by format byte: the long date, "h:mm AMPM" and the Japanese
  // long date with the weekday.
  const std::string old_text = "D=\x1E! 5|T=\x1E! C|W=\x1E! W";
  // Later versions: 2020-01-01 18:00, a Wednesday, with the long date, the
  // markers and a Japanese era with the weekday's initial.
  const double serial = 43831.75;
  const std::vector<std::string> formats = {"dddddd", "h:mm AMPM", "gggee' 'aaa"};
  // The request languages: the code page of the 8-bit texts they read.
  const char* const languages[] = {"English", "Japanese", "Simplified Chinese", "Traditional Chinese", "Korean",
                                   "Dutch"};
  // An output charset, what iconv calls it, and the language of the date
  // forms it selects.
  enum Forms { kEnglish, kJapanese, kChinese };
  struct Charset {
    const char* name;
    const char* iconv;
    Forms forms;
  } charsets[] = {
      {"UTF-8", "UTF-8", kJapanese},           {"Shift_JIS", "CP932", kJapanese},   {"EUC-JP", "EUC-JP-MS", kJapanese},
      {"ChineseGBK", "CP936", kChinese},       {"ChineseBIG5", "CP950", kEnglish},  {"KoreanKSC", "CP949", kEnglish},
      {"ISO-8859-1", "ISO-8859-1", kEnglish},
  };
  // Each layout, without a property set and with one naming code page 1250.
  const std::pair<uint8_t, uint16_t> drawings[] = {{5, 0}, {5, 1250}, {6, 0}, {6, 1250}, {11, 0}, {11, 1250}};
  for (const auto& drawing_kind : drawings) {
    const uint8_t version = drawing_kind.first;
    const uint16_t summary_code_page = drawing_kind.second;
    std::string chunks = vsdtest::ShapeChunk(version, 72, 1);
    if (version == 5) {
      chunks += vsdtest::TextChunk(5, old_text);
    } else {
      auto stored = [&](const std::string& ascii) { return version >= 11 ? vsdtest::Wide(ascii) : ascii; };
      const std::string mark = version >= 11 ? std::string("\xFC\xFF", 2) : "\x1E";
      std::vector<std::pair<double, std::string>> fields;
      for (const std::string& format : formats) fields.push_back({serial, stored(format)});
      const std::string text = stored("D=") + mark + stored("|T=") + mark + stored("|E=") + mark;
      chunks += vsdtest::TextChunk(version, text) + vsdtest::DateFieldList(version, fields) +
                vsdtest::PositionChunk(version, 0, 0);
    }
    testsupport::CompoundFileWriter writer;
    if (summary_code_page != 0)
      writer.AddStream(writer.Root(), "\005SummaryInformation",
                       testsupport::SummaryStream({testsupport::I2(1, summary_code_page)}));
    writer.AddStream(writer.Root(), "VisioDocument", vsdtest::SimpleDocument(version, {{"P", chunks}}));
    const std::filesystem::path drawing =
        dir / ("dates" + std::to_string(version) + "_" + std::to_string(summary_code_page) + ".vsd");
    writer.Build().Save(drawing);
    for (const char* language : languages) {
      for (const Charset& charset : charsets) {
        SCOPED_TRACE("version " + std::to_string(version) + ", code page " + std::to_string(summary_code_page) +
                     ", " + language + ", " + charset.name);
        // The property set's code page is the output code page too.
        const Forms forms = summary_code_page != 0 ? kEnglish : charset.forms;
        const bool cjk = forms != kEnglish;
        const bool chinese = forms == kChinese;
        std::string expected;
        if (version == 5) {
          expected = std::string("D=") + (cjk ? "1900年1月0日" : "") + "|T=0:00 " +
                     (chinese ? "上午" : cjk ? "午前" : "AM") + "|W=1900年1月0日 土曜日";
        } else {
          expected = std::string("D=") + (cjk ? "2020年1月1日" : "2020/01/1") + "|T=6:00 " +
                     (chinese ? "下午" : cjk ? "午後" : "PM") + "|E=平成32 水";
        }
        expected = Held(expected, charset.iconv);
        ExtractOptionsV4 options =
            vsdtest::Request(charset.name, kFlagAPlainText | kFlagALineEndCrLf, 0, 0, language);
        std::string written;
        ASSERT_EQ(ExtractToStream(drawing, options, &written), 0);
        const std::optional<std::string> text = testsupport::Iconv(written, charset.iconv, "UTF-8");
        ASSERT_TRUE(text) << testing::PrintToString(written);
        EXPECT_NE(text->find("\r\n" + expected + "\r\n"), std::string::npos) << *text;
      }
    }
  }
}

// A value the text's own code page cannot hold (a date's Japanese words,
// a file name, in a drawing of code page 1252) makes its item one of
// UTF-16: the value arrives whole, and the rest of the item reads as it
// did in its own code page (quotes, the curly quotes of 1252, line breaks
// and control codes cleaned as there), quoted or plain. Each road a value
// takes into an item: a shape's field, a master shape's field text, a
// version-5 field code (a date, the file name), a header and a footer
// with the page name. A twin drawing whose value the code page holds
// writes the same but for the value.
TEST_F(DateValues, ValuesTheTextCannotHoldLeaveTheRestAsItWas) {
  const std::filesystem::path dir = testsupport::TempDir();
  // The item's own text: quotes, curly quotes, line breaks, a control
  // code the cleaning turns into a blank, a tab.
  const std::string own = "a\"b\x93" "c\x94" "d\r\ne\x0E" "f\tg";
  struct Row {
    const char* what;
    uint8_t version;
    // The drawing's stream, with the kept value's picture or field code,
    // or the twin's.
    std::function<std::string(bool kept)> stream;
    const char* kept_value;  // what the kept value reads as
    const char* twin_value;
  };
  const double serial = 43831.75;
  auto shape_with_field = [&](uint8_t version, const std::string& picture) {
    return vsdtest::TextChunk(version, own + "\x1E" + own) + vsdtest::DateFieldList(version, {{serial, picture}}) +
           vsdtest::PositionChunk(version, 0, 0);
  };
  // A version-6 drawing of one page named `page_name` under a header and a footer.
  auto header_footer = [&](const std::string& page_name, const std::string& header, const std::string& footer) {
    const std::string page = vsdtest::ShapeChunk(6, 72, 1) + vsdtest::TextChunk(6, "T") + vsdtest::PositionChunk(6, 0, 0);
    return vsdtest::SimpleDocument(6, {{page_name, page}}, {}, false, {}, vsdtest::HeaderFooterPart(header, footer));
  };
  const Row rows[] = {
      {"a shape's field", 6,
       [&](bool kept) {
         const std::string page = vsdtest::ShapeChunk(6, 72, 1) + shape_with_field(6, kept ? "gggee' 'aaa" : "'X'");
         return vsdtest::SimpleDocument(6, {{"P", page}});
       },
       "平成32 水", "X"},
      {"a master shape's field text", 6,
       [&](bool kept) {
         const std::vector<vsdtest::MasterSpec> masters = {
             {vsdtest::ShapeChunk(6, 72, 0) + shape_with_field(6, kept ? "gggee' 'aaa" : "'X'")}};
         const std::string page = vsdtest::ShapeChunk(6, 72, 1, 0, 0, 0) + vsdtest::PositionChunk(6, 0, 0);
         return vsdtest::SimpleDocument(6, {{"P", page}}, {}, false, masters);
       },
       "平成32 水", "X"},
      {"a version-5 date code", 5,
       [&](bool kept) {
         const std::string code = kept ? "\x1E! W" : "\x1E! 6";
         return vsdtest::SimpleDocument(5, {{"P", vsdtest::ShapeChunk(5, 72, 1) + vsdtest::TextChunk(5, own + code + own)}});
       },
       "1900年1月0日 土曜日", "1-0-00"},
      {"a version-5 file name code", 5,
       [&](bool) {
         return vsdtest::SimpleDocument(
             5, {{"P", vsdtest::ShapeChunk(5, 72, 1) + vsdtest::TextChunk(5, own + "\x1E\x22#E" + own)}});
       },
       "図面.vsd", "zumen.vsd"},
      {"a header and a footer", 6, [&](bool) { return header_footer("Page", own + "&F", "&N" + own + "&F&E"); },
       "図面", "zumen"},
      // Line breaks that meet at the page name's place: a CR before it and
      // an LF that begins it, a CR that ends it and an LF after it, are
      // each one blank, as in the twin.
      {"a header and a footer with line breaks around the page name", 6,
       [&](bool) { return header_footer("\nPage\r", "x\r&N\n" + own + "&F", "&F\r&N\ny"); },
       "図面", "zumen"},
  };
  for (const Row& row : rows) {
    std::string outputs[2][2];  // [kept][plain]
    for (bool kept : {true, false}) {
      testsupport::CompoundFileWriter writer;
      writer.AddStream(writer.Root(), "\005SummaryInformation",
                       testsupport::SummaryStream({testsupport::I2(1, 1252)}));
      writer.AddStream(writer.Root(), "VisioDocument", row.stream(kept));
      const std::filesystem::path drawing = dir / (std::string(row.what) + (kept ? " 図面.vsd" : " zumen.vsd"));
      ASSERT_TRUE(writer.Build().Save(drawing));
      for (bool plain : {false, true}) {
        ExtractOptionsV4 options =
            vsdtest::Request("UTF-8", kFlagALineEndCrLf | (plain ? kFlagAPlainText : 0), 0, 0, "Japanese");
        ASSERT_EQ(ExtractToStream(drawing, options, &outputs[kept][plain]), 0) << row.what;
      }
    }
    for (bool plain : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (plain ? ", plain" : ", quoted"));
      const std::string& kept = outputs[true][plain];
      const std::string& twin = outputs[false][plain];
      EXPECT_NE(twin.find(row.twin_value), std::string::npos) << twin;
      std::string expected = twin;
      for (size_t at = expected.find(row.twin_value); at != std::string::npos;
           at = expected.find(row.twin_value, at + std::strlen(row.kept_value)))
        expected.replace(at, std::strlen(row.twin_value), row.kept_value);
      EXPECT_EQ(kept, expected);
    }
  }
}

}  // namespace
