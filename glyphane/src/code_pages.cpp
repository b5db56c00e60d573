// Code-page choice, charset names and the fixed conversion between two code
// pages (see code_pages.h).
#include "code_pages.h"

#include <cstring>

#include "conversion.h"
#include "dalvex/code_page_charsets.h"
#include "dalvex/extract_records.h"

namespace glyphane {

int32_t SetUpBetweenCodePages(uint32_t from, uint32_t to, bool substitute, ConversionSession* session) {
  const char* target = TargetCharsetOfCodePage(to);
  CconvOptions options{};
  options.big_endian = to == kCodePageUcs2 ? 0 : 1;
  options.substitute = substitute ? 1 : 0;
  options.substitute_low = options.substitute_high = SubstituteForCharset(target);
  options.line_end_flag = 1;
  options.line_end_form = 1;
  return session->SetUp(options, target, CharsetOfCodePage(from));
}

namespace {

bool Is(const char* text, const char* name) { return text != nullptr && std::strcmp(text, name) == 0; }

bool IsAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  return true;
}

// The fixed conversion (see ConvertBetweenCodePages); without `substitute`
// a character the target has no form for stops it. Answers whether all of
// `input` was converted.
bool Convert(uint32_t from, uint32_t to, std::string_view input, bool substitute, std::string* output) {
  output->clear();
  ConversionSession session;
  if (SetUpBetweenCodePages(from, to, substitute, &session) != 0) return false;
  std::string stripped = StripControlCodes(input, from);
  if (stripped.empty()) return true;
  // Eight output bytes for each input byte, plus room for a byte-order
  // mark, hold any conversion the engine makes; the session still grows
  // the output should a charset ever need more.
  auto outcome = session.Convert(stripped, 8 * stripped.size() + 4, [&](std::string_view produced) {
    output->append(produced);
    return 0;
  });
  // Input that ends inside a character (12) converts as far as its last
  // whole character: the cut character is left out, as the text output
  // leaves it out at an item's end.
  return outcome.status == kConvDone || outcome.status == kConvNeedInput;
}

}  // namespace

uint32_t TextCodePageOfLanguage(const char* language) {
  if (Is(language, "English")) return kCodePageLatin1;
  if (Is(language, "Simplified Chinese")) return kCodePageGbk;
  if (Is(language, "Traditional Chinese")) return kCodePageBig5;
  if (Is(language, "Korean")) return kCodePageKorean;
  return kCodePageShiftJis;
}

uint32_t OutputCodePageOfCharset(const char* charset) {
  if (Is(charset, "ISO-8859-1")) return kCodePageLatin1;
  if (Is(charset, "ChineseGBK")) return kCodePageGbk;
  if (Is(charset, "ChineseBIG5")) return kCodePageBig5;
  if (Is(charset, "KoreanKSC")) return kCodePageKorean;
  return kCodePageShiftJis;
}

const char* CharsetOfCodePage(uint32_t code_page) {
  if (code_page == kCodePageUcs2) return kCharsetUtf16Units;
  return TargetCharsetOfCodePage(code_page);
}

const char* TargetCharsetOfCodePage(uint32_t code_page) {
  if (code_page == kCodePageUcs2) return kCharsetUtf16;
  const char* charset = dalvex::CharsetOfCodePage(code_page);
  return charset != nullptr ? charset : "ISO-8859-1";  // 1252 and every code page without a charset
}

const char* CharsetOfPropertySetCodePage(uint32_t code_page) {
  return CharsetOfCodePage(dalvex::CodePageOfPropertySet(code_page));
}

uint16_t SubstituteForCharset(std::string_view charset) {
  for (std::string_view name : {"ISO-8859-1", "ChineseGBK", "ChineseBIG5", "KoreanKSC"})
    if (charset == name) return '?';
  return 0;
}

int32_t InputBigEndianFor(std::string_view charset) {
  return charset == kCharsetUcs2 || charset == kCharsetUtf16Units ? 0 : 1;
}

int32_t ConvertBetweenCodePages(uint32_t from, uint32_t to, std::string_view input, std::string* output) {
  return Convert(from, to, input, /*substitute=*/true, output) ? 0 : OtherError;
}

int32_t TextForItem(std::string_view text, uint32_t from, uint32_t to, CodePageText* out) {
  out->code_page = to;
  if (from == to || (from != kCodePageUcs2 && to != kCodePageUcs2 && IsAscii(text))) {
    out->text.assign(text);
    return 0;
  }
  if (Convert(from, to, text, /*substitute=*/false, &out->text)) return 0;
  out->code_page = kCodePageUcs2;
  return ConvertBetweenCodePages(from, kCodePageUcs2, text, &out->text);
}

}  // namespace glyphane
