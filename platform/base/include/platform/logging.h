// glog set-up for a program.
#pragma once

#include <string>

namespace platform {

struct LogOptions {
  std::string programName;      // glog's program name
  std::string folder;           // relative to the per-user data folder, e.g. "log/StudioConsoleLog"
  std::string prefix = "log_";  // file names begin with it
  int maxSizeMb = 100;
};

// Logs to files in UserDataFolder() + folder, unbuffered, stopping when the disk is full.
// Returns the log folder (ending with "/"), or empty when it could not be made; logging then
// goes to standard error only. Safe to call once per process.
std::string InitLogging(const LogOptions& options);

}  // namespace platform
