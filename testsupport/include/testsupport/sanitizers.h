// Whether this build runs under AddressSanitizer. Its allocator keeps freed
// blocks in quarantine and its shadow memory counts against the address
// space, so a test that measures or limits the process's memory says so
// only in builds without it.
#pragma once

namespace testsupport {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressesSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressesSanitized = true;
#else
inline constexpr bool kAddressesSanitized = false;
#endif
#else
inline constexpr bool kAddressesSanitized = false;
#endif

}  // namespace testsupport
