// The options the charset streams give the conversion engine: the reading
// stream converts its charset to UTF-16, the writing stream UTF-16 to its
// charset. The streams and their tests take them from here, so that a test
// session converts as a stream does.
#pragma once

#include "dalvex/cconv.h"

namespace ObraCommon::kvb {

struct SessionOptions {
  CconvOptions target{};
  CconvCharsetOptions source{};
};

// Reading: substitutes what UTF-16 cannot carry, line ends as LF (form 3);
// the source looks for a byte order mark (else `bigEndian` gives the order)
// and skips invalid bytes.
inline SessionOptions ReadingSessionOptions(bool bigEndian) {
  SessionOptions o;
  o.target.substitute = 1;
  o.target.line_end_form = 3;
  o.source.big_endian = bigEndian ? 1 : 0;
  o.source.expect_bom = 1;
  o.source.skip_invalid = 1;
  return o;
}

// Writing: what the charset cannot carry becomes U+003F (a code below 256)
// or U+3013, `lineEnds` is the line-end form, a byte order mark when
// asked; the UTF-16 source skips invalid units.
inline SessionOptions WritingSessionOptions(bool bigEndian, int lineEnds, bool byteOrderMark) {
  SessionOptions o;
  o.target.big_endian = bigEndian ? 1 : 0;
  o.target.write_bom = byteOrderMark ? 1 : 0;
  o.target.substitute = 1;
  o.target.substitute_low = 0x3F;
  o.target.substitute_high = 0x3013;
  o.target.line_end_flag = 1;
  o.target.line_end_form = lineEnds;
  o.source.skip_invalid = 1;
  return o;
}

}  // namespace ObraCommon::kvb
