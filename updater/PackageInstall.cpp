#include "PackageInstall.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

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

namespace {

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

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

std::string StagePackage(const std::string& package, const std::string& program,
                         const platform::ExtractLimits& limits, StageProblem* problem) {
  StageProblem unused;
  StageProblem& why = problem ? *problem : unused;
  why = StageProblem::kCannotWrite;
  const std::string folder = FolderOf(program);
  const std::string staging =
      platform::MakeUniqueFolder(FolderOf(folder), "." + NameOf(folder) + ".update-");
  if (staging.empty()) return {};
  std::string error;
  platform::ExtractProblem extract = platform::ExtractProblem::kNone;
  if (!platform::ExtractZip(package, staging, limits, &error, &extract)) {
    LOG(ERROR) << "package refused: " << error;
    why = extract == platform::ExtractProblem::kNoSpace       ? StageProblem::kNoSpace
          : extract == platform::ExtractProblem::kCannotWrite ? StageProblem::kCannotWrite
                                                              : StageProblem::kBadPackage;
    RemoveStaging(staging);
    return {};
  }
  if (!IsExecutableFile(staging + "/" + NameOf(program))) {
    LOG(ERROR) << "package refused: no program " << NameOf(program) << " at its top";
    why = StageProblem::kBadPackage;
    RemoveStaging(staging);
    return {};
  }
  why = StageProblem::kNone;
  // mkdtemp made it private; the program folder it becomes is not.
  std::error_code ignored;
  fs::permissions(staging, fs::status(folder, ignored).permissions() & fs::perms::mask, ignored);
  return staging;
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
