// The blocks the converting streams hand the engine: the reading stream's
// reads of its source, the input buffer they follow one another in, and
// its output block (the get area); the writing stream's input block. The
// reading stream reads 16 KB at a time and converts into 64 KB: each
// conversion call pays its set-up (planning the runs) and leaves its run
// loop at the output's end, a few per cent of converting 4 KB of output
// and still some of 16 KB (16 MB of Windows-31J by direct sessions in
// blocks of output, against one session over the whole text: 16 KB 0.97,
// 64 KB 1.00 to 1.06, a block that stays in the second-level cache, where
// the whole text's output does not); the writing stream keeps 4 KB, the
// unit its length counts past a limit in. Fuzzing builds use 256-byte
// blocks in a 1 KB buffer, so that inputs of a few hundred bytes reach the
// refills, the put-backs across them and the moves to the buffer's front.
#pragma once

#include <cstddef>

namespace ObraCommon::kvb {

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
inline constexpr size_t kBlockBytes = 256;
inline constexpr size_t kReadBlockBytes = 256;
inline constexpr size_t kInputBuffer = 1024;
inline constexpr size_t kDecodedBlockBytes = 256;
#else
inline constexpr size_t kBlockBytes = 4096;
inline constexpr size_t kReadBlockBytes = 16384;
inline constexpr size_t kInputBuffer = 64 * 1024;
inline constexpr size_t kDecodedBlockBytes = 64 * 1024;
#endif

}  // namespace ObraCommon::kvb
