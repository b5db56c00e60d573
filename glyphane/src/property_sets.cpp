// The property-set reader of a Visio extraction (see property_sets.h).
//
// The sections come from the shared walk (property_set_reader.h), which
// checks the section list, each section's place and its property list, and
// stops once the sections read would together exceed the stream. Here each
// value is checked against its section, in 64-bit arithmetic: a property
// whose value runs past its section is skipped, and each converted text is
// cut at a whole UTF-16 character so that its terminator fits its slot.
#include "property_sets.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "bytes/byte_cursor.h"
#include "code_pages.h"
#include "dalvex/char_ends.h"
#include "dalvex/code_page_charsets.h"
#include "dalvex/extract_records.h"
#include "dalvex/property_set_reader.h"

namespace glyphane {

namespace {

using bytes::LoadLe32;

using dalvex::kPropertyTypeI2;
using dalvex::kPropertyTypeLpstr;

// A kept property: where it is stored and how long its source may be.
struct Kept {
  bool document_summary;
  uint32_t id;
  VsdProperty property;
  int64_t longest_source;
};

constexpr Kept kKept[] = {
    {false, 2, VsdProperty::kTitle, 254},      {false, 3, VsdProperty::kSubject, 254},
    {false, 4, VsdProperty::kAuthor, 62},      {false, 5, VsdProperty::kKeywords, 62},
    {false, 6, VsdProperty::kComments, 254},   {true, 2, VsdProperty::kCategory, 62},
    {true, 14, VsdProperty::kManager, 62},     {true, 15, VsdProperty::kCompany, 62},
};

struct SlotRef {
  char* text;
  size_t size;
  int32_t* length;
};

SlotRef SlotOf(VsdPropertyRecord& r, VsdProperty property) {
  switch (property) {
    case VsdProperty::kTitle: return {r.title, sizeof r.title, &r.title_length};
    case VsdProperty::kSubject: return {r.subject, sizeof r.subject, &r.subject_length};
    case VsdProperty::kAuthor: return {r.author, sizeof r.author, &r.author_length};
    case VsdProperty::kKeywords: return {r.keywords, sizeof r.keywords, &r.keywords_length};
    case VsdProperty::kComments: return {r.comments, sizeof r.comments, &r.comments_length};
    case VsdProperty::kManager: return {r.manager, sizeof r.manager, &r.manager_length};
    case VsdProperty::kCompany: return {r.company, sizeof r.company, &r.company_length};
    case VsdProperty::kCategory: return {r.category, sizeof r.category, &r.category_length};
  }
  return {r.title, sizeof r.title, &r.title_length};
}

// Converts an 8-bit text of `code_page` to UTF-16LE, up to its last whole
// character: where the text (or its cut) ends inside a character, as the
// engine reads it, that character is left out.
int32_t WholeCharactersToUtf16(std::string_view text, uint32_t code_page, std::string* utf16) {
  const char* charset = CharsetOfCodePage(code_page);
  const std::vector<int32_t> ends = dalvex::CharEnds(charset, text, InputBigEndianFor(charset) != 0);
  const size_t whole = ends.empty() ? text.size() : static_cast<size_t>(ends.back());
  return ConvertBetweenCodePages(code_page, kCodePageUcs2, text.substr(0, whole), utf16);
}

// Stores a UTF-16LE text in its slot: whole characters as the engine reads
// the units (never half a pair), and room for the terminating unit.
void Store(SlotRef slot, std::string_view utf16) {
  const size_t n = dalvex::WholeCharsWithin("UTF-16LE", utf16.substr(0, utf16.size() & ~size_t{1}),
                                            (slot.size - 2) & ~size_t{1});
  std::memcpy(slot.text, utf16.data(), n);
  *slot.length = static_cast<int32_t>(n);
}

struct StreamCloser {
  KVB_OleStream* stream;
  ~StreamCloser() { KVB_2OLEcloseStream(stream); }
};

int32_t ReadStream(KVB_OleStorage* root, bool document_summary, uint32_t* code_page,
                   VsdPropertyRecord* record) {
  KVB_OleStream* stream = KVB_2OLEopenStream(
      root, document_summary ? "\005DocumentSummaryInformation" : "\005SummaryInformation");
  if (stream == nullptr) return 0;
  StreamCloser closer{stream};
  const uint8_t* fmtid =
      document_summary ? dalvex::kDocumentSummaryInformationFmtid : dalvex::kSummaryInformationFmtid;
  // A section's size is read before the section; one too short to hold
  // properties (below 5 bytes) leaves the slots empty.
  constexpr dalvex::SectionRules kRules{/*head_bytes=*/4, /*empty_below=*/5, /*refused_below=*/0, /*padding=*/0};
  dalvex::PropertySetWalk walk(stream, fmtid, kRules);
  if (!walk.ReadHeader()) return InvalidFile;
  dalvex::PropertySection section;
  for (;;) {
    const dalvex::PropertySetWalk::Step step = walk.Next(&section);
    if (step == dalvex::PropertySetWalk::kEnd) return 0;
    if (step != dalvex::PropertySetWalk::kSection) return step;
    const int64_t size = section.size;
    const int64_t count = section.count;
    for (int64_t k = 0; k < count; ++k) {
      const uint32_t id = section.Id(k);
      const int64_t offset = section.Offset(k);
      if (offset > size - 8) continue;  // no room for a type and a value
      const uint32_t type = LoadLe32(section.bytes + offset);
      const uint8_t* value = section.bytes + offset + 4;
      if (id == 1 && !document_summary) {  // the summary stream's code page rules
        if (type == kPropertyTypeI2) {
          *code_page = PropertySetCodePage(static_cast<int16_t>(bytes::LoadLe16(value)));
          record->code_page = static_cast<uint16_t>(*code_page);
        }
        continue;
      }
      const Kept* kept = nullptr;
      for (const Kept& candidate : kKept)
        if (candidate.document_summary == document_summary && candidate.id == id) kept = &candidate;
      if (kept == nullptr || type != kPropertyTypeLpstr) continue;
      const int64_t n = LoadLe32(value);
      if (n == 0) continue;
      if (n - 1 > size - offset - 8) continue;  // the text runs past its section
      std::string_view text(reinterpret_cast<const char*>(value + 4), static_cast<size_t>(n - 1));
      const uint32_t source = dalvex::CodePageOfPropertySet(*code_page);
      text = text.substr(0, std::min(text.size(), static_cast<size_t>(kept->longest_source)));
      while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
      if (text.empty()) continue;
      std::string utf16;
      if (int32_t rc = WholeCharactersToUtf16(text, source, &utf16)) return rc;
      Store(SlotOf(*record, kept->property), utf16);
    }
  }
}

}  // namespace

std::string_view PropertyText(const VsdPropertyRecord& record, VsdProperty property) {
  SlotRef slot = SlotOf(const_cast<VsdPropertyRecord&>(record), property);
  size_t length = static_cast<size_t>(std::clamp<int32_t>(*slot.length, 0, static_cast<int32_t>(slot.size)));
  return std::string_view(slot.text, length);
}

int32_t ReadPropertySets(KVB_OleStorage* root, uint32_t text_code_page, VsdPropertyRecord* record) {
  std::memset(record, 0, sizeof *record);
  try {
    uint32_t code_page = text_code_page;
    if (int32_t rc = ReadStream(root, false, &code_page, record)) return rc;
    return ReadStream(root, true, &code_page, record);
  } catch (const std::bad_alloc&) {
    return NotEnoughMemory;
  }
}

}  // namespace glyphane
