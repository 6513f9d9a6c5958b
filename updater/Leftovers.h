// The folders a run of PatchFetch makes carry its process id in their names, so that each start
// can remove those of earlier runs that were ended without cleaning up (killed, a power cut).
#pragma once

#include <string>

// "patchfetch-<pid>-": the download folder in the temporary folder.
std::string DownloadFolderPrefix();
// ".<name>.update-<pid>-": the staging folder beside the program folder `folder`.
std::string StagingFolderPrefix(const std::string& folder);

// Removes this user's download and staging folders of runs that no longer go on; nothing else
// (never the program folder or "<folder>.previous").
void SweepLeftovers(const std::string& folder);
