// One direct conversion session over a whole text, with the options the
// charset streams give the converter: what a charset stream must deliver
// when its text is converted block by block.
#pragma once

#include <algorithm>
#include <cstdint>
#include <streambuf>
#include <string>

#include "dalvex/cconv.h"
#include "kvb_sessions.h"

namespace charsettest {

// A source whose buffer holds piece bytes of its text at a time (all of it
// for piece 0), so that characters are cut at the buffer's ends.
struct SourceInPieces : std::streambuf {
  SourceInPieces(const std::string& bytes, size_t piece) : text(bytes), step(piece == 0 ? bytes.size() : piece) {}
  int_type underflow() override {
    if (at >= text.size()) return traits_type::eof();
    char* start = text.data() + at;
    const size_t n = std::min(step, text.size() - at);
    setg(start, start, start + n);
    at += n;
    return traits_type::to_int_type(*start);
  }
  std::string text;
  size_t step;
  size_t at = 0;
};

// The started session over the first length bytes of input, with room for
// all its output, then ended.
inline std::string Run(CconvSession& s, const std::string& input, size_t length) {
  std::string out(input.size() * 4 + 64, '\0');
  s.input = reinterpret_cast<const uint8_t*>(input.data());
  s.input_length = static_cast<int32_t>(length);
  s.output = reinterpret_cast<uint8_t*>(out.data());
  s.output_capacity = static_cast<int32_t>(out.size());
  cconvConvert(&s);
  cconvTermConvert(&s);
  out.resize(static_cast<size_t>(s.output_length));
  return out;
}

// Bytes in charset (a converter name) to UTF-16LE units, as the input
// stream reads them.
inline std::string DirectDecode(const char* charset, const std::string& bytes, bool bigEndian = true) {
  CconvSession s{};
  ObraCommon::kvb::SessionOptions o = ObraCommon::kvb::ReadingSessionOptions(bigEndian);
  if (cconvInitConvert(&s, &o.target, "UTF-16") != 0) return "<no session>";
  if (cconvChgCharset(&s, &o.source, charset) != 0) {
    cconvTermConvert(&s);
    return "<no charset>";
  }
  return Run(s, bytes, bytes.size());
}

// UTF-16LE units to charset, as the output stream writes them.
inline std::string DirectEncode(const char* charset, const std::string& units, int lineEnds,
                                bool byteOrderMark = false) {
  CconvSession s{};
  // Little-endian, as a stream opened with the default order.
  ObraCommon::kvb::SessionOptions o = ObraCommon::kvb::WritingSessionOptions(false, lineEnds, byteOrderMark);
  if (cconvInitConvert(&s, &o.target, charset) != 0) return "<no charset>";
  if (cconvChgCharset(&s, &o.source, "UTF-16") != 0) {
    cconvTermConvert(&s);
    return "<no session>";
  }
  return Run(s, units, units.size() & ~size_t{1});
}

// Whether the engine can write charset (a converter name) from UTF-16, as
// the output stream asks it to. Told apart from any output: the bytes a
// session writes may spell anything.
inline bool HasEncoder(const char* charset) {
  CconvSession s{};
  CconvOptions target{};
  if (cconvInitConvert(&s, &target, charset) != 0) return false;
  CconvCharsetOptions source{};
  const bool known = cconvChgCharset(&s, &source, "UTF-16") == 0;
  uint8_t closing[64];
  s.output = closing;
  s.output_capacity = sizeof closing;
  cconvTermConvert(&s);
  return known;
}

}  // namespace charsettest
