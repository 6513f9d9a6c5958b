/*
 * Derives the folder prefixes and the sweep from the same two bases, so that what one run creates
 * is what a later run looks for; a base changed in one place only would break that.
 */
#include "Leftovers.h"

#include "PackageInstall.h"
#include "platform/folders.h"
#include "platform/running_programs.h"

namespace {

constexpr char kDownloadBase[] = "patchfetch-";

std::string StagingBase(const std::string& folder) { return "." + NameOf(folder) + ".update-"; }

}  // namespace

std::string DownloadFolderPrefix() { return platform::RunFolderPrefix(kDownloadBase); }

std::string StagingFolderPrefix(const std::string& folder) {
  return platform::RunFolderPrefix(StagingBase(folder));
}

void SweepLeftovers(const std::string& folder) {
  platform::RemoveFoldersOfEndedRuns(platform::SystemTempFolder(), kDownloadBase);
  platform::RemoveFoldersOfEndedRuns(FolderOf(folder), StagingBase(folder));
}
