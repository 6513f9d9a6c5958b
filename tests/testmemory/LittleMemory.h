// Tests of running out of memory run their body in a forked child whose address space has only
// a little room left, so the parent test process keeps its own memory.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <functional>

// The sanitizers' allocators end the process where the library's would throw std::bad_alloc,
// so out-of-memory tests cannot run in a sanitizer build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerAllocator = true;
#else
constexpr bool kSanitizerAllocator = false;
#endif

constexpr int kCannotLimitMemory = 2;
constexpr int kFailureEscaped = 3;

// The child's wait status (-1 when it could not be waited for). The child exits 0 when `body`
// returned true, 1 when it returned false, or with one of the codes above.
inline int RunWithLittleMemory(std::uint64_t headroom_bytes, const std::function<bool()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::uint64_t kib = 0;
    std::FILE* status = std::fopen("/proc/self/status", "r");
    for (char line[256]; status && std::fgets(line, sizeof line, status);) {
      std::sscanf(line, "VmSize: %" SCNu64, &kib);
    }
    if (status) std::fclose(status);
    const rlim_t limit = (kib << 10) + headroom_bytes;
    const rlimit small{limit, limit};
    if (kib == 0 || setrlimit(RLIMIT_AS, &small) != 0) _exit(kCannotLimitMemory);
    try {
      _exit(body() ? 0 : 1);
    } catch (...) {
      _exit(kFailureEscaped);
    }
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return status;
}
