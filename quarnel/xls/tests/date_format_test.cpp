// Date and time sections of number formats: calendar and clock fields in
// both date systems, and the Japanese eras beside ICU's Japanese calendar.
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include "format_test_util.h"
#include "quarnel/xls_format_string.h"

namespace {

using ObraCommon::XlsFormatString;

// Renders one serial through the whole engine with fill off, in the 1900 system unless date1904 is
// set; status, when given, receives the engine's status for that call.
std::string FormatDate(const std::string& format, double value, bool date1904 = false, int width = 40,
                       short* status = nullptr) {
  return xlstest::Render(format, value, width, false, date1904, status);
}

TEST(DateSections, Calendar) {
  // DateOfYear counts 1900 as a leap year, matching serial 60 below that shows 1900/02/29, while
  // 2100 has 365 days because it is a century not divisible by 400.
  for (short year : {1900, 2000, 2004, 2076}) EXPECT_EQ(366, XlsFormatString::DateOfYear(year)) << year;
  for (short year : {1901, 2079, 2100}) EXPECT_EQ(365, XlsFormatString::DateOfYear(year)) << year;
  EXPECT_EQ(366, XlsFormatString::DateOfYear(2080));
  // February 1900 has 29 days, consistent with the false 29 February that serial 60 shows in the
  // 1900 system.
  EXPECT_EQ(29, XlsFormatString::DateOfMonth(1900, 2));
  EXPECT_EQ(28, XlsFormatString::DateOfMonth(2100, 2));
  EXPECT_EQ(30, XlsFormatString::DateOfMonth(2001, 4));

  // Serial 0 is 1900/01/00 in the 1900 system but 1904/01/01 in the 1904 system. The two serials
  // for 9999/12/31 differ by 1462 days, and so do the era-change pairs 43585/43586 and
  // 42123/42124.
  const struct {
    const char* format;
    double value;
    bool date1904;
    const char* text;
  } rows[] = {
      {"yyyy/mm/dd", 60, false, "1900/02/29"},
      {"yyyy/mm/dd", 61, false, "1900/03/01"},
      {"yyyy/mm/dd", 0, false, "1900/01/00"},
      {"yyyy/mm/dd", 0, true, "1904/01/01"},
      {"yyyy/mm/dd", 2958465, false, "9999/12/31"},
      {"yyyy/mm/dd", 2957003, true, "9999/12/31"},
      {"ddd", 1, false, "Sun"},
      {"ddd", 61, false, "Thu"},
      {"dddd", 0, true, "Friday"},
      {"mmmm\\ mmm\\ mmmmm", 45000, false, "March Mar M"},
      {"d", -3.5, true, "-4"},
      {"aaa\\ aaaa", 1, false, "日 日曜日"},
      // the era changes on 1 May 2019 in both date systems
      {"ggge\\ g\\ r", 43585, false, "平成31 H 31"},
      {"ggge\\ g\\ r", 43586, false, "令和1 R 1"},
      {"ggge", 42123, true, "平成31"},
      {"ggge", 42124, true, "令和1"},
      {"yyyy/mm/dd", 43586, false, "2019/05/01"},
      {"yyyy/mm/dd", 42124, true, "2019/05/01"},
  };
  for (const auto& row : rows) {
    // Names the format and the value, so a failing row can be identified among the others.
    SCOPED_TRACE(std::string(row.format) + " " + std::to_string(row.value));
    EXPECT_EQ(row.text, FormatDate(row.format, row.value, row.date1904));
  }
  // Starts at zero, so the -3 read after each call must come from that call.
  short status = 0;
  // 2958466 is one day past 9999/12/31 and -1 is before the first day; both fill the five columns
  // with "#" and report -3.
  EXPECT_EQ("#####", FormatDate("yyyy", 2958466, false, 5, &status));
  EXPECT_EQ(-3, status);
  EXPECT_EQ("#####", FormatDate("yyyy", -1, false, 5, &status));
  EXPECT_EQ(-3, status);
  // The era index follows the serial and the year base: 43586 (2019/05/01 in the 1900 system)
  // gives 4, and 42123 (the last Heisei day in the 1904 system) gives 3.
  EXPECT_EQ(0, XlsFormatString::RekiOfNum(4594, 1900));
  EXPECT_EQ(4, XlsFormatString::RekiOfNum(43586, 1900));
  EXPECT_EQ(3, XlsFormatString::RekiOfNum(42123, 1904));
}

TEST(DateSections, Clock) {
  // A serial counts days, so one second is 1/86400 of one.
  const double second = 1.0 / 86400;
  // 0.75 of a day is 18:00. Bracketed fields count elapsed units, so 1.5 days gives 36 hours, 2160
  // minutes or 129600 seconds. 1.9999999 is about 8.6 ms short of midnight and rounds into day 2,
  // which shows as 48:00 under [h].
  const struct {
    const char* format;
    double value;
    const char* text;
  } rows[] = {
      {"h:mm\\ AM/PM", 0.75, "6:00 PM"},
      {"hh:mm", 0.75, "18:00"},
      {"h\\ AM/PM", 0.5, "12 PM"},
      {"h\\ AM/PM", 0, "12 AM"},
      {"h\\ a/p", 0.25, "6 a"},
      {"[h]:mm", 1.5, "36:00"},
      {"[mm]", 1.5, "2160"},
      {"[ss]", 1.5, "129600"},
      {"[s]", 1.5, "129600"},
      {"ss.00", second, "01.00"},
      {"ss.0", 12.345 * second, "12.3"},
      {"ss.000", 12.345 * second, "12.345"},
      {"ss.0000", 12.6 * second, "12.6000"},
      {"[s]", 20000, "1728000000"},
      // a time that rounds to midnight belongs to the next day
      {"yyyy/mm/dd\\ hh:mm", 1.9999999, "1900/01/02 00:00"},
      {"ddd\\ hh:mm", 1.9999999, "Mon 00:00"},
      {"ggge\\ hh:mm", 43585.9999999, "令和1 00:00"},
      {"[h]:mm", 1.9999999, "48:00"},
      {"[h]", 1e15, "24000000000000000"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.format) + " " + std::to_string(row.value));
    EXPECT_EQ(row.text, FormatDate(row.format, row.value));
  }
  short status = 0;
  // 1e300 days in hours cannot fit in 20 columns, so every column becomes "#" and the status is
  // -3.
  EXPECT_EQ(std::string(20, '#'), FormatDate("[h]", 1e300, false, 20, &status));
  EXPECT_EQ(-3, status);
  // The status goes back to 0 here: the unbracketed minute and second fields of 1e135 fit in two
  // digits each.
  EXPECT_EQ("00:00", FormatDate("mm:ss", 1e135, false, 20, &status));
  EXPECT_EQ(0, status);
}

}  // namespace

namespace {

// ICU's Japanese calendar names the era and its year of every day from
// 1 March 1900 (1 January 1904 in the other system) to the end of 2100.
TEST(DateSections, ErasAgreeWithTheJapaneseCalendar) {
  // ICU calls leave the status unchanged on success and do nothing once it holds a failure, so one
  // variable can serve the whole loop.
  UErrorCode status = U_ZERO_ERROR;
  // GMT keeps whole-day timestamps at midnight, so no local offset moves a serial into the next or
  // the previous day. The calendar takes ownership of the zone.
  std::unique_ptr<icu::Calendar> calendar(
      icu::Calendar::createInstance(icu::TimeZone::createTimeZone("GMT"), icu::Locale("ja_JP@calendar=japanese"),
                                    status));
  ASSERT_TRUE(U_SUCCESS(status));
  // The keys are ICU's values of UCAL_ERA in the Japanese calendar, one for each era named.
  const std::map<int32_t, std::string> names = {
      {232, "明治"}, {233, "大正"}, {234, "昭和"}, {235, "平成"}, {236, "令和"}};
  for (const bool date1904 : {false, true}) {
    // In the 1900 system, 61 is 1900/03/01, so the serials up to the false 29 February are
    // skipped; in the 1904 system, 0 is already 1904/01/01.
    const int first = date1904 ? 0 : 61;
    const int offset = date1904 ? 24107 : 25569;  // the serial of 1 January 1970
    // 1462 is 25569 - 24107, the distance between the two systems, so the same last day is checked
    // in both.
    const int last = 73415 - (date1904 ? 1462 : 0);
    // Only the first four disagreements are printed, but the check after the loop sees the full
    // count.
    int disagreements = 0;
    for (int serial = first; serial <= last; ++serial) {
      // Days since 1970, times 86400000 ms per day, give ICU's UDate.
      calendar->setTime(static_cast<UDate>(serial - offset) * 86400000.0, status);
      const int32_t era = calendar->get(UCAL_ERA, status);
      const int32_t year = calendar->get(UCAL_YEAR, status);
      ASSERT_TRUE(U_SUCCESS(status));
      ASSERT_TRUE(names.count(era)) << serial;
      // "rr" pads the era year to two digits, so year 1 of an era is expected as 令和1 令和01.
      const std::string yy = (year < 10 ? "0" : "") + std::to_string(year);
      const std::string expected = names.at(era) + std::to_string(year) + " " + names.at(era) + yy;
      const std::string produced = FormatDate("ggge\\ rr", serial, date1904);
      if (expected != produced && ++disagreements < 5)
        ADD_FAILURE() << serial << (date1904 ? " (1904)" : "") << ": " << produced << ", ICU " << expected;
    }
    EXPECT_EQ(0, disagreements);
  }
}

}  // namespace
