// The text output checked against a plain model of what it must write.
// A case is a request (items' code page, output charset, language, flags,
// byte order, length limit) and a list of steps, each an item handed to
// the output by one of the roads the reader uses: written whole
// (WriteItem), handed over in pieces (ItemWriter), shown through a held
// text (WriteHeld), with a field's value handed over at its mark as the
// page writer does, or as a header whose page-name mark takes a name
// (WriteFramed), or as a text of the values' code page carried into the
// item in pieces (CarriedRun); each followed by a line break, and the session ended at
// the end of the pass. A step may first cut its text (a page name, a
// field's value) to a capacity, as the reader cuts what it reads; a
// field's value may be made in a code page other than the items' and
// converted to theirs, as the field formatter converts it.
//
// The model cleans each whole item byte by byte (or unit by unit) by the
// rules text_output.h states, strips it with the engine's filter, converts
// it in one call of the engine into a buffer that holds all of it, and
// cuts the whole stream once at the limit; an item the engine stops on
// ends the session, whose closing bytes are written. Its own rules, where
// the output must not follow a rule of its own: a cut text keeps the
// longest head within the capacity that ends where one reading of the
// whole text by the engine ends a character; a value converted into code
// page 1200 is UTF-16 with its pairs; a UTF-16 output is cut in its byte
// order, never between the halves of a pair. (A text's ESC in an ISO-2022
// output is the engine's substitute already in one call; the codec tests
// hold the engine to that against iconv.) The output must be that stream byte for byte, answer
// the same codes, count what it wrote, stay within the limit and, in an
// ISO-2022 charset, end in ASCII. Where it applies, iconv checks the model
// itself: UTF-16 text without unpaired surrogates comes out in UTF-8 and
// UTF-16 as its standard transcoding, and a UTF-8 value converted into
// 1200 as iconv converts it.
//
// Charset names are those of requests (the engine takes any case; Glyphane
// picks date forms and substitutes by the exact name); the model compares
// them without regard to case. The fuzzing harness and the table test
// share it; the engine must have been started.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <iconv.h>
#include <strings.h>

#include "bytes/byte_cursor.h"
#include "carried_text.h"
#include "code_pages.h"
#include "conversion.h"
#include "dalvex/cconv.h"
#include "dalvex/char_ends.h"
#include "dalvex/extract_records.h"
#include "dalvex/iso2022_designations.h"
#include "dalvex/limit_cut.h"
#include "held_item.h"
#include "text_bytes.h"
#include "text_output.h"

namespace glyphane::differential {

// Charset names compared as the engine compares them: without regard to
// ASCII case.
inline bool SameCharset(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}
inline bool IsIso2022(std::string_view charset) {
  return charset.size() >= 9 && SameCharset(charset.substr(0, 9), "ISO-2022-");
}

// `bytes` converted by iconv, or nothing when it refuses any of them.
inline std::optional<std::string> Iconv(std::string_view bytes, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(4 * bytes.size() + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  char* put = out.data();
  size_t in_left = bytes.size(), out_left = out.size();
  const bool whole = iconv(cd, &in, &in_left, &put, &out_left) != static_cast<size_t>(-1) && in_left == 0;
  iconv_close(cd);
  if (!whole) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

// How a step hands its item to the output.
enum class Path : uint8_t { kWhole, kPieces, kHeld, kField, kFramed, kCarried };
inline constexpr const char* kPathNames[] = {"whole", "pieces", "held", "field", "framed", "carried"};

struct Step {
  Path path = Path::kWhole;
  // kWhole, kPieces: the item; kField: the text around the field's mark;
  // kFramed: the page name; kCarried: a text of the value code page.
  std::string text;
  // kPieces, kCarried: where each piece ends (ascending; the rest is a
  // last piece); kField: the mark's place in `text`.
  std::vector<size_t> marks;
  // kField: the field's value, made in the value code page.
  std::string value;
  size_t index = 0;  // kHeld: the held text; kFramed: the frame
  // When not 0, the capacity the reader cuts the step's text to first (a
  // page name's 64 bytes, a field value's 856): kWhole, kPieces and
  // kFramed cut `text`, kField the value as the item holds it (kCarried:
  // none).
  size_t cut = 0;
};

// A header's text before and after its page-name mark.
struct Frame {
  std::string start, end;
};

struct Case {
  uint32_t code_page = 1252;  // of the items
  std::string charset = "UTF-8";
  std::string language = "English";
  uint32_t flags_a = 0;
  int32_t big_endian = 0;
  bool limited = false;
  int32_t limit = 0;
  // When set, the limit is this share (of 65,535) of what the whole pass
  // writes without one.
  std::optional<uint16_t> limit_share;
  // UTF-16 items: the code page their fields' values are made in (0: the
  // language's; 65001 for a value made in UTF-8).
  uint32_t value_code_page = 0;
  std::vector<std::string> held;    // texts shown through a HeldItem each
  std::vector<Frame> frames;        // shown through a FramedItem each
  std::vector<Step> steps;
};

// What an output wrote: its bytes, the code of every write in order (the
// step, its line break, ...; the end of the session last) and its count.
struct Written {
  std::string bytes;
  std::vector<int32_t> codes;
  int64_t count = 0;
};

inline ExtractOptionsV4 OptionsOf(const Case& c) {
  ExtractOptionsV4 options{};
  std::snprintf(options.charset, sizeof options.charset, "%s", c.charset.c_str());
  std::snprintf(options.language, sizeof options.language, "%s", c.language.c_str());
  options.big_endian = c.big_endian;
  options.flags_a = c.flags_a | (c.limited ? kFlagAOutputLimit : 0);
  options.length_limit = c.limit;
  return options;
}

// The code page a field's value is made in: the items' own, or for UTF-16
// items the case's choice, else the language's.
inline uint32_t ValueCodePage(const Case& c) {
  if (c.code_page != kCodePageUcs2) return c.code_page;
  return c.value_code_page != 0 ? c.value_code_page : TextCodePageOfLanguage(c.language.c_str());
}

// ---------------------------------------------------------------------------
// The output under test, and what the reader hands it.

// A step's text and value as the reader's own functions make them: the
// value converted to the items' code page as the field formatter converts
// it, and either cut to the step's capacity by the reader's cut.
inline std::string ReaderText(const Case& c, const Step& step) {
  std::string text = step.text;
  if (step.cut != 0 && step.path != Path::kField) CutToCapacity(&text, step.cut, c.code_page);
  return text;
}
inline std::string ReaderValue(const Case& c, const Step& step) {
  std::string value = step.value;
  const uint32_t from = ValueCodePage(c);
  if (from != c.code_page && ConvertBetweenCodePages(from, c.code_page, step.value, &value) != 0) value.clear();
  if (step.cut != 0) CutToCapacity(&value, step.cut, c.code_page);
  return value;
}

inline Written RunOutput(const Case& c) {
  const ExtractOptionsV4 options = OptionsOf(c);
  std::ostringstream stream;
  TextOutput out(options);
  out.SetStream(&stream);
  std::vector<HeldItem> held(c.held.size());
  std::vector<FramedItem> framed(c.frames.size());
  Written w;
  auto write = [&](const Step& step) -> int32_t {
    const std::string text = ReaderText(c, step);
    switch (step.path) {
      case Path::kWhole: return out.WriteItem(text, c.code_page);
      case Path::kPieces: {
        TextOutput::ItemWriter item(out, c.code_page);
        size_t at = 0;
        for (size_t end : step.marks) {
          end = std::clamp(end, at, text.size());
          if (!item.Add(std::string_view(text).substr(at, end - at))) return item.Finish();
          at = end;
        }
        item.Add(std::string_view(text).substr(at));
        return item.Finish();
      }
      case Path::kHeld: return out.WriteHeld(c.held[step.index], c.code_page, &held[step.index]);
      case Path::kField: {
        // The text before the mark, the value, the text after it: three
        // pieces, as the page writer hands them over.
        const std::string value = ReaderValue(c, step);
        const size_t mark = std::min(step.marks.empty() ? 0 : step.marks[0], text.size());
        TextOutput::ItemWriter item(out, c.code_page);
        if (item.Add(std::string_view(text).substr(0, mark)) && item.Add(value))
          item.Add(std::string_view(text).substr(mark));
        return item.Finish();
      }
      case Path::kFramed: {
        const Frame& frame = c.frames[step.index];
        return out.WriteFramed(frame.start, text, frame.end, c.code_page, &framed[step.index]);
      }
      case Path::kCarried: {
        // As the page writer hands a drawing's text to an item that shows
        // a value in UTF-16.
        TextOutput::ItemWriter item(out, c.code_page);
        CarriedRun carried(c.code_page);
        const CarriedRun::Add add = [&item](std::string_view bytes) { return item.Add(bytes); };
        size_t at = 0;
        bool going = true;
        for (size_t k = 0; going && k <= step.marks.size(); ++k) {
          const size_t end = k < step.marks.size() ? std::clamp(step.marks[k], at, text.size()) : text.size();
          going = carried.Take(std::string_view(text).substr(at, end - at), ValueCodePage(c), add);
          at = end;
        }
        if (going) carried.Finish(add);
        return item.Finish();
      }
    }
    return 0;
  };
  for (const Step& step : c.steps) {
    w.codes.push_back(write(step));
    if (w.codes.back() != 0) break;
    w.codes.push_back(out.LineBreak(c.code_page));
    if (w.codes.back() != 0) break;
  }
  w.codes.push_back(out.EndConversion());
  w.bytes = stream.str();
  w.count = out.count();
  return w;
}

// ---------------------------------------------------------------------------
// The model.

// A text cut to `capacity` bytes: the longest head within it that ends
// where one reading of the whole text by the engine ends a character of
// the code page (a pair, a letter with its mark, a tag with the character
// it tags are each one); UTF-16 text loses an odd last byte first.
inline std::string CutAtCharacterEnd(std::string text, size_t capacity, uint32_t code_page) {
  if (code_page == kCodePageUcs2 && text.size() % 2 != 0) text.pop_back();
  if (text.size() <= capacity) return text;
  const char* charset = CharsetOfCodePage(code_page);
  size_t keep = 0;
  for (int32_t end : dalvex::CharEnds(charset, text, InputBigEndianFor(charset) != 0))
    if (static_cast<size_t>(end) <= capacity) keep = static_cast<size_t>(end);
  text.resize(keep);
  return text;
}

// Whether UTF-8 text holds what the engine does not carry as it stands: a
// line end (written in the request's form) or a language tag (read as a
// tag of the character after it).
inline bool HoldsLineEndOrTag(std::string_view utf8) {
  return utf8.find_first_of("\r\n") != std::string_view::npos || utf8.find("\xC2\x85") != std::string_view::npos ||
         utf8.find("\xE2\x80\xA8") != std::string_view::npos || utf8.find("\xE2\x80\xA9") != std::string_view::npos ||
         utf8.find("\xF3\xA0\x80") != std::string_view::npos || utf8.find("\xF3\xA0\x81") != std::string_view::npos;
}

// A field's value as an item of the case holds it: converted from the code
// page it is made in to the items' in one call of the engine, with the
// options of the fixed conversion between code pages (control codes
// stripped first, a character the text's end cuts left out), into UTF-16
// with its pairs for code page 1200. A UTF-8 value that iconv converts
// must come out as iconv makes it; `fault` (when given and empty) says
// where it does not.
inline std::string ModelValue(const Case& c, const std::string& value, std::string* fault) {
  const uint32_t from = ValueCodePage(c), to = c.code_page;
  if (from == to) return value;
  const std::string input = StripControlCodes(value, from);
  if (input.empty()) return {};
  const char* target = to == kCodePageUcs2 ? "UTF-16" : TargetCharsetOfCodePage(to);
  const char* source = CharsetOfCodePage(from);
  CconvOptions options{};
  options.big_endian = to == kCodePageUcs2 ? 0 : 1;
  options.substitute = 1;
  options.substitute_low = options.substitute_high = SubstituteForCharset(target);
  options.line_end_flag = 1;
  options.line_end_form = 1;
  CconvCharsetOptions source_options{InputBigEndianFor(source), 0, 1};
  CconvSession s{};
  if (cconvInitConvert(&s, &options, target) != 0) return {};
  std::string out;
  std::vector<uint8_t> buffer(8 * input.size() + 64);
  if (cconvChgCharset(&s, &source_options, source) == 0) {
    s.input = reinterpret_cast<const uint8_t*>(input.data());
    s.input_length = static_cast<int32_t>(input.size());
    s.output = buffer.data();
    s.output_capacity = static_cast<int32_t>(buffer.size());
    const int32_t status = cconvConvert(&s);
    if (status == kConvDone || status == kConvNeedInput)
      out.assign(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(std::max(s.output_length, 0)));
  }
  s.input = nullptr;
  s.input_length = s.input_position = 0;
  s.output = buffer.data();
  s.output_length = 0;
  cconvTermConvert(&s);
  if (fault != nullptr && fault->empty() && from == kCodePageUtf8 && to == kCodePageUcs2 && !HoldsLineEndOrTag(input)) {
    const std::optional<std::string> standard = Iconv(input, "UTF-8", "UTF-16LE");
    if (standard && *standard != out)
      *fault = "a UTF-8 value of " + std::to_string(input.size()) + " bytes converts into 1200 to " +
               std::to_string(out.size()) + " bytes, not iconv's " + std::to_string(standard->size());
  }
  return out;
}

inline std::string CleanWhole(std::string_view text, uint32_t code_page, bool plain);

// The whole item a step writes, as the model sees it; `fault` as
// ModelValue's.
inline std::string ItemOf(const Case& c, const Step& step, std::string* fault = nullptr) {
  auto cut = [&](std::string text) {
    return step.cut != 0 ? CutAtCharacterEnd(std::move(text), step.cut, c.code_page) : text;
  };
  switch (step.path) {
    case Path::kHeld: return c.held[step.index];
    case Path::kFramed: return c.frames[step.index].start + cut(step.text) + c.frames[step.index].end;
    case Path::kField: {
      const size_t mark = std::min(step.marks.empty() ? 0 : step.marks[0], step.text.size());
      return step.text.substr(0, mark) + cut(ModelValue(c, step.value, fault)) + step.text.substr(mark);
    }
    case Path::kCarried:
      // Cleaned whole by the rules of its own code page, without quotes,
      // and converted as a value is.
      return ModelValue(c, CleanWhole(step.text, ValueCodePage(c), true), fault);
    default: return cut(step.text);
  }
}

// Cleans and quotes a whole item by the rules of text_output.h, one byte
// (or UTF-16 unit) at a time; lead bytes are those of text_bytes.h.
inline std::string CleanWhole(std::string_view text, uint32_t code_page, bool plain) {
  const bool utf16 = code_page == kCodePageUcs2;
  std::string body;
  auto put = [&](uint16_t u) {
    if (utf16) bytes::AppendLe16(&body, u);
    else body.push_back(static_cast<char>(u));
  };
  bool skip_lf = false;
  if (utf16) {
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
      const uint16_t u = bytes::LoadLe16(text.data() + i);
      if (skip_lf && u == '\n') {
        skip_lf = false;
        continue;
      }
      skip_lf = u == '\r';
      if (u == '\n' || u == '\r' || u == 0x000E || u == 0x2028) put(' ');
      else if (u == 30) continue;
      else if (u == '"') {
        if (!plain) put('\\');
        put('"');
      } else put(u);
    }
  } else {
    static constexpr uint8_t kDroppedAlone[] = {15, 16, 17, 20, 25, 26, 30};
    if (text.size() == 1 && std::find(std::begin(kDroppedAlone), std::end(kDroppedAlone), uint8_t(text[0])) !=
                                std::end(kDroppedAlone))
      return {};
    for (size_t i = 0; i < text.size(); ++i) {
      const uint8_t b = static_cast<uint8_t>(text[i]);
      if (skip_lf && b == '\n') {
        skip_lf = false;
        continue;
      }
      skip_lf = b == '\r';
      if (IsLeadByte(code_page, b)) {
        // Copied whole with a byte that may end a character (0x40 and
        // above, 0x7F aside); alone, at the end or before another byte, it
        // is no character and dropped, and that byte is cleaned alone.
        // A pair the engine reads apart, its second byte taking the byte
        // after it, is no character either: the second is read again.
        if (i + 1 < text.size() && uint8_t(text[i + 1]) >= 0x40 && text[i + 1] != 0x7F &&
            !LeadByteRulesOf(code_page).ReadsApart(b, uint8_t(text[i + 1]))) {
          body.push_back(static_cast<char>(b));
          body.push_back(text[++i]);
        }
      } else if (b == '\n' || b == '\r' || b == 14) {
        put(' ');
      } else if (b == 30) {
        continue;
      } else if (b == '"' || (code_page == kCodePageLatin1 && (b == 0x93 || b == 0x94))) {
        if (!plain) put('\\');
        put('"');
      } else {
        put(b);
      }
    }
  }
  if (body.empty()) return {};
  if (plain) return body;
  std::string quoted;
  if (utf16) bytes::AppendLe16(&quoted, '"');
  else quoted.push_back('"');
  quoted += body;
  if (utf16) bytes::AppendLe16(&quoted, '"');
  else quoted.push_back('"');
  return quoted;
}

// The standard UTF-8 or UTF-16 form of UTF-16LE units (iconv's), for the
// targets and texts the check of pairs covers (no unpaired surrogate, no
// unit the engine treats as a line end or a byte-order mark, no language
// tag, which the engine reads as a tag); empty otherwise.
inline std::string StandardUnicode(std::string_view units, const std::string& charset, bool big_endian) {
  const bool utf8 = SameCharset(charset, "UTF-8");
  if (!utf8 && !SameCharset(charset, "UTF-16")) return {};
  for (size_t i = 0; i + 1 < units.size(); i += 2) {
    const char16_t u = bytes::LoadLe16(units.data() + i);
    if (u == u'\r' || u == u'\n' || u == 0x85 || u == 0x2028 || u == 0x2029 || u == 0xFEFF || u == 0xFFFE ||
        u == 0xFFFF)
      return {};
    if (u == 0xDB40 && i + 3 < units.size() && (bytes::LoadLe16(units.data() + i + 2) & 0xFF80) == 0xDC00) return {};
  }
  return Iconv(units, "UTF-16LE", utf8 ? "UTF-8" : big_endian ? "UTF-16BE" : "UTF-16LE").value_or(std::string());
}

// How much of a UTF-16 output may be kept within `room` bytes, read in its
// own byte order: whole units, a high half with the low half after it
// together (a lone half is a unit of its own, whatever comes before it),
// and a CR unit left out with the LF unit after it.
inline size_t Utf16CutWithin(std::string_view bytes, size_t room, bool big_endian) {
  auto unit = [&](size_t at) {
    return big_endian ? bytes::LoadBe16(bytes.data() + at) : bytes::LoadLe16(bytes.data() + at);
  };
  const size_t end = std::min(room, bytes.size());
  size_t kept = 0;
  while (kept + 2 <= end) {
    const uint16_t u = unit(kept);
    const bool pair = (u & 0xFC00) == 0xD800 && kept + 4 <= bytes.size() && (unit(kept + 2) & 0xFC00) == 0xDC00;
    const size_t n = pair ? 4 : 2;
    if (kept + n > end) break;
    kept += n;
  }
  if (kept >= 2 && kept + 2 <= bytes.size() && unit(kept - 2) == '\r' && unit(kept) == '\n') kept -= 2;
  return kept;
}

class Model {
 public:
  explicit Model(const Case& c) : c_(c) {}
  ~Model() {
    if (active_) cconvTermConvert(&s_);
  }
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  // Writes one item (cleaned and quoted first unless `raw`); answers its code.
  int32_t Item(std::string_view text, bool raw) {
    const std::string cleaned = raw ? std::string(text) : CleanWhole(text, c_.code_page, Plain());
    if (cleaned.empty()) return 0;
    if (!active_ && !SetUp()) return OtherError;
    const std::string stripped = StripControlCodes(cleaned, c_.code_page);
    if (stripped.empty()) return 0;
    const bool first_output = !produced_ever_;
    std::string produced;
    const int32_t status = ConvertWhole(stripped, &produced);
    if (!produced.empty()) {
      produced_ever_ = true;
      if (!raw && c_.code_page == kCodePageUcs2) CheckUnicode(stripped, produced, first_output);
    }
    out_ += produced;
    if (status == 0) return 0;
    End();  // the item the engine stopped on ends the session
    return produced.empty() ? OtherError : 0;
  }
  int32_t LineBreak() {
    if (!produced_ever_) return 0;
    return Item(c_.code_page == kCodePageUcs2 ? std::string_view("\r\0", 2) : std::string_view("\r"), true);
  }
  void End() {
    if (!active_) return;
    active_ = false;
    uint8_t closing[64];
    s_.input = nullptr;
    s_.input_length = s_.input_position = 0;
    s_.output = closing;
    s_.output_length = 0;
    s_.output_capacity = sizeof closing;
    cconvTermConvert(&s_);
    const std::string_view made(reinterpret_cast<const char*>(closing),
                                static_cast<size_t>(std::clamp(s_.output_length, 0, 64)));
    out_ += made;
  }

  const std::string& out() const { return out_; }
  // What the check of pairs found, empty when nothing.
  const std::string& unicode_fault() const { return unicode_fault_; }

 private:
  bool Plain() const { return (c_.flags_a & kFlagAPlainText) != 0; }

  bool SetUp() {
    CconvOptions options{};
    options.big_endian = c_.big_endian;
    options.write_bom = first_setup_ ? 1 : 0;
    first_setup_ = false;
    options.substitute = 1;
    options.substitute_low = options.substitute_high = SubstituteForCharset(c_.charset);
    options.line_end_flag = 1;
    options.line_end_form = LineEndForm(c_.flags_a);
    s_ = CconvSession{};
    if (cconvInitConvert(&s_, &options, c_.charset.c_str()) != 0) return false;
    if (!ReadAs(CharsetOfCodePage(c_.code_page))) {
      cconvTermConvert(&s_);
      return false;
    }
    active_ = true;
    return true;
  }

  // One call of the engine over the whole input, into a buffer that holds
  // all it makes (a call that fills it is made again from the same state
  // with a larger one).
  int32_t ConvertWhole(std::string_view input, std::string* produced) {
    CconvSession before;
    std::memcpy(&before, &s_, sizeof before);
    for (size_t room = 4 * input.size() + 64;; room = std::min<size_t>(2 * room, INT_MAX)) {
      if (buffer_.size() < room) buffer_.resize(room);  // kept: a sanitizer build maps each large block anew
      uint8_t* buffer = buffer_.data();
      s_.input = reinterpret_cast<const uint8_t*>(input.data());
      s_.input_length = static_cast<int32_t>(input.size());
      s_.input_position = 0;
      s_.output = buffer;
      s_.output_length = 0;
      s_.output_capacity = static_cast<int32_t>(room);
      const int32_t status = cconvConvert(&s_);
      if (status == kConvOutputFull && room < INT_MAX) {
        std::memcpy(&s_, &before, sizeof s_);
        continue;
      }
      const int32_t length = std::clamp(s_.output_length, 0, s_.output_capacity);
      produced->assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
      const size_t left = input.size() - static_cast<size_t>(std::clamp(s_.input_position, 0, s_.input_length));
      s_.input = nullptr;
      s_.output = nullptr;
      if (status == kStatusNeedInput && c_.code_page == kCodePageUcs2 && left == 2 && ReadAs(kUcs2)) {
        // A high surrogate that ends UTF-16 text is a unit of its own, as
        // UCS-2 reads it.
        std::string last;
        const int32_t rest = ConvertWhole(input.substr(input.size() - 2), &last);
        *produced += last;
        return ReadAs(CharsetOfCodePage(kCodePageUcs2)) ? rest : OtherError;
      }
      return status;
    }
  }

  // Reads the rest of the session's input in `source`.
  bool ReadAs(const char* source) {
    CconvCharsetOptions input{InputBigEndianFor(source), 0, 1};
    return cconvChgCharset(&s_, &input, source) == 0;
  }

  static constexpr int32_t kStatusNeedInput = 12;  // the input ends inside a character
  static constexpr const char* kUcs2 = "ISO-10646-UCS-2";

  void CheckUnicode(std::string_view units, std::string_view produced, bool first_output) {
    const std::string standard = StandardUnicode(units, c_.charset, c_.big_endian != 0);
    if (standard.empty() || !unicode_fault_.empty()) return;
    if (first_output) {  // after the byte-order mark
      const size_t mark = SameCharset(c_.charset, "UTF-8") ? 3 : 2;
      produced.remove_prefix(std::min(mark, produced.size()));
    }
    if (produced != standard)
      unicode_fault_ = "UTF-16 text of " + std::to_string(units.size() / 2) + " units converts to " +
                       std::to_string(produced.size()) + " bytes, not its standard " + std::to_string(standard.size());
  }

  const Case& c_;
  CconvSession s_{};
  bool active_ = false;
  bool first_setup_ = true;
  bool produced_ever_ = false;
  std::string out_;
  std::string unicode_fault_;
  std::vector<uint8_t> buffer_;
  // ISO-2022 outputs: the sets the engine's output and the model's stand in
  // (their last designations; empty before the first, where a session
  // begins: the engine designates even ASCII before its first character).
};

// What the output must write for a case: the model's stream, cut once at
// the limit.
struct Expected {
  Written written;     // bytes after the cut; codes of the steps and breaks before any cut, the end's 0
  bool cut = false;    // the limit cut the stream
  size_t whole = 0;    // bytes of the stream before the cut
  std::string model_fault;  // where iconv disagrees with the model
};

// A limit given as a share is set in `c`.
inline Expected Expect(Case& c) {
  Expected e;
  Model model(c);
  std::string value_fault;
  for (const Step& step : c.steps) {
    e.written.codes.push_back(model.Item(ItemOf(c, step, &value_fault), false));
    if (e.written.codes.back() != 0) break;
    e.written.codes.push_back(model.LineBreak());
    if (e.written.codes.back() != 0) break;
  }
  model.End();
  e.written.codes.push_back(0);
  e.model_fault = model.unicode_fault();
  if (!value_fault.empty()) e.model_fault += (e.model_fault.empty() ? "" : "; ") + value_fault;
  const std::string& whole = model.out();
  e.written.bytes = whole;
  e.whole = whole.size();
  if (c.limit_share) {
    c.limited = true;
    c.limit = static_cast<int32_t>(std::min<uint64_t>(uint64_t{whole.size()} * *c.limit_share / 65535, INT32_MAX));
  }
  const size_t room = static_cast<size_t>(std::max(c.limit, 0));
  // UCS-2 output holds a text's pairs as they stand: it is cut as UTF-16.
  if (c.limited && (SameCharset(c.charset, "UTF-16") || SameCharset(c.charset, "ISO-10646-UCS-2"))) {
    if (whole.size() > room) {
      e.written.bytes = whole.substr(0, Utf16CutWithin(whole, room, c.big_endian != 0));
      e.cut = true;
    }
  } else if (c.limited) {
    const dalvex::LimitCut rule(c.charset, c.big_endian != 0);
    if (!rule.Fits(whole, room)) {
      const dalvex::LimitCut::Cut cut = rule.Within(whole, room);
      e.written.bytes = whole.substr(0, cut.keep);
      e.written.bytes += cut.close;
      e.cut = true;
    }
  }
  e.written.count = static_cast<int64_t>(e.written.bytes.size());
  return e;
}

// Up to eight bytes of `bytes` from `at`, in hexadecimal.
inline std::string Hex(std::string_view bytes, size_t at) {
  std::string out;
  static constexpr char kDigits[] = "0123456789abcdef";
  for (size_t i = at; i < bytes.size() && i < at + 8; ++i) {
    out += kDigits[static_cast<uint8_t>(bytes[i]) >> 4];
    out += kDigits[static_cast<uint8_t>(bytes[i]) & 15];
    out += ' ';
  }
  return out.empty() ? "the end " : out;
}

// Runs a case through the output and the model: empty when they agree,
// else what differs.
inline std::string Compare(Case c) {
  const Expected want = Expect(c);
  const Written got = RunOutput(c);
  std::ostringstream why;
  if (!want.model_fault.empty()) why << want.model_fault << "; ";
  if (got.bytes != want.written.bytes) {
    size_t at = 0;
    while (at < got.bytes.size() && at < want.written.bytes.size() && got.bytes[at] == want.written.bytes[at]) ++at;
    why << "wrote " << got.bytes.size() << " bytes, expected " << want.written.bytes.size()
        << ", first difference at " << at << " (" << Hex(got.bytes, at) << "instead of "
        << Hex(want.written.bytes, at) << "); ";
  }
  if (got.count != static_cast<int64_t>(got.bytes.size())) why << "counted " << got.count << "; ";
  if (c.limited && got.bytes.size() > static_cast<size_t>(std::max(c.limit, 0))) why << "past the limit; ";
  if (IsIso2022(c.charset) && !dalvex::Iso2022EndsInAscii(got.bytes)) why << "ends outside ASCII; ";
  // Codes: equal up to the step the cut fell in, which answers 3005.
  const auto cut_at = std::find(got.codes.begin(), got.codes.end(), static_cast<int32_t>(FileLengthOver));
  if ((cut_at != got.codes.end()) != want.cut) {
    why << (want.cut ? "no 3005 at the cut of " : "3005 without a cut of ") << want.whole << " bytes; codes";
    for (int32_t code : got.codes) why << ' ' << code;
    why << "; ";
  }
  const size_t compared = want.cut ? static_cast<size_t>(cut_at - got.codes.begin()) : got.codes.size();
  for (size_t i = 0; i < compared; ++i) {
    const int32_t expected = i < want.written.codes.size() ? want.written.codes[i] : -1;
    if (got.codes[i] != expected) {
      why << "write " << i << " answered " << got.codes[i] << ", expected " << expected << "; ";
      break;
    }
  }
  if (!want.cut && got.codes.size() != want.written.codes.size()) why << "made " << got.codes.size() << " writes; ";
  if (!why.str().empty() && c.limited) why << "(limit " << c.limit << ")";
  return why.str();
}

// A short description of a case, for reports.
inline std::string Describe(const Case& c) {
  std::ostringstream d;
  d << "code page " << c.code_page << " to " << c.charset << " (" << c.language << ", flags A 0x" << std::hex
    << c.flags_a << std::dec << (c.big_endian ? ", big-endian" : "");
  if (c.limited) d << ", limit " << c.limit;
  if (c.code_page == kCodePageUcs2 && c.value_code_page != 0) d << ", values made in " << c.value_code_page;
  d << "), steps:";
  for (const Step& s : c.steps) {
    d << ' ' << kPathNames[static_cast<int>(s.path)] << '/' << ItemOf(c, s).size();
    if (s.cut != 0) d << " cut at " << s.cut;
  }
  return d.str();
}

}  // namespace glyphane::differential
