// Bounded reads over bytes taken from outside input: a file's head, a
// record, a part read whole. ByteCursor is a view of `size` bytes (it owns
// none) whose every read answers whether it fit: a number is a
// std::optional that is empty when the read would leave the view, a
// sub-view is cut to what lies inside. Positions and lengths are 64-bit, so
// a position or length read from a file cannot wrap when checked.
//
// The Load* functions read at a pointer the caller has already checked
// (a fixed-size record read whole, a header of known length), and the
// Store* functions write at one with room for the number (LoadUnit and
// StoreUnit for a width chosen at run time); with the
// Append* forms, which add a number to the end of a string, they are the
// one definition of the byte orders that every reader and writer uses.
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

inline void StoreLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
  StoreLe16(p, static_cast<uint16_t>(v));
  StoreLe16(p + 2, static_cast<uint16_t>(v >> 16));
}
inline void StoreLe64(uint8_t* p, uint64_t v) {
  StoreLe32(p, static_cast<uint32_t>(v));
  StoreLe32(p + 4, static_cast<uint32_t>(v >> 32));
}
inline void StoreBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void StoreBe32(uint8_t* p, uint32_t v) {
  StoreBe16(p, static_cast<uint16_t>(v >> 16));
  StoreBe16(p + 2, static_cast<uint16_t>(v));
}

// A unit of `width` bytes (1 to 4), most significant byte first when
// `big_endian`: for readers and writers whose width is chosen at run time
// (a charset's code unit, an entry of a code table, a length of one to
// four bytes). A store of a number wider than the unit keeps its low bytes.
inline uint32_t LoadUnit(const uint8_t* p, size_t width, bool big_endian) {
  uint32_t v = 0;
  for (size_t k = 0; k < width; ++k) v |= uint32_t{p[k]} << (8 * (big_endian ? width - 1 - k : k));
  return v;
}
inline void StoreUnit(uint8_t* p, uint32_t v, size_t width, bool big_endian) {
  for (size_t k = 0; k < width; ++k) p[k] = static_cast<uint8_t>(v >> (8 * (big_endian ? width - 1 - k : k)));
}

// The char pointer forms, for buffers held as char.
inline uint16_t LoadLe16(const char* p) { return LoadLe16(reinterpret_cast<const uint8_t*>(p)); }
inline uint32_t LoadLe32(const char* p) { return LoadLe32(reinterpret_cast<const uint8_t*>(p)); }
inline uint64_t LoadLe64(const char* p) { return LoadLe64(reinterpret_cast<const uint8_t*>(p)); }
inline uint16_t LoadBe16(const char* p) { return LoadBe16(reinterpret_cast<const uint8_t*>(p)); }
inline uint32_t LoadBe32(const char* p) { return LoadBe32(reinterpret_cast<const uint8_t*>(p)); }
inline void StoreLe16(char* p, uint16_t v) { StoreLe16(reinterpret_cast<uint8_t*>(p), v); }
inline void StoreLe32(char* p, uint32_t v) { StoreLe32(reinterpret_cast<uint8_t*>(p), v); }
inline void StoreLe64(char* p, uint64_t v) { StoreLe64(reinterpret_cast<uint8_t*>(p), v); }
inline void StoreBe16(char* p, uint16_t v) { StoreBe16(reinterpret_cast<uint8_t*>(p), v); }
inline void StoreBe32(char* p, uint32_t v) { StoreBe32(reinterpret_cast<uint8_t*>(p), v); }
inline uint32_t LoadUnit(const char* p, size_t width, bool big_endian) {
  return LoadUnit(reinterpret_cast<const uint8_t*>(p), width, big_endian);
}
inline void StoreUnit(char* p, uint32_t v, size_t width, bool big_endian) {
  StoreUnit(reinterpret_cast<uint8_t*>(p), v, width, big_endian);
}

// A number added to the end of `out` in its byte order.
inline void AppendLe16(std::string* out, uint16_t v) {
  char b[2];
  StoreLe16(b, v);
  out->append(b, sizeof b);
}
inline void AppendLe32(std::string* out, uint32_t v) {
  char b[4];
  StoreLe32(b, v);
  out->append(b, sizeof b);
}
inline void AppendLe64(std::string* out, uint64_t v) {
  char b[8];
  StoreLe64(b, v);
  out->append(b, sizeof b);
}
inline void AppendBe16(std::string* out, uint16_t v) {
  char b[2];
  StoreBe16(b, v);
  out->append(b, sizeof b);
}
inline void AppendBe32(std::string* out, uint32_t v) {
  char b[4];
  StoreBe32(b, v);
  out->append(b, sizeof b);
}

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
