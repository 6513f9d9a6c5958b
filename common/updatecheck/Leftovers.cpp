/*
 * Cleans up after runs of PatchFetch that ended early. A run calls WriteSwapRecord before it
 * exchanges the folders and RemoveSwapRecord afterwards; SweepLeftovers, at a later start, first
 * completes a swap whose record is still there and then removes the folders of ended runs. What
 * passes between runs is the record file beside the program folder and the process ids in the
 * folder names.
 */
#include "updatecheck/Leftovers.h"

#include <glog/logging.h>

#include <cstdio>
#include <optional>
#include <sstream>

#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/open_file.h"
#include "platform/running_programs.h"

namespace {

constexpr char kDownloadBase[] = "patchfetch-";

std::string ParentOf(const std::string& folder) {
  // "/opt/tavix" gives "/opt", "/tavix" gives "/" and a bare "tavix" gives ".".
  const std::size_t slash = folder.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : folder.substr(0, slash);
}
// Without a slash npos + 1 is 0, which takes the whole text. A folder ending in a slash would give
// an empty name.
std::string NameOf(const std::string& folder) { return folder.substr(folder.rfind('/') + 1); }

std::string StagingBase(const std::string& folder) { return "." + NameOf(folder) + ".update-"; }
std::string RecordPath(const std::string& folder) {
  return ParentOf(folder) + "/." + NameOf(folder) + ".swap";
}

// The inode of the folder at `path` itself (not through a link); 0 for anything else.
std::uint64_t FolderInode(const std::string& path) {
  const std::optional<platform::FileStatus> status = platform::StatPath(path, false);
  return status && status->type == platform::EntryType::Folder ? status->inode : 0;
}

std::optional<SwapRecord> ReadSwapRecord(const std::string& folder) {
  const std::optional<std::string> text = platform::ReadFile(RecordPath(folder));
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  SwapRecord record;
  long long pid = 0;
  unsigned long long inode = 0;
  in >> pid >> inode;
  // Skips the line end left after the inode; otherwise getline would read an empty staging path.
  in.ignore(1);
  std::getline(in, record.staging);
  // Only a staging folder of ours beside the program folder is ever renamed.
  if (!in || pid <= 0 || inode == 0 || ParentOf(record.staging) != ParentOf(folder) ||
      NameOf(record.staging).rfind(StagingBase(folder), 0) != 0)
    return std::nullopt;
  record.pid = static_cast<int>(pid);
  record.oldFolder = inode;
  return record;
}

// A kill between the exchange and the rename leaves the old version under the staging name.
void FinishSwap(const std::string& folder) {
  const std::optional<SwapRecord> record = ReadSwapRecord(folder);
  if (!record) {
    // A record that cannot be read or is refused is removed, so it does not come up again at each
    // start.
    if (platform::StatPath(RecordPath(folder), false)) RemoveSwapRecord(folder);
    return;
  }
  if (platform::ProcessExists(static_cast<pid_t>(record->pid))) return;  // that swap still goes on
  const std::string previous = folder + ".previous";
  // The inode tells whether the exchange took place: before it, `staging` holds the new version
  // under another inode and is left to the sweep. 0, for no folder, never matches, as
  // ReadSwapRecord refuses it. An existing ".previous" is not replaced.
  if (FolderInode(record->staging) == record->oldFolder && !platform::StatPath(previous, false)) {
    if (std::rename(record->staging.c_str(), previous.c_str()) == 0)
      LOG(INFO) << "the swap cut short by the end of run " << record->pid << " is finished: " << previous;
    else
      LOG(WARNING) << "cannot keep the old program folder " << record->staging << " as " << previous;
  }
  RemoveSwapRecord(folder);
}

}  // namespace

std::string DownloadFolderPrefix() { return platform::RunFolderPrefix(kDownloadBase); }

std::string StagingFolderPrefix(const std::string& folder) {
  return platform::RunFolderPrefix(StagingBase(folder));
}

bool WriteSwapRecord(const std::string& folder, const SwapRecord& record) {
  std::ostringstream text;
  // The layout ReadSwapRecord expects: process id and inode on one line, the staging path on the
  // next.
  text << record.pid << " " << record.oldFolder << "\n" << record.staging << "\n";
  return platform::WriteFileAtomic(RecordPath(folder), text.str(), 0600);
}

void RemoveSwapRecord(const std::string& folder) { platform::RemoveFile(RecordPath(folder)); }

void SweepLeftovers(const std::string& folder) {
  // Has to come first: the old version may still bear a staging name, which the last call would
  // remove.
  FinishSwap(folder);
  platform::RemoveFoldersOfEndedRuns(platform::SystemTempFolder(), kDownloadBase);
  platform::RemoveFoldersOfEndedRuns(ParentOf(folder), StagingBase(folder));
}
