#include "PackageInstall.h"

#include <glog/logging.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Leftovers.h"
#include "platform/file_status.h"
#include "platform/folder_handle.h"
#include "platform/folders.h"
#include "platform/settings.h"

namespace fs = std::filesystem;

InstallLimits InstallLimitsFromSettings() {
  InstallLimits limits;
  limits.closeWait = std::chrono::seconds(
      std::max(0, platform::Settings::Instance().GetInt("updater.close_wait_seconds", 10)));
  return limits;
}

std::string FolderOf(const std::string& program) {
  const std::size_t slash = program.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : program.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

namespace {

bool IsExecutableFile(const std::string& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  return !error && status.type() == fs::file_type::regular &&
         (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
}

}  // namespace

void RemoveStaging(const std::string& staging) {
  if (staging.empty()) return;
  std::string failed;
  if (!platform::RemoveTree(staging, &failed)) LOG(WARNING) << "cannot remove " << failed;
}

std::vector<std::string> InstalledPrograms(const std::string& folder) {
  std::vector<std::string> programs;
  for (const char* name : kSuitePrograms)
    if (IsExecutableFile(folder + "/" + name)) programs.push_back(name);
  return programs;
}

std::string StagePackage(const std::string& package, const std::string& folder,
                         const std::vector<std::string>& programs, const platform::ExtractLimits& limits,
                         StageProblem* problem, std::string* reason) {
  StageProblem unusedProblem;
  StageProblem& why = problem ? *problem : unusedProblem;
  std::string unusedReason;
  std::string& error = reason ? *reason : unusedReason;
  why = StageProblem::kCannotWrite;
  const std::string staging =
      platform::MakeUniqueFolder(FolderOf(folder), StagingFolderPrefix(folder));
  if (staging.empty()) {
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
  for (const std::string& name : programs) {
    if (IsExecutableFile(staging + "/" + name)) continue;
    error = "no program " + name + " at its top";
    LOG(ERROR) << "package refused: " << error;
    why = StageProblem::kBadPackage;
    RemoveStaging(staging);
    return {};
  }
  why = StageProblem::kNone;
  error.clear();
  // mkdtemp made it private; the program folder it becomes is not.
  std::error_code ignored;
  const fs::file_status status = fs::status(folder, ignored);
  fs::permissions(staging,
                  status.type() == fs::file_type::directory ? status.permissions() & fs::perms::mask
                                                            : fs::perms(0755),
                  ignored);
  return staging;
}

std::string StagePackage(const std::string& package, const std::string& program,
                         const platform::ExtractLimits& limits, StageProblem* problem) {
  const std::string folder = FolderOf(program);
  std::vector<std::string> programs = InstalledPrograms(folder);
  if (std::find(programs.begin(), programs.end(), NameOf(program)) == programs.end())
    programs.push_back(NameOf(program));
  return StagePackage(package, folder, programs, limits, problem, nullptr);
}

bool CloseProgram(const std::vector<pid_t>& pids, const std::string& program,
                  std::chrono::milliseconds wait) {
  bool ended = true;
  for (pid_t pid : pids) ended = platform::EndProcess(pid, program, wait) && ended;
  return ended;
}

bool SwapInStaging(const std::string& staging, const std::string& program) {
  const std::string folder = FolderOf(program);
  const std::string previous = folder + ".previous";
  std::string failed;
  if (platform::StatPath(previous, false) && !platform::RemoveTree(previous, &failed)) {
    LOG(ERROR) << "cannot remove the earlier " << failed;
    RemoveStaging(staging);
    return false;
  }
  if (!platform::ExchangeFolders(staging, folder)) {
    RemoveStaging(staging);
    return false;
  }
  // The staging name now holds the old folder.
  if (std::rename(staging.c_str(), previous.c_str()) != 0)
    LOG(WARNING) << "the old program folder stays as " << staging;
  LOG(INFO) << "installed the package into " << folder;
  return true;
}
