// Root passes every permission check, so tests of unreadable files and read-only folders run
// their body in a forked child that has given up root's rights over files: it is then held to
// each file's mode as its owner is, as a teacher's own account would be. Not root: no change.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

constexpr int kCannotGiveUpRootsRights = 100;

// Drops, for good, the rights by which root reads, writes and changes files past their modes.
inline bool GiveUpRootsFileRights() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (const int right : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    const unsigned bit = 1u << (right % 32);
    data[right / 32].effective &= ~bit;
    data[right / 32].permitted &= ~bit;
    data[right / 32].inheritable &= ~bit;
  }
  return syscall(SYS_capset, &header, data) == 0;
}

// The body's result (0..99), kCannotGiveUpRootsRights, or -1 when the child did not end
// normally.
inline int RunAsOrdinaryUser(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!GiveUpRootsFileRights()) _exit(kCannotGiveUpRootsRights);
    _exit(body());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
