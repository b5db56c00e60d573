// Text carried into an item of another code page (see carried_text.h).
#include "carried_text.h"

#include <algorithm>

#include "code_pages.h"
#include "conversion.h"

namespace glyphane {

// Starts a run: a plain cleaner and a pending queue for the piece's code page, and one
// substituting conversion from that code page to the item's. When SetUpBetweenCodePages answers
// nonzero the session is dropped, and Convert then marks every piece done without handing anything
// on.
void CarriedRun::Begin(uint32_t code_page) {
  code_page_ = code_page;
  cleaner_.emplace(code_page_, /*plain=*/true);
  pending_.emplace(code_page_);
  session_.emplace();
  if (SetUpBetweenCodePages(code_page_, item_code_page_, /*substitute=*/true, &*session_) != 0) session_.reset();
}

bool CarriedRun::Take(std::string_view piece, uint32_t code_page, const Add& add) {
  // A piece of another code page ends the current run first; when `add` refuses during that
  // finish, the piece is dropped unread and false is answered.
  if (cleaner_ && code_page_ != code_page && !Finish(add)) return false;
  if (!cleaner_) Begin(code_page);
  cleaned_.clear();
  cleaner_->Add(piece, &cleaned_);
  pending_->Add(StripControlCodes(cleaned_, code_page_));
  return Convert(false, add);
}

bool CarriedRun::Finish(const Add& add) {
  if (!cleaner_) return true;
  cleaned_.clear();
  cleaner_->Finish(&cleaned_);
  pending_->Add(StripControlCodes(cleaned_, code_page_));
  const bool going = Convert(true, add);
  cleaner_.reset();
  pending_.reset();
  session_.reset();
  return going;
}

// In pieces, as the text output converts an item handed over in pieces.
bool CarriedRun::Convert(bool final, const Add& add) {
  constexpr int32_t kStopped = 1;
  return pending_->Walk(final, [&](std::string_view piece, bool run_end) -> std::optional<size_t> {
    if (!session_) return piece.size();
    const ConversionSession::Outcome outcome = session_->Convert(
        piece, std::min<uint64_t>(kConvertedBufferBytes, 8 * uint64_t{piece.size()} + 16),
        [&add](std::string_view bytes) { return add(bytes) ? 0 : kStopped; }, run_end);
    if (outcome.stopped_by != 0) return std::nullopt;
    // When the engine asks for more input before the run's end, only the consumed bytes count as
    // done and the rest waits for the next piece; otherwise the whole piece is done.
    return outcome.status == kConvNeedInput && !run_end ? outcome.consumed : piece.size();
  });
}

// Wraps one CarriedRun around a single piece. Its `add` always accepts, so the answers of Take and
// Finish are not needed.
std::string CarriedText(std::string_view text, uint32_t code_page, uint32_t item_code_page) {
  std::string carried;
  const CarriedRun::Add add = [&carried](std::string_view bytes) {
    carried.append(bytes);
    return true;
  };
  CarriedRun run(item_code_page);
  run.Take(text, code_page, add);
  run.Finish(add);
  return carried;
}

}  // namespace glyphane
