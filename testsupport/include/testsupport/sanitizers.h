// Whether this build runs under AddressSanitizer. Its allocator keeps freed
// blocks in quarantine and its shadow memory counts against the address
// space, so a test that measures or limits the process's memory says so
// only in builds without it.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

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

// The most memory the process has held at once (its resident peak) since
// the last ResetPeakResident, in bytes; 0 where the system does not say.
inline uint64_t PeakResident() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

// Starts a new resident peak at what the process holds now; false where
// the system does not allow it.
inline bool ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

}  // namespace testsupport
