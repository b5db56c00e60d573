// SHA-256 of byte strings, for tests that compare contents with what an
// independent program reports as a hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct sha256_ctx;

namespace testsupport {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(const void* data, size_t size);
  // The digest as 64 lower-case hex digits; the object is spent afterwards.
  std::string HexDigest();

 private:
  std::unique_ptr<sha256_ctx> ctx_;
};

std::string Sha256Hex(std::string_view bytes);

}  // namespace testsupport
