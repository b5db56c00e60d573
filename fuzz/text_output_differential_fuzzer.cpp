// libFuzzer harness of Glyphane's text output against a plain model of it
// (glyphane/tests/output_differential.h): the input makes a request (the
// items' code page: a language's, UTF-16, UTF-8 or a single-byte page read
// as Latin-1; an output charset of the engine's; a language; plain text,
// line-end form, byte order, a limit anywhere in the pass) and a few items,
// each written whole, in pieces, through a held text, with a field's value
// put in, or as a header around a page name. An item is bytes of any
// value: pieces of the input and runs of a short pattern long enough to be
// converted in several pieces (lone lead bytes, bytes a code page's lead
// table and the engine read apart, unpaired and paired surrogates at every
// place). Any difference from the model aborts with the case and what
// differed.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness_support.h"
#include "output_differential.h"

namespace {

namespace diff = glyphane::differential;

// The items' code pages: those of the request's language, UTF-16 (version
// 11 and later), UTF-8 and single-byte pages a drawing's properties may
// name, which are read as Latin-1.
constexpr uint32_t kCodePages[] = {932, 936, 949, 950, 1252, 1200, 65001, 1250, 1251, 1253, 1257, 874};
const char* const kLanguages[] = {"Japanese", "English", "Simplified Chinese", "Traditional Chinese", "Korean",
                                  "Other"};
// Most bytes of the texts of one case: one run past the size of four
// pieces and a few short texts (a sanitizer build converts a few MB a
// second, and each text is converted by the output and by the model).
constexpr size_t kMostBytes = 5 * glyphane::kItemPieceBytes;

const std::vector<std::string>& Charsets() {
  static const std::vector<std::string> names = [] {
    fuzz::StartEngine();
    std::vector<std::string> found;
    char name[260];
    for (int i = 0; cconvEnumGroup(i, name); ++i) found.emplace_back(name);
    return found;
  }();
  return names;
}

class Maker {
 public:
  Maker(FuzzedDataProvider& in, uint32_t code_page) : in_(in), width_(code_page == 1200 ? 2 : 1) {}

  // A text of chunks: bytes of the input, or a short pattern repeated a
  // few times or past the piece size.
  std::string Text() {
    std::string text;
    for (int chunks = in_.ConsumeIntegralInRange(1, 6); chunks > 0 && in_.remaining_bytes() > 0; --chunks) {
      const uint8_t kind = in_.ConsumeIntegral<uint8_t>();
      const size_t n = width_ * (1 + (kind >> 5));
      std::string part = in_.ConsumeBytesAsString(n);
      if (width_ == 2 && (kind & 8)) {  // UTF-16 units made surrogates: pairs, and lone ones where cut
        for (size_t i = 1; i < part.size(); i += 2)
          part[i] = static_cast<char>((i % 4 == 1 ? 0xD8 : 0xDC) | (part[i] & 3));
      }
      if (kind & 1) {  // a run
        // Short, or around the size of one piece or of four (where a piece
        // may end inside a run that offers no other place).
        const size_t pieces = kind & 4 ? 4 : 1;
        size_t length = kind & 2 ? pieces * glyphane::kItemPieceBytes - 4096 + in_.ConsumeIntegral<uint16_t>() % 8192
                                 : in_.ConsumeIntegral<uint8_t>() * part.size();
        length = std::min(length, budget_) / width_ * width_;
        if (part.empty()) continue;
        std::string run;
        run.reserve(length + part.size());
        while (run.size() < length) run += part;
        run.resize(length);
        part = std::move(run);
      }
      budget_ -= std::min(budget_, part.size());
      text += part;
    }
    return text;
  }

 private:
  FuzzedDataProvider& in_;
  const size_t width_;
  size_t budget_ = kMostBytes;
};

void Report(const diff::Case& c, const std::string& why) {
  std::fprintf(stderr, "text output differs from its model: %s\n  %s\n", why.c_str(), diff::Describe(c).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::vector<std::string>& charsets = Charsets();
  diff::Case c;
  c.language = kLanguages[in.ConsumeIntegral<uint8_t>() % std::size(kLanguages)];
  const uint8_t page = in.ConsumeIntegral<uint8_t>();
  c.code_page = page < 128 ? glyphane::TextCodePageOfLanguage(c.language.c_str())
                           : kCodePages[page % std::size(kCodePages)];
  c.charset = charsets[in.ConsumeIntegral<uint8_t>() % charsets.size()];
  const uint8_t flags = in.ConsumeIntegral<uint8_t>();
  if (flags & 1) c.flags_a |= kFlagAPlainText;
  if (const unsigned form = (flags >> 1) % 6; form != 0) c.flags_a |= kFlagALineEndCrLf << (form - 1);
  c.big_endian = (flags >> 4) & 1;
  if (flags & 0x20) c.limit_share = in.ConsumeIntegral<uint16_t>();

  Maker make(in, c.code_page);
  const size_t width = c.code_page == 1200 ? 2 : 1;
  for (int steps = in.ConsumeIntegralInRange(1, 6); steps > 0 && in.remaining_bytes() > 0; --steps) {
    diff::Step step;
    step.path = static_cast<diff::Path>(in.ConsumeIntegral<uint8_t>() % 5);
    switch (step.path) {
      case diff::Path::kWhole: step.text = make.Text(); break;
      case diff::Path::kPieces: {
        step.text = make.Text();
        size_t at = 0;
        for (int n = in.ConsumeIntegralInRange(0, 8); n > 0; --n) {
          at += in.ConsumeIntegral<uint8_t>() & 1 ? in.ConsumeIntegral<uint8_t>() % 8
                                                  : in.ConsumeIntegral<uint16_t>() * size_t{8};
          step.marks.push_back(at);
        }
        break;
      }
      case diff::Path::kHeld:
        step.index = in.ConsumeIntegral<uint8_t>() % 2;
        if (step.index >= c.held.size()) {
          step.index = c.held.size();
          c.held.push_back(make.Text());
        }
        break;
      case diff::Path::kField: {
        step.text = make.Text();
        step.marks.push_back(in.ConsumeIntegralInRange<size_t>(0, step.text.size()) / width * width);
        step.value = in.ConsumeBytesAsString(in.ConsumeIntegral<uint8_t>() % 32);
        break;
      }
      case diff::Path::kFramed:
        step.index = in.ConsumeIntegral<uint8_t>() % 2;
        if (step.index >= c.frames.size()) {
          step.index = c.frames.size();
          diff::Frame frame;
          frame.start = make.Text();
          frame.end = make.Text();
          c.frames.push_back(std::move(frame));
        }
        step.text = make.Text();
        break;
    }
    c.steps.push_back(std::move(step));
  }
  if (const std::string why = diff::Compare(c); !why.empty()) Report(c, why);
  return 0;
}
