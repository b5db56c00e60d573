// Running a piece of a test in a child process whose memory is bounded, so
// that a reader that would allocate by a size its input only declares
// fails there (its allocation refused) instead of swelling the test.
#pragma once

#include <cstdint>
#include <functional>

namespace testsupport {

// What `work` answers, run in a forked child whose address space may grow
// by at most `headroom` bytes past the parent's; -1000 when the child dies
// or cannot be made. Builds under the address sanitizer, which reserves
// its shadow memory up front, run the child without the limit.
int32_t RunWithinAddressSpace(uint64_t headroom, const std::function<int32_t()>& work);

}  // namespace testsupport
