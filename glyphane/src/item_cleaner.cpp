// Cleaning and quoting of text items (see item_cleaner.h).
#include "item_cleaner.h"

#include <utility>

#include "bytes/byte_cursor.h"
#include "code_pages.h"

namespace glyphane {

namespace {

constexpr uint8_t kFieldMark = 30;

bool IsDroppedSingleByte(uint8_t b) {
  switch (b) {
    case 15: case 16: case 17: case 20: case 25: case 26: case 30: return true;
    default: return false;
  }
}

// Whether a lead byte is copied with the byte after it. Every byte the
// cleaning changes (line breaks, 14, the field mark, the quote) and every
// control code the stripping drops is below 0x40 or 0x7F: a lead byte
// before one of them is dropped instead, so that such a byte is cleaned as
// itself and the closing quote stays a quote, whatever the charset's
// decoder would make of the pair (GBK's reads any byte after a lead byte
// as its second).
bool KeepsLeadByte(uint8_t next) { return next >= 0x40 && next != 0x7F; }

void PutUnit(std::string* out, uint16_t unit) { bytes::AppendLe16(out, unit); }

// The same for UTF-16 units.
bool IsPlainUnit(uint16_t u) {
  return u >= 0x20 ? u != '"' && u != 0x2028 : u != '\n' && u != 0x000E && u != '\r' && u != kFieldMark;
}

}  // namespace

ItemCleaner::ItemCleaner(uint32_t code_page, bool plain)
    : utf16_(code_page == kCodePageUcs2),
      code_page_(code_page),
      plain_(plain),
      rules_(LeadByteRulesOf(code_page)),
      lead_(rules_.lead) {
  // Once the item has begun and nothing waits, every byte but line breaks,
  // 14, the field mark, quotes (and the curly ones of 1252) and lead bytes
  // is copied as it stands.
  for (int b = 0; b < 256; ++b)
    plain_bytes_[b] = b != '\n' && b != 14 && b != '\r' && b != kFieldMark && b != '"' &&
                      !(code_page == kCodePageLatin1 && (b == 0x93 || b == 0x94)) && !lead_[b];
}

void ItemCleaner::Opened(std::string* out) {
  if (s_.content) return;
  s_.content = true;
  if (!plain_) Quote(out);
}

void ItemCleaner::Quote(std::string* out) {
  if (utf16_) PutUnit(out, '"');
  else out->push_back('"');
}

void ItemCleaner::Byte(uint8_t b, std::string* out) {
  if (s_.lead >= 0) {
    const char lead = static_cast<char>(s_.lead);
    s_.lead = -1;
    // A pair the engine reads apart, the lead byte alone and the byte after
    // it taking the one after that, is no character either: the lead byte
    // is dropped and the byte after it cleaned as what it begins, so that
    // no byte the cleaning writes (the backslash before a quote) becomes
    // the second of either.
    if (KeepsLeadByte(b) && rules_.ReadsApart(static_cast<uint8_t>(lead), b)) return Byte(b, out);
    if (KeepsLeadByte(b)) {  // a double-byte character is copied whole
      Opened(out);
      out->push_back(lead);
      out->push_back(static_cast<char>(b));
      return;
    }
    // A lead byte before a byte that no character ends with is no
    // character: dropped, so that the byte after it (a quote, a line break,
    // a control code the stripping drops) is read and cleaned alone.
  }
  if (s_.skip_lf) {
    s_.skip_lf = false;
    if (b == '\n') return;
  }
  if (b == '\n' || b == 14) {
    Opened(out);
    out->push_back(' ');
  } else if (b == '\r') {
    Opened(out);
    out->push_back(' ');
    s_.skip_lf = true;
  } else if (b == kFieldMark) {
    return;
  } else if ((code_page_ == kCodePageLatin1 && (b == 0x93 || b == 0x94)) || b == '"') {
    Opened(out);
    if (!plain_) out->push_back('\\');
    out->push_back('"');
  } else if (lead_[b]) {
    s_.lead = b;
  } else {
    Opened(out);
    out->push_back(static_cast<char>(b));
  }
}

void ItemCleaner::Unit(uint16_t u, std::string* out) {
  if (s_.skip_lf) {
    s_.skip_lf = false;
    if (u == '\n') return;
  }
  if (u == '\n' || u == 0x000E || u == 0x2028) {
    Opened(out);
    PutUnit(out, ' ');
  } else if (u == '\r') {
    Opened(out);
    PutUnit(out, ' ');
    s_.skip_lf = true;
  } else if (u == kFieldMark) {
    return;
  } else if (u == '"') {
    Opened(out);
    if (!plain_) PutUnit(out, '\\');
    PutUnit(out, '"');
  } else {
    Opened(out);
    PutUnit(out, u);
  }
}

void ItemCleaner::Add(std::string_view piece, std::string* out) {
  if (piece.empty()) return;
  if (utf16_) {
    size_t i = 0;
    if (s_.odd >= 0) {
      Unit(static_cast<uint16_t>(s_.odd | static_cast<uint8_t>(piece[0]) << 8), out);
      s_.odd = -1;
      i = 1;
    }
    while (i + 1 < piece.size()) {
      // Once the item has begun, a stretch of units without a rule is
      // copied whole.
      if (s_.content && !s_.skip_lf) {
        size_t end = i;
        while (end + 1 < piece.size() && IsPlainUnit(bytes::LoadLe16(piece.data() + end))) end += 2;
        if (end > i) {
          out->append(piece.data() + i, end - i);
          i = end;
          continue;
        }
      }
      Unit(bytes::LoadLe16(piece.data() + i), out);
      i += 2;
    }
    if (i < piece.size()) s_.odd = static_cast<uint8_t>(piece[i]);
    return;
  }
  size_t i = 0;
  if (!s_.seen_any) {  // a lone byte may be dropped whole: wait for a second
    s_.seen_any = true;
    s_.first_waits = true;
    s_.first = static_cast<uint8_t>(piece[0]);
    i = 1;
  }
  if (i == piece.size()) return;
  if (s_.first_waits) {
    s_.first_waits = false;
    Byte(std::exchange(s_.first, 0), out);
  }
  while (i < piece.size()) {
    if (s_.content && s_.lead < 0 && !s_.skip_lf) {
      // A stretch of bytes without a rule and of double-byte characters
      // whose lead byte is kept is copied whole.
      size_t end = i;
      for (;;) {
        if (end < piece.size() && plain_bytes_[static_cast<uint8_t>(piece[end])]) {
          ++end;
        } else if (end + 1 < piece.size() && lead_[static_cast<uint8_t>(piece[end])] &&
                   KeepsLeadByte(static_cast<uint8_t>(piece[end + 1])) &&
                   !rules_.ReadsApart(static_cast<uint8_t>(piece[end]), static_cast<uint8_t>(piece[end + 1]))) {
          end += 2;
        } else {
          break;
        }
      }
      if (end > i) {
        out->append(piece.data() + i, end - i);
        i = end;
        continue;
      }
    }
    Byte(static_cast<uint8_t>(piece[i++]), out);
  }
}

bool ItemCleaner::Finish(std::string* out) {
  if (s_.first_waits) {
    s_.first_waits = false;
    if (!IsDroppedSingleByte(s_.first)) Byte(s_.first, out);
  }
  s_.lead = -1;  // a lead byte at the end is no character: dropped
  s_.odd = -1;  // a trailing odd byte is dropped
  if (!s_.content) return false;
  if (!plain_) Quote(out);
  return true;
}

std::string CleanAnsiItem(std::string_view text, uint32_t code_page, bool plain) {
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 2);
  ItemCleaner cleaner(code_page == kCodePageUcs2 ? 0 : code_page, plain);
  cleaner.Add(text, &out);
  cleaner.Finish(&out);
  return out;
}

std::string CleanUtf16Item(std::string_view text, bool plain) {
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 4);
  ItemCleaner cleaner(kCodePageUcs2, plain);
  cleaner.Add(text, &out);
  cleaner.Finish(&out);
  return out;
}

}  // namespace glyphane
