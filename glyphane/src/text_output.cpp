// Text items: cleaning and quoting, conversion and the size-limited write
// (see text_output.h).
#include "text_output.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "bytes/byte_cursor.h"
#include "code_pages.h"
#include "dalvex/char_utils.h"
#include "ostrand/stream_output.h"
#include "text_bytes.h"

namespace glyphane {

namespace {

constexpr uint8_t kFieldMark = 30;

bool IsDroppedSingleByte(uint8_t b) {
  switch (b) {
    case 15: case 16: case 17: case 20: case 25: case 26: case 30: return true;
    default: return false;
  }
}

std::string_view CharsetName(const ExtractOptionsV4& options) {
  return std::string_view(options.charset, strnlen(options.charset, sizeof options.charset));
}

void PutUnit(std::string* out, uint16_t unit) { bytes::AppendLe16(out, unit); }

// Which bytes of a code page the cleaning copies as they stand once the
// item has begun and nothing waits: every byte but line breaks, 14, the
// field mark, quotes (and the curly ones of 1252) and lead bytes. One
// table for each kind of code page, made once.
using ByteTable = std::array<bool, 256>;
ByteTable MakePlainBytes(uint32_t code_page) {
  ByteTable plain{};
  for (int b = 0; b < 256; ++b)
    plain[b] = b != '\n' && b != 14 && b != '\r' && b != kFieldMark && b != '"' &&
               !(code_page == kCodePageLatin1 && (b == 0x93 || b == 0x94)) &&
               !IsLeadByte(code_page, static_cast<uint8_t>(b));
  return plain;
}
const ByteTable& PlainBytes(uint32_t code_page) {
  static const ByteTable kLatin1 = MakePlainBytes(kCodePageLatin1), kShiftJis = MakePlainBytes(932),
                         kDoubleByte = MakePlainBytes(936), kOther = MakePlainBytes(0);
  switch (code_page) {
    case kCodePageLatin1: return kLatin1;
    case 932: return kShiftJis;
    case 936: case 949: case 950: return kDoubleByte;
    default: return kOther;
  }
}

// The same for UTF-16 units.
bool IsPlainUnit(uint16_t u) {
  return u >= 0x20 ? u != '"' && u != 0x2028 : u != '\n' && u != 0x000E && u != '\r' && u != kFieldMark;
}

}  // namespace

ItemCleaner::ItemCleaner(uint32_t code_page, bool plain)
    : utf16_(code_page == kCodePageUcs2), code_page_(code_page), plain_(plain), plain_bytes_(PlainBytes(code_page)) {}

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
    if (MayBeTrailByte(b)) {  // a double-byte character is copied whole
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
  } else if (IsLeadByte(code_page_, b)) {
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
      size_t end = i;
      while (end < piece.size() && plain_bytes_[static_cast<uint8_t>(piece[end])]) ++end;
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

namespace {

// Whether a code point is read by the engine's Unicode decoders together
// with the one before it (the combining marks and the tone letters that
// form a character with a letter before them); a piece must not end before
// one, since the engine, at the end of its input, reads the letter alone.
bool JoinsPrevious(uint32_t code_point) {
  return (code_point >= 0x0300 && code_point <= 0x036F) || (code_point >= 0x02E5 && code_point <= 0x02E9) ||
         (code_point >= 0x3099 && code_point <= 0x309A);
}

// Whether a piece of `text` may end before `pos` so that the engine reads
// the two pieces as it reads the whole. In a byte code page (UTF-8 aside)
// every place will do: what the engine does not take at the end of a piece
// (a lead byte, status 12) goes at the head of the next. UTF-8 and UTF-16
// text ends a piece only before a whole code point that joins nothing
// before it; false also when the bytes to tell are not all there.
bool MayEndPieceAt(std::string_view text, size_t pos, uint32_t code_page) {
  if (code_page == kCodePageUcs2) {
    if (pos % 2 != 0 || pos + 2 > text.size()) return false;
    return !JoinsPrevious(bytes::LoadLe16(text.data() + pos));
  }
  if (code_page != kCodePageUtf8) return true;
  if (pos >= text.size()) return false;
  const uint8_t lead = static_cast<uint8_t>(text[pos]);
  if (lead < 0x80) return true;
  if (lead < 0xC0) return false;  // inside a code point
  // The marks are two or three bytes long; a longer code point joins nothing.
  const size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (length == 4) return true;
  if (pos + length > text.size()) return false;
  uint32_t code_point = lead & (length == 2 ? 0x1F : 0x0F);
  for (size_t k = 1; k < length; ++k) code_point = code_point << 6 | (static_cast<uint8_t>(text[pos + k]) & 0x3F);
  return !JoinsPrevious(code_point);
}

// Where the next piece of `waiting` ends: the first place at or past
// `least` (and past `searched`, before which none was found) where
// a piece may end; at its end when `final` and none comes; 0 when no piece
// is due yet. `*searched` is moved past the places looked at.
size_t NextPieceEnd(std::string_view waiting, uint32_t code_page, bool final, size_t* searched,
                    size_t least = kItemPieceBytes) {
  const size_t step = code_page == kCodePageUcs2 ? 2 : 1;
  size_t at = std::max(*searched, least);
  at += at % step;
  for (; at < waiting.size(); at += step)
    if (MayEndPieceAt(waiting, at, code_page)) return at;
  // Only a code point cut by the end of what waits is looked at again.
  if (waiting.size() > least + 4) *searched = waiting.size() - 4;
  return final ? waiting.size() : 0;
}

}  // namespace

TextOutput::TextOutput(const ExtractOptionsV4& options)
    : options_(options),
      plain_((options.flags_a & kFlagAPlainText) != 0),
      output_code_page_(OutputCodePageOfCharset(std::string(CharsetName(options)).c_str())),
      cut_(CharsetName(options), options.big_endian != 0) {}

int32_t TextOutput::EndConversion() {
  return conversion_.End([this](std::string_view bytes) { return WriteConverted(bytes); });
}

int32_t TextOutput::SetUpFor(uint32_t code_page) {
  if (conversion_.Active() && !first_setup_ && setup_source_ == code_page && setup_output_ == output_code_page_)
    return 0;
  const std::string target(CharsetName(options_));
  CconvOptions setup{};
  setup.big_endian = options_.big_endian;
  setup.write_bom = first_setup_ ? 1 : 0;
  setup.substitute = 1;
  setup.substitute_low = setup.substitute_high = SubstituteForCharset(target);
  setup.line_end_flag = 1;
  setup.line_end_form = LineEndForm(options_.flags_a);
  first_setup_ = false;
  if (int32_t rc = EndConversion()) return rc;
  if (conversion_.SetUp(setup, target.c_str(), CharsetOfCodePage(code_page)) != 0) return OtherError;
  setup_source_ = code_page;
  setup_output_ = output_code_page_;
  return 0;
}

int32_t TextOutput::WriteItem(std::string_view text, uint32_t code_page, bool raw) {
  if (!raw) {
    ItemWriter item(*this, code_page);
    item.Add(text);
    return item.Finish();
  }
  if (text.empty()) return 0;
  if (int32_t rc = SetUpFor(code_page)) return rc;
  std::string stripped = StripControlCodes(text, code_page);
  if (stripped.empty()) return 0;
  return ConvertPiece(stripped, true, false, nullptr).result;
}

TextOutput::ItemWriter::ItemWriter(TextOutput& out, uint32_t code_page)
    : out_(out), code_page_(code_page), cleaner_(code_page, out.plain_) {}

bool TextOutput::ItemWriter::Add(std::string_view piece) {
  if (ended_) return false;
  cleaned_.clear();
  cleaner_.Add(piece, &cleaned_);
  Take();
  Convert(false);
  return !ended_;
}

int32_t TextOutput::ItemWriter::Finish() {
  if (ended_) return result_;
  cleaned_.clear();
  cleaner_.Finish(&cleaned_);
  Take();
  Convert(true);
  return result_;
}

// Sets the session up at the item's first cleaned character (as the write
// of the whole item does once it is known not to be empty) and keeps what
// the stripping leaves.
void TextOutput::ItemWriter::Take() {
  if (ended_ || cleaned_.empty()) return;
  if (!set_up_) {
    set_up_ = true;
    if (int32_t rc = out_.SetUpFor(code_page_)) {
      ended_ = true;
      result_ = rc;
      return;
    }
  }
  pending_ += StripControlCodes(cleaned_, code_page_);
}

// Converts the pieces that are due (all that waits when `final`).
void TextOutput::ItemWriter::Convert(bool final) {
  while (!ended_) {
    const std::string_view waiting = std::string_view(pending_).substr(start_);
    const size_t end = NextPieceEnd(waiting, code_page_, final, &searched_);
    if (end == 0) break;
    const Piece piece = out_.ConvertPiece(waiting.substr(0, end), final && end == waiting.size(), produced_, nullptr);
    produced_ = produced_ || piece.produced;
    start_ += piece.taken;
    searched_ = 0;
    if (piece.ended) {
      ended_ = true;
      result_ = piece.result;
    }
  }
  if (ended_) {
    pending_.clear();
    start_ = 0;
  } else if (start_ > pending_.size() / 2) {
    pending_.erase(0, start_);
    start_ = 0;
  }
}

// The engine's answer at the end of a piece decides: all taken, the item
// goes on; the input ends inside a character (12) before the item's end,
// the bytes not taken begin the next piece; anything else, or 12 at the
// item's end, ends the item and the session: what was produced stands, and
// an item that produced nothing answers 3000. A whole item is one piece.
TextOutput::Piece TextOutput::ConvertPiece(std::string_view piece, bool item_end, bool produced_before,
                                           const std::function<void(std::string_view)>* seen) {
  auto outcome = conversion_.Convert(
      piece, kConvertedBufferBytes,
      [&](std::string_view bytes) {
        if (seen != nullptr) (*seen)(bytes);
        return WriteConverted(bytes);
      },
      item_end);
  Piece result;
  result.produced = outcome.produced_any;
  if (outcome.produced_any) text_written_ = true;
  result.taken = outcome.status == kConvDone ? piece.size() : outcome.consumed;
  if (outcome.stopped_by != 0) {
    result.ended = true;
    result.result = outcome.stopped_by;
  } else if (outcome.status != kConvDone &&
             !(outcome.status == kConvNeedInput && !item_end && outcome.consumed > 0)) {
    // The next item sets the session up again; its closing bytes are
    // written now, so that the output stands in ASCII.
    result.ended = true;
    result.result = EndConversion();
    if (result.result == 0 && !produced_before && !outcome.produced_any) result.result = OtherError;
  }
  return result;
}

int32_t TextOutput::WriteStripped(std::string_view stripped, size_t from, const std::vector<size_t>& ends,
                                  bool produced, const std::function<void(std::string_view)>& seen) {
  for (size_t end : ends) {
    if (end <= from) continue;
    const Piece piece = ConvertPiece(stripped.substr(from, end - from), end == stripped.size(), produced, &seen);
    produced = produced || piece.produced;
    from += piece.taken;
    if (piece.ended) return piece.result;
  }
  return 0;
}

namespace {

// Where the pieces of a cleaned and stripped item end: the first at or past
// `first` bytes, the others as NextPieceEnd ends them.
std::vector<size_t> PieceEnds(std::string_view stripped, uint32_t code_page, size_t first = kItemPieceBytes) {
  std::vector<size_t> ends;
  for (size_t at = 0; at < stripped.size();) {
    size_t searched = 0;
    ends.push_back(at += NextPieceEnd(stripped.substr(at), code_page, true, &searched, ends.empty() ? first : kItemPieceBytes));
  }
  return ends;
}

}  // namespace

int32_t TextOutput::WriteHeld(std::string_view text, uint32_t code_page, HeldItem* held) {
  if (!held->made) {
    ItemCleaner cleaner(code_page, plain_);
    std::string cleaned;
    cleaner.Add(text, &cleaned);
    held->has_content = cleaner.Finish(&cleaned);
    held->bytes = StripControlCodes(cleaned, code_page);
    held->piece_ends = PieceEnds(held->bytes, code_page, kHeldHeadBytes);
    held->made = true;
  }
  if (!held->has_content) return 0;
  if (int32_t rc = SetUpFor(code_page)) return rc;
  if (held->bytes.empty() || held->writes_nothing) return 0;
  const std::string_view bytes = held->bytes;
  const int64_t count_before = count_;
  uint64_t converted = 0;  // bytes converted at this write
  // What a write converts and does not write is spent from the part budget
  // once the text was written before, as a part read again would be.
  auto pay = [&](int32_t rc) {
    const uint64_t written = static_cast<uint64_t>(count_ - count_before);
    if (rc == 0 && held->written && budget_ != nullptr && converted > written &&
        !SpendPartBytes(budget_, converted - written))
      rc = InvalidFile;
    held->written = true;
    return rc;
  };
  // The head is converted from where the session stands at every write:
  // after it, the session no longer depends on the item before.
  const Piece head = ConvertPiece(bytes.substr(0, held->piece_ends[0]), held->piece_ends[0] == bytes.size(), false,
                                  nullptr);
  converted += head.taken;
  if (head.ended || head.taken == bytes.size()) {
    if (!head.ended && !head.produced) held->writes_nothing = true;
    return pay(head.result);
  }
  std::string state = conversion_.State();
  if (held->converted_kept && held->kept_from == head.taken && state == held->state_before) {
    // The same text from the same state: the same bytes, block by block.
    size_t at = 0;
    for (uint32_t block : held->converted_blocks) {
      text_written_ = true;
      if (int32_t rc = WriteConverted(std::string_view(held->converted).substr(at, block))) return rc;
      at += block;
    }
    conversion_.RestoreState(held->state_after);
    return pay(0);
  }
  // The converted bytes are kept for the next write when they are at most
  // this many times the held bytes.
  constexpr size_t kConvertedPerHeldByte = 4;
  held->converted_kept = false;
  held->converted.clear();
  held->converted_blocks.clear();
  bool keep = true, produced = head.produced;
  const std::vector<size_t> rest_ends(held->piece_ends.begin() + 1, held->piece_ends.end());
  converted += bytes.size() - head.taken;
  const int32_t rc = WriteStripped(bytes, head.taken, rest_ends, produced, [&](std::string_view out) {
    produced = true;
    keep = keep && held->converted.size() + out.size() <= kConvertedPerHeldByte * bytes.size();
    if (keep) {
      held->converted.append(out);
      held->converted_blocks.push_back(static_cast<uint32_t>(out.size()));
    }
  });
  if (rc != 0 || !conversion_.Active()) return pay(rc);
  // Converted whole to nothing: every further write would be the same.
  if (!produced) held->writes_nothing = true;
  if (keep) {
    held->converted_kept = true;
    held->kept_from = head.taken;
    held->state_before = std::move(state);
    held->state_after = conversion_.State();
  } else {
    held->converted.clear();
    held->converted.shrink_to_fit();
    held->converted_blocks.clear();
  }
  return pay(0);
}

int32_t TextOutput::WriteFramed(std::string_view start, std::string_view middle, std::string_view end,
                                uint32_t code_page, FramedItem* framed) {
  ItemCleaner cleaner(code_page, plain_);
  std::string stripped, cleaned;
  uint64_t unpaid = 0;  // bytes cleaned again for want of a form
  // Cleans `part` from where the cleaner stands: the bytes that settle what
  // waits in the cleaner (the name's last byte, a lead byte, half a unit)
  // one by one, then the rest through the form kept for it from that
  // settled state (made now when there is room for it).
  auto clean_kept = [&](std::string_view part, std::vector<FramedItem::Form>* forms) {
    size_t skip = 0;
    for (; skip < part.size() && !cleaner.Settled(); ++skip) {
      cleaned.clear();
      cleaner.Add(part.substr(skip, 1), &cleaned);
      stripped += StripControlCodes(cleaned, code_page);
    }
    for (const FramedItem::Form& form : *forms) {
      if (form.length == part.size() && form.skip == skip && form.before == cleaner.state()) {
        stripped += form.bytes;
        cleaner.set_state(form.after);
        return;
      }
    }
    FramedItem::Form form{part.size(), skip, cleaner.state(), {}, {}};
    cleaned.clear();
    cleaner.Add(part.substr(skip), &cleaned);
    form.bytes = StripControlCodes(cleaned, code_page);
    form.after = cleaner.state();
    stripped += form.bytes;
    if (forms->size() < FramedItem::kFramedForms) forms->push_back(std::move(form));
    else unpaid += part.size() - skip;
  };
  clean_kept(start, &framed->starts);
  cleaned.clear();
  cleaner.Add(middle, &cleaned);
  stripped += StripControlCodes(cleaned, code_page);
  clean_kept(end, &framed->ends);
  cleaned.clear();
  const bool content = cleaner.Finish(&cleaned);
  stripped += StripControlCodes(cleaned, code_page);
  int32_t rc = 0;
  const int64_t count_before = count_;
  if (content) {
    rc = SetUpFor(code_page);
    if (rc == 0) rc = WriteStripped(stripped, 0, PieceEnds(stripped, code_page), false, [](std::string_view) {});
  }
  // Written again on every page: what a write converts and does not write
  // (characters the conversion drops), and parts cleaned again, are spent
  // from the part budget, as a part read again would be.
  const uint64_t written = static_cast<uint64_t>(count_ - count_before);
  if (content && written < stripped.size()) unpaid += stripped.size() - written;
  if (rc == 0 && budget_ != nullptr && unpaid > 0 && !SpendPartBytes(budget_, unpaid)) return InvalidFile;
  return rc;
}

int32_t TextOutput::LineBreak(uint32_t code_page) {
  if (!text_written_) return 0;
  if (code_page == kCodePageUcs2) return WriteItem(std::string_view("\r\0", 2), code_page, true);
  return WriteItem("\r", code_page, true);
}

int32_t TextOutput::WriteConverted(std::string_view bytes) {
  if (bytes.empty()) return 0;
  // Once a cut was made nothing follows it, not even the closing bytes of
  // the session (the cut closed the output itself).
  if (cut_made_) return FileLengthOver;
  const int64_t n = static_cast<int64_t>(bytes.size());
  int64_t room = INT64_MAX;  // what the limit and the budget leave
  if (options_.flags_a & kFlagAOutputLimit) {
    const int64_t limit = options_.length_limit;
    // A count at or past the limit (a nested extraction may have passed
    // it), or a negative limit, leaves no room at all.
    if (limit < 0 || count_ >= limit) return FileLengthOver;
    room = std::min(room, limit - count_);
  }
  if (budget_ != nullptr) {
    if (budget_->output_bytes_left == 0) return FileLengthOver;
    room = static_cast<int64_t>(std::min<uint64_t>(static_cast<uint64_t>(room), budget_->output_bytes_left));
  }
  room = std::max<int64_t>(room, 0);
  const bool at_limit = !cut_.Fits(bytes, static_cast<size_t>(room));
  dalvex::LimitCut::Cut cut{static_cast<size_t>(n), {}};
  if (at_limit) {
    cut = cut_.Within(bytes, static_cast<size_t>(room));
    cut_made_ = true;
  }
  int32_t rc = WriteBytes(bytes.substr(0, cut.keep));
  if (rc == 0) rc = WriteBytes(cut.close);
  if (rc != 0) return rc;
  return at_limit ? FileLengthOver : 0;
}

int32_t TextOutput::WriteBytes(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const int64_t n = static_cast<int64_t>(bytes.size());
  if (budget_ != nullptr) budget_->output_bytes_left -= static_cast<uint64_t>(n);
  count_ += n;
  cut_.Wrote(bytes);
  bool failed;
  if (stream_ != nullptr)
    failed = KVB_WriteStream(stream_, static_cast<int>(n), bytes.data()) != 0;
  else  // a short write loses bytes: a failure like no write at all
    failed = file_ == nullptr || KVB_FileWrite(bytes.data(), 1, bytes.size(), file_) != bytes.size();
  return failed ? FileCantWrite : 0;
}

}  // namespace glyphane
