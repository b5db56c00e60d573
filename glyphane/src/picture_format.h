// Dates of field values: the date serial calendar (day 1 is 1 January
// 1900, which counts as a leap year), the date/time picture language, the
// pictures that version-5 field codes name by a format byte, and the fixed
// pictures of the short and long dates.
//
// A picture is a text in a code page (its double-byte characters are copied
// whole). The output code page chooses the words it inserts (the Japanese
// or the Chinese morning marker, the form of the long date); the bytes of a
// formatted value are all of one code page, which they are then converted
// from: the picture's text and the fixed CJK words it inserts are written
// in one code page that holds both, never one read as the other.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "code_pages.h"

namespace glyphane {

// The calendar parts of a date serial; negative serials count as their
// absolute value.
struct SerialDate {
  int64_t year = 1900;
  int month = 1;    // 1-12
  int64_t day = 0;  // 0 for the serial 0
  int weekday = 0;  // 0 Sunday
  int hour = 0, minute = 0, second = 0;
};
SerialDate DateOfSerial(double serial);

// A picture with the code page its bytes are in.
struct Picture {
  std::string text;
  uint32_t code_page = 1252;
};

// The fixed pictures, by the code page whose form they take.
Picture ShortDatePicture(uint32_t output_code_page);  // "yyyy'-'M'-'D" (936), else "yyyy'/'MM'/'D"
Picture LongDatePicture(uint32_t output_code_page);   // the 932 or 936 "yyyy'年'M'月'D'日'", else short
Picture DefaultDatePicture(uint32_t output_code_page);

// The picture of a version-5 date field's format byte; an empty text writes
// nothing. '4' and '5' follow the output code page, 'n' and 'o' the text
// code page.
Picture PictureOfFormatByte(uint8_t format, uint32_t output_code_page, uint32_t text_code_page);

// `text`, whose bytes are of code page `from`, in code page `to` (1200:
// UTF-16LE): as it stands when the two are one or when it is ASCII and `to`
// is 8-bit, else through the fixed conversion. 0, or 3000 when the
// conversion fails.
int32_t TextInCodePage(std::string_view text, uint32_t from, uint32_t to, std::string* out);

// Formats `serial` with `picture` into *out, in code page `target`. The
// markers and CJK words follow `output_code_page`; they are written in the
// picture's code page when it has a form of them (932, 936 or UTF-8), else
// the picture is taken to UTF-8 first. 0, or 3000 when a conversion fails.
int32_t FormatPicture(double serial, const Picture& picture, uint32_t output_code_page, uint32_t target,
                      std::string* out);
// The same value in the form an item of code page `target` shows it
// (TextForItem): in `target` when it holds every character, else in
// UTF-16LE, never through a code page that loses some.
int32_t FormatPictureForItem(double serial, const Picture& picture, uint32_t output_code_page, uint32_t target,
                             CodePageText* out);

// printf's "%d", "%02d" and "%.Nf", whatever the process locale. "%d" of a
// value outside 32 bits saturates.
std::string DecimalText(int64_t value, int min_digits = 1);
std::string FixedText(double value, int decimals);
int32_t TruncatedInt(double value);

}  // namespace glyphane
