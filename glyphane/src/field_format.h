// Field values: the formatter that turns a shape's field records (and the
// field codes of version-5 texts) into text, in the form the item is
// written in: the text code page, or UTF-16 from version 11; a value the
// text code page cannot hold whole (a date's words, a file name, a
// document property) comes in UTF-16, and its item is written so. Numbers
// use the number formats 0-18, the currency rule and the fraction search;
// dates use the picture language (picture_format.h) and are converted from
// the code page of their own bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "property_sets.h"
#include "vsd_sink.h"

namespace glyphane {

// The number formats 0-18 of a value; above 18 (or below 0) no text.
std::string NumberFormatText(int32_t index, double value);

// The fraction search: the best i/j with j below `bound` for 0 <= f < 1.
struct Fraction {
  int32_t numerator = 0;
  int32_t denominator = 1;
};
Fraction FindFraction(double f, int32_t bound);

// "%.2f USD" of amount × 0.01, with a comma before the last 10 characters
// of a longer text.
std::string CurrencyText(uint32_t amount);

// A format string's class: 1 a number format ("esc(N)"), 2 a date picture
// ('E', 'y' or '{' first), 3 '0' first, else 0; `number_format` receives
// the number of a class-1 string.
int FormatStringClass(std::string_view text, int32_t* number_format = nullptr);

// What the field values of one extraction depend on besides the drawing.
struct FieldDocument {
  uint32_t output_code_page = 932;
  const VsdPropertyRecord* properties = nullptr;  // null: empty properties
  std::string_view path;                          // the drawing's path, UTF-8
};

class FieldValueFormatter : public FieldFormatter {
 public:
  explicit FieldValueFormatter(const FieldDocument& document) : document_(document) {}
  int32_t FormatField(const FieldContext& context, const FieldRecord& record, FieldText* value) override;
  int32_t FormatCode(const FieldContext& context, const uint8_t code[3], FieldText* value) override;
  // A field value of the field list fails on a missing format string, and
  // a document property or file name part on its conversion.
  uint32_t CodeFailureKey(const uint8_t code[3]) override {
    if (code[0] == ' ' || code[0] == 0x22) return 1u + (uint32_t{code[0]} << 8 | code[1]);
    return 0;
  }

 private:
  FieldDocument document_;
};

}  // namespace glyphane
