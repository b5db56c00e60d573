// The bounded reads of ByteCursor at the edges of their view: a read that
// fits answers its number in its byte order, one that would leave the view
// (by one byte, or by a position or length near the top of the 64-bit range
// that would wrap an unchecked sum) answers nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "bytes/byte_cursor.h"

namespace {

using bytes::ByteCursor;

constexpr uint8_t kBytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
constexpr uint64_t kTop = std::numeric_limits<uint64_t>::max();

TEST(ByteCursor, ReadsAnswerOnlyWhenTheyFit) {
  const ByteCursor c(kBytes, sizeof kBytes);
  struct Case {
    uint64_t pos;
    std::optional<uint64_t> u8, u16, u32, u64, be16, be32;
  } cases[] = {
      {0, 0x01, 0x0201, 0x04030201, 0x0807060504030201, 0x0102, 0x01020304},
      {1, 0x02, 0x0302, 0x05040302, 0x0908070605040302, 0x0203, 0x02030405},
      {5, 0x06, 0x0706, 0x09080706, {}, 0x0607, 0x06070809},
      {7, 0x08, 0x0908, {}, {}, 0x0809, {}},
      {8, 0x09, {}, {}, {}, {}, {}},
      {9, {}, {}, {}, {}, {}, {}},
      {kTop, {}, {}, {}, {}, {}, {}},
      {kTop - 1, {}, {}, {}, {}, {}, {}},
  };
  auto widen = [](auto value) -> std::optional<uint64_t> {
    if (!value) return std::nullopt;
    return uint64_t{*value};
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.pos);
    EXPECT_EQ(widen(c.U8(k.pos)), k.u8);
    EXPECT_EQ(widen(c.U16(k.pos)), k.u16);
    EXPECT_EQ(widen(c.U32(k.pos)), k.u32);
    EXPECT_EQ(widen(c.U64(k.pos)), k.u64);
    EXPECT_EQ(widen(c.Be16(k.pos)), k.be16);
    EXPECT_EQ(widen(c.Be32(k.pos)), k.be32);
    EXPECT_EQ(c.F64(k.pos).has_value(), k.u64.has_value());
  }
}

TEST(ByteCursor, SubViewsAreCutToWhatLiesInside) {
  const ByteCursor c(kBytes, sizeof kBytes);
  struct Case {
    uint64_t pos, n;
    bool has;
    std::string_view bytes;
  } cases[] = {
      {0, 9, true, "\x01\x02\x03\x04\x05\x06\x07\x08\x09"},
      {7, 2, true, "\x08\x09"},
      {7, 3, false, "\x08\x09"},
      {9, 0, true, ""},
      {9, 1, false, ""},
      {2, kTop, false, "\x03\x04\x05\x06\x07\x08\x09"},
      {kTop, 2, false, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.pos << "+" << k.n);
    EXPECT_EQ(c.Has(k.pos, k.n), k.has);
    EXPECT_EQ(c.View(k.pos, k.n), k.bytes);
    EXPECT_EQ(c.Bytes(k.pos, k.n), k.bytes);
    EXPECT_EQ(c.Sub(k.pos, k.n).size(), k.bytes.size());
  }
  // A sub-view reads inside itself only.
  EXPECT_EQ(c.Sub(7, 2).U16(0), 0x0908);
  EXPECT_FALSE(c.Sub(7, 2).U32(0));
}

}  // namespace
