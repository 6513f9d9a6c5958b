// Programs of this user that are running now, found by their executable file, and ending one
// that we did not start. The updater closes the program it replaces this way.
#pragma once

#include <sys/types.h>

#include <chrono>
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

// The parent of the process `pid` as /proc/<pid>/stat says; 0 when it has gone.
pid_t ParentOf(pid_t pid);

// Ends the process `pid` if it still runs `executablePath`: SIGTERM, then SIGKILL once `grace`
// passed. Signals go through a pidfd taken before the check, so a reused pid is never hit.
// True when it has ended (or was gone already); false when it is another program, not ours
// to signal, or would not end.
bool EndProcess(pid_t pid, const std::string& executablePath, std::chrono::milliseconds grace);

}  // namespace platform
