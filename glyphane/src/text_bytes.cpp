// The lead bytes of a code page, asked of the conversion engine (see
// text_bytes.h). The engine's decoder is run over each byte alone and over
// each lead byte with each byte after it: 256 and at most 65,536 short
// walks, once for each charset of the process, kept for its life. Every
// scan of double-byte text (cleaning, field marks, case rules, header
// codes) reads the table kept here, so it cannot disagree with the
// conversion that reads the same bytes.
#include "text_bytes.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>

#include "dalvex/cconv.h"

namespace glyphane {

namespace {

// The lead bytes of a charset as its decoder reads them, with the pairs it
// reads apart; nullopt when the engine does not know the charset (or is
// not started).
std::optional<LeadByteRules> LeadBytesOfCharset(const TextCharset& charset) {
  CconvCharsetOptions options{};
  options.big_endian = charset.big_endian ? 1 : 0;
  options.skip_invalid = 1;
  LeadByteRules rules;
  LeadBytes& lead = rules.lead;
  int32_t ends[2];
  for (int b = 0; b < 256; ++b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    const int n = cconvCharEnds(charset.name, &options, &byte, 1, ends, 2);
    if (n < 0) return std::nullopt;
    lead[b] = n == 0;  // the byte alone ends inside a character
  }
  // Double-byte text only: a decoder that reads more than two bytes after
  // some lead byte (a UTF-8 sequence, a surrogate pair) has characters of
  // other lengths, which no lead-byte walk follows.
  for (int l = 0; l < 256; ++l) {
    if (!lead[l]) continue;
    for (int b = 0; b < 256; ++b) {
      const uint8_t pair[2] = {static_cast<uint8_t>(l), static_cast<uint8_t>(b)};
      const int n = cconvCharEnds(charset.name, &options, pair, 2, ends, 2);
      if (n <= 0) return LeadByteRules{};
      rules.second_leads[size_t(l) << 8 | size_t(b)] = n == 1 && ends[0] == 1;
    }
  }
  return rules;
}

// The tables made, by charset name: made once, never changed or freed, so
// that a reference handed out stays good.
std::mutex& TablesMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<std::string, LeadByteRules>& Tables() {
  static std::map<std::string, LeadByteRules> tables;
  return tables;
}

// The code pages asked for most recently, each with its table, for the
// callers that ask for every byte: each slot is written once (its table
// last), so that a reader that sees the table sees its code page.
struct Remembered {
  std::atomic<uint32_t> code_page{0};
  std::atomic<const LeadByteRules*> table{nullptr};
};
constexpr size_t kRemembered = 16;
Remembered g_remembered[kRemembered];
std::atomic<size_t> g_remembered_used{0};

}  // namespace

const LeadByteRules& LeadByteRulesOf(uint32_t code_page) {
  const size_t used = std::min(g_remembered_used.load(std::memory_order_acquire), kRemembered);
  for (size_t k = 0; k < used; ++k) {
    const LeadByteRules* table = g_remembered[k].table.load(std::memory_order_acquire);
    if (table != nullptr && g_remembered[k].code_page.load(std::memory_order_relaxed) == code_page) return *table;
  }
  static const LeadByteRules kNone{};
  const TextCharset charset = TextCharsetOf(code_page);
  std::lock_guard<std::mutex> lock(TablesMutex());
  auto found = Tables().find(charset.name);
  if (found == Tables().end()) {
    std::optional<LeadByteRules> lead = LeadBytesOfCharset(charset);
    if (!lead) return kNone;
    found = Tables().emplace(charset.name, *lead).first;
  }
  // Remembered under the lock: no two callers take the same slot, and a
  // code page is remembered once.
  const size_t slot = g_remembered_used.load(std::memory_order_relaxed);
  bool remembered = false;
  for (size_t k = 0; k < std::min(slot, kRemembered) && !remembered; ++k)
    remembered = g_remembered[k].code_page.load(std::memory_order_relaxed) == code_page;
  if (!remembered && slot < kRemembered) {
    g_remembered[slot].code_page.store(code_page, std::memory_order_relaxed);
    g_remembered[slot].table.store(&found->second, std::memory_order_release);
    g_remembered_used.store(slot + 1, std::memory_order_release);
  }
  return found->second;
}

}  // namespace glyphane
