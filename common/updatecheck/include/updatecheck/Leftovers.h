// The folders a run of PatchFetch makes carry its process id in their names, so that each start
// can remove those of earlier runs that were ended without cleaning up (killed, a power cut).
// The swap of a new program folder in is written down before it starts (SwapRecord), so a start
// after a kill in its middle finishes it rather than taking the old version for a leftover.
// PatchFetch and the console both sweep at their start.
#pragma once

#include <cstdint>
#include <string>

// "patchfetch-<pid>-": the download folder in the temporary folder.
std::string DownloadFolderPrefix();
// ".<name>.update-<pid>-": the staging folder beside the program folder `folder`.
std::string StagingFolderPrefix(const std::string& folder);

// What a swap of `staging` in for the program folder is about to do: once the two folders are
// exchanged, `staging` holds the old program folder, known by its inode.
struct SwapRecord {
  int pid = 0;                 // the run that swaps
  std::uint64_t oldFolder = 0;  // the inode of the program folder before the exchange
  std::string staging;
};
// ".<name>.swap" beside the program folder `folder`; written (flushed) before the exchange and
// removed once the old folder is "<folder>.previous". False when it cannot be written.
bool WriteSwapRecord(const std::string& folder, const SwapRecord& record);
void RemoveSwapRecord(const std::string& folder);

// Finishes a swap that a run which no longer goes on left half done, then removes this user's
// download and staging folders of runs that no longer go on; nothing else (never the program
// folder or "<folder>.previous").
void SweepLeftovers(const std::string& folder);
