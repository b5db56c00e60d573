// A text that many items show, in the form the text output writes it:
// cleaned, quoted and stripped of the control codes the output never
// carries. The reader keeps one beside each such text (a master shape's
// text, say) and the text output makes it at the first write, so that the
// text is cleaned once however many items show it.
#pragma once

#include <string>

namespace glyphane {

struct HeldItem {
  bool made = false;
  bool has_content = false;   // something stood between the quotes
  bool writes_nothing = false;  // its conversion gave no byte
  std::string bytes;          // cleaned and stripped
};

}  // namespace glyphane
