// Text carried into an item of another code page (see carried_text.h).
#include "carried_text.h"

#include <algorithm>

#include "code_pages.h"
#include "conversion.h"

namespace glyphane {

void CarriedRun::Begin(uint32_t code_page) {
  code_page_ = code_page;
  cleaner_.emplace(code_page_, /*plain=*/true);
  ends_.emplace(code_page_);
  session_.emplace();
  if (SetUpBetweenCodePages(code_page_, item_code_page_, /*substitute=*/true, &*session_) != 0) session_.reset();
  pending_.clear();
  start_ = left_ = 0;
}

bool CarriedRun::Take(std::string_view piece, uint32_t code_page, const Add& add) {
  if (cleaner_ && code_page_ != code_page && !Finish(add)) return false;
  if (!cleaner_) Begin(code_page);
  cleaned_.clear();
  cleaner_->Add(piece, &cleaned_);
  pending_ += StripControlCodes(cleaned_, code_page_);
  return Convert(false, add);
}

bool CarriedRun::Finish(const Add& add) {
  if (!cleaner_) return true;
  cleaned_.clear();
  cleaner_->Finish(&cleaned_);
  pending_ += StripControlCodes(cleaned_, code_page_);
  const bool going = Convert(true, add);
  cleaner_.reset();
  ends_.reset();
  session_.reset();
  pending_.clear();
  start_ = left_ = 0;
  return going;
}

// As the text output converts an item handed over in pieces: a piece
// whose last bytes the engine left (a character it reads with what
// follows) is followed by one that ends past them.
bool CarriedRun::Convert(bool final, const Add& add) {
  constexpr int32_t kStopped = 1;
  for (;;) {
    const std::string_view waiting = std::string_view(pending_).substr(start_);
    const size_t end = ends_->Next(waiting, std::max(kItemPieceBytes, left_ + 1), final);
    if (end == 0) break;
    size_t taken = end;
    if (session_) {
      const bool run_end = final && end == waiting.size();
      const ConversionSession::Outcome outcome = session_->Convert(
          waiting.substr(0, end), std::min<uint64_t>(kConvertedBufferBytes, 8 * uint64_t{end} + 16),
          [&add](std::string_view bytes) { return add(bytes) ? 0 : kStopped; }, run_end);
      if (outcome.stopped_by != 0) return false;
      if (outcome.status == kConvNeedInput && !run_end) taken = outcome.consumed;
    }
    start_ += taken;
    ends_->Drop(taken);
    left_ = end - taken;
  }
  if (start_ > pending_.size() / 2) {
    pending_.erase(0, start_);
    start_ = 0;
  }
  return true;
}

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
