// Where the characters of a text end, as the engine's own decoder reads
// them (cconvCharEnds). Every caller that cuts, splits or resumes a text
// asks here instead of keeping a rule of its own about lead bytes, marks,
// tags or surrogates: the answer is the decoder's, step by step, so that
// it can never disagree with what a conversion of the same bytes does.
//
// The walk is the driver's without an encoder: a scratch session bound to
// the source charset runs the decoder at the input position until the
// input ends, the decoder asks for more (12) or stops without taking
// anything. Each step that took input ends where it left the position: a
// character (with the mark it joins, or the language tag before it), a
// byte the decoder skips, or invalid input, which a session that skips
// invalid input resumes after. A decoder looks one character ahead only
// (a mark after its letter): every end but the last stands whatever
// follows the bytes given.
#include <cstring>

#include "cconv_internal.h"
#include "codecs.h"

using namespace cconv;

extern "C" int cconvCharEnds(const char* charset, const CconvCharsetOptions* options, const uint8_t* input,
                             int length, int32_t* ends, int capacity) {
  if (charset == nullptr || length < 0 || capacity < 0 || (input == nullptr && length > 0) ||
      (ends == nullptr && capacity > 0))
    return -1;
  try {
    CconvSession s{};
    CconvCharsetOptions source{};
    if (options != nullptr) source = *options;
    if (cconvChgCharset(&s, &source, charset) != kStDone || s.decoder == nullptr) return -1;
    // A pre-step reads the caller's bytes into a text of its own; its
    // decoder's positions are in that text.
    if (s.prestep_mode != 0) return -1;
    s.input = input;
    s.input_length = length;
    s.input_position = 0;
    int count = 0;
    while (count < capacity && s.input_position < length) {
      const int32_t before = s.input_position;
      s.prev_raw_code = s.raw_code;
      s.raw_code = s.code = s.unicode = s.out_code = 0;
      s.second_code_point = 0;
      s.decoder(&s);
      if (s.status != kStDecoded && s.status != kStInvalid && s.status != kStDone) break;
      if (s.input_position <= before) break;  // nothing taken: nowhere to go on
      ends[count++] = s.input_position;
    }
    return count;
  } catch (...) {
    return -1;
  }
}
