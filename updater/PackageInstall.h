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

// The folder of a program path, without a trailing "/", and the last part of a path.
std::string FolderOf(const std::string& program);
std::string NameOf(const std::string& path);

// Why a package was not staged.
enum class StageProblem {
  kNone,
  kBadPackage,   // no zip, a refused entry, bytes not as announced, a program of the suite missing
  kNoSpace,      // more than the disk has free
  kCannotWrite,  // the parent folder may not be written (a system-wide installation), …
};

// The programs of the suite, the updater first: a package that lacks one the installed folder
// holds would leave a desktop entry pointing at nothing, or no way to update again.
inline constexpr const char* kSuitePrograms[] = {"PatchFetch",   "StudioConsole", "TutorStation",
                                                 "DeckComposer", "ReelCutter",    "ListMigrator",
                                                 "LessonBrowse"};

// The programs of the suite that `folder` holds as executable files, in the order above.
std::vector<std::string> InstalledPrograms(const std::string& folder);

// Unpacks `package` into a new staging folder beside `folder` (so on the same file system) and
// checks that its top holds an executable file of each name in `programs`. The staging folder,
// or empty when anything failed, with the kind in `*problem` and the reason in `*reason`;
// nothing stays behind then.
std::string StagePackage(const std::string& package, const std::string& folder,
                         const std::vector<std::string>& programs, const platform::ExtractLimits& limits,
                         StageProblem* problem, std::string* reason);

// StagePackage for an update of `program`: the package must hold it and every program of the
// suite its folder holds.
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
