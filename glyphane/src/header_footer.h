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
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// A file name part in a text's encoding. Where the text's 8-bit code page
// cannot hold every character of it, `bytes` holds that code page's
// substitutes for some, and `characters` each character's length in
// `bytes` and its UTF-16 form: the text is then written in UTF-16
// (carried_text.h), the name with its characters.
struct NamePartForm {
  std::string bytes;
  std::vector<std::pair<size_t, std::string>> characters;  // empty: held whole
};

struct ExpandedText {
  std::string text;
  std::optional<size_t> page_mark;  // byte offset of the page name's place
  // Where name parts the code page cannot hold stand in `text`, in order.
  struct Unheld {
    size_t at;
    bool base;  // the base name, else the extension
  };
  std::vector<Unheld> unheld;
  NamePartForm base, extension;
};

// Expands the codes of a stored header or footer: by UTF-16 units when
// `utf16`, else by bytes of `code_page`. The file name parts are converted
// from UTF-8 to UTF-16, or to the code page's charset (see NamePartForm);
// when that fails, the text is left as stored (nullopt).
std::optional<ExpandedText> ExpandHeaderFooter(std::string_view stored, bool utf16, uint32_t code_page,
                                               const SourcePathParts& path);

// The bytes [from, to) of an expansion of 8-bit text with unheld name
// parts, in UTF-16: its own text carried, the parts' characters that lie
// whole within them as they are.
std::string CarriedSlice(const ExpandedText& text, size_t from, size_t to, uint32_t code_page);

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
  // The parts of an expansion with unheld name parts in UTF-16, by the
  // bytes they carry (from, to): at most kCarriedKept are kept.
  static constexpr size_t kCarriedKept = 64;
  std::map<std::pair<size_t, size_t>, std::string> carried;
};

// Writes the page's header and footer lines (the closing line break of
// each comes whether or not there is a text). `kept` holds the expansions
// from the pages before; a text is expanded again only when what it was
// made from differs.
int32_t WriteHeaderFooter(TextOutput& out, const VsdSession& session, TextRef page_name,
                          const SourcePathParts& path, ExpandedHeaderFooter kept[2]);

}  // namespace glyphane
