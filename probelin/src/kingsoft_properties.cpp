// The Kingsoft property test: a Kingsoft Office spreadsheet or presentation
// looks like an Excel or PowerPoint file, but its summary information names
// the Kingsoft product. The application name of "\005SummaryInformation"
// (and, failing that, every text and property name of
// "\005DocumentSummaryInformation") is converted from the set's code page to
// "ChineseGBK" by the conversion engine, lower-cased and compared with the
// product names. Every offset and length of the property set is checked
// against the bytes read. Without a started engine nothing matches.
#include <algorithm>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bytes/byte_cursor.h"
#include "dalvex/cconv.h"
#include "dalvex/code_page_charsets.h"
#include "dalvex/property_set_reader.h"
#include "detect.h"

namespace probelin {

namespace {

constexpr int kPropertySetLimit = 1 << 20;
constexpr uint32_t kMaxSections = 16;
constexpr uint32_t kMaxProperties = 4096;
// The texts of a set share its bytes; those converted add up to at most
// this many times the set (a set whose texts do not overlap uses at most
// once its size).
constexpr uint64_t kConvertedPerSetByte = 2;

// The first kPropertySetLimit bytes of the stream, or fewer: the buffer
// grows a block at a time with the bytes the stream delivers, never ahead
// of them to the size its entry declares.
std::vector<uint8_t> ReadStream(KVB_OleStorage* root, const char* name) {
  constexpr size_t kBlock = 64 * 1024;
  std::vector<uint8_t> bytes;
  KVB_OleStream* s = KVB_2OLEopenStream(root, name);
  if (s == nullptr) return bytes;
  try {
    while (bytes.size() < size_t(kPropertySetLimit)) {
      const size_t have = bytes.size(), want = std::min(kBlock, size_t(kPropertySetLimit) - have);
      bytes.resize(have + want);
      const int got = KVB_2OLEreadStream(s, bytes.data() + have, int(want));
      bytes.resize(have + size_t(std::max(0, got)));
      if (got < int(want)) break;
    }
  } catch (const std::bad_alloc&) {
    bytes.clear();
  }
  KVB_2OLEcloseStream(s);
  return bytes;
}

// The charset of the set's 8-bit texts; ISO-8859-1 for a code page without
// one of its own.
const char* CharsetOf(int32_t code_page) {
  const char* charset = dalvex::CharsetOfPropertySetCodePage(static_cast<uint32_t>(code_page));
  return charset != nullptr ? charset : "ISO-8859-1";
}

// The text in "ChineseGBK", lower-cased, without trailing NULs; false when
// the engine cannot convert it.
bool ToLowerGbk(const uint8_t* text, size_t size, bool wide, const char* charset, std::string* out) {
  CconvSession session{};
  if (cconvInitConvert(&session, nullptr, "ChineseGBK") != 0) return false;
  CconvCharsetOptions options{};  // little-endian for the UTF-16 forms
  if (cconvChgCharset(&session, &options, wide ? "ISO-10646-UCS-2" : charset) != 0) {
    cconvTermConvert(&session);
    return false;
  }
  std::vector<uint8_t> buffer(size * 2 + 16);
  session.input = text;
  session.input_length = int32_t(size);
  session.output = buffer.data();
  session.output_capacity = int32_t(buffer.size());
  int status = cconvConvert(&session);
  cconvTermConvert(&session);
  if (status != 0) return false;
  out->assign(reinterpret_cast<const char*>(buffer.data()), size_t(std::max(0, session.output_length)));
  while (!out->empty() && out->back() == '\0') out->pop_back();
  for (char& c : *out)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return true;
}

// Tests the texts of one set where they lie: each text (by place, length
// and form) once, and no more bytes in all than the set's budget. Its
// dictionaries, which any number of properties may name (each naming a
// walk of up to kMaxProperties entries), together give at most as many
// entries as the set holds 8-byte entry heads, which a set whose
// structures do not overlap never passes.
class ProductTest {
 public:
  ProductTest(ByteView set, int32_t code_page)
      : charset_(CharsetOf(code_page)), budget_(kConvertedPerSetByte * set.size), entries_left_(set.size / 8) {}

  // Counts one dictionary entry; false once the set's entries are spent.
  bool TakeEntry() {
    if (entries_left_ == 0) return false;
    --entries_left_;
    return true;
  }

  // True when the text of count units at offset of `bytes` (a set or its
  // section) names a Kingsoft product. *inside is false when the text does
  // not lie inside the bytes.
  bool Names(ByteView bytes, uint64_t offset, uint64_t count, bool wide, bool* inside) {
    uint64_t size = wide ? count * 2 : count;
    *inside = count <= kPropertySetLimit && offset <= bytes.size && size <= bytes.size - offset;
    if (!*inside || !tested_.insert({offset, size, wide}).second || size > budget_) return false;
    budget_ -= size;
    static const char* const kProducts[] = {"ksoproductbuildver", "wps office", "kingsoft office"};
    std::string lower;
    if (!ToLowerGbk(bytes.data + offset, size_t(size), wide, charset_, &lower)) return false;
    for (const char* product : kProducts)
      if (lower == product) return true;
    return false;
  }

 private:
  const char* charset_;
  uint64_t budget_;
  uint64_t entries_left_;
  std::set<std::tuple<uint64_t, uint64_t, bool>> tested_;
};

// A section's property list, when the section and its list lie inside the
// set.
struct Section {
  uint64_t offset = 0, end = 0;
  uint32_t count = 0;
  bool ok = false;
};

Section SectionAt(ByteView ps, uint64_t offset) {
  Section s;
  if (offset > ps.size || ps.size - offset < 8) return s;
  uint32_t size = ps.Le32(offset), count = ps.Le32(offset + 4);
  s.offset = offset;
  s.end = std::min<uint64_t>(offset + size, ps.size);
  s.count = count;
  s.ok = count <= kMaxProperties && offset + 8 + uint64_t(count) * 8 <= s.end;
  return s;
}

// The section's own code page (its last code-page property), or -1.
int32_t CodePageOf(ByteView ps, const Section& s) {
  int32_t code_page = -1;
  if (!s.ok) return code_page;
  const bytes::ByteCursor cursor = ps.Cursor();
  for (uint32_t i = 0; i < s.count; ++i) {
    uint64_t value = s.offset + dalvex::PropertyOffset(cursor, s.offset, i).value_or(0);
    if (dalvex::PropertyId(cursor, s.offset, i).value_or(0) == 1 && value + 6 <= s.end &&
        ps.Le16(value) == dalvex::kPropertyTypeI2)
      code_page = ps.Le16(value + 4);
  }
  return code_page;
}

// Tests one section's texts (the application name only, or every text
// value and dictionary name), 8-bit ones stored as UTF-16 when cp_wide.
bool SectionNamesProduct(ByteView ps, const Section& s, bool all_texts, bool cp_wide, ProductTest* test) {
  if (!s.ok) return false;
  const bytes::ByteCursor cursor = ps.Cursor();
  ByteView v{ps.data, size_t(s.end)};
  bool inside = false;
  for (uint32_t i = 0; i < s.count; ++i) {
    uint32_t id = dalvex::PropertyId(cursor, s.offset, i).value_or(0);
    uint64_t value = s.offset + dalvex::PropertyOffset(cursor, s.offset, i).value_or(0);
    if (value + 8 > s.end) continue;
    if (id == 0 && all_texts) {
      // The dictionary: count, then (id, length, name) entries.
      uint32_t entries = v.Le32(value);
      uint64_t p = value + 4;
      for (uint32_t e = 0; e < entries && e < kMaxProperties && p + 8 <= s.end && test->TakeEntry(); ++e) {
        uint32_t length = v.Le32(p + 4);
        if (test->Names(v, p + 8, length, cp_wide, &inside)) return true;
        if (!inside) break;
        p += 8 + (cp_wide ? (uint64_t(length) * 2 + 3) / 4 * 4 : length);
      }
      continue;
    }
    if (!all_texts && id != 18) continue;
    uint32_t type = v.Le32(value);
    uint32_t length = v.Le32(value + 4);
    if (type == dalvex::kPropertyTypeLpstr && test->Names(v, value + 8, cp_wide ? length / 2 : length, cp_wide, &inside))
      return true;
    if (type == dalvex::kPropertyTypeLpwstr && test->Names(v, value + 8, length, true, &inside)) return true;
  }
  return false;
}

// True when a text of the set names a Kingsoft product. The set's sections
// come from its list (the first only for the application name), at most
// kMaxSections of them, each entry lying inside the bytes read. A section
// takes the code page it names, or keeps the one before; 8-bit texts are
// read in the last code page named. A section named again with the same
// form of texts is read once.
bool NamesKingsoft(const std::vector<uint8_t>& stream, bool all_texts) {
  ByteView ps{stream.data(), stream.size()};
  if (!ps.Has(0, dalvex::kPropertySetHeaderSize) || ps.Le16(0) != 0xFFFE) return false;
  const bytes::ByteCursor list = ps.Cursor();
  uint32_t named = std::min(dalvex::PropertySectionCount(list).value_or(0), kMaxSections);
  std::vector<Section> sections;
  std::vector<int32_t> code_pages;  // the code page in force after each section
  int32_t code_page = 0;
  for (uint32_t i = 0; i < named && ps.Has(dalvex::kPropertySetHeaderSize + dalvex::kSectionEntrySize * size_t(i),
                                            dalvex::kSectionEntrySize);
       ++i) {
    sections.push_back(SectionAt(ps, dalvex::PropertySectionOffset(list, i).value_or(0)));
    int32_t own = CodePageOf(ps, sections.back());
    if (own >= 0) code_page = own;
    code_pages.push_back(code_page);
    if (!all_texts) break;
  }
  ProductTest test(ps, code_page);
  std::set<std::pair<uint64_t, bool>> read;
  for (size_t i = 0; i < sections.size(); ++i) {
    bool cp_wide = code_pages[i] == 1200;
    if (!read.insert({sections[i].offset, cp_wide}).second) continue;
    if (SectionNamesProduct(ps, sections[i], all_texts, cp_wide, &test)) return true;
  }
  return false;
}

}  // namespace

bool KingsoftProperties(KVB_OleStorage* root) {
  if (NamesKingsoft(ReadStream(root, "\x05" "SummaryInformation"), false)) return true;
  return NamesKingsoft(ReadStream(root, "\x05" "DocumentSummaryInformation"), true);
}

}  // namespace probelin
