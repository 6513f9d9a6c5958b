// Installing a downloaded package over the program folder. The steps are ordered so that a bad
// package never closes the teacher's program: the archive is checked and unpacked into a
// staging folder beside the program folder first, only then is the program closed, and one
// exchange puts the new folder in place, keeping the old one as "<folder>.previous".
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/running_programs.h"
#include "platform/zip.h"

struct InstallLimits {
  platform::ExtractLimits archive;
  std::chrono::milliseconds closeWait{std::chrono::seconds(10)};  // SIGTERM, then SIGKILL
};
// From the setting "updater.close_wait_seconds" (10).
InstallLimits InstallLimitsFromSettings();

// The folder of a program path, without a trailing "/".
std::string FolderOf(const std::string& program);

// Why a package was not staged.
enum class StageProblem {
  kNone,
  kBadPackage,   // no zip, a refused entry, bytes not as announced, no program at its top
  kNoSpace,      // more than the disk has free
  kCannotWrite,  // the parent folder may not be written (a system-wide installation), …
};

// Unpacks `package` into a new staging folder beside the folder of `program` (so on the same
// file system) and checks that its top holds an executable file of `program`'s name. The
// staging folder, or empty when anything failed, with the reason in `*problem`; nothing stays
// behind then.
std::string StagePackage(const std::string& package, const std::string& program,
                         const platform::ExtractLimits& limits, StageProblem* problem = nullptr);

// Ends `pids` (platform::ProcessesRunning of `program`) while they still run it: SIGTERM, SIGKILL after `wait`. False when one
// would not end.
bool CloseProgram(const std::vector<pid_t>& pids, const std::string& program,
                  std::chrono::milliseconds wait);

// Swaps the staging folder in for the folder of `program` in one step and keeps the old folder
// as "<folder>.previous" (an older one goes first). False when the swap failed: the program
// folder is then untouched and the staging folder removed.
bool SwapInStaging(const std::string& staging, const std::string& program);

// Removes a staging folder that will not be swapped in.
void RemoveStaging(const std::string& staging);
