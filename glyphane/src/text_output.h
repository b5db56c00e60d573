// The one road by which text leaves Glyphane. A text item (a page name, a
// header or footer, a shape's text, an annotation) is cleaned and quoted
// (item_cleaner.h), converted from its code page to the requested charset through the
// conversion engine, and written to the output file or stream under the
// request's size limit and within the extraction's output budget. Items are separated by a CR item of their own,
// which the conversion writes in the line-end form the request asks for.
//
// The conversion session is set up again whenever the pair of code pages
// changes; the first set-up of a pass writes the byte-order mark. A long
// item is converted in as many turns as its output needs, each turn written
// before the next, so nothing is lost however large the item. An item may
// also be handed over in pieces (ItemWriter): it is cleaned and converted
// as it comes, so that what is held at any time is a few pieces, never the
// item, and the output budget stops it as it goes. A text that many items
// show is cleaned once and held in that form (HeldItem).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion.h"
#include "dalvex/extract_records.h"
#include "dalvex/limit_cut.h"
#include "extraction_budget.h"
#include "dalvex/portability.h"
#include "held_item.h"
#include "item_cleaner.h"
#include "text_bytes.h"

namespace glyphane {

// The converted buffer's capacity: one turn of the conversion.
inline constexpr uint64_t kConvertedBufferBytes = 65536;

// An item whose start and end are the same at every write and whose middle
// varies (a header or footer with the page name at its mark), as the text
// output keeps it: the start cleaned once for each length it is written
// at, the end once for each length and each settled state the middle
// leaves the cleaning in (its first bytes settle what the middle left
// waiting, at every write: a few states, whatever the names); the middle
// alone is cleaned at every write. At most kFramedForms forms of each are
// kept; others are cleaned at their write, and paid from the part budget.
struct FramedItem {
  static constexpr size_t kFramedForms = 16;
  struct Form {
    size_t length = 0;              // of the start or end, as written
    size_t skip = 0;                // its first bytes, cleaned at every write
    ItemCleaner::State before, after;
    std::string bytes;              // cleaned and stripped
  };
  std::vector<Form> starts, ends;
};

// The piece size of the pieced conversion: once more than this many bytes
// wait, a piece ends at the first end of a character past it, as the
// engine reads the item's charset (PieceEnds); what the engine does not
// take of a piece is handed to it again at the head of the next.
inline constexpr size_t kItemPieceBytes = 65536;
// A held text's head: its first piece ends at the first end of a character
// past this many bytes, and is converted from the session's state at every
// write; the rest is written again from the bytes kept when the head
// leaves the session where it left it before.
inline constexpr size_t kHeldHeadBytes = 64;

// Where the pieces of an item end: at the first end of a character at or
// past a place, as the engine's decoder of the item's charset reads it (a
// letter with its marks, a language tag with the character it tags, a
// surrogate pair, a double-byte character are each one), so that the
// engine reads the pieces as it reads the whole. It reads from a known
// character start (where the waiting bytes begin, or an end found before
// that stands whatever follows) up to the bytes that decide: each byte of
// an item is read about once, however the item arrives.
class PieceEnds {
 public:
  explicit PieceEnds(uint32_t code_page) : charset_(TextCharsetOf(code_page)) {}
  // The first end at or past `least` in `waiting`, which begins at a
  // character's start; its end when `final` and no end stands before it;
  // 0 when none is known yet (more bytes are to come).
  size_t Next(std::string_view waiting, size_t least, bool final);
  // The first `taken` bytes of what waited are gone; the rest begins at a
  // character's start (where the engine stopped).
  void Drop(size_t taken) { origin_ = origin_ > taken ? origin_ - taken : 0; }
  // The bytes the looks have handed the engine so far.
  uint64_t bytes_read() const { return bytes_read_; }

 private:
  TextCharset charset_;
  size_t origin_ = 0;           // a character start in what waits
  std::vector<int32_t> ends_;   // the ends of the last look
  // From origin_: the bytes that must wait before the next look, when the
  // last one read all that waited and no end stood past its place (bytes
  // the decoder reads with the character after them, however many).
  size_t next_look_ = 0;
  uint64_t bytes_read_ = 0;
};

// The cleaned and stripped bytes of an item handed over in pieces that
// wait for their conversion, and where its pieces end (PieceEnds). A piece
// whose last bytes the engine left (a character it reads with what
// follows) is followed by one that ends past them.
class PendingPieces {
 public:
  explicit PendingPieces(uint32_t code_page) : ends_(code_page) {}
  void Add(std::string_view bytes) { pending_ += bytes; }
  // Hands `convert` each piece that is due (all that waits when `final`)
  // and whether it ends the item; `convert` answers how many of its bytes
  // the engine took, or nothing to stop. False once it stopped.
  template <typename Convert>
  bool Walk(bool final, Convert&& convert) {
    for (;;) {
      const std::string_view waiting = std::string_view(pending_).substr(start_);
      const size_t end = ends_.Next(waiting, std::max(kItemPieceBytes, left_ + 1), final);
      if (end == 0) break;
      const std::optional<size_t> taken = convert(waiting.substr(0, end), final && end == waiting.size());
      if (!taken) {
        pending_.clear();
        start_ = left_ = 0;
        return false;
      }
      start_ += *taken;
      ends_.Drop(*taken);
      left_ = end - *taken;
    }
    if (start_ > pending_.size() / 2) {
      pending_.erase(0, start_);
      start_ = 0;
    }
    return true;
  }

 private:
  std::string pending_;
  size_t start_ = 0;  // what of pending_ was converted
  size_t left_ = 0;   // from start_: the bytes of the last piece the engine left
  PieceEnds ends_;
};

class TextOutput {
 public:
  // `options` must outlive the output.
  explicit TextOutput(const ExtractOptionsV4& options);

  // Where the bytes go: a file written with KVB_FileWrite, or a caller's
  // stream written through KVB_WriteStream.
  void SetFile(KVB_FileHandle file) { file_ = file; stream_ = nullptr; }
  void SetStream(std::ostream* stream) { stream_ = stream; file_ = nullptr; }
  KVB_FileHandle file() const { return file_; }
  std::ostream* stream() const { return stream_; }

  // A new pass begins a new output: the next set-up writes a byte-order
  // mark, unless the pass continues an output that already holds text.
  void BeginOutput(bool with_mark = true) { first_setup_ = with_mark; }

  uint32_t output_code_page() const { return output_code_page_; }
  void set_output_code_page(uint32_t code_page) { output_code_page_ = code_page; }

  // The running count of bytes written (shared with nested extractions).
  int64_t count() const { return count_; }
  void set_count(int64_t count) { count_ = count; }

  // The budget whose output bytes every write spends (null: none).
  void set_budget(ExtractionBudget* budget) { budget_ = budget; }

  bool text_written() const { return text_written_; }
  void MarkTextWritten() { text_written_ = true; }

  // Writes one text item (cleaned and quoted first unless `raw`): 0, 3000
  // when the engine refuses a charset or converts nothing, 3005 at the size
  // limit (after the part that fits), 24 when the write fails.
  int32_t WriteItem(std::string_view text, uint32_t code_page, bool raw = false);
  // The line break after an item: a CR item, once some text was written.
  int32_t LineBreak(uint32_t code_page);
  // Writes converted bytes under the size limit and the budget: past
  // either, what fits and 3005, and nothing more after that cut. The cut
  // keeps whole characters and escape sequences, and closes an ISO-2022
  // output left in a double-byte set (dalvex/limit_cut.h).
  int32_t WriteConverted(std::string_view bytes);

  // Ends the conversion session (the next item sets it up again); its
  // closing bytes are written like any converted bytes. Every pass ends
  // with it, and so does the output before a nested extraction writes into
  // it. Answers what WriteConverted answers.
  int32_t EndConversion();

  // One item handed over in pieces, cleaned and quoted and written as
  // WriteItem writes the whole: Add each piece while it answers true (false:
  // the item has ended, hand over no more), then Finish, which answers what
  // WriteItem would.
  class ItemWriter {
   public:
    ItemWriter(TextOutput& out, uint32_t code_page);
    bool Add(std::string_view piece);
    int32_t Finish();

   private:
    void Take();
    void Convert(bool final);

    TextOutput& out_;
    const uint32_t code_page_;
    ItemCleaner cleaner_;
    std::string cleaned_;
    PendingPieces pending_;
    bool set_up_ = false;
    bool produced_ = false;
    bool ended_ = false;
    int32_t result_ = 0;
  };

  // Writes a text that many items show through the form `held` keeps of it:
  // made (cleaned and stripped) at the first write, and kept as having
  // converted to nothing once it did, so that each further write costs
  // what it writes. Answers what WriteItem answers.
  int32_t WriteHeld(std::string_view text, uint32_t code_page, HeldItem* held);

  // Writes start, middle and end as one item, as WriteItem writes their
  // concatenation, through the forms `framed` keeps of the start and end.
  int32_t WriteFramed(std::string_view start, std::string_view middle, std::string_view end, uint32_t code_page,
                      FramedItem* framed);

 private:
  int32_t SetUpFor(uint32_t code_page);
  // Writes bytes that fit, counting them: 0 or 24.
  int32_t WriteBytes(std::string_view bytes);
  // One piece of an item converted and written: how much of it the engine
  // took, whether it produced anything, and whether the item has ended
  // there (with the answer of its write).
  struct Piece {
    size_t taken = 0;
    bool produced = false;
    bool ended = false;
    int32_t result = 0;
  };
  Piece ConvertPiece(std::string_view piece, bool item_end, bool produced_before,
                     const std::function<void(std::string_view)>* seen);
  // Converts and writes an item already cleaned and stripped, and held
  // whole, from `from` to its end, as one piece (`produced`: what came
  // before produced something); `seen` is handed each converted block.
  int32_t WriteStripped(std::string_view stripped, size_t from, bool produced,
                        const std::function<void(std::string_view)>& seen);

  const ExtractOptionsV4& options_;
  const bool plain_;
  KVB_FileHandle file_ = nullptr;
  std::ostream* stream_ = nullptr;
  uint32_t output_code_page_;
  ConversionSession conversion_;
  dalvex::LimitCut cut_;  // the shift state of the bytes written
  bool cut_made_ = false;  // the size limit or the budget cut the output
  uint32_t setup_source_ = 0, setup_output_ = 0;
  bool first_setup_ = true;
  bool text_written_ = false;
  int64_t count_ = 0;
  ExtractionBudget* budget_ = nullptr;
};

}  // namespace glyphane
