// Builders of OLE property-set streams for tests: typed values (16- and
// 32-bit integers, 8-bit and UTF-16 texts, file times), a section of them,
// and a stream of one section, to be placed in a compound file with
// CompoundFileWriter and then damaged as a test needs (PatchU32).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bytes/byte_cursor.h"

namespace testsupport {

inline const std::string kSummaryFmtid("\xE0\x85\x9F\xF2\xF9\x4F\x68\x10\xAB\x91\x08\x00\x2B\x27\xB3\xD9", 16);
inline const std::string kDocumentFmtid("\x02\xD5\xCD\xD5\x9C\x2E\x1B\x10\x93\x97\x08\x00\x2B\x2C\xF9\xAE", 16);

inline void PutU32(std::string* s, uint32_t v) { bytes::AppendLe32(s, v); }

// One typed property value.
struct Property {
  uint32_t id;
  std::string value;  // type and value bytes
};

inline Property I2(uint32_t id, uint16_t v) {
  std::string s;
  PutU32(&s, 2);
  bytes::AppendLe16(&s, v);
  s.append(2, '\0');
  return {id, s};
}
inline Property I4(uint32_t id, int32_t v) {
  std::string s;
  PutU32(&s, 3);
  PutU32(&s, static_cast<uint32_t>(v));
  return {id, s};
}
// An 8-bit text with its terminator counted.
inline Property Lpstr(uint32_t id, const std::string& text) {
  std::string s;
  PutU32(&s, 30);
  PutU32(&s, static_cast<uint32_t>(text.size() + 1));
  s += text;
  s.push_back('\0');
  while (s.size() % 4) s.push_back('\0');
  return {id, s};
}
inline Property Lpwstr(uint32_t id, const std::u16string& text) {
  std::string s;
  PutU32(&s, 31);
  PutU32(&s, static_cast<uint32_t>(text.size() + 1));
  for (char16_t u : text) bytes::AppendLe16(&s, u);
  s.append(2, '\0');
  while (s.size() % 4) s.push_back('\0');
  return {id, s};
}
inline Property FileTime(uint32_t id, uint64_t ticks) {
  std::string s;
  PutU32(&s, 64);
  bytes::AppendLe64(&s, ticks);
  return {id, s};
}

// The bytes of a section: size, count, (id, offset) pairs, values.
inline std::string Section(const std::vector<Property>& properties) {
  std::string values;
  std::vector<uint32_t> offsets;
  const uint32_t head = 8 + 8 * static_cast<uint32_t>(properties.size());
  for (const Property& p : properties) {
    offsets.push_back(head + static_cast<uint32_t>(values.size()));
    values += p.value;
  }
  std::string s;
  PutU32(&s, head + static_cast<uint32_t>(values.size()));
  PutU32(&s, static_cast<uint32_t>(properties.size()));
  for (size_t i = 0; i < properties.size(); ++i) {
    PutU32(&s, properties[i].id);
    PutU32(&s, offsets[i]);
  }
  return s + values;
}

// A property-set stream of one section.
inline std::string Stream(const std::string& fmtid, const std::string& section) {
  std::string s("\xFE\xFF\x00\x00\x05\x01\x02\x00", 8);
  s.append(16, '\0');
  PutU32(&s, 1);
  s += fmtid;
  PutU32(&s, 48);
  return s + section;
}

// A property-set stream whose section list names, in turn, the sections
// that `names` gives by their index in `sections` (all under `fmtid`); the
// sections follow the list, each once.
inline std::string StreamNaming(const std::string& fmtid, const std::vector<std::string>& sections,
                                const std::vector<size_t>& names) {
  std::string s("\xFE\xFF\x00\x00\x05\x01\x02\x00", 8);
  s.append(16, '\0');
  PutU32(&s, static_cast<uint32_t>(names.size()));
  std::vector<uint32_t> offsets;
  uint32_t at = static_cast<uint32_t>(28 + 20 * names.size());
  for (const std::string& section : sections) {
    offsets.push_back(at);
    at += static_cast<uint32_t>(section.size());
  }
  for (size_t name : names) {
    s += fmtid;
    PutU32(&s, offsets[name]);
  }
  for (const std::string& section : sections) s += section;
  return s;
}

inline std::string SummaryStream(const std::vector<Property>& properties) {
  return Stream(kSummaryFmtid, Section(properties));
}

// Writes `value` over the 32-bit number at `at` of a stream (a count, size
// or offset made to lie); the four bytes lie inside the stream.
inline void PatchU32(std::string* stream, size_t at, uint32_t value) { bytes::StoreLe32(stream->data() + at, value); }

// The summary stream of a title (property 2) and an author (4) with `value`
// over the number at `at`: the stream the tests of lying counts, sizes and
// offsets damage. Its section starts at 48, its values at 72.
inline std::string TitleAuthorStreamWith(size_t at, uint32_t value) {
  std::string s = SummaryStream({Lpstr(2, "Title"), Lpstr(4, "Author")});
  PatchU32(&s, at, value);
  return s;
}

// A vector of 8-bit texts, each padded to 4 bytes.
inline Property LpstrVector(uint32_t id, const std::vector<std::string>& texts) {
  std::string s;
  PutU32(&s, 0x1000 | 30);
  PutU32(&s, static_cast<uint32_t>(texts.size()));
  for (const std::string& text : texts) {
    PutU32(&s, static_cast<uint32_t>(text.size() + 1));
    s += text;
    s.push_back('\0');
    while (s.size() % 4) s.push_back('\0');
  }
  return {id, s};
}

// The dictionary (property 0) of a user-defined section: ids and names,
// each name counted with its terminator.
inline Property Dictionary(const std::vector<std::pair<uint32_t, std::string>>& names) {
  std::string s;
  PutU32(&s, static_cast<uint32_t>(names.size()));
  for (const auto& [id, name] : names) {
    PutU32(&s, id);
    PutU32(&s, static_cast<uint32_t>(name.size() + 1));
    s += name;
    s.push_back('\0');
  }
  while (s.size() % 4) s.push_back('\0');
  return {0, s};
}

// A hyperlink blob as documents keep it: per link four 32-bit integers, the
// address and an empty location.
inline Property HyperlinkBlob(uint32_t id, const std::vector<std::u16string>& links) {
  std::string items;
  auto text = [&items](const std::u16string& t) {
    PutU32(&items, 31);
    uint32_t units = static_cast<uint32_t>(t.size() + 1);
    PutU32(&items, units);
    for (char16_t u : t) bytes::AppendLe16(&items, u);
    items.append(2, '\0');
    if (units % 2) items.append(2, '\0');
  };
  for (const std::u16string& link : links) {
    for (uint32_t v : {0u, 1u, 2u, 3u}) {
      PutU32(&items, 3);
      PutU32(&items, v);
    }
    text(link);
    text(u"");
  }
  std::string s;
  PutU32(&s, 0x41);
  PutU32(&s, static_cast<uint32_t>(items.size() + 4));
  PutU32(&s, static_cast<uint32_t>(links.size() * 6));
  return {id, s + items};
}

// A property-set stream of several sections.
inline std::string Stream(const std::vector<std::pair<std::string, std::string>>& sections) {
  std::string s("\xFE\xFF\x00\x00\x05\x01\x02\x00", 8);
  s.append(16, '\0');
  PutU32(&s, static_cast<uint32_t>(sections.size()));
  uint32_t offset = 28 + 20 * static_cast<uint32_t>(sections.size());
  std::string bodies;
  for (const auto& [fmtid, section] : sections) {
    s += fmtid;
    PutU32(&s, offset + static_cast<uint32_t>(bodies.size()));
    bodies += section;
  }
  return s + bodies;
}

// The big-endian form (byte order FF FE) of a summary stream with a code
// page and a title: every integer stored high byte first.
inline std::string BigEndianSummaryStream(uint16_t code_page, const std::string& title) {
  std::string value1, value2;
  bytes::AppendBe32(&value1, 2);
  bytes::AppendBe16(&value1, code_page);
  value1.append(2, '\0');
  bytes::AppendBe32(&value2, 30);
  bytes::AppendBe32(&value2, static_cast<uint32_t>(title.size() + 1));
  value2 += title;
  value2.push_back('\0');
  while (value2.size() % 4) value2.push_back('\0');
  std::string section;
  bytes::AppendBe32(&section, static_cast<uint32_t>(24 + value1.size() + value2.size()));
  bytes::AppendBe32(&section, 2);
  bytes::AppendBe32(&section, 1);
  bytes::AppendBe32(&section, 24);
  bytes::AppendBe32(&section, 2);
  bytes::AppendBe32(&section, static_cast<uint32_t>(24 + value1.size()));
  section += value1 + value2;
  std::string s("\xFF\xFE\x00\x00\x00\x05\x00\x02", 8);
  s.append(16, '\0');
  bytes::AppendBe32(&s, 1);
  s += kSummaryFmtid;
  bytes::AppendBe32(&s, 48);
  return s + section;
}

// A section of code page 936 and `count` more properties of that id, which
// all name one 8-bit text: a text named many times, stored once.
inline std::string SectionNamingOneText(uint32_t id, uint32_t count, const std::string& text) {
  const uint32_t head = 8 + 8 * (count + 1);
  const std::string code_page = I2(1, 936).value, value = Lpstr(id, text).value;
  std::string s;
  PutU32(&s, head + uint32_t(code_page.size() + value.size()));
  PutU32(&s, count + 1);
  PutU32(&s, 1);
  PutU32(&s, head);
  for (uint32_t i = 0; i < count; ++i) {
    PutU32(&s, id);
    PutU32(&s, head + uint32_t(code_page.size()));
  }
  return s + code_page + value;
}

}  // namespace testsupport
