// RAR 5 archives made by hand for the tests: each block with its CRC-32
// and size before the header bytes given, stored files with their data.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

#include "bytes/byte_cursor.h"

namespace rar5test {

inline const std::string kSignature("Rar!\x1A\x07\x01\x00", 8);

// A number as RAR 5 stores it: 7 bits a byte, low bits first.
inline std::string Number(uint64_t v) {
  std::string out;
  do {
    uint8_t b = v & 0x7F;
    v >>= 7;
    out += static_cast<char>(v != 0 ? b | 0x80 : b);
  } while (v != 0);
  return out;
}

inline std::string Le32(uint32_t v) {
  std::string out;
  bytes::AppendLe32(&out, v);
  return out;
}

inline uint32_t Crc(const std::string& bytes) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// A block: CRC-32 and size of `header` (from its type on), then `data`.
inline std::string Block(const std::string& header, const std::string& data = "") {
  std::string sized = Number(header.size()) + header;
  return Le32(Crc(sized)) + sized + data;
}

inline std::string Main(uint64_t archive_flags = 0) { return Block(Number(1) + Number(0) + Number(archive_flags)); }
inline std::string End() { return Block(Number(5) + Number(0) + Number(0)); }

// An extra-area record: its size, type and fields.
inline std::string Record(uint64_t type, const std::string& fields) {
  std::string body = Number(type) + fields;
  return Number(body.size()) + body;
}

// The fields of a stored file's header after its data size: flags (with a
// CRC-32), unpacked size, attributes, CRC-32, method, host (Windows), then
// `name_size` and the name's bytes.
inline std::string FileFields(const std::string& name, const std::string& data, uint64_t name_size) {
  return Number(0x0004) + Number(data.size()) + Number(0x20) + Le32(Crc(data)) + Number(0) + Number(0) +
         Number(name_size) + name;
}

// A stored file: type 2, header flags `flags` with the extra-area and data
// flags added, the sizes of both, the file's fields and `extra`.
inline std::string File(const std::string& name, const std::string& data, const std::string& extra = "",
                        uint64_t flags = 0) {
  std::string header = Number(2) + Number(flags | 0x0002 | (extra.empty() ? 0 : 0x0001));
  if (!extra.empty()) header += Number(extra.size());
  header += Number(data.size()) + FileFields(name, data, name.size()) + extra;
  return Block(header, data);
}

}  // namespace rar5test
