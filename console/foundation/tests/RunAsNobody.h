// Root passes every permission check, so tests of unreadable files and read-only folders run
// their body in a forked child as the unprivileged user 65534 (as ourselves when not root).
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

constexpr uid_t kNobody = 65534;

constexpr int kCannotBecomeNobody = 100;
constexpr int kFolderOutOfReach = 101;  // a build tree below a private folder: skip the test

// The body's result (0..99), one of the codes above, or -1 when the child did not end
// normally. `folder` is the one MakeFolderForNobody made.
inline int RunAsNobody(const std::filesystem::path& folder, const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 ||
                          setuid(kNobody) != 0)) {
      _exit(kCannotBecomeNobody);
    }
    if (access(folder.c_str(), R_OK | W_OK | X_OK) != 0) _exit(kFolderOutOfReach);
    _exit(body());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A fresh folder the child may write into.
inline void MakeFolderForNobody(const std::filesystem::path& folder) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  if (getuid() == 0) (void)!chown(folder.c_str(), kNobody, kNobody);
}
