// SummaryInfo (see summary_info.h): reads the two property-set streams of a
// compound file and converts the properties a format code selects into the
// text slots of a KVB_SummaryRecord.
//
// The sections come from the shared walk (property_set_reader.h), which
// checks the section list, each section's place and its property list, and
// stops once the sections read would together exceed the stream. Here each
// value is checked against its section: a property whose value runs past
// it is skipped. Each conversion writes at most its slot, less one byte, so
// every slot stays NUL-terminated.
#include "dalvex/summary_info.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "bytes/byte_cursor.h"
#include "dalvex/cconv.h"
#include "dalvex/char_ends.h"
#include "dalvex/code_page_charsets.h"
#include "dalvex/compound_file.h"
#include "dalvex/limit_cut.h"
#include "dalvex/property_set_reader.h"

namespace {

using bytes::LoadLe16;
using bytes::LoadLe32;
using bytes::LoadLe64;

constexpr int kTooShortOrInconsistent = InvalidFile;  // 3002

using dalvex::kPropertyTypeFiletime;
using dalvex::kPropertyTypeI2;
using dalvex::kPropertyTypeI4;
using dalvex::kPropertyTypeLpstr;
using dalvex::kPropertyTypeLpwstr;
constexpr int64_t kCopyLimit = 1026;   // bytes of a text value taken at most
constexpr int64_t kCutLength = 256;    // longer texts are cut to this
constexpr int64_t kConversionArea = 1028;
constexpr uint64_t kTicksPerDay = 864000000000ull;  // 100-ns units
constexpr uint64_t kDaysTo18991230 = 109205;        // from 1601-01-01
constexpr int64_t kDaysPerCycle = 146097;           // 400 Gregorian years

// Where a property goes: its id (plus 4096 in the document summary stream)
// and its slot.
struct Slot {
  uint32_t id;
  size_t offset;
  size_t width;
};

constexpr Slot kSlots[] = {
    {2, offsetof(KVB_SummaryRecord, title), 1028},
    {3, offsetof(KVB_SummaryRecord, subject), 1028},
    {4, offsetof(KVB_SummaryRecord, author), 1028},
    {5, offsetof(KVB_SummaryRecord, keywords), 1028},
    {6, offsetof(KVB_SummaryRecord, comments), 1028},
    {8, offsetof(KVB_SummaryRecord, last_author), 1028},
    {9, offsetof(KVB_SummaryRecord, revision_number), 256},
    {12, offsetof(KVB_SummaryRecord, creation_time), 256},
    {13, offsetof(KVB_SummaryRecord, last_save_time), 256},
    {18, offsetof(KVB_SummaryRecord, application_name), 256},
    {4098, offsetof(KVB_SummaryRecord, category), 1028},
    {4099, offsetof(KVB_SummaryRecord, presentation_target), 1028},
    {4100, offsetof(KVB_SummaryRecord, byte_count), 256},
    {4102, offsetof(KVB_SummaryRecord, paragraph_count), 256},
    {4103, offsetof(KVB_SummaryRecord, slide_count), 256},
    {4104, offsetof(KVB_SummaryRecord, note_count), 256},
    {4110, offsetof(KVB_SummaryRecord, manager), 1028},
    {4111, offsetof(KVB_SummaryRecord, company), 1028},
};

// The sets of properties a format code selects.
enum class Selection { kNone, kBasic, kBasicCreated, kExtended, kExtendedCreated, kShort };

Selection SelectionOf(uint16_t code) {
  auto in = [code](int low, int high) { return code >= low && code <= high; };
  if (in(5000, 5007) || in(12000, 12002) || in(15000, 15001) || in(17000, 17001) || in(21007, 21009) ||
      code == 21015)
    return Selection::kBasic;
  if (in(6000, 6002) || code == 6004 || code == 6008) return Selection::kBasicCreated;
  if (in(7000, 7001) || code == 7006 || code == 7008 || in(21000, 21006)) return Selection::kExtended;
  if (in(9003, 9004)) return Selection::kExtendedCreated;
  if (code == 10002) return Selection::kShort;
  return Selection::kNone;
}

bool Selects(Selection selection, uint32_t id) {
  auto basic = [id] {
    return (id >= 2 && id <= 6) || id == 4098 || id == 4110 || id == 4111;
  };
  auto extended = [&] {
    return basic() || id == 8 || id == 9 || id == 4099 || id == 4100 || (id >= 4102 && id <= 4104);
  };
  switch (selection) {
    case Selection::kNone: return false;
    case Selection::kBasic: return basic();
    case Selection::kBasicCreated: return basic() || id == 12;
    case Selection::kExtended: return extended();
    case Selection::kExtendedCreated: return extended() || id == 12;
    case Selection::kShort: return (id >= 2 && id <= 6) || id == 12 || id == 13 || id == 18;
  }
  return false;
}

const Slot* SlotOf(Selection selection, uint32_t id) {
  if (!Selects(selection, id)) return nullptr;
  for (const Slot& slot : kSlots)
    if (slot.id == id) return &slot;
  return nullptr;
}

// The longest 8-bit text format code 10002 keeps, by property id (0: no cut).
int64_t ShortFormLimit(uint32_t id) {
  switch (id) {
    case 3: return 16;
    case 4: return 30;
    case 5: return 210;
    case 6: return 80;
    case 18: return 30;
    default: return 0;
  }
}

// The request's state for one call.
struct Call {
  const ExtractOptionsV4* options = nullptr;
  KVB_SummaryRecord* out = nullptr;
  Selection selection = Selection::kNone;
  uint16_t format_code = 0;
  uint32_t code_page = 0;
  bool code_page_stated = false;  // a property set named the code page
};

bool SameName(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// The charset of 8-bit texts. A code page without a charset of its own is
// read as ISO-8859-1 when a set states it (so that no byte swallows the
// next); a default code page without one goes by the request's language.
const char* SourceCharset(const Call& call) {
  if (const char* charset = dalvex::CharsetOfPropertySetCodePage(call.code_page)) return charset;
  if (call.code_page_stated) return "ISO-8859-1";
  const char* language = call.options->language;
  if (SameName(language, "Japanese")) return "WINDOWS31J";
  if (SameName(language, "Simplified Chinese")) return "ChineseGBK";
  if (SameName(language, "Traditional Chinese")) return "ChineseBIG5";
  if (SameName(language, "Korean")) return "KoreanKSC";
  return "ISO-8859-1";
}

// The request's charset name, bounded by its field.
std::string_view TargetCharset(const ExtractOptionsV4& options) {
  return std::string_view(options.charset, strnlen(options.charset, sizeof options.charset));
}

// Converts `text` from `source` into the slot, which then holds that value
// alone; false when nothing was produced (a failed set-up, a text of no
// character), which leaves the slot as it was. A conversion that stops
// early keeps what it produced.
bool ConvertIntoSlot(const Call& call, const Slot& slot, std::string_view text, const char* source) {
  if (text.empty() || (text.size() == 1 && text[0] == '\0')) return false;
  // Property texts in UTF-16 are read as such: a pair is the one character
  // beyond U+FFFF it stands for, which a UCS-2 reading would write as two
  // halves (ill-formed in every other output); a UCS-2 output still gets
  // the two units.
  if (SameName(source, "ISO-10646-UCS-2")) source = "UTF-16LE";
  std::string target(TargetCharset(*call.options));
  CconvOptions options{};
  options.big_endian = call.options->big_endian;
  options.substitute = 1;
  if (target == "ISO-8859-1") options.substitute_low = options.substitute_high = '?';
  options.line_end_flag = 1;
  options.line_end_form = LineEndForm(call.options->flags_a);
  CconvSession session{};
  if (cconvInitConvert(&session, &options, target.c_str()) != 0) return false;
  CconvCharsetOptions input{};
  // Double-byte codes are read lead byte first; UCS-2 property texts are
  // little-endian.
  input.big_endian = SameName(source, "UTF-16LE") ? 0 : 1;
  input.skip_invalid = 1;
  if (cconvChgCharset(&session, &input, source) != 0) {
    cconvTermConvert(&session);
    return false;
  }
  uint8_t area[kConversionArea] = {};
  // One byte of the slot stays for the terminator; the engine stops before
  // a character that does not fit whole.
  const int32_t capacity = static_cast<int32_t>(std::min<size_t>(sizeof area, slot.width) - 1);
  session.input = reinterpret_cast<const uint8_t*>(text.data());
  session.input_length = static_cast<int32_t>(text.size());
  session.output = area;
  session.output_capacity = capacity;
  cconvConvert(&session);
  int32_t produced = std::clamp(session.output_length, 0, capacity);
  // The closing bytes of a stateful charset follow the text when they fit;
  // otherwise the text is cut so that its closing escape does.
  session.output_length = produced;
  if (cconvTermConvert(&session) == 0) {
    produced = std::clamp(session.output_length, 0, capacity);
  } else if (produced > 0) {
    const std::string_view kept(reinterpret_cast<const char*>(area), static_cast<size_t>(produced));
    const dalvex::LimitCut::Cut cut =
        dalvex::LimitCut(target, options.big_endian != 0).Within(kept, static_cast<size_t>(capacity));
    std::memcpy(area + cut.keep, cut.close.data(), cut.close.size());
    produced = static_cast<int32_t>(cut.keep + cut.close.size());
  }
  if (produced == 0) return false;
  char* to = reinterpret_cast<char*>(call.out) + slot.offset;
  std::memset(to, 0, slot.width);
  std::memcpy(to, area, static_cast<size_t>(produced));
  return true;
}

// How many bytes of an 8-bit text are handed to the converter: at most
// 256. Where the cut falls inside a character the converter stops before
// it (input ends inside a character) and keeps what it wrote, so the text
// ends at the last character of its own charset that ends within the cut;
// no lead-byte rule here judges that for it.
int64_t CutEightBit(int64_t length) { return std::min(length, kCutLength); }

// The same for UTF-16LE: at most 256 bytes that end where the engine's
// reading of the units ends a character, so that a pair across the cut is
// left out whole.
int64_t CutUtf16(const uint8_t* text, int64_t length) {
  const std::string_view units(reinterpret_cast<const char*>(text), static_cast<size_t>(length & ~int64_t{1}));
  return static_cast<int64_t>(dalvex::WholeCharsWithin("UTF-16LE", units, kCutLength));
}

// "%4i" (blank-padded) or "%02i" (zero-padded) of a non-negative value.
void AppendNumber(std::string* out, int64_t value, int width, char pad) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  for (int64_t length = result.ptr - digits; length < width; ++length) out->push_back(pad);
  out->append(digits, result.ptr);
}

bool IsLeapYear(int64_t year) {
  return year == 1900 || (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0));
}

// The date text of a file time: days since 1899-12-30 counted into years
// from 1900 (which counts 366 days, making every date from 1900-03-01 on the
// true one), then months; the time of day rounded to whole seconds, with
// carries.
std::string FileTimeText(uint64_t ticks) {
  uint64_t days = ticks / kTicksPerDay;
  if (days < kDaysTo18991230) return std::string();
  int64_t d = static_cast<int64_t>(days - kDaysTo18991230);
  double fraction = static_cast<double>(ticks % kTicksPerDay) / static_cast<double>(kTicksPerDay);
  double hours_f = 24 * fraction;
  int64_t hours = static_cast<int64_t>(hours_f);
  double minutes_f = 60 * (hours_f - static_cast<double>(hours));
  int64_t minutes = static_cast<int64_t>(minutes_f);
  int64_t seconds = std::llround(60 * (minutes_f - static_cast<double>(minutes)));
  if (seconds == 60) { seconds = 0; ++minutes; }
  if (minutes == 60) { minutes = 0; ++hours; }
  if (hours == 24) { hours = 0; ++d; }
  // Years one by one up to 2001; from there whole 400-year cycles of
  // 146,097 days at once, so that a file time of any size costs at most
  // some hundred steps.
  int64_t year = 1900;
  auto count_years = [&](int64_t until) {
    while (year < until && d > (IsLeapYear(year) ? 366 : 365)) {
      d -= IsLeapYear(year) ? 366 : 365;
      ++year;
    }
  };
  count_years(2001);
  if (year == 2001 && d > kDaysPerCycle) {
    const int64_t cycles = (d - 1) / kDaysPerCycle;
    d -= cycles * kDaysPerCycle;
    year += 400 * cycles;
  }
  count_years(INT64_MAX);
  static constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = 0;
  while (month < 11) {
    int length = kMonthDays[month] + (month == 1 && IsLeapYear(year) ? 1 : 0);
    if (d <= length) break;
    d -= length;
    ++month;
  }
  std::string text;
  AppendNumber(&text, year, 4, ' ');
  text.push_back('-');
  AppendNumber(&text, month + 1, 2, '0');
  text.push_back('-');
  AppendNumber(&text, d, 2, '0');
  text.push_back(' ');
  AppendNumber(&text, hours, 2, '0');
  text.push_back(':');
  AppendNumber(&text, minutes, 2, '0');
  text.push_back(':');
  AppendNumber(&text, seconds, 2, '0');
  return text;
}

// Takes a code page property (id 1, a 16-bit value) of a section
// (`section` holds `size` bytes from the section's size field on); false
// for any other property.
bool TakeCodePage(Call& call, uint32_t stream_id, const uint8_t* section, int64_t size, int64_t offset) {
  if (stream_id != 1 || offset < 0 || offset > size - 4) return false;
  if (LoadLe32(section + offset) != kPropertyTypeI2) return false;
  if (size - offset - 4 >= 2) {
    call.code_page = LoadLe16(section + offset + 4);  // unsigned: 65001 is also stored as -535
    call.code_page_stated = true;
  }
  return true;
}

// Converts one property of a section into its slot; false when it wrote
// nothing (a value that runs past the section, of a type no slot takes, or
// that converts to nothing).
bool TakeProperty(const Call& call, const Slot* slot, uint32_t id, const uint8_t* section, int64_t size,
                  int64_t offset) {
  if (offset < 0 || offset > size - 4) return false;
  const uint32_t type = LoadLe32(section + offset);
  const uint8_t* value = section + offset + 4;
  const int64_t room = size - offset - 4;  // bytes of the value inside the section
  switch (type) {
    case kPropertyTypeI4: {
      if (room < 4) return false;
      char digits[16];
      auto result = std::to_chars(digits, digits + sizeof digits, static_cast<int32_t>(LoadLe32(value)));
      return ConvertIntoSlot(call, *slot, std::string_view(digits, static_cast<size_t>(result.ptr - digits)),
                             SourceCharset(call));
    }
    case kPropertyTypeLpstr: {
      if (room < 4) return false;
      const int64_t count = LoadLe32(value);
      if (count == 0) return false;
      const uint8_t* text = value + 4;
      const int64_t available = room - 4;
      int64_t length = count - 1;
      if (call.format_code == 10002) {
        int64_t limit = ShortFormLimit(id);
        if (limit != 0 && limit < length) length = limit;
      } else if (call.format_code == 9003 || call.format_code == 9004) {
        const void* nul = std::memchr(text, 0, static_cast<size_t>(std::min(count, available)));
        length = nul ? static_cast<const uint8_t*>(nul) - text : std::min(count, available);
      }
      if (length > available) return false;  // the value runs past its section
      length = CutEightBit(std::min(length, kCopyLimit));
      return ConvertIntoSlot(call, *slot, std::string_view(reinterpret_cast<const char*>(text), length),
                             SourceCharset(call));
    }
    case kPropertyTypeLpwstr: {
      // A count of UTF-16 units, whatever the set's code page.
      if (room < 4) return false;
      const int64_t bytes = int64_t{LoadLe32(value)} * 2;
      if (bytes > room - 4) return false;
      const uint8_t* text = value + 4;
      int64_t length = CutUtf16(text, std::min(bytes, kCopyLimit));
      while (length >= 2 && LoadLe16(text + length - 2) == 0) length -= 2;
      return ConvertIntoSlot(call, *slot, std::string_view(reinterpret_cast<const char*>(text), length),
                             "ISO-10646-UCS-2");
    }
    case kPropertyTypeFiletime: {
      if (room < 8) return false;
      std::string text = FileTimeText(LoadLe64(value));
      return !text.empty() && ConvertIntoSlot(call, *slot, text, SourceCharset(call));
    }
    default:
      return false;
  }
}

// A property that selects a slot, with the code page in effect where it
// stands in its section.
struct Candidate {
  const Slot* slot;
  uint32_t id;
  int64_t offset;
  uint32_t code_page;
  bool code_page_stated;
  bool operator<(const Candidate& other) const {
    return std::tie(slot, offset, code_page, code_page_stated) <
           std::tie(other.slot, other.offset, other.code_page, other.code_page_stated);
  }
};

// Takes the properties of one section. Code pages apply from where they
// stand; each slot then holds the last of its properties that converts to
// something. Those are tried from the section's end back, so that a list
// naming one slot (or one value) again and again costs one conversion per
// slot, not one per entry: a value already tried for a slot under the same
// code page is not tried again.
void TakeSection(Call& call, const dalvex::PropertySection& section, uint32_t id_base) {
  std::vector<Candidate> candidates;
  for (int64_t k = 0; k < section.count; ++k) {
    const uint32_t stream_id = section.Id(k);
    const int64_t offset = section.Offset(k);
    if (TakeCodePage(call, stream_id, section.bytes, section.size, offset)) continue;
    const uint32_t id = stream_id + id_base;
    if (const Slot* slot = SlotOf(call.selection, id))
      candidates.push_back({slot, id, offset, call.code_page, call.code_page_stated});
  }
  std::set<const Slot*> written;
  std::set<Candidate> tried;
  for (auto c = candidates.rbegin(); c != candidates.rend(); ++c) {
    if (written.count(c->slot) != 0 || !tried.insert(*c).second) continue;
    Call at = call;
    at.code_page = c->code_page;
    at.code_page_stated = c->code_page_stated;
    if (TakeProperty(at, c->slot, c->id, section.bytes, section.size, c->offset)) written.insert(c->slot);
  }
}

struct StreamCloser {
  KVB_OleStream* stream;
  ~StreamCloser() { KVB_2OLEcloseStream(stream); }
};

// Reads one property-set stream: pass 0 the summary information, pass 1
// the document summary information (ids plus 4096). A section's size and
// property count are read before the section; sections are copied with two
// zero bytes after them.
int ReadPass(Call& call, KVB_OleStorage* root, int pass) {
  const char* name = pass == 0 ? "\005SummaryInformation" : "\005DocumentSummaryInformation";
  const uint8_t* fmtid = pass == 0 ? dalvex::kSummaryInformationFmtid : dalvex::kDocumentSummaryInformationFmtid;
  KVB_OleStream* stream = KVB_2OLEopenStream(root, name);
  if (stream == nullptr) return pass == 0 ? NoTextStringFound : FileCantOpen;
  StreamCloser closer{stream};

  constexpr dalvex::SectionRules kRules{/*head_bytes=*/8, /*empty_below=*/0, /*refused_below=*/8, /*padding=*/2};
  dalvex::PropertySetWalk walk(stream, fmtid, kRules);
  if (!walk.ReadHeader()) return kTooShortOrInconsistent;
  dalvex::PropertySection section;
  for (;;) {
    const dalvex::PropertySetWalk::Step step = walk.Next(&section);
    if (step == dalvex::PropertySetWalk::kEnd) return 0;
    if (step != dalvex::PropertySetWalk::kSection) return step;
    TakeSection(call, section, pass == 1 ? 4096u : 0u);
  }
}

struct RootCloser {
  KVB_OleStorage* root;
  ~RootCloser() { KVB_2OLEclose(root); }
};

}  // namespace

extern "C" DALVEX_API int SummaryInfo(const char* path, const ExtractOptionsV4* options,
                                      KVB_SummaryRecord* out, const KVB_PropertyOptions* property_options) {
  if (out == nullptr) return OtherError;
  std::memset(out, 0, sizeof *out);
  if (options == nullptr) return OtherError;
  try {
    Call call;
    call.options = options;
    call.out = out;
    if (property_options != nullptr) {
      call.format_code = property_options->format_code;
      call.code_page = property_options->default_code_page;
    }
    call.selection = SelectionOf(call.format_code);
    if (path == nullptr) return FileCantOpen;
    KVB_OleStorage* root = KVB_2OLEopen(path);
    if (root == nullptr) return FileCantOpen;
    RootCloser closer{root};
    if (int rc = ReadPass(call, root, 0)) return rc;
    ReadPass(call, root, 1);
    return 0;
  } catch (...) {
    return NotEnoughMemory;
  }
}
