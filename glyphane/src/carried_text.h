// Text of a drawing's 8-bit code page carried into an item of UTF-16. An
// item whose own code page cannot hold a value it shows (a date's words, a
// file name, a document property) is written in UTF-16, so that the output
// receives every character of the value it can hold; the item's own text
// is then taken to UTF-16 on the way. It is cleaned first by the rules of
// its code page, as its own item would clean it (line breaks, the field
// mark, the curly quotes of 1252, a lead byte without its trail byte), but
// plainly: the item of UTF-16 quotes it and escapes its quotes, as the
// item of its own code page would have. So the text reads as it would have,
// and only the value is kept where it was lost.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "text_output.h"

namespace glyphane {

// A run of pieces of one code page in an item of another, handed on as it
// comes: each piece is cleaned and stripped, and once more than a piece's
// size waits, converted up to where the engine's characters end, through
// one conversion of the whole run, so that the run converts as its whole
// text would in one call (what the engine reads with the bytes after it,
// a character it has not seen the end of, waits for them).
class CarriedRun {
 public:
  using Add = std::function<bool(std::string_view)>;
  explicit CarriedRun(uint32_t item_code_page) : item_code_page_(item_code_page) {}

  // Takes a piece of `code_page` (not the item's; a piece of another code
  // page than the run's ends the run first) and hands what is settled to
  // `add` in the item's code page. Answers false once `add` does.
  bool Take(std::string_view piece, uint32_t code_page, const Add& add);
  // Ends the run: what waited is handed on.
  bool Finish(const Add& add);

 private:
  void Begin(uint32_t code_page);
  // Converts what is due (all that waits when `final`).
  bool Convert(bool final, const Add& add);

  const uint32_t item_code_page_;
  uint32_t code_page_ = 0;
  std::optional<ItemCleaner> cleaner_;
  std::optional<PendingPieces> pending_;
  // The run's conversion; none when the engine refused it (the run then
  // carries nothing).
  std::optional<ConversionSession> session_;
  std::string cleaned_;
};

// All of `text` (of `code_page`) carried into an item of `item_code_page`.
std::string CarriedText(std::string_view text, uint32_t code_page, uint32_t item_code_page);

}  // namespace glyphane
