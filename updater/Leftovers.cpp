#include "Leftovers.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstdlib>

#include "PackageInstall.h"
#include "platform/folder_handle.h"
#include "platform/folders.h"
#include "platform/running_programs.h"

namespace {

constexpr char kDownloadBase[] = "patchfetch-";

std::string StagingBase(const std::string& folder) { return "." + NameOf(folder) + ".update-"; }

std::string WithOwnPid(const std::string& base) {
  return base + std::to_string(platform::OwnProcessId()) + "-";
}

// Folders in `parent` named `base`<pid>-… whose run has ended.
void SweepIn(const std::string& parent, const std::string& base) {
  for (const std::string& path : platform::OwnFoldersStartingWith(parent, base)) {
    const std::string rest = NameOf(path).substr(base.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || dash > 9 ||
        !std::all_of(rest.begin(), rest.begin() + dash, [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    if (platform::ProcessExists(static_cast<pid_t>(std::atol(rest.substr(0, dash).c_str())))) continue;
    std::string failed;
    if (platform::RemoveTree(path, &failed))
      LOG(INFO) << "removed " << path << ", left by an earlier run";
    else
      LOG(WARNING) << "cannot remove " << failed << ", left by an earlier run";
  }
}

}  // namespace

std::string DownloadFolderPrefix() { return WithOwnPid(kDownloadBase); }

std::string StagingFolderPrefix(const std::string& folder) { return WithOwnPid(StagingBase(folder)); }

void SweepLeftovers(const std::string& folder) {
  SweepIn(platform::SystemTempFolder(), kDownloadBase);
  SweepIn(FolderOf(folder), StagingBase(folder));
}
