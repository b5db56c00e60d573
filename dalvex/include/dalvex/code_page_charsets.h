// The conversion engine's charset names of Windows code pages, for the
// 8-bit texts of property sets and the code pages of an extraction: the
// one table Dalvex's SummaryInfo, Glyphane and Probelin's Kingsoft test
// read. Property sets written by old programs name the Asian code pages by
// the numbers 2000 (932), 3000 (936), 4000 (950) and 5000 (949).
#pragma once

#include <cstdint>

namespace dalvex {

struct CodePageCharset {
  uint32_t code_page;
  const char* charset;
};

inline constexpr CodePageCharset kCodePageCharsets[] = {
    {932, "WINDOWS31J"},  {936, "ChineseGBK"},           {949, "KoreanKSC"},
    {950, "ChineseBIG5"}, {1200, "ISO-10646-UCS-2"},     {65001, "UTF-8"},
};

// The code page a property set's code page stands for: the old numbers
// 2000-5000 become theirs, every other is itself.
inline uint32_t CodePageOfPropertySet(uint32_t code_page) {
  switch (code_page) {
    case 2000: return 932;
    case 3000: return 936;
    case 4000: return 950;
    case 5000: return 949;
    default: return code_page;
  }
}

// The charset of a code page; null for one without a charset of its own
// (1252 and the other single-byte pages, which callers read as ISO-8859-1
// or choose by language).
inline const char* CharsetOfCodePage(uint32_t code_page) {
  for (const CodePageCharset& row : kCodePageCharsets)
    if (row.code_page == code_page) return row.charset;
  return nullptr;
}

// The same for a property set's code page, the old numbers included.
inline const char* CharsetOfPropertySetCodePage(uint32_t code_page) {
  return CharsetOfCodePage(CodePageOfPropertySet(code_page));
}

}  // namespace dalvex
