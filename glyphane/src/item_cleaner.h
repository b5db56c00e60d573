// The cleaning and quoting of a text item before it is converted: the
// one-byte rule, line breaks to blanks, the field mark dropped, curly
// quotes of 1252 made straight, inner quotes escaped, double-byte
// characters copied whole. The text output cleans every item through it,
// whole or in the pieces it is handed (text_output.h); the lead bytes are
// the engine's (text_bytes.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "text_bytes.h"

namespace glyphane {

// Cleans and quotes an item of 8-bit text in `code_page`: the one-byte rule
// (15, 16, 17, 20, 25, 26, 30 alone give nothing), line breaks to blanks,
// 30 dropped, curly quotes of 1252 to straight ones, inner quotes escaped,
// double-byte characters copied whole, and a lead byte that no trail byte
// follows (at the end, or before a byte below 0x40 or 0x7F) dropped, as is
// one the engine reads apart from the byte after it (text_bytes.h).
// `plain` leaves out quotes and backslashes. An item with nothing left
// between its quotes gives "".
std::string CleanAnsiItem(std::string_view text, uint32_t code_page, bool plain);
// The same for UTF-16LE text, unit by unit (no one-byte or curly-quote
// rule; U+2028 also becomes a blank). A trailing odd byte is dropped.
std::string CleanUtf16Item(std::string_view text, bool plain);

// The cleaning of one item handed over in pieces: appends to *out what
// each piece settles, as the cleaning of the whole would (a lead byte, half
// a unit, a first byte that may stand alone and a CR whose LF may follow
// wait for the next piece). The opening quote comes before the first
// cleaned character, so an item with nothing between its quotes gives
// nothing at all.
class ItemCleaner {
 public:
  ItemCleaner(uint32_t code_page, bool plain);
  void Add(std::string_view piece, std::string* out);
  // Ends the item: appends what waited and the closing quote; answers
  // whether anything stood between the quotes.
  bool Finish(std::string* out);

  // Where the cleaning stands between two pieces: from equal states the
  // same piece cleans alike and leaves equal states.
  struct State {
    bool content = false;
    bool skip_lf = false;
    bool first_waits = false;  // the first byte, until a second comes
    uint8_t first = 0;
    bool seen_any = false;
    int lead = -1;             // a lead byte whose trail byte has not come
    int odd = -1;              // the first byte of a unit
    bool operator==(const State&) const = default;
  };
  const State& state() const { return s_; }
  // Whether nothing waits for the next byte: a byte, a lead byte or half a
  // unit. From settled states that are equal only in what they settled
  // from, the same bytes clean alike.
  bool Settled() const { return utf16_ ? s_.odd < 0 : s_.seen_any && !s_.first_waits && s_.lead < 0; }
  void set_state(const State& state) { s_ = state; }

 private:
  void Byte(uint8_t b, std::string* out);
  void Unit(uint16_t u, std::string* out);
  void Opened(std::string* out);
  void Quote(std::string* out);

  const bool utf16_;
  const uint32_t code_page_;
  const bool plain_;
  const LeadByteRules& rules_;
  const LeadBytes& lead_;
  std::array<bool, 256> plain_bytes_;  // bytes copied as they stand
  State s_;
};

}  // namespace glyphane
