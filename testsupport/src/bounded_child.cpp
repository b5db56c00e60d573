// A child process under an address-space limit (see bounded_child.h).
#include "testsupport/bounded_child.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "testsupport/sanitizers.h"

namespace testsupport {

// Runs work in a forked child and returns its int32 result through a pipe, or -1000 when the pipe,
// the fork or the four-byte read fails, as when the child dies before writing.
int32_t RunWithinAddressSpace(uint64_t headroom, const std::function<int32_t()>& work) {
  uint64_t used_kb = 0;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) used_kb = std::stoull(line.substr(7));
  int fds[2];
  if (pipe(fds) != 0) return -1000;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    if (!kAddressesSanitized) {
      // The cap is the parent's present size plus headroom bytes: 1000 kB and 4096 headroom give
      // 1028096 bytes.
      const rlim_t most = rlim_t(used_kb * 1024 + headroom);
      rlimit limit{most, most};
      setrlimit(RLIMIT_AS, &limit);
    }
    const int32_t answer = work();
    // _exit skips the atexit handlers and stream flushes inherited from the parent; the exit
    // status is 1 only on a short write.
    _exit(write(fds[1], &answer, sizeof answer) == ssize_t(sizeof answer) ? 0 : 1);
  }
  close(fds[1]);
  int32_t answer = -1000;
  if (child < 0 || read(fds[0], &answer, sizeof answer) != ssize_t(sizeof answer)) answer = -1000;
  close(fds[0]);
  if (child > 0) {
    int exit_status = 0;
    // Reaps the child; its status is not used.
    waitpid(child, &exit_status, 0);
  }
  return answer;
}

}  // namespace testsupport
