// Text carried into an item of another code page (see carried_text.h).
#include "carried_text.h"

#include <vector>

#include "code_pages.h"
#include "dalvex/char_ends.h"

namespace glyphane {

bool CarriedRun::Take(std::string_view piece, uint32_t code_page, const Add& add) {
  if (cleaner_ && code_page_ != code_page && !Finish(add)) return false;
  if (!cleaner_) {
    code_page_ = code_page;
    cleaner_.emplace(code_page_, /*plain=*/true);
  }
  cleaner_->Add(piece, &cleaned_);
  // Every end but the last stands whatever follows.
  const char* charset = CharsetOfCodePage(code_page_);
  const std::vector<int32_t> ends = dalvex::CharEnds(charset, cleaned_, InputBigEndianFor(charset) != 0);
  return Hand(ends.size() >= 2 ? static_cast<size_t>(ends[ends.size() - 2]) : 0, add);
}

bool CarriedRun::Finish(const Add& add) {
  if (!cleaner_) return true;
  cleaner_->Finish(&cleaned_);
  cleaner_.reset();
  return Hand(cleaned_.size(), add);
}

bool CarriedRun::Hand(size_t bytes, const Add& add) {
  if (bytes == 0) return true;
  // A conversion the engine refuses carries nothing of the run.
  const int32_t rc =
      ConvertBetweenCodePages(code_page_, item_code_page_, std::string_view(cleaned_).substr(0, bytes), &converted_);
  cleaned_.erase(0, bytes);
  return rc != 0 || converted_.empty() || add(converted_);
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
