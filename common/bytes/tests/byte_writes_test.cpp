// The writers beside the loads: each store puts a number's bytes in its
// order and the load of that order gives the number back; the appends add
// the same bytes to a string's end; UTF-8 takes each code point in the
// shortest form of its range, a surrogate passed through as three bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "bytes/byte_cursor.h"
#include "bytes/utf8.h"

namespace {

TEST(ByteWrites, StoresAndAppendsGiveTheLoadsTheirNumbers) {
  struct Case {
    uint64_t value;
    std::string_view le16, le32, le64, be16, be32;
  } cases[] = {
      {0, {"\0\0", 2}, {"\0\0\0\0", 4}, {"\0\0\0\0\0\0\0\0", 8}, {"\0\0", 2}, {"\0\0\0\0", 4}},
      {0x0807060504030201, "\x01\x02", "\x01\x02\x03\x04", "\x01\x02\x03\x04\x05\x06\x07\x08", "\x02\x01",
       "\x04\x03\x02\x01"},
      {0xFFFFFFFFFFFFFFFF, "\xFF\xFF", "\xFF\xFF\xFF\xFF", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "\xFF\xFF",
       "\xFF\xFF\xFF\xFF"},
      {0x80FF00807F, {"\x7F\x80", 2}, {"\x7F\x80\x00\xFF", 4}, {"\x7F\x80\x00\xFF\x80\x00\x00\x00", 8},
       {"\x80\x7F", 2}, {"\xFF\x00\x80\x7F", 4}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value);
    const auto v16 = static_cast<uint16_t>(k.value);
    const auto v32 = static_cast<uint32_t>(k.value);
    char b[8];
    bytes::StoreLe16(b, v16);
    EXPECT_EQ(std::string_view(b, 2), k.le16);
    EXPECT_EQ(bytes::LoadLe16(b), v16);
    bytes::StoreLe32(b, v32);
    EXPECT_EQ(std::string_view(b, 4), k.le32);
    EXPECT_EQ(bytes::LoadLe32(b), v32);
    bytes::StoreLe64(b, k.value);
    EXPECT_EQ(std::string_view(b, 8), k.le64);
    EXPECT_EQ(bytes::LoadLe64(b), k.value);
    bytes::StoreBe16(b, v16);
    EXPECT_EQ(std::string_view(b, 2), k.be16);
    EXPECT_EQ(bytes::LoadBe16(b), v16);
    bytes::StoreBe32(b, v32);
    EXPECT_EQ(std::string_view(b, 4), k.be32);
    EXPECT_EQ(bytes::LoadBe32(b), v32);

    // Appends add after what the string holds, in the same order.
    std::string s = "x";
    bytes::AppendLe16(&s, v16);
    bytes::AppendLe32(&s, v32);
    bytes::AppendLe64(&s, k.value);
    bytes::AppendBe16(&s, v16);
    bytes::AppendBe32(&s, v32);
    EXPECT_EQ(s, "x" + std::string(k.le16) + std::string(k.le32) + std::string(k.le64) + std::string(k.be16) +
                     std::string(k.be32));
  }
}

TEST(ByteWrites, Utf8TakesTheShortestFormOfEachRange) {
  struct Case {
    char32_t c;
    std::string_view utf8;
  } cases[] = {
      {0, {"\0", 1}},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD800, "\xED\xA0\x80"},  // a surrogate the caller chose to pass
      {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  std::string all;
  std::string expected;
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(k.c));
    char b[bytes::kMaxUtf8Bytes];
    const size_t n = bytes::StoreUtf8(b, k.c);
    EXPECT_EQ(std::string_view(b, n), k.utf8);
    bytes::AppendUtf8(&all, k.c);
    expected += k.utf8;
  }
  EXPECT_EQ(all, expected);
}

}  // namespace
