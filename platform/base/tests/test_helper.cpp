// The other process of the two-process tests. Each command writes what it saw to a file
// (atomically, so the test never reads half of it) and then exits or waits to be killed.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/key_store.h"
#include "platform/named_lock.h"
#include "platform/process.h"
#include "platform/shared_memory.h"

namespace {

void Report(const std::string& path, const std::string& text) {
  platform::WriteFileAtomic(path, text);
}

[[noreturn]] void WaitToBeKilled() {
  for (;;) pause();
}

std::string OpenDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return "error";
  std::vector<int> fds;
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::atoi(e->d_name);
    if (fd != dirfd(dir)) fds.push_back(fd);
  }
  closedir(dir);
  std::string out;
  for (std::size_t i = 0; i < fds.size(); ++i) out += (i ? " " : "") + std::to_string(fds[i]);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // As the desktop's "open" command: record the arguments.
  if (const char* file = std::getenv("TAVIX_HELPER_ARGS_FILE")) {
    std::string all;
    for (int i = 1; i < argc; ++i) all += std::string(argv[i]) + '\0';
    Report(file, all);
    return 0;
  }
  if (argc < 2) return 2;
  const std::string command = argv[1];
  auto arg = [&](int i) { return std::string(i < argc ? argv[i] : ""); };

  if (command == "exit") return std::atoi(argv[2]);
  if (command == "sleep") WaitToBeKilled();
  if (command == "sleep-ms") {
    usleep(static_cast<useconds_t>(std::atoi(argv[2])) * 1000);
    return 0;
  }
  if (command == "ignore-term") {
    signal(SIGTERM, SIG_IGN);
    Report(arg(2), "ready");
    WaitToBeKilled();
  }
  if (command == "tied") {  // tied <file> <program> <arguments...>: start it, wait to be killed
    const std::vector<std::string> args(argv + 4, argv + argc);
    platform::ChildProcess child = platform::ChildProcess::Start(
        arg(3), args, platform::ChildProcess::Options{.workingFolder = {}, .endsWithThread = true});
    Report(arg(2), child.started() ? "ready" : "failed");
    WaitToBeKilled();
  }
  if (command == "args") {  // args <file> <arguments...>
    std::string all;
    for (int i = 3; i < argc; ++i) all += std::string(argv[i]) + '\0';
    Report(arg(2), all);
    return 0;
  }
  if (command == "fds") {
    Report(arg(2), OpenDescriptors());
    return 0;
  }
  if (command == "pwd") {
    char buf[4096];
    Report(arg(2), getcwd(buf, sizeof buf) ? buf : "error");
    return 0;
  }
  if (command == "lock" || command == "lock-then-close") {  // <name> <file>: hold it
    platform::NamedLock lock(arg(2));
    if (!lock.TryLock()) {
      Report(arg(3), "busy");
      return 3;
    }
    if (command == "lock-then-close") close(lock.descriptor());  // as a crash handler does
    Report(arg(3), "locked");
    WaitToBeKilled();
  }
  if (command == "probe") {  // <name> <file>: what a second holder sees
    platform::NamedLock lock(arg(2));
    const bool exists = lock.alreadyExists();
    const bool took = lock.TryLock();
    Report(arg(3), "exists=" + std::to_string(exists) + " took=" + std::to_string(took));
    return 0;
  }
  if (command == "shm-hold") {  // <name> <size> <text> <file>: write the text and stay
    platform::SharedMemory shm(arg(2), std::strtoul(argv[3], nullptr, 10));
    if (!shm.valid()) {
      Report(arg(5), "invalid");
      return 3;
    }
    std::memcpy(shm.data(), argv[4], std::min(std::strlen(argv[4]) + 1, shm.size()));
    Report(arg(5), "created=" + std::to_string(shm.created()));
    WaitToBeKilled();
  }
  if (command == "shm-read") {  // <name> <size> <file>
    platform::SharedMemory shm(arg(2), std::strtoul(argv[3], nullptr, 10));
    std::string text;
    if (shm.valid()) {
      const char* bytes = static_cast<const char*>(shm.data());
      text.assign(bytes, strnlen(bytes, shm.size()));
    }
    Report(arg(4), "valid=" + std::to_string(shm.valid()) +
                       " created=" + std::to_string(shm.created()) + " data=" + text);
    return 0;
  }
  if (command == "keystore") {  // <path> <lock name> <prefix> <count>
    platform::KeyStore store(arg(2), arg(3));
    const int count = std::atoi(argv[5]);
    for (int i = 0; i < count; ++i) {
      if (!store.SetDword("Software\\Race", arg(4) + std::to_string(i), i)) return 4;
    }
    return 0;
  }
  return 2;
}
