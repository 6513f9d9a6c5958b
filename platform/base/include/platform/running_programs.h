// Programs of this user that are running now, found by their executable file, and ending one
// that we did not start. The updater closes the program it replaces this way.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The processes of this user (this one left out) whose executable is `executablePath`, as
// /proc/<pid>/exe names it; a program whose file was deleted or replaced since it started (" (deleted)")
// counts. `executablePath` is compared after resolving links when it exists. A program of
// the same file name in another folder is not one of them.
std::vector<pid_t> ProcessesRunning(const std::string& executablePath);

// This process's id, and whether a process of the id `pid` exists now (of any user).
pid_t OwnProcessId();
bool ProcessExists(pid_t pid);

// What /proc/<pid>/stat says of the process `pid`; nothing when it has gone.
struct ProcessStat {
  char state = 0;  // 'R', 'S', 'D', 'Z' (ended, not yet reaped), …
  pid_t parent = 0;
  std::uint64_t cpuTicks = 0;  // user and system time so far, in sysconf(_SC_CLK_TCK) ticks
  int threads = 0;
};
std::optional<ProcessStat> ReadProcessStat(pid_t pid);

// The command line of the process `pid` (its program first) and its environment ("NAME=value"
// each), as it started; empty when it has gone or is not ours to read.
std::vector<std::string> ProcessArguments(pid_t pid);
std::vector<std::string> ProcessEnvironment(pid_t pid);

// The parent of the process `pid`; 0 when it has gone.
pid_t ParentOf(pid_t pid);

// True when the process `pid` runs no more: gone, or a zombie with no thread left. Its first
// thread turns zombie as soon as it ends, even while the others still run.
bool ProcessEnded(pid_t pid);

// Ends the process `pid` if it still runs `executablePath`: SIGTERM, then SIGKILL once `grace`
// passed. Signals go through a pidfd taken before the check, so a reused pid is never hit.
// True when it has ended (or was gone already); false when it is another program, not ours
// to signal, or would not end.
bool EndProcess(pid_t pid, const std::string& executablePath, std::chrono::milliseconds grace);

// Folders a run names after its process id, so that a later run can remove those of runs that
// were ended without cleaning up (killed, a crash, a power cut): `base` + "<our pid>-".
std::string RunFolderPrefix(const std::string& base);
// Removes this user's folders right in `parent` named `base`<pid>-… whose run no longer goes on;
// nothing else.
void RemoveFoldersOfEndedRuns(const std::string& parent, const std::string& base);

}  // namespace platform
