// The offices a process started: soffice.bin processes right below it, or below the keeper that
// ties an office to the thread that started it.
#pragma once

#include <sys/types.h>

#include <vector>

#include "office/OfficeProcess.h"
#include "platform/running_programs.h"

inline std::vector<pid_t> OfficesOf(pid_t process) {
  std::vector<pid_t> offices;
  for (pid_t pid : platform::ProcessesRunning(office::OfficeProgramFolder() + "/soffice.bin")) {
    const pid_t parent = platform::ParentOf(pid);
    if (parent == process || platform::ParentOf(parent) == process) offices.push_back(pid);
  }
  return offices;
}
