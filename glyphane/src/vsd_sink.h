// What the Visio reader hands out, page by page: the sink receives every
// piece of a page's text in output order, and the field formatter turns a
// field into its value. The text output implements the sink; tests record
// it. A non-zero result from either ends the pass with that code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "code_pages.h"
#include "vsd_session.h"

namespace glyphane {

// Raw text bytes with the code page they are in (1200: UTF-16LE).
struct TextRef {
  std::string_view bytes;
  uint32_t code_page = 0;
};

// Hands one piece of a text on, with the code page of its bytes; false:
// the text has ended (the output stopped it), hand over no more.
using PieceTaker = std::function<bool(TextRef)>;
// Hands a text over in pieces, in order, through the taker; answers 0 or
// the code that ended the making of the text.
using PieceMaker = std::function<int32_t(const PieceTaker&)>;

class VsdSink {
 public:
  virtual ~VsdSink() = default;
  virtual int32_t PageReached(int32_t page_number) = 0;
  virtual int32_t PageName(TextRef name) = 0;
  // Where the header and footer (as stored) belong; the page name is given
  // for the page-name mark of their codes.
  virtual int32_t HeaderFooter(const VsdSession& session, TextRef page_name) = 0;
  virtual int32_t ShapeText(TextRef text) = 0;
  virtual int32_t MasterText(TextRef text) = 0;
  virtual int32_t DataText(TextRef text) = 0;
  virtual int32_t Annotation(double date, std::string_view utf16_text) = 0;
  // An embedded object's temporary compound file. Set *taken when the sink
  // has dealt with the file (and removed it); otherwise the reader removes
  // it with the page's lists.
  virtual int32_t EmbeddedObject(const std::string& path, bool* taken) = 0;
  virtual int32_t LineBreak() = 0;
  // The bytes of text the sink has written so far (0 for one that only
  // keeps what it is handed).
  virtual uint64_t BytesWritten() const { return 0; }

  // A shape text made piece by piece as it is written, an item of
  // `code_page`; *any tells whether some piece held a byte (a text of none
  // is no item: nothing is written). A piece of another code page (text of
  // the drawing's code page in an item that shows a value in UTF-16) is
  // taken to the item's. By default the pieces are gathered, converted as
  // they stand, and handed to ShapeText.
  virtual int32_t ShapeTextPieces(uint32_t code_page, const PieceMaker& make, bool* any) {
    std::string text, converted;
    int32_t rc = make([&](TextRef piece) {
      if (piece.code_page == code_page) {
        text.append(piece.bytes);
      } else if (ConvertBetweenCodePages(piece.code_page, code_page, piece.bytes, &converted) == 0) {
        text.append(converted);
      }
      return true;
    });
    *any = !text.empty();
    if (rc != 0 || text.empty()) return rc;
    return ShapeText({text, code_page});
  }
  // A shape or master text that many shapes show, with the form the output
  // keeps of it beside it (see held_item.h); by default as ShapeText and
  // MasterText.
  virtual int32_t HeldShapeText(TextRef text, HeldItem* held) {
    (void)held;
    return ShapeText(text);
  }
  virtual int32_t HeldMasterText(TextRef text, HeldItem* held) {
    (void)held;
    return MasterText(text);
  }
};

// What a field's value may depend on.
struct FieldContext {
  const VsdSession* session = nullptr;
  const ShapeItem* item = nullptr;        // null for a master shape's own fields
  const MasterShape* master_shape = nullptr;
  const FormatStrings* format_strings = nullptr;
  const std::vector<FieldRecord>* fields = nullptr;  // from version 6
  const OldFieldList* old_fields = nullptr;          // before version 6
  std::string_view master_name;
  std::string_view page_name;
  int32_t page_number = 0;
  int32_t page_count = 0;
  uint32_t background_page_id = 0;
  uint32_t code_page = 0;  // the encoding the value must be in
};

// A field's value with the code page of its bytes: the context's, or
// UTF-16LE (1200) where the context's code page cannot hold every character
// of the value (see TextForItem); the item that shows it is then written in
// UTF-16.
using FieldText = CodePageText;

class FieldFormatter {
 public:
  virtual ~FieldFormatter() = default;
  // The value of a field record; an empty value writes nothing. The value
  // comes with its code page set to the context's, which a formatter
  // changes only to 1200 (above).
  virtual int32_t FormatField(const FieldContext& context, const FieldRecord& record,
                              FieldText* value) {
    (void)context; (void)record; (void)value;
    return 0;
  }
  // The value of a field code of a version-5 text (its three code bytes),
  // alike.
  virtual int32_t FormatCode(const FieldContext& context, const uint8_t code[3],
                             FieldText* value) {
    (void)context; (void)code; (void)value;
    return 0;
  }
  // Which way the value of a field code may fail: 0 never; codes of one
  // key fail alike (or not at all) in one context, whatever the shape and
  // the page. A text's codes are checked once for each key, not each code.
  virtual uint32_t CodeFailureKey(const uint8_t code[3]) {
    (void)code;
    return 0;
  }
};

}  // namespace glyphane
