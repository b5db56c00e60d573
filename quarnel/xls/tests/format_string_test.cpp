// XlsFormatString as a whole: its settings, the choice of section by value
// and condition, the status of a number that does not fit, text sections
// and display widths.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "format_test_util.h"
#include "quarnel/value.h"
#include "quarnel/xls_format_string.h"

namespace {

using ObraCommon::CELLV;
using ObraCommon::FMT2;
using ObraCommon::XlsFormatString;
using ObraCommon::ZelLength;
using ObraCommon::ZelValue;
using xlstest::U;
using xlstest::Utf8;

// Used to see which section a NaN falls into.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(XlsFormatString, Settings) {
  XlsFormatString object;
  // The defaults are the 1900 system, version 0x0800 and fill on.
  EXPECT_EQ(1900, object.GetYearBase());
  EXPECT_EQ(0x0800, object.GetBookVersion());
  EXPECT_TRUE(object.isFill());
  object.setDate1904(1);
  EXPECT_TRUE(object.isDate1904());
  EXPECT_EQ(1904, object.GetYearBase());
  object.setDate1904(2);  // any other value is the 1900 system
  EXPECT_FALSE(object.isDate1904());
  EXPECT_EQ(1900, object.GetYearBase());
  object.setFill(false);
  // The version keeps only its high byte: 0x0512 reads back as 0x0500.
  XlsFormatString other(0x0512);
  EXPECT_EQ(0x0500, other.GetBookVersion());
  // Assignment carries the version, the fill flag and the date system.
  other = object;
  EXPECT_EQ(0x0800, other.GetBookVersion());
  EXPECT_FALSE(other.isFill());
  EXPECT_FALSE(other.isDate1904());
}

// Section choice for -5, 0, 5 and NaN, for one to four sections with and
// without conditions.
TEST(XlsFormatString, SectionChoice) {
  // -2 means no section accepts the value. With "0;0;0", -5 goes to section 1, 0 to section 2 and
  // 5 to section 0, and NaN goes where zero goes. With "[>9]0;0;0", 5 fails the condition and
  // falls to section 2.
  const struct {
    const char* format;
    short minus5, zero, plus5, nan;
  } rows[] = {
      {"0", 0, 0, 0, 0},
      {"[>0]0", -2, -2, 0, -2},
      {"0;0", 1, 0, 0, -1},
      {"[<0]0;0", 0, 1, 1, 1},
      {"[>0]0;[=0]0", -2, 1, 0, -2},
      {"0;[=0]0", -1, 0, 0, -1},
      {"0;[<-1]0", 1, 0, 0, -1},
      {"0;0;0", 1, 2, 0, 2},
      {"0;0;0;@", 1, 2, 0, 2},
      {"[>4]0;[<-4]0;0", 1, 2, 0, 2},
      {"[>9]0;0;0", 1, 2, 2, 2},
      {"0;[<-9]0;0", 2, 2, 0, 2},
      {"@", -1, -1, -1, -1},
      {"0;@", 0, 0, 0, 0},
      {"0;0;0;0", 1, 2, 0, 2},
  };
  XlsFormatString object;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.format);
    FMT2 parsed;
    ASSERT_EQ(1, object.fmtget(U(row.format), &parsed));
    // A first argument of 1 asks for a number's section; 3, used below, asks for the text section,
    // which only a fourth section provides.
    EXPECT_EQ(row.minus5, XlsFormatString::fmtsel(1, -5, &parsed));
    EXPECT_EQ(row.zero, XlsFormatString::fmtsel(1, 0, &parsed));
    EXPECT_EQ(row.plus5, XlsFormatString::fmtsel(1, 5, &parsed));
    EXPECT_EQ(row.nan, XlsFormatString::fmtsel(1, kNaN, &parsed));
  }
  FMT2 parsed;
  ASSERT_EQ(1, object.fmtget(U("0;0;0;@"), &parsed));
  EXPECT_EQ(3, XlsFormatString::fmtsel(3, 0, &parsed));
  ASSERT_EQ(1, object.fmtget(U("0;0"), &parsed));
  EXPECT_EQ(-1, XlsFormatString::fmtsel(3, 0, &parsed));
}

// Checked against a limit of 2 with the values 1, 2 and 3: op 1 is >=, 2 is <=, 3 is <>, 4 is <, 5
// is > and 6 is =, while 0 and 7 are never true.
TEST(XlsFormatString, Conditions) {
  const struct {
    unsigned char op;
    bool below, equal, above;
  } rows[] = {{0, false, false, false}, {1, false, true, true}, {2, true, true, false}, {3, true, false, true},
              {4, true, false, false},  {5, false, false, true}, {6, false, true, false}, {7, false, false, false}};
  for (const auto& row : rows) {
    EXPECT_EQ(row.below, XlsFormatString::iscond(1, row.op, 2)) << int(row.op);
    EXPECT_EQ(row.equal, XlsFormatString::iscond(2, row.op, 2)) << int(row.op);
    EXPECT_EQ(row.above, XlsFormatString::iscond(3, row.op, 2)) << int(row.op);
  }
  // The limit is held in single precision: 0.1 written never equals 0.1.
  XlsFormatString object;
  FMT2 parsed;
  ASSERT_EQ(1, object.fmtget(U("[=0.1]0"), &parsed));
  EXPECT_EQ(-2, XlsFormatString::fmtsel(1, 0.1, &parsed));
}

// fmtnum's contracts while the section formatters answer that nothing fits.
TEST(XlsFormatString, NumberStatus) {
  // "0;0" shows -5 as "5" with status 1, because the negative section receives the magnitude.
  // Widths are read in their low 16 bits: 0x10001 leaves one column, enough for "1", but 0x10003
  // leaves three, too few for "1.00".
  const struct {
    const char* format;
    double value;
    int width;
    short status;
    const char* out;    // nullptr: untouched
    int color;          // -1: untouched
  } rows[] = {
      {"0;0\"x", 1, 5, 0, nullptr, -1},
      {"[>100]0", 5, 5, -2, "", -1},
      {"@", 5, 3, -1, "5", -1},
      {"0;0", -5, 4, 1, "5", 0},
      {"[Blue]0;[Red]0", -5, 2, 1, "5", 122},
      {"[Green]hh:mm", 0.5, 3, -3, "###", 123},
      {"[Green]hh:mm", 0.5, 5, 0, "12:00", 123},
      {"[Color3]0", 1, -7, -3, "", 10},
      {"[Color3]0", 1, 0x10001, 0, "1", 10},
      {"[Color3]0.00", 1, 0x10003, -3, "###", 10},
  };
  XlsFormatString object;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.format);
    CELLV cell;
    cell.type = 1;
    cell.value = row.value;
    // The output text and the color are set to known values first, so a call that leaves them
    // alone can be told apart.
    icu::UnicodeString out(u"before");
    unsigned char color = 200;
    EXPECT_EQ(row.status, object.fmtnum(&cell, ZelValue(row.width), U(row.format), out, &color, nullptr,
                                        ZelLength(0.0f), 0, 0, nullptr));
    EXPECT_EQ(row.out ? row.out : "before", Utf8(out));
    EXPECT_EQ(row.color < 0 ? 200 : row.color, color);
    EXPECT_EQ(row.value, cell.value);  // restored after a negation
  }
  EXPECT_EQ("1", Utf8(object.FormatString(U("0"), 1)));
  // A fresh object starts with fill on, yet after the calls above the setting reads false.
  EXPECT_FALSE(object.isFill());
  // A format with a bare space yields empty text rather than the number.
  EXPECT_EQ("", Utf8(object.FormatString(U("0 0"), 1)));
}

// A format with no text section passes the text through with status 0 and only its color. With
// fill on, "*" repeats its character up to the width: 漢 takes two columns, so 漢abc--- is eight. A
// width below the text's own length adds no fill.
TEST(XlsFormatString, TextSections) {
  const struct {
    const char* format;
    bool fill;
    int width;
    short status;
    const char* out;
    int color;
  } rows[] = {
      {"0.00", true, 10, 0, "abc", 0},
      {"[Red]0.00", true, 10, 0, "abc", 122},
      {"0;0;0;[Blue]\\x", true, 10, 1, "x", 124},
      {"0;0;0;[Blue]\\x@", true, 10, 1, "xabc", 124},
      {"\"<\"@\">\";;;", true, 10, 1, "<abc>", 0},
      {";;;", true, 10, 1, "", 0},
      {"@*-", true, 8, 1, "abc-----", 0},
      {"*.@", true, 8, 1, ".....abc", 0},
      {"@*-", false, 8, 1, "abc-", 0},
      {"\"\xE6\xBC\xA2\"@*-", true, 8, 1, "\xE6\xBC\xA2" "abc---", 0},
      {"@*-", true, 2, 1, "abc", 0},
      {"@_)General", true, 10, 1, "abc abc", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.format);
    XlsFormatString object;
    object.setFill(row.fill);
    CELLV cell;
    cell.text = U("abc");
    icu::UnicodeString out(u"before");
    unsigned char color = 200;
    EXPECT_EQ(row.status, object.fmtstr(&cell, ZelValue(row.width), U(row.format), out, &color));
    EXPECT_EQ(row.out, Utf8(out));
    EXPECT_EQ(row.color, color);
  }
  XlsFormatString object;
  CELLV cell;
  icu::UnicodeString out(u"before");
  unsigned char color = 200;
  // A format that does not parse returns 0 and leaves both the text and the color as they were.
  EXPECT_EQ(0, object.fmtstr(&cell, ZelValue(5), U("[Red"), out, &color));
  EXPECT_EQ("before", Utf8(out));
  EXPECT_EQ(200, color);
}

// Half-width katakana count one column each, while kanji, the ideographic space, U+FF60, U+FFA0,
// tab and DEL count two each.
TEST(XlsFormatString, DisplayWidth) {
  const struct {
    std::u16string text;
    int columns;
  } rows[] = {{u"", 0},          {u"abc ~", 5},      {u"\uFF71\uFF9F\uFF61", 3}, {u"\uFF60\uFFA0", 4},
              {u"\u6F22\u5B57", 4}, {u"\t\u007F", 4}, {u"a\u3000", 3}};
  // The explicit length makes ICU take the whole UTF-16 text as given.
  for (const auto& row : rows)
    EXPECT_EQ(row.columns, XlsFormatString::countKetasu(icu::UnicodeString(row.text.data(),
                                                                           static_cast<int32_t>(row.text.size()))));
}

}  // namespace
