// Text items: conversion in pieces that end where the engine's characters
// end, held and framed texts, and the size-limited write (see
// text_output.h).
#include "text_output.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "code_pages.h"
#include "dalvex/char_utils.h"
#include "ostrand/stream_output.h"
#include "text_bytes.h"

namespace glyphane {

namespace {

std::string_view CharsetName(const ExtractOptionsV4& options) {
  return std::string_view(options.charset, strnlen(options.charset, sizeof options.charset));
}

}  // namespace

size_t PieceEnds::Next(std::string_view waiting, size_t least, bool final) {
  if (least >= waiting.size()) return final ? waiting.size() : 0;
  origin_ = std::min(origin_, least);
  // Until twice the bytes of the last fruitless look wait, a look would
  // read them all again and find no more: an item handed over in many
  // small pieces has each of its bytes read a few times at most.
  if (!final && waiting.size() - origin_ < next_look_) return 0;
  next_look_ = 0;
  CconvCharsetOptions options{};
  options.big_endian = charset_.big_endian ? 1 : 0;
  options.skip_invalid = 1;
  for (size_t window = least - origin_ + dalvex::kCharEndLookahead;; window *= 2) {
    window = std::min({window, waiting.size() - origin_, static_cast<size_t>(INT_MAX)});
    const bool whole = origin_ + window == waiting.size();
    // The ends, into a buffer kept from look to look.
    const int length = static_cast<int>(window);
    ends_.resize(window);
    const int n = cconvCharEnds(charset_.name, &options, reinterpret_cast<const uint8_t*>(waiting.data() + origin_),
                                length, ends_.data(), length);
    bytes_read_ += window;
    // A charset the engine does not know has no ends: the item is one piece.
    if (n < 0) return final ? waiting.size() : 0;
    const auto first = ends_.begin(), last = first + n;
    // An end stands when an end follows it in the bytes read, or when they
    // are the item's last.
    auto at = std::lower_bound(first, last, static_cast<int32_t>(least - origin_));
    if (at != last && (at + 1 != last || (whole && final))) {
      origin_ += static_cast<size_t>(*at);
      return origin_;
    }
    // None stands at or past `least` yet: the last end that does is where
    // the next look reads on from.
    if (last - first >= 2) origin_ += static_cast<size_t>(last[-2]);
    if (whole || window == static_cast<size_t>(INT_MAX)) {
      next_look_ = 2 * (waiting.size() - origin_);
      return final ? waiting.size() : 0;
    }
  }
}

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
    : out_(out), code_page_(code_page), cleaner_(code_page, out.plain_), pending_(code_page) {}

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
  pending_.Add(StripControlCodes(cleaned_, code_page_));
}

// Converts the pieces that are due (all that waits when `final`).
void TextOutput::ItemWriter::Convert(bool final) {
  if (ended_) return;
  pending_.Walk(final, [this](std::string_view piece, bool item_end) -> std::optional<size_t> {
    const Piece converted = out_.ConvertPiece(piece, item_end, produced_, nullptr);
    produced_ = produced_ || converted.produced;
    if (!converted.ended) return converted.taken;
    ended_ = true;
    result_ = converted.result;
    return std::nullopt;
  });
}

// The engine's answer at the end of a piece decides: all taken, the item
// goes on; the input ends inside a character (12) before the item's end,
// whether or not the engine took anything, the bytes not taken begin the
// next piece (a language tag is read with the character after it, which
// the next piece brings); anything else, or 12 at the item's end, ends the
// item and the session: what was produced stands, and an item that
// produced nothing answers 3000. A whole item is one piece.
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
  } else if (outcome.status != kConvDone && !(outcome.status == kConvNeedInput && !item_end)) {
    // The next item sets the session up again; its closing bytes are
    // written now, so that the output stands in ASCII.
    result.ended = true;
    result.result = EndConversion();
    if (result.result == 0 && !produced_before && !outcome.produced_any) result.result = OtherError;
  }
  return result;
}

int32_t TextOutput::WriteStripped(std::string_view stripped, size_t from, bool produced,
                                  const std::function<void(std::string_view)>& seen) {
  if (from >= stripped.size()) return 0;
  return ConvertPiece(stripped.substr(from), true, produced, &seen).result;
}

int32_t TextOutput::WriteHeld(std::string_view text, uint32_t code_page, HeldItem* held) {
  if (!held->made) {
    ItemCleaner cleaner(code_page, plain_);
    std::string cleaned;
    cleaner.Add(text, &cleaned);
    held->has_content = cleaner.Finish(&cleaned);
    held->bytes = StripControlCodes(cleaned, code_page);
    held->head_end = PieceEnds(code_page).Next(held->bytes, kHeldHeadBytes, true);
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
  const Piece head = ConvertPiece(bytes.substr(0, held->head_end), held->head_end == bytes.size(), false, nullptr);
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
  converted += bytes.size() - head.taken;
  const int32_t rc = WriteStripped(bytes, head.taken, produced, [&](std::string_view out) {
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
    if (rc == 0) rc = WriteStripped(stripped, 0, false, [](std::string_view) {});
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
