// Bounded reads over bytes taken from outside input: a file's head, a
// record, a part read whole. ByteCursor is a view of `size` bytes (it owns
// none) whose every read answers whether it fit: a number is a
// std::optional that is empty when the read would leave the view, a
// sub-view is cut to what lies inside. Positions and lengths are 64-bit, so
// a position or length read from a file cannot wrap when checked.
//
// The Load* functions read at a pointer the caller has already checked
// (a fixed-size record read whole, a header of known length); they are the
// one definition of the byte orders that every reader uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace bytes {

inline uint16_t LoadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint64_t LoadLe64(const uint8_t* p) { return uint64_t{LoadLe32(p)} | (uint64_t{LoadLe32(p + 4)} << 32); }
inline uint16_t LoadBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t LoadBe32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline double LoadLeF64(const uint8_t* p) {
  const uint64_t bits = LoadLe64(p);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The signed char pointer forms, for buffers held as char.
inline uint16_t LoadLe16(const char* p) { return LoadLe16(reinterpret_cast<const uint8_t*>(p)); }
inline uint32_t LoadLe32(const char* p) { return LoadLe32(reinterpret_cast<const uint8_t*>(p)); }
inline uint64_t LoadLe64(const char* p) { return LoadLe64(reinterpret_cast<const uint8_t*>(p)); }

class ByteCursor {
 public:
  ByteCursor() = default;
  ByteCursor(const uint8_t* data, uint64_t size) : data_(data), size_(size) {}

  uint64_t size() const { return size_; }
  const uint8_t* data() const { return data_; }

  // True when [pos, pos + n) lies inside the view.
  bool Has(uint64_t pos, uint64_t n) const { return pos <= size_ && n <= size_ - pos; }

  // The sub-view [pos, pos + n), cut to what lies inside.
  ByteCursor Sub(uint64_t pos, uint64_t n) const {
    if (pos >= size_) return {};
    if (n > size_ - pos) n = size_ - pos;
    return ByteCursor(data_ + pos, n);
  }

  std::optional<uint8_t> U8(uint64_t pos) const {
    if (!Has(pos, 1)) return std::nullopt;
    return data_[pos];
  }
  std::optional<uint16_t> U16(uint64_t pos) const {
    if (!Has(pos, 2)) return std::nullopt;
    return LoadLe16(data_ + pos);
  }
  std::optional<uint32_t> U32(uint64_t pos) const {
    if (!Has(pos, 4)) return std::nullopt;
    return LoadLe32(data_ + pos);
  }
  std::optional<uint64_t> U64(uint64_t pos) const {
    if (!Has(pos, 8)) return std::nullopt;
    return LoadLe64(data_ + pos);
  }
  std::optional<double> F64(uint64_t pos) const {
    if (!Has(pos, 8)) return std::nullopt;
    return LoadLeF64(data_ + pos);
  }
  std::optional<uint16_t> Be16(uint64_t pos) const {
    if (!Has(pos, 2)) return std::nullopt;
    return LoadBe16(data_ + pos);
  }
  std::optional<uint32_t> Be32(uint64_t pos) const {
    if (!Has(pos, 4)) return std::nullopt;
    return LoadBe32(data_ + pos);
  }

  // The bytes [pos, pos + n), cut to what lies inside the view.
  std::string_view View(uint64_t pos, uint64_t n) const {
    ByteCursor sub = Sub(pos, n);
    return std::string_view(reinterpret_cast<const char*>(sub.data_), sub.size_);
  }
  // The same bytes as a string of their own.
  std::string Bytes(uint64_t pos, uint64_t n) const { return std::string(View(pos, n)); }

 private:
  const uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
};

}  // namespace bytes
