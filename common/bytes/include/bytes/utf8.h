// Code points written as UTF-8. The caller decides what stands for a value
// that is no character (a surrogate, a value above U+10FFFF): it replaces
// such a value with its own mark before the write, and the writer encodes
// whatever it is given in the one to four bytes of its range (a surrogate
// takes three), so that each caller's mark is its own choice.
#pragma once

#include <cstddef>
#include <string>

namespace bytes {

// Room StoreUtf8 needs for one code point.
inline constexpr size_t kMaxUtf8Bytes = 4;

// Writes `c` at `out`, which has room for kMaxUtf8Bytes; answers how many
// bytes it wrote.
inline size_t StoreUtf8(char* out, char32_t c) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// Adds `c` to the end of `out`.
inline void AppendUtf8(std::string* out, char32_t c) {
  char b[kMaxUtf8Bytes];
  out->append(b, StoreUtf8(b, c));
}

}  // namespace bytes
