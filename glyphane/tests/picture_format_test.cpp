// Date serials and the picture language: calendar edges (1900 as a leap
// year, day 0, bounds), and picture tokens by group (runs, markers per code
// page, era boundaries, CJK weekday names, digit and "<210" restarts), each
// value read in the code page it is made for, whatever code page its
// picture and words came in.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine_fixture.h"
#include "picture_format.h"
#include "testsupport/peers.h"

namespace {

using glyphane::DateOfSerial;
using glyphane::FormatPicture;
using glyphane::Picture;

TEST(DateSerial, CountsFrom1900WithItsLeapDay) {
  struct Case {
    double serial;
    int64_t year;
    int month;
    int64_t day;
    int weekday, hour, minute, second;
  } cases[] = {
      {1, 1900, 1, 1, 0, 0, 0, 0},
      {60, 1900, 2, 29, 3, 0, 0, 0},
      {61, 1900, 3, 1, 4, 0, 0, 0},
      {0, 1900, 1, 0, 6, 0, 0, 0},
      {-61.5, 1900, 3, 1, 4, 12, 0, 0},        // the absolute value
      {43831.75, 2020, 1, 1, 3, 18, 0, 0},     // a Wednesday
      {44986.0 + 1.0 / 24 + 2.0 / 1440 + 3.5 / 86400, 2023, 3, 1, 3, 1, 2, 3},
      {1e300, 9999, 12, 31, 5, 0, 0, 0},       // bounded
      {std::numeric_limits<double>::quiet_NaN(), 1900, 1, 0, 6, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    glyphane::SerialDate d = DateOfSerial(c.serial);
    EXPECT_EQ(d.year, c.year);
    EXPECT_EQ(d.month, c.month);
    EXPECT_EQ(d.day, c.day);
    EXPECT_EQ(d.weekday, c.weekday);
    EXPECT_EQ(d.hour, c.hour);
    EXPECT_EQ(d.minute, c.minute);
    EXPECT_EQ(d.second, c.second);
  }
}

// Formats with the picture and answers the value read as UTF-8 (iconv of
// the target's bytes), or "<failed>".
std::string Formatted(double serial, const Picture& picture, uint32_t output, uint32_t target) {
  std::string value;
  if (FormatPicture(serial, picture, output, target, &value) != 0) return "<failed>";
  const char* charset = target == 932 ? "CP932" : target == 936 ? "GBK" : target == 1252 ? "ISO-8859-1" : "UTF-8";
  return testsupport::Iconv(value, charset, "UTF-8").value_or("<not " + std::string(charset) + ">");
}

std::string Sjis(const char* utf8) { return *testsupport::Iconv(utf8, "UTF-8", "CP932"); }

class PictureLanguage : public glyphane_test::EngineTest {};

// Each token group; the words the output code page chooses arrive as the
// characters they name in the target's code page, whatever code page the
// picture and the words were written in.
TEST_F(PictureLanguage, TokensByGroup) {
  const double wednesday_evening = 43831.75;  // 2020-01-01 18:00
  const double half_past_noon = 43831 + 12.5 / 24;
  struct Case {
    const char* group;
    double serial;
    Picture picture;
    uint32_t output, target;
    const char* expected;  // UTF-8
  } cases[] = {
      {"quotes and runs", wednesday_evening, {"yyyy'-'M'-'D", 1252}, 1252, 1252, "2020-1-1"},
      {"short runs", wednesday_evening, {"yy/MM/dd", 1252}, 1252, 1252, "20/01/01"},
      {"Y and E", wednesday_evening, {"YYY E", 1252}, 1252, 1252, "2020 2020"},
      {"month names", wednesday_evening, {"MMM d, yyyy|MMMM|O", 1252}, 1252, 1252, "Jan 1, 2020|January|1"},
      {"braces", wednesday_evening, {"{{yy-MM-dd}}", 1252}, 1252, 1252, "20-01-01"},
      {"time", wednesday_evening, {"HH:mm:ss h:m:s", 1252}, 1252, 1252, "18:00:00 6:0:0"},
      {"A alone", wednesday_evening, {"A", 1252}, 1252, 1252, "1"},
      {"longer d runs", wednesday_evening, {"dddd.", 1252}, 1252, 1252, "."},
      {"AMPM", wednesday_evening, {"h:mm AMPM", 1252}, 1252, 1252, "6:00 PM"},
      {"AMPM before 13", half_past_noon, {"AMPM", 1252}, 1252, 1252, "AM"},
      {"AMPM 932", wednesday_evening, {"AMPM", 1252}, 932, 932, "午後"},
      {"AMPM 936", half_past_noon, {"AMPM", 1252}, 936, 936, "上午"},
      {"AMPM 936 in a 932 text", half_past_noon, {"AMPM", 1252}, 936, 932, "上午"},
      {"AMPM 932 in a GBK text", wednesday_evening, {"h AMPM", 1252}, 932, 936, "6 午後"},
      {"T_s T_j", wednesday_evening, {"T_s t_j", 1252}, 932, 932, "下午 午後"},
      {"T_s T_j in UTF-8", wednesday_evening, {"T_s t_j", 1252}, 936, 65001, "下午 午後"},
      {"tt at the end", half_past_noon, {"h tt", 1252}, 932, 932, "12 午前"},
      {"tt elsewhere", half_past_noon, {"tt h", 1252}, 932, 932, "AM 12"},
      {"weekday initial", wednesday_evening, {"ddd|a", 1252}, 932, 932, "水|水"},
      {"weekday initial in UTF-8", wednesday_evening, {"ddd|a", 1252}, 936, 65001, "水|水"},
      {"w_s ww_j", wednesday_evening, {"w_s ww_j", 1252}, 1252, 932, "星期三 水曜日"},
      {"w_s ww_j in GBK", wednesday_evening, {"w_s ww_j", 1252}, 1252, 936, "星期三 水曜日"},
      {"era Meiji end", 4594, {"ggge", 1252}, 932, 932, "明治45"},
      {"era Taisho start", 4595, {"gg", 1252}, 932, 932, "大正1"},
      {"era Showa end", 32515, {"g_j", 1252}, 932, 932, "昭和64"},
      {"era Heisei start", 32516, {"G", 1252}, 932, 936, "平成1"},
      {"digit restarts", wednesday_evening, {"yyyy 1", 1252}, 1252, 1252, "2020-1-1"},
      {"digit restarts, 932", wednesday_evening, {"d0", 1252}, 932, 932, "2020年1月1日"},
      {"digit restarts, 936 in UTF-8", wednesday_evening, {"d0", 1252}, 936, 65001, "2020年1月1日"},
      {"<210", wednesday_evening, {"x<210", 1252}, 1252, 932, "2020年1月1日"},
      {"<210 in GBK", wednesday_evening, {"x<210", 1252}, 1252, 936, "2020年1月1日"},
      {"other <", wednesday_evening, {"<2", 1252}, 1252, 1252, "2020-1-1"},
      {"double-byte kept whole", wednesday_evening, {"y" + Sjis("水曜日"), 932}, 1252, 932, "20水曜日"},
      {"932 picture, GBK word, UTF-8", wednesday_evening, {Sjis("yyyy'年' AMPM"), 932}, 936, 65001, "2020年 下午"},
      {"1252 picture with a word", wednesday_evening, {"'\xE9t\xE9' a", 1252}, 932, 65001, "été 水"},
      {"1252 picture, no word", wednesday_evening, {"'\xE9t\xE9' yy", 1252}, 1252, 1252, "été 20"},
      {"UTF-8 picture", wednesday_evening, {"yyyy'年' ww_j", 65001}, 932, 932, "2020年 水曜日"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    EXPECT_EQ(Formatted(c.serial, c.picture, c.output, c.target), c.expected);
  }
}

// The picture of each kind of format byte, the long date's form chosen by
// the output and written in the text's code page.
TEST_F(PictureLanguage, FormatBytesNameTheirPictures) {
  const double serial = 43831.75;
  struct Case {
    uint8_t format;
    uint32_t output, text;
    const char* expected;  // UTF-8; null: no picture
  } cases[] = {
      {'4', 936, 936, "2020-1-1"},     {'4', 932, 932, "2020/01/1"},   {'4', 1252, 932, nullptr},
      {'5', 932, 932, "2020年1月1日"}, {'5', 936, 932, "2020年1月1日"}, {'5', 932, 936, "2020年1月1日"},
      {'5', 1252, 932, nullptr},
      {'6', 1252, 1252, "1-1-20"},     {'9', 1252, 1252, "January 1, 2020"},
      {'>', 1252, 1252, "18:00:00"},   {'D', 1252, 1252, "06:00 PM"},  {'D', 936, 932, "06:00 下午"},
      {'L', 1252, 1252, "2020-1-1"},   {'V', 936, 936, "平成32年1月1日 水曜日"},
      {'n', 1252, 936, "星期三 2020 01 01"}, {'o', 932, 932, "水曜日 2020年1月1日"},
      {'n', 1252, 1252, nullptr},      {'Z', 1252, 1252, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, static_cast<char>(c.format)) + " " + std::to_string(c.output) + " " +
                 std::to_string(c.text));
    Picture picture = glyphane::PictureOfFormatByte(c.format, c.output, c.text);
    ASSERT_EQ(picture.text.empty(), c.expected == nullptr);
    if (c.expected != nullptr) {
      EXPECT_EQ(Formatted(serial, picture, c.output, c.text), c.expected);
    }
  }
}

}  // namespace
