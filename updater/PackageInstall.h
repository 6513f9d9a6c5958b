// Installing a downloaded package over the program folder. The steps are ordered so that a bad
// package never closes the teacher's program: the archive is checked and unpacked into a
// staging folder beside the program folder first, only then is the program closed, and one
// exchange puts the new folder in place, keeping the old one as "<folder>.previous".
#pragma once

#include <chrono>
#include <functional>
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
  kBadPackage,   // no zip, a refused entry, files not as its list names, a part of the suite missing
  kNoSpace,      // more than the disk has free
  kCannotWrite,  // the parent folder may not be written (a system-wide installation), …
};

// A part of the suite that a program folder holds, by its path below the folder.
struct SuitePart {
  enum class Kind {
    kProgram,  // an executable file
    kFile,     // a plain file: a library, a profile
    kFolder,   // a folder that holds something
    kTemplate,  // a course template with every file a course plays with (TemplateFiles)
  };
  const char* path;
  Kind kind;
};

// Every part of the suite that it needs to work, the updater first: a package that lacks one
// the installed folder holds would leave a desktop entry pointing at nothing, no way to update
// again, a console that cannot record or an office without the add-in.
inline constexpr SuitePart kSuiteParts[] = {
    {"PatchFetch", SuitePart::Kind::kProgram},
    {"StudioConsole", SuitePart::Kind::kProgram},
    {"TutorStation", SuitePart::Kind::kProgram},
    {"DeckComposer", SuitePart::Kind::kProgram},
    {"ReelCutter", SuitePart::Kind::kProgram},
    {"ListMigrator", SuitePart::Kind::kProgram},
    {"LessonBrowse", SuitePart::Kind::kProgram},
    {"Template/Basic", SuitePart::Kind::kTemplate},
    {"Template/Basic_bigVideo", SuitePart::Kind::kTemplate},
    {"Template/Course", SuitePart::Kind::kTemplate},
    {"Template/Course_bigVideo", SuitePart::Kind::kTemplate},
    {"SlideHook.so", SuitePart::Kind::kFile},
    {"SlideHookTutor.so", SuitePart::Kind::kFile},
    {"SlideRaster.so", SuitePart::Kind::kFile},
    {"regsvr", SuitePart::Kind::kProgram},
    {"avcut/avcut", SuitePart::Kind::kProgram},
    {"avcut/vorek.profile", SuitePart::Kind::kFile},
    {"images", SuitePart::Kind::kFolder},
    {"uires/image", SuitePart::Kind::kFolder},
};

// Whether `folder` holds `part` as its kind asks (links do not count).
bool HoldsPart(const std::string& folder, const SuitePart& part);

// The parts of the suite that `folder` holds, in the order above.
std::vector<SuitePart> InstalledParts(const std::string& folder);

// Unpacks `package` into a new staging folder beside `folder` (so on the same file system) and
// checks that it holds exactly the files its list names (kFileList) and each of `parts`. The staging folder, or empty when anything failed,
// with the kind in `*problem` and the reason in `*reason`; nothing stays behind then.
std::string StagePackage(const std::string& package, const std::string& folder,
                         const std::vector<SuitePart>& parts, const platform::ExtractLimits& limits,
                         StageProblem* problem, std::string* reason);

// StagePackage for an update of `program`: the package must hold it and every part of the
// suite its folder holds.
std::string StagePackage(const std::string& package, const std::string& program,
                         const platform::ExtractLimits& limits, StageProblem* problem = nullptr);

// What an update must bring: the version the update page announced, newer than the installed one.
struct UpdateVersions {
  std::string announced;  // the hand-off's version
  std::string installed;  // the running suite's own
};

// StagePackage for an update of `program` that also refuses a package whose programs were not
// all built as the announced version, newer than the installed one, so a page naming the wrong
// file or a package labelled wrongly never downgrades the suite. The staging folder, or empty
// with the message for the teacher in `*refusal`; nothing stays behind then.
std::string StageUpdate(const std::string& package, const std::string& program,
                        const UpdateVersions& versions, const platform::ExtractLimits& limits,
                        std::wstring* refusal);

// Ends `pids` (platform::ProcessesRunning of `program`) while they still run it: SIGTERM, SIGKILL after `wait`. False when one
// would not end.
bool CloseProgram(const std::vector<pid_t>& pids, const std::string& program,
                  std::chrono::milliseconds wait);

// The steps of a swap, each of which a kill may end it after.
enum class SwapStep {
  kRecorded,            // the swap is written down (SwapRecord)
  kPreviousMovedAside,  // an older "<folder>.previous" has a leftover's name, to be removed
  kExchanged,           // the new folder is in place, the old one under the staging name
  kKeptAsPrevious,      // the old one is "<folder>.previous"
};

// Swaps the staging folder in for the folder of `program` in one step and keeps the old folder
// as "<folder>.previous" (an older one goes first). False when the swap failed: the program
// folder is then untouched and the staging folder removed. A kill at any step leaves a program
// folder that starts, and the next start's SweepLeftovers finishes or undoes the rest.
// `step` is called after each step (for tests).
bool SwapInStaging(const std::string& staging, const std::string& program,
                   const std::function<void(SwapStep)>& step = {});

// Removes a staging folder that will not be swapped in.
void RemoveStaging(const std::string& staging);
