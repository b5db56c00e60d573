// libFuzzer harness of Glyphane's text output against a plain model of it
// (glyphane/tests/output_differential.h): the input makes a request (the
// items' code page: a language's, UTF-16, UTF-8 or a single-byte page read
// as Latin-1; an output charset as requests name it; a language; plain
// text, line-end form, byte order, a limit anywhere in the pass; for UTF-16
// items, values made in UTF-8) and a few items, each written whole, in
// pieces, through a held text, with a field's value put in, or as a header
// around a page name, and each maybe cut first to a capacity the reader
// cuts names and values to. An item is bytes of any value: pieces of the
// input, runs of a short pattern long enough to be converted in several
// pieces or ending a few bytes before a piece's end, and the characters
// the roads of the output go wrong on (language tags that make a held
// text's head, marks in overlong forms after a letter, escape sequences,
// lone surrogate halves before pairs, characters beyond U+FFFF, lone and
// paired surrogates at every place). Any difference from the model aborts
// with the case and what differed.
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
// Most bytes the steps of one case hand the output, a held text or a
// header's start and end counted at every showing (a step may write a text
// again), and most bytes of the texts it makes: one run past a piece's end
// and a few short texts. The sanitizer build converts a character the
// output charset cannot hold in about two microseconds, and each text is
// converted by the output and by the model, so that a case takes at most a
// few tenths of a second.
constexpr size_t kMostWritten = glyphane::kItemPieceBytes + 16384;
// The capacities the reader cuts texts to: a page name, a format string
// and a field's value.
constexpr size_t kCapacities[] = {64, 296, 856};

// Code points in the form an item of the code page holds them: UTF-16LE
// units for 1200, else UTF-8 (bytes of another meaning in an 8-bit page).
void Put(std::string* out, uint32_t code_point, bool utf16) {
  if (utf16) {
    if (code_point >= 0x10000) {
      code_point -= 0x10000;
      bytes::AppendLe16(out, static_cast<uint16_t>(0xD800 | code_point >> 10));
      bytes::AppendLe16(out, static_cast<uint16_t>(0xDC00 | (code_point & 0x3FF)));
    } else {
      bytes::AppendLe16(out, static_cast<uint16_t>(code_point));
    }
    return;
  }
  const size_t length = code_point < 0x80 ? 1 : code_point < 0x800 ? 2 : code_point < 0x10000 ? 3 : 4;
  if (length == 1) {
    out->push_back(static_cast<char>(code_point));
    return;
  }
  out->push_back(static_cast<char>((0xFF00 >> length) | code_point >> (6 * (length - 1))));
  for (size_t k = length - 1; k-- > 0;) out->push_back(static_cast<char>(0x80 | ((code_point >> (6 * k)) & 0x3F)));
}

// A code point below U+0800 in the overlong UTF-8 form of `length` bytes
// (4 to 6), which the engine reads as the code point.
void PutOverlong(std::string* out, uint32_t code_point, size_t length) {
  out->push_back(static_cast<char>(0xFF00 >> length));
  for (size_t k = length - 1; k-- > 0;) out->push_back(static_cast<char>(0x80 | ((code_point >> (6 * k)) & 0x3F)));
}

class Maker {
 public:
  Maker(FuzzedDataProvider& in, uint32_t code_page) : in_(in), utf16_(code_page == 1200), width_(utf16_ ? 2 : 1) {}

  // A text of chunks: bytes of the input or characters of a road, alone,
  // repeated a few times, past the piece size or up to a few bytes before
  // a piece's end; after `filler` bytes of 'A' when asked for (a head that
  // puts what follows at a cut).
  std::string Text(size_t filler = 0) {
    std::string text;
    for (size_t i = 0; i + width_ <= std::min(filler, budget_); i += width_) Put(&text, 'A', utf16_);
    budget_ -= std::min(budget_, text.size());
    for (int chunks = in_.ConsumeIntegralInRange(1, 6); chunks > 0 && in_.remaining_bytes() > 0; --chunks) {
      const uint8_t kind = in_.ConsumeIntegral<uint8_t>();
      std::string part;
      if (kind & 16) {
        part = Road();
      } else {
        part = in_.ConsumeBytesAsString(width_ * (1 + (kind >> 5)));
        if (utf16_ && (kind & 8)) {  // units made surrogate halves, in any order
          for (size_t i = 1; i < part.size(); i += 2)
            part[i] = static_cast<char>((part[i] & 4 ? 0xD8 : 0xDC) | (part[i] & 3));
        }
      }
      if (kind & 1) {  // a run
        // Short, or around the size of a piece (where a piece may end
        // inside a run that offers no other place), or ending a few bytes
        // before a piece's end, where what follows meets it.
        size_t length;
        if (kind & 2) {
          const uint16_t r = in_.ConsumeIntegral<uint16_t>();
          const size_t end = glyphane::kItemPieceBytes, before = r & 15;
          length = r & 0x8000 ? (end > text.size() + before ? end - text.size() - before : 0)
                              : end - 4096 + r % 8192;
        } else {
          length = in_.ConsumeIntegral<uint8_t>() * part.size();
        }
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
  // Characters of a road the output must keep as one reading of the whole
  // keeps them.
  std::string Road() {
    const uint8_t choice = in_.ConsumeIntegral<uint8_t>();
    const unsigned n = choice / 5;
    std::string out;
    switch (choice % 5) {
      case 0: {  // a language tag and the character it tags, which the engine reads with it
        static constexpr uint32_t kTagged[] = {'H', 0x65E5, 0x1F600};
        Put(&out, 0xE0001, utf16_);
        for (unsigned k = 0; k < 15 + n % 24; ++k) Put(&out, 0xE0061 + (k + n) % 26, utf16_);
        Put(&out, kTagged[n % 3], utf16_);
        break;
      }
      case 1: {  // a letter and a mark it joins, the mark maybe in an overlong form
        static constexpr uint32_t kLetters[] = {0xE6, 'a', 0x304B};
        static constexpr uint32_t kMarks[] = {0x300, 0x301, 0x309A, 0x2E9};
        Put(&out, kLetters[n % 3], utf16_);
        const uint32_t mark = kMarks[n / 3 % 4];
        const size_t form = n / 12 % 4;  // 0: the shortest form, else 4, 5 or 6 bytes
        if (form == 0 || utf16_) Put(&out, mark, utf16_);
        else PutOverlong(&out, mark, 3 + form);
        break;
      }
      case 2: {  // an escape sequence in the text
        static constexpr const char* kSequences[] = {"$B", "(B", "(J", "$(Q", "(I", "$@", "", "$B$3$s\x1B(B"};
        Put(&out, 0x1B, utf16_);
        for (const char* p = kSequences[n % 8]; *p != 0; ++p) Put(&out, static_cast<uint8_t>(*p), utf16_);
        break;
      }
      case 3:  // lone surrogate halves before a pair (UTF-16), or their UTF-8 forms
        if (utf16_) {
          bytes::AppendLe16(&out, n & 1 ? 0xD83D : 0xDC00);
          if (n & 2) bytes::AppendLe16(&out, 0xDC00);
        } else {
          out += n & 1 ? "\xED\xA0\xBD" : "\xED\xB0\x80";
        }
        Put(&out, 0x1F600, utf16_);
        break;
      default: {  // characters beyond U+FFFF, of three UTF-8 bytes, of Latin-1
        static constexpr uint32_t kCharacters[] = {0x1F600, 0x20000, 0x65E5, 0xDB, 0xDC, 0x10FFFF};
        Put(&out, kCharacters[n % 6], utf16_);
        break;
      }
    }
    return out;
  }

  FuzzedDataProvider& in_;
  const bool utf16_;
  const size_t width_;
  size_t budget_ = kMostWritten;
};

void Report(const diff::Case& c, const std::string& why) {
  std::fprintf(stderr, "text output differs from its model: %s\n  %s\n", why.c_str(), diff::Describe(c).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  fuzz::StartEngine();
  diff::Case c;
  c.language = kLanguages[in.ConsumeIntegral<uint8_t>() % std::size(kLanguages)];
  const uint8_t page = in.ConsumeIntegral<uint8_t>();
  c.code_page = page < 128 ? glyphane::TextCodePageOfLanguage(c.language.c_str())
                           : kCodePages[page % std::size(kCodePages)];
  c.charset = fuzz::kRequestCharsets[in.ConsumeIntegral<uint8_t>() % std::size(fuzz::kRequestCharsets)];
  const uint8_t flags = in.ConsumeIntegral<uint8_t>();
  if (flags & 1) c.flags_a |= kFlagAPlainText;
  if (const unsigned form = (flags >> 1) % 6; form != 0) c.flags_a |= kFlagALineEndCrLf << (form - 1);
  c.big_endian = (flags >> 4) & 1;
  if (flags & 0x20) c.limit_share = in.ConsumeIntegral<uint16_t>();
  if (flags & 0x40) c.value_code_page = glyphane::kCodePageUtf8;

  Maker make(in, c.code_page), values(in, diff::ValueCodePage(c));
  const size_t width = c.code_page == 1200 ? 2 : 1;
  size_t written = 0;
  for (int steps = in.ConsumeIntegralInRange(1, 6); steps > 0 && in.remaining_bytes() > 0; --steps) {
    diff::Step step;
    const uint8_t how = in.ConsumeIntegral<uint8_t>();
    step.path = static_cast<diff::Path>(how % 6);
    // A text of the values' code page is carried into items of UTF-16.
    if (step.path == diff::Path::kCarried && c.code_page != glyphane::kCodePageUcs2) step.path = diff::Path::kPieces;
    // A cut: at a capacity of the reader or a small one, with the text's
    // head ending a few bytes before it.
    const size_t cut = how & 0x20 ? kCapacities[(how >> 6) % 3] : how & 0x80 ? 1 + (how >> 3 & 3) * 5 : 0;
    const size_t filler = cut > 8 ? cut - (how >> 3 & 3) * 2 - 1 : 0;
    auto piece_ends = [&] {
      size_t at = 0;
      for (int n = in.ConsumeIntegralInRange(0, 8); n > 0; --n) {
        at += in.ConsumeIntegral<uint8_t>() & 1 ? in.ConsumeIntegral<uint8_t>() % 8
                                                : in.ConsumeIntegral<uint16_t>() * size_t{8};
        step.marks.push_back(at);
      }
    };
    switch (step.path) {
      case diff::Path::kWhole: step.text = make.Text(filler); break;
      case diff::Path::kPieces:
        step.text = make.Text(filler);
        piece_ends();
        break;
      case diff::Path::kCarried:
        step.text = values.Text(filler);
        piece_ends();
        break;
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
        // A value of a few bytes, or one past its cut: the filler counted
        // in the items' units, which a value made in an 8-bit page or
        // UTF-8 doubles in UTF-16 items.
        step.value = cut != 0 ? values.Text(filler / width)
                              : in.ConsumeBytesAsString(in.ConsumeIntegral<uint8_t>() % 32);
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
        step.text = make.Text(filler);
        break;
    }
    if (step.path != diff::Path::kHeld && step.path != diff::Path::kCarried) step.cut = cut;
    written += diff::ItemOf(c, step).size();
    if (written > kMostWritten) break;
    c.steps.push_back(std::move(step));
  }
  if (const std::string why = diff::Compare(c); !why.empty()) Report(c, why);
  return 0;
}
