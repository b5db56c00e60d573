// The engine session Glyphane converts through (see conversion.h).
#include "conversion.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "code_pages.h"
#include "dalvex/char_utils.h"

namespace glyphane {

namespace {

// The smallest output block: room for the longest closing escape.
constexpr uint64_t kClosingRoom = 16;

}  // namespace

std::string StripControlCodes(std::string_view text, uint32_t code_page) {
  std::string out;
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX - 16)) return out;
  int width = code_page == kCodePageUcs2 ? 2 : 1;
  // The filter may write a little past what it keeps; 16 bytes of room.
  out.resize(text.size() + 16);
  int kept = KVB_CopyStripControlCode(out.data(), reinterpret_cast<const uint8_t*>(text.data()),
                                      static_cast<int>(text.size()), width, 0);
  out.resize(static_cast<size_t>(std::max(kept, 0)));
  return out;
}

namespace {

CconvCharsetOptions InputOptions(const char* source) {
  CconvCharsetOptions input{};
  input.big_endian = InputBigEndianFor(source);
  input.expect_bom = 0;
  input.skip_invalid = 1;
  return input;
}

}  // namespace

int32_t ConversionSession::SetUp(const CconvOptions& options, const char* target, const char* source) {
  End();
  session_ = CconvSession{};
  int32_t rc = cconvInitConvert(&session_, &options, target);
  if (rc != 0) return rc;
  active_ = true;
  CconvCharsetOptions input = InputOptions(source);
  rc = cconvChgCharset(&session_, &input, source);
  utf16_units_ = rc == 0 && std::strcmp(source, kCharsetUtf16Units) == 0;
  if (rc != 0) End();
  return rc;
}

bool ConversionSession::ReadLoneUnitAsUcs2(bool alone) {
  const char* source = alone ? kCharsetUcs2 : kCharsetUtf16Units;
  CconvCharsetOptions input = InputOptions(source);
  return cconvChgCharset(&session_, &input, source) == 0;
}

int32_t ConversionSession::End(const std::function<int32_t(std::string_view)>& produced) {
  if (!active_) return 0;
  active_ = false;
  // The engine writes its closing bytes at the output's position and
  // expects room for them; they are a few bytes, well within any block.
  if (!Reserve(kClosingRoom)) return 12;
  session_.input = nullptr;
  session_.input_length = session_.input_position = 0;
  session_.output = buffer_.get();
  session_.output_length = 0;
  session_.output_capacity = static_cast<int32_t>(buffer_capacity_);
  cconvTermConvert(&session_);
  const int32_t length = std::clamp(session_.output_length, 0, session_.output_capacity);
  session_.output = nullptr;
  if (length == 0 || !produced) return 0;
  return produced(std::string_view(reinterpret_cast<const char*>(buffer_.get()), static_cast<size_t>(length)));
}

bool ConversionSession::Reserve(uint64_t capacity) {
  if (buffer_capacity_ >= capacity) return true;
  buffer_.reset(new (std::nothrow) uint8_t[capacity]);
  buffer_capacity_ = buffer_ ? capacity : 0;
  return buffer_ != nullptr;
}

ConversionSession::Outcome ConversionSession::Convert(
    std::string_view input, uint64_t capacity, const std::function<int32_t(std::string_view)>& produced,
    bool item_end) {
  Outcome outcome;
  if (input.empty()) return outcome;
  if (input.size() > static_cast<size_t>(INT_MAX)) {
    outcome.status = kConvOutputFull;
    return outcome;
  }
  capacity = std::clamp<uint64_t>(capacity, kClosingRoom, INT_MAX);
  if (!Reserve(capacity)) {
    outcome.status = 12;
    return outcome;
  }
  uint8_t* buffer = buffer_.get();
  session_.input = reinterpret_cast<const uint8_t*>(input.data());
  session_.input_length = static_cast<int32_t>(input.size());
  session_.input_position = 0;
  session_.output = buffer;
  session_.output_capacity = static_cast<int32_t>(capacity);
  bool alone = false;  // the source switched to UCS-2 for a lone high surrogate
  for (;;) {
    session_.output_length = 0;
    outcome.status = cconvConvert(&session_);
    int32_t length = std::clamp(session_.output_length, 0, session_.output_capacity);
    if (length > 0) {
      outcome.produced_any = true;
      if (int32_t rc = produced(std::string_view(reinterpret_cast<const char*>(buffer),
                                                 static_cast<size_t>(length)))) {
        outcome.stopped_by = rc;
        break;
      }
    }
    // At the item's end a high surrogate the engine holds back (waiting for
    // the low one) has none after it: it is written as the unit it is, as
    // UCS-2 reads it. Before the end it waits for the next piece.
    if (outcome.status == kConvNeedInput && item_end && utf16_units_ && !alone &&
        session_.input_length - session_.input_position == 2) {
      if (!ReadLoneUnitAsUcs2(true)) break;
      alone = true;
      continue;
    }
    // "Output full" continues where the engine stopped once the buffer is
    // empty; a turn that produced nothing would never end.
    if (outcome.status != kConvOutputFull || length == 0) break;
  }
  if (alone && !ReadLoneUnitAsUcs2(false)) outcome.status = kConvNeedInput;
  outcome.consumed = static_cast<size_t>(std::clamp(session_.input_position, 0, session_.input_length));
  session_.input = nullptr;
  session_.output = nullptr;
  return outcome;
}

namespace {

// The fields a caller sets for each conversion and the engine's running
// counts: the engine decides nothing by them between conversions.
void ClearPerCallFields(CconvSession* session) {
  session->input = nullptr;
  session->input_position = session->input_length = session->decoded_count = 0;
  session->output = nullptr;
  session->output_length = session->output_capacity = session->encoded_count = 0;
}

}  // namespace

std::string ConversionSession::State() const {
  CconvSession copy;
  std::memcpy(&copy, &session_, sizeof copy);
  ClearPerCallFields(&copy);
  return std::string(reinterpret_cast<const char*>(&copy), sizeof copy);
}

void ConversionSession::RestoreState(std::string_view state) {
  if (state.size() != sizeof session_) return;
  std::memcpy(&session_, state.data(), sizeof session_);
}

}  // namespace glyphane
