// A drawing's header and footer on each page. The stored texts hold codes:
// "&F" the drawing's base file name, "&E" its extension (with the dot),
// "&N" the place of the page name; any other "&" code is dropped. Each page
// writes its header and footer as items after its name, the page name put
// in at its mark.
//
// A text, its expansion and the item with the page name put in stop at the
// last end of a character, as the engine reads the text's charset, that
// fits 65,536 bytes (CutToCapacity).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text_output.h"
#include "vsd_session.h"
#include "vsd_sink.h"

namespace glyphane {

inline constexpr uint64_t kHeaderFooterBytes = 65536;

// The parts of the source path that texts refer to (UTF-8).
struct SourcePathParts {
  std::string folder;     // up to and without the last '/' (a backslash belongs to the name)
  std::string file_name;  // with its extension
  std::string base_name;  // without its extension
  std::string extension;  // from the last '.' of the file name, with the dot
};
SourcePathParts SplitSourcePath(std::string_view path);

struct ExpandedText {
  std::string text;
  std::optional<size_t> page_mark;  // byte offset of the page name's place
};

// Expands the codes of a stored header or footer: by UTF-16 units when
// `utf16`, else by bytes of `code_page`. The file name parts are converted
// from UTF-8 to UTF-16, or to the code page's charset; when that fails, the
// text is left as stored (nullopt).
std::optional<ExpandedText> ExpandHeaderFooter(std::string_view stored, bool utf16, uint32_t code_page,
                                               const SourcePathParts& path);

// Where the items of a text with the page-name mark are cut (see
// WriteHeaderFooter): the last end of a character of the part before the
// mark that stands whatever name follows it, and the cuts of the part after
// the mark that pages needed, by the character start where the reading
// enters it and the room left to it.
struct MarkedItemCuts {
  static constexpr size_t kCutsKept = 256;
  struct Cut {
    size_t entry, room, kept;
  };
  std::optional<size_t> start_stands;
  std::vector<Cut> end_cuts;
};

// A stored header or footer with what it expands to, kept from page to
// page: every page writes the same lines, so the codes of a text are
// expanded once, not once per page.
struct ExpandedHeaderFooter {
  bool made = false;
  std::string stored;
  bool utf16 = false;
  uint32_t code_page = 0;
  std::optional<ExpandedText> text;
  HeldItem held;  // the expansion as the output writes it, when it has no page-name mark
  FramedItem framed;  // the parts around the page-name mark, when it has one
  MarkedItemCuts cuts;
};

// Writes the page's header and footer lines (the closing line break of
// each comes whether or not there is a text). `kept` holds the expansions
// from the pages before; a text is expanded again only when what it was
// made from differs.
int32_t WriteHeaderFooter(TextOutput& out, const VsdSession& session, TextRef page_name,
                          const SourcePathParts& path, ExpandedHeaderFooter kept[2]);

}  // namespace glyphane
