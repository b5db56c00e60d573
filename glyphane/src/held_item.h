// A text that many items show, in the form the text output writes it:
// cleaned, quoted and stripped of the control codes the output never
// carries. The reader keeps one beside each such text (a master shape's
// text, say) and the text output makes it at the first write, so that the
// text is cleaned once however many items show it. Each write converts the
// text's head; the bytes its last write converted the rest to are kept, and
// written again while the head leaves the conversion where it stood before
// that write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace glyphane {

struct HeldItem {
  bool made = false;
  bool has_content = false;   // something stood between the quotes
  bool writes_nothing = false;  // its conversion gave no byte
  std::string bytes;          // cleaned and stripped
  size_t head_end = 0;        // where the head converted at every write ends

  bool written = false;        // a write came before: a further one pays what it converts unwritten

  // The last write that converted the text after its head: the
  // conversion's state before and after that part, where it began, and
  // what it wrote, in the blocks it wrote.
  bool converted_kept = false;
  size_t kept_from = 0;
  std::string state_before, state_after;
  std::string converted;
  std::vector<uint32_t> converted_blocks;
};

}  // namespace glyphane
