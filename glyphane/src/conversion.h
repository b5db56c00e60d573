// One conversion session of the engine, owned by Glyphane, and the two
// steps every conversion of a text takes: control codes are stripped, then
// the text is converted in as many turns as the output needs. The engine
// stops with "output full" when its buffer is used up; the session hands
// what was produced to the caller, empties the buffer and goes on where the
// engine stopped, so no part of a long text is lost.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dalvex/cconv.h"

namespace glyphane {

// Engine statuses the session looks at.
inline constexpr int32_t kConvDone = 0;
inline constexpr int32_t kConvNeedInput = 12;  // the input ends inside a character
inline constexpr int32_t kConvOutputFull = 22;

// Copies `text` without the control codes the output never carries (units
// 0-8, 11, 12, 14-26, 28-31 and 127; TAB, LF, CR and ESC stay), in UTF-16LE
// units for code page 1200 and bytes otherwise.
std::string StripControlCodes(std::string_view text, uint32_t code_page);

class ConversionSession {
 public:
  ConversionSession() = default;
  ConversionSession(const ConversionSession&) = delete;
  ConversionSession& operator=(const ConversionSession&) = delete;
  ~ConversionSession() { End(); }

  // Starts the session for `target` (with `options`) and `source`; the
  // source is read lead byte first except for the charsets of code page
  // 1200 (little-endian), and input the source charset does not accept is
  // skipped. Answers the engine's status; on failure the session is ended.
  int32_t SetUp(const CconvOptions& options, const char* target, const char* source);
  bool Active() const { return active_; }
  // Ends the session (cconvTermConvert). The engine's closing bytes (the
  // escape that returns a stateful charset to ASCII) are handed to
  // `produced` like any other output, and its answer is the result; End()
  // without it drops them (nothing is written any more). Harmless when no
  // session is active.
  int32_t End(const std::function<int32_t(std::string_view)>& produced);
  void End() { End(nullptr); }

  struct Outcome {
    int32_t status = kConvDone;   // the engine's last status (0: all input converted)
    int32_t stopped_by = 0;       // non-zero: what `produced` answered when it stopped
    bool produced_any = false;    // some output was handed over
    size_t consumed = 0;          // bytes of the input the engine took
  };
  // Converts `input`, handing each produced piece (at most `capacity`
  // bytes) to `produced`, which answers 0 to go on or a result code that
  // stops the conversion. Status 12 says the input ends inside a character:
  // the engine took the input up to it (`consumed`) and reads those bytes
  // again at the head of the next input. `item_end` says that no input
  // follows: a high surrogate that ends UTF-16LE text is then a unit of its
  // own, as UCS-2 reads it, rather than waiting for its low half.
  Outcome Convert(std::string_view input, uint64_t capacity,
                  const std::function<int32_t(std::string_view)>& produced, bool item_end = true);

  // What the next conversion depends on, as bytes: from equal states the
  // same input converts to the same bytes and leaves equal states. The
  // buffers and the running counts of the session are no part of it.
  std::string State() const;
  // Puts back a state State() answered in this session.
  void RestoreState(std::string_view state);

 private:
  CconvSession session_{};
  bool active_ = false;
  bool utf16_units_ = false;  // the source is UTF-16LE (code page 1200)
  // The output block of every conversion, kept between them (a drawing
  // converts one item at a time) and made larger when one asks for more.
  std::unique_ptr<uint8_t[]> buffer_;
  uint64_t buffer_capacity_ = 0;

  // Makes the output block at least `capacity` bytes; false when it
  // cannot be had.
  bool Reserve(uint64_t capacity);
  // Switches a UTF-16LE source to UCS-2 (`alone`), which reads a lone high
  // surrogate at the end of a text as the unit it is, or back; false when
  // the engine refuses.
  bool ReadLoneUnitAsUcs2(bool alone);
};

}  // namespace glyphane
