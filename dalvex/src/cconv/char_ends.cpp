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
// character (with the mark it joins, the language tag or the designations
// before it), bytes the decoder skips, or invalid input, which a session
// that skips invalid input resumes after; a step that skipped bytes and
// then met a character the input ends inside ends after the skipped bytes.
//
// A decoder reads past a step only to look at the character after it (a
// mark a letter joins) or to tell invalid input (a lead byte without its
// trail), and every step after the first of them starts where the one
// before ended, so every end but the last stands whatever follows the
// bytes given. The last one moves when more bytes may join its step: a
// mark after its letter, the character after skipped bytes, designations
// or a byte-order mark. A caller that says more bytes follow is told only
// the ends that stand: the last step is tried again with each character
// that could join it after it (the pairs' marks, and a plain letter for
// the steps any character continues), written by the charset's own
// encoder, and left out when one of them moves its end.
#include <cstring>
#include <string>
#include <vector>

#include "cconv_internal.h"
#include "codecs.h"

using namespace cconv;

namespace {

// What decides a step besides its bytes: the designation in force and the
// source options (byte order, a byte-order mark still expected).
struct DecoderState {
  int32_t decode_shift;
  CconvCharsetOptions options;
};

DecoderState StateOf(const CconvSession& s) { return {s.decode_shift, s.charset_options}; }

// One decoder step at the input position, as the driver prepares it.
void Step(CconvSession& s) {
  s.prev_raw_code = s.raw_code;
  s.raw_code = s.code = s.unicode = s.out_code = 0;
  s.second_code_point = 0;
  s.decoder(&s);
}

// The bytes of each character that may join the step before it, in the
// source's own form: the marks of the JIS X 0213 pairs and a plain letter,
// written from their values by the encoder of the charset (of UCS-2 for
// the UTF-16 source names), in the source's byte order. Characters the
// charset cannot write are left out.
std::vector<std::string> JoiningProbes(const std::string& charset, bool big_endian) {
  const std::string lower = AsciiLower(charset);
  const bool units = lower == "utf-16le" || lower == "utf-16be";
  CconvOptions target{};
  target.big_endian = units ? lower == "utf-16be" : big_endian;
  std::vector<std::string> probes;
  CconvSession e{};
  CconvCharsetOptions source{};
  if (cconvInitConvert(&e, &target, units ? "ISO-10646-UCS-2" : charset.c_str()) != kStDone ||
      cconvChgCharset(&e, &source, "ISO-10646-UCS-4") != kStDone)
    return probes;
  std::vector<uint32_t> values(std::begin(kPairMarks), std::end(kPairMarks));
  values.push_back('A');
  for (uint32_t value : values) {
    uint8_t in[4], out[64], closing[16];
    bytes::StoreUnit(in, value, 4, false);
    e.input = in;
    e.input_length = 4;
    e.input_position = 0;
    e.output = out;
    e.output_length = 0;
    e.output_capacity = sizeof out;
    const bool written = cconvConvert(&e) == kStDone && e.output_length > 0;
    if (written) probes.emplace_back(reinterpret_cast<const char*>(out), static_cast<size_t>(e.output_length));
    // Each probe from the encoder's initial state: a stateful one writes
    // its designation again.
    e.output = closing;
    e.output_length = 0;
    e.output_capacity = sizeof closing;
    cconvTermConvert(&e);
  }
  return probes;
}

// Whether the step from `start` that ended at `end` of `s`'s input ends
// there whatever follows: tried again from `state` with each probe in
// place of the bytes after it.
bool StepStands(const CconvSession& s, const std::string& charset, const DecoderState& state, int32_t start,
                int32_t end) {
  const std::vector<std::string> probes = JoiningProbes(charset, state.options.big_endian != 0);
  if (probes.empty()) return false;
  const std::string head(reinterpret_cast<const char*>(s.input) + start, static_cast<size_t>(end - start));
  for (const std::string& probe : probes) {
    const std::string bytes = head + probe;
    CconvSession t = s;
    t.decode_shift = state.decode_shift;
    t.charset_options = state.options;
    t.input = reinterpret_cast<const uint8_t*>(bytes.data());
    t.input_length = static_cast<int32_t>(bytes.size());
    t.input_position = 0;
    Step(t);
    const bool ended = t.status == kStDecoded || t.status == kStInvalid || t.status == kStDone;
    if (!ended || t.input_position != end - start) return false;
  }
  return true;
}

}  // namespace

extern "C" int cconvCharEnds(const char* charset, const CconvCharsetOptions* options, const uint8_t* input,
                             int length, int32_t* ends, int capacity, int more) {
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
    int32_t last_start = 0;  // where the step of the last end began
    DecoderState last_state = StateOf(s);
    bool last_cut = false;   // that step ended on a character the input ends inside
    bool followed = false;   // another step ended after it, or bytes after it end none
    while (s.input_position < length) {
      const int32_t before = s.input_position;
      const DecoderState state = StateOf(s);
      Step(s);
      const int status = s.status;
      // Nothing taken: nowhere to go on. The bytes there are invalid input
      // that a session stops at, unless they are a character cut short.
      const bool taken = s.input_position > before;
      const bool ended = status == kStDecoded || status == kStInvalid || status == kStDone;
      if (!taken || !(ended || status == kStNeedInput)) {
        followed = status != kStNeedInput;
        break;
      }
      if (count == capacity) {
        followed = true;  // the last end written is not the last there is
        break;
      }
      ends[count++] = s.input_position;
      last_start = before;
      last_state = state;
      last_cut = status == kStNeedInput;
      if (last_cut) break;  // bytes skipped, then a character the input ends inside
    }
    if (more != 0 && count > 0 && !followed &&
        (last_cut || !StepStands(s, charset, last_state, last_start, ends[count - 1])))
      --count;
    return count;
  } catch (...) {
    return -1;
  }
}
