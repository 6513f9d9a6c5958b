/*
 * Stages a package beside the program folder, checks it there, and exchanges the two folders.
 * StageUpdate works out which parts the package must bring, has StagePackage unpack and check
 * them, then compares the version built into the programs with the announced and installed ones.
 * Its result is a staging folder that the caller owns: it goes either to SwapInStaging or to
 * RemoveStaging. CloseProgram belongs between staging and swap. The swap keeps a record on disk
 * while folders change names, so the order of its steps matters.
 */
#include "PackageInstall.h"

#include <glog/logging.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "updatecheck/Leftovers.h"
#include "PackageFiles.h"
#include "course/FolderCopy.h"
#include "Texts.h"
#include "platform/file_status.h"
#include "platform/folder_handle.h"
#include "platform/folders.h"
#include "platform/running_programs.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "updatecheck/CheckUpdate.h"

namespace fs = std::filesystem;

InstallLimits InstallLimitsFromSettings() {
  InstallLimits limits;
  // A negative setting becomes a wait of zero.
  limits.closeWait = std::chrono::seconds(
      std::max(0, platform::Settings::Instance().GetInt("updater.close_wait_seconds", 10)));
  return limits;
}

std::string FolderOf(const std::string& program) {
  // "/opt/suite/PatchFetch" gives "/opt/suite", "/PatchFetch" gives "/" and a bare "PatchFetch"
  // gives ".". Applied to a folder without a trailing slash it gives the parent, which is how
  // staging finds its place.
  const std::size_t slash = program.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : program.substr(0, slash);
}

// Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole string is the name.
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

namespace {

// The first file a course template `part` below `folder` lacks; empty when it is whole.
std::string MissingTemplateFile(const std::string& folder, const SuitePart& part) {
  // The list is asked for by the last part of the path, "Basic" for "Template/Basic". A link or an
  // unreadable entry counts as lacking, since its type is not regular.
  for (const std::string& file : TemplateFiles(NameOf(part.path))) {
    std::error_code error;
    if (fs::symlink_status(fs::path(folder) / part.path / file, error).type() != fs::file_type::regular)
      return file;
  }
  return {};
}

// What `folder`, a package, lacks of `part`, for the log.
std::string Missing(const std::string& folder, const SuitePart& part) {
  switch (part.kind) {
    case SuitePart::Kind::kProgram:
      return std::string("no program ") + part.path + " at its top";
    case SuitePart::Kind::kFile:
      return std::string("no file ") + part.path;
    case SuitePart::Kind::kTemplate:
      return std::string("no file ") + part.path + "/" + MissingTemplateFile(folder, part);
    case SuitePart::Kind::kFolder:
      break;
  }
  return std::string("no folder ") + part.path + " with anything in it";
}

// The message for a package that was not staged.
const wchar_t* StageProblemText(StageProblem problem) {
  // No default label, so a compiler can warn when a new problem has no message; kNone shares the
  // bad-package text.
  switch (problem) {
    case StageProblem::kNoSpace:
      return texts::kNoSpace;
    case StageProblem::kCannotWrite:
      return texts::kWriteFailed;
    case StageProblem::kNone:
    case StageProblem::kBadPackage:
      break;
  }
  return texts::kBadPackage;
}

}  // namespace

bool HoldsPart(const std::string& folder, const SuitePart& part) {
  std::error_code error;
  const fs::path path = fs::path(folder) / part.path;
  // symlink_status looks at the entry itself, so a link in the part's place has the link type and
  // fails each kind below.
  const fs::file_status status = fs::symlink_status(path, error);
  if (error) return false;
  switch (part.kind) {
    case SuitePart::Kind::kProgram:
      return status.type() == fs::file_type::regular &&
             (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
    case SuitePart::Kind::kFile:
      return status.type() == fs::file_type::regular;
    case SuitePart::Kind::kTemplate:
      return status.type() == fs::file_type::directory && MissingTemplateFile(folder, part).empty();
    case SuitePart::Kind::kFolder:
      break;
  }
  // is_empty returns false on an error, which would read as "holds something"; the error test
  // after it must stay in that order.
  return status.type() == fs::file_type::directory && !fs::is_empty(path, error) && !error;
}

void RemoveStaging(const std::string& staging) {
  // An empty name means that no folder was made; SwapInStaging relies on this when it could not
  // get one.
  if (staging.empty()) return;
  std::string failed;
  if (!platform::RemoveTree(staging, &failed)) LOG(WARNING) << "cannot remove " << failed;
}

std::vector<SuitePart> InstalledParts(const std::string& folder) {
  std::vector<SuitePart> parts;
  for (const SuitePart& part : kSuiteParts)
    if (HoldsPart(folder, part)) parts.push_back(part);
  return parts;
}

std::string StagePackage(const std::string& package, const std::string& folder,
                         const std::vector<SuitePart>& parts, const platform::ExtractLimits& limits,
                         StageProblem* problem, std::string* reason) {
  StageProblem unusedProblem;
  StageProblem& why = problem ? *problem : unusedProblem;
  std::string unusedReason;
  std::string& error = reason ? *reason : unusedReason;
  // Set ahead of the first step that can fail; the later steps overwrite it with their own cause.
  why = StageProblem::kCannotWrite;
  // The new folder is made in the parent of `folder`: for "/opt/suite" that is "/opt". The later
  // exchange and renames need both on one file system.
  const std::string staging =
      platform::MakeUniqueFolder(FolderOf(folder), StagingFolderPrefix(folder));
  if (staging.empty()) {
    // errno is saved at once, as building the message may change it.
    const int code = errno;
    if (code == ENOSPC || code == EDQUOT) why = StageProblem::kNoSpace;
    error = FolderOf(folder) + ": " + std::strerror(code);
    LOG(ERROR) << "package not staged: " << error;
    return {};
  }
  platform::ExtractProblem extract = platform::ExtractProblem::kNone;
  if (!platform::ExtractZip(package, staging, limits, &error, &extract)) {
    LOG(ERROR) << "package refused: " << error;
    why = extract == platform::ExtractProblem::kNoSpace       ? StageProblem::kNoSpace
          : extract == platform::ExtractProblem::kCannotWrite ? StageProblem::kCannotWrite
                                                              : StageProblem::kBadPackage;
    RemoveStaging(staging);
    return {};
  }
  // This must come before anything is added to or changed in the staging folder, since an unlisted
  // file is refused.
  if (!MatchesFileList(staging, &error)) {
    LOG(ERROR) << "package refused: " << error;
    why = StageProblem::kBadPackage;
    RemoveStaging(staging);
    return {};
  }
  // A package can agree with its own list and still lack a part, so the required parts are looked
  // up separately.
  for (const SuitePart& part : parts) {
    if (HoldsPart(staging, part)) continue;
    error = Missing(staging, part);
    LOG(ERROR) << "package refused: " << error;
    why = StageProblem::kBadPackage;
    RemoveStaging(staging);
    return {};
  }
  why = StageProblem::kNone;
  error.clear();
  // mkdtemp made it private; the program folder it becomes is not.
  std::error_code ignored;
  // The old folder's permission bits are carried over, so the exchange does not change who can
  // enter it; 0755 stands in when there is no folder yet. A failure here does not undo the
  // staging.
  const fs::file_status status = fs::status(folder, ignored);
  fs::permissions(staging,
                  status.type() == fs::file_type::directory ? status.permissions() & fs::perms::mask
                                                            : fs::perms(0755),
                  ignored);
  return staging;
}

namespace {

// What an update of `program` must bring: it, and every part of the suite its folder holds.
std::vector<SuitePart> UpdateParts(const std::string& program) {
  // InstalledParts drops a program whose owner-execute bit is off, so the loop below adds the one
  // being updated if it is a suite part. Comparing the path pointers works because both sides come
  // from kSuiteParts.
  std::vector<SuitePart> parts = InstalledParts(FolderOf(program));
  // The replaced program, even when its file is not executable now.
  for (const SuitePart& part : kSuiteParts)
    if (NameOf(program) == part.path &&
        std::none_of(parts.begin(), parts.end(), [&](const SuitePart& p) { return p.path == part.path; }))
      parts.push_back(part);
  return parts;
}

// The version every program among `parts` in `folder` was built as; empty with the message
// when one carries none or two differ.
std::string BuiltVersion(const std::string& folder, const std::vector<SuitePart>& parts,
                         std::wstring* refusal) {
  std::string version;
  for (const SuitePart& part : parts) {
    if (part.kind != SuitePart::Kind::kProgram) continue;
    const std::string built = ProgramVersion(folder + "/" + part.path);
    if (built.empty()) {
      LOG(ERROR) << "package refused: " << part.path << " names no version it was built as";
      *refusal = texts::kNoVersion;
      return {};
    }
    // The first program sets the version and the rest must match it as text, so "2.1" and "2.1.0"
    // count as different.
    if (!version.empty() && built != version) {
      LOG(ERROR) << "package refused: its programs were built as " << version << " and " << built;
      *refusal = texts::kBadPackage;
      return {};
    }
    version = built;
  }
  // Reached with an empty version when `parts` holds no program at all.
  if (version.empty()) *refusal = texts::kNoVersion;
  return version;
}

}  // namespace

std::string StagePackage(const std::string& package, const std::string& program,
                         const platform::ExtractLimits& limits, StageProblem* problem) {
  return StagePackage(package, FolderOf(program), UpdateParts(program), limits, problem, nullptr);
}

std::string StageUpdate(const std::string& package, const std::string& program,
                        const UpdateVersions& versions, const platform::ExtractLimits& limits,
                        std::wstring* refusal) {
  StageProblem problem = StageProblem::kNone;
  // Worked out once and used for both staging and the version check, so the programs read for a
  // version are the ones just found in the package.
  const std::vector<SuitePart> parts = UpdateParts(program);
  const std::string staging = StagePackage(package, FolderOf(program), parts, limits, &problem, nullptr);
  if (staging.empty()) {
    *refusal = StageProblemText(problem);
    return {};
  }
  // Read from the staged files, before anything is closed or swapped; an empty result has already
  // set the refusal.
  const std::string version = BuiltVersion(staging, parts, refusal);
  const std::wstring wide = platform::FromUtf8(version);
  if (version.empty()) {
    // BuiltVersion said why
  } else if (!IsVersion(version, versions.announced)) {
    *refusal = texts::WrongVersion(wide, platform::FromUtf8(versions.announced));
  } else if (!IsNewerVersion(version, versions.installed)) {
    *refusal = texts::NotNewer(wide, platform::FromUtf8(versions.installed));
  } else {
    refusal->clear();
    return staging;
  }
  // The three refusals above meet here with their message set; the staging folder goes, since the
  // caller gets no name to remove it by.
  LOG(ERROR) << "package refused: its programs are version \"" << version << "\", the update page announced \""
             << versions.announced << "\", " << versions.installed << " is installed";
  RemoveStaging(staging);
  return {};
}

bool CloseProgram(const std::vector<pid_t>& pids, const std::string& program,
                  std::chrono::milliseconds wait) {
  bool ended = true;
  // EndProcess stands left of &&, so the remaining processes are still ended after one has failed.
  // An empty list gives true.
  for (pid_t pid : pids) ended = platform::EndProcess(pid, program, wait) && ended;
  return ended;
}

bool SwapInStaging(const std::string& staging, const std::string& program,
                   const std::function<void(SwapStep)>& step) {
  const std::string folder = FolderOf(program);
  const std::string previous = folder + ".previous";
  auto done = [&step](SwapStep s) {
    // `step` is empty by default, and calling an empty std::function throws.
    if (step) step(s);
  };
  // For use before the exchange only: afterwards the staging name holds the old program folder,
  // and removing it would destroy the copy to be kept.
  auto giveUp = [&](const std::string& why) {
    LOG(ERROR) << why;
    RemoveSwapRecord(folder);
    RemoveStaging(staging);
    return false;
  };
  // The inode is taken while the name still means the old folder, and the record is written before
  // any folder is renamed. If it cannot be written, nothing has moved yet.
  const std::optional<platform::FileStatus> old = platform::StatPath(folder, false);
  if (!old || old->type != platform::EntryType::Folder ||
      !WriteSwapRecord(folder, {static_cast<int>(platform::OwnProcessId()), old->inode, staging}))
    return giveUp("cannot write down the swap of " + folder);
  done(SwapStep::kRecorded);
  // Removed under a leftover's name, so a kill meanwhile never leaves half a folder as
  // "<folder>.previous".
  if (platform::StatPath(previous, false)) {
    // rename may replace an empty folder, so the fresh unique folder reserves a name and the
    // earlier copy then takes it over in one step.
    const std::string aside = platform::MakeUniqueFolder(FolderOf(folder), StagingFolderPrefix(folder));
    if (aside.empty() || std::rename(previous.c_str(), aside.c_str()) != 0) {
      RemoveStaging(aside);
      return giveUp("cannot move the earlier " + previous + " aside");
    }
    done(SwapStep::kPreviousMovedAside);
    RemoveStaging(aside);
  }
  if (!platform::ExchangeFolders(staging, folder)) return giveUp("cannot exchange " + staging + " and " + folder);
  done(SwapStep::kExchanged);
  // The staging name now holds the old folder; the record lets the next start finish this.
  if (std::rename(staging.c_str(), previous.c_str()) != 0) {
    LOG(WARNING) << "the old program folder stays as " << staging << " until the next start";
    // The new folder is already in place, so this counts as success; the record is left standing
    // because it names the staging folder.
    return true;
  }
  done(SwapStep::kKeptAsPrevious);
  // Removed last: dropping it before the rename would let a kill in between leave the old folder
  // under a staging name with no record of it.
  RemoveSwapRecord(folder);
  LOG(INFO) << "installed the package into " << folder;
  return true;
}
