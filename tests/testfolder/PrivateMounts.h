// A mount namespace of the test process's own, so a test may mount a small file system that no
// other process sees and that goes with the process.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

// "" once the process has its own mounts, or why not. Unprivileged, the process first takes a
// user namespace of its own that maps only itself, which gives it the right to mount there.
inline std::string EnterPrivateMountNamespace() {
  if (unshare(CLONE_NEWNS) != 0) {
    if (errno != EPERM || geteuid() == 0) return std::string("unshare: ") + std::strerror(errno);
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      return std::string("no user namespace of our own: ") + std::strerror(errno);
    }
    const std::pair<const char*, std::string> maps[] = {
        {"/proc/self/setgroups", "deny"},
        {"/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1"},
        {"/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"}};
    for (const auto& [file, line] : maps) {
      std::ofstream out(file);
      if (!(out << line << '\n') || !out.flush()) return std::string("cannot write ") + file;
    }
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("mount: ") + std::strerror(errno);
  }
  return {};
}

// EnterPrivateMountNamespace once for the whole process, before any thread of its own (a user
// namespace takes only a process of one thread): "" once mounts made later are seen by no one
// else, or why not.
inline const std::string& OwnMountNamespace() {
  static const std::string why = EnterPrivateMountNamespace();
  return why;
}
