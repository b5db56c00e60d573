// The writers beside the loads: a store puts a number's bytes in its order
// and the load of that order gives it back, an append adds the same bytes
// to a string's end, and UTF-8 takes each code point in the shortest form
// of its range (a surrogate the caller passes on is three bytes).
#include <gtest/gtest.h>

#include <string>

#include "bytes/byte_cursor.h"
#include "bytes/utf8.h"

namespace {

TEST(ByteWrites, StoresAndAppendsGiveTheLoadsTheirNumbers) {
  const std::string le("\x7F\x80\x00\xFF\x01\x00\x00\x80", 8);  // 0x80000001FF00807F
  const uint64_t v = bytes::LoadLe64(le.data());
  char b[8];
  std::string appended;
  bytes::StoreLe16(b, static_cast<uint16_t>(v));
  EXPECT_EQ(std::string(b, 2), le.substr(0, 2));
  bytes::StoreLe32(b, static_cast<uint32_t>(v));
  EXPECT_EQ(std::string(b, 4), le.substr(0, 4));
  bytes::StoreLe64(b, v);
  EXPECT_EQ(std::string(b, 8), le);
  bytes::StoreBe16(b, static_cast<uint16_t>(v));
  EXPECT_EQ(bytes::LoadBe16(b), 0x807F);
  EXPECT_EQ(std::string(b, 2), "\x80\x7F");
  bytes::StoreBe32(b, static_cast<uint32_t>(v));
  EXPECT_EQ(bytes::LoadBe32(b), 0xFF00807Fu);
  EXPECT_EQ(std::string(b, 4), std::string("\xFF\x00\x80\x7F", 4));
  bytes::AppendLe16(&appended, static_cast<uint16_t>(v));
  bytes::AppendLe32(&appended, static_cast<uint32_t>(v));
  bytes::AppendLe64(&appended, v);
  bytes::AppendBe16(&appended, static_cast<uint16_t>(v));
  bytes::AppendBe32(&appended, static_cast<uint32_t>(v));
  EXPECT_EQ(appended, le.substr(0, 2) + le.substr(0, 4) + le + "\x80\x7F" + std::string("\xFF\x00\x80\x7F", 4));
}

TEST(ByteWrites, Utf8TakesTheShortestFormOfEachRange) {
  const struct {
    char32_t c;
    std::string utf8;
  } cases[] = {
      {0, std::string(1, '\0')}, {0x7F, "\x7F"},         {0x80, "\xC2\x80"},         {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},   {0xD800, "\xED\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"},   {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& k : cases) {
    char b[bytes::kMaxUtf8Bytes];
    std::string appended = "x";
    bytes::AppendUtf8(&appended, k.c);
    EXPECT_EQ(std::string(b, bytes::StoreUtf8(b, k.c)), k.utf8) << static_cast<uint32_t>(k.c);
    EXPECT_EQ(appended, "x" + k.utf8);
  }
}

// A unit of a width chosen at run time: the load reads the bytes in the
// order asked, agreeing with the fixed-width loads, and the store writes
// the same bytes back, keeping only the low bytes of a wider number.
TEST(ByteWrites, UnitsOfEachWidthInEitherOrder) {
  const uint8_t in[4] = {0x81, 0x02, 0xF3, 0x04};
  const struct {
    size_t width;
    bool big;
    uint32_t value;
  } cases[] = {
      {1, false, 0x81},     {1, true, 0x81},       {2, false, 0x0281},       {2, true, 0x8102},
      {3, false, 0xF30281}, {3, true, 0x8102F3},   {4, false, 0x04F30281u},  {4, true, 0x8102F304u},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.width << (k.big ? " big" : " little"));
    EXPECT_EQ(bytes::LoadUnit(in, k.width, k.big), k.value);
    if (k.width == 2) {
      EXPECT_EQ(k.value, k.big ? bytes::LoadBe16(in) : bytes::LoadLe16(in));
    } else if (k.width == 4) {
      EXPECT_EQ(k.value, k.big ? bytes::LoadBe32(in) : bytes::LoadLe32(in));
    }
    uint8_t out[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    const uint32_t wider = k.width < 4 ? k.value | 0xA5u << (8 * k.width) : k.value;
    bytes::StoreUnit(out, wider, k.width, k.big);
    EXPECT_EQ(std::string(out, out + k.width), std::string(in, in + k.width));
    EXPECT_EQ(out[k.width], 0xEE);  // nothing past the unit
  }
}

}  // namespace
