// glog set-up for a program, and the rate of lines a peer can make us write again and again.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct LogOptions {
  std::string programName;      // glog's program name
  std::string folder;           // relative to the per-user data folder, e.g. "log/StudioConsoleLog"
  std::string prefix = "log_";  // file names begin with it
  int maxSizeMb = 100;
  int maxTotalMb = 200;         // the program's files together, the newest kept
};

// Logs to files in UserDataFolder() + folder, unbuffered, stopping when the disk is full.
// The oldest files beyond maxTotalMb are removed at the start and while the program logs.
// Returns the log folder (ending with "/"), or empty when it could not be made; logging then
// goes to standard error only. Safe to call once per process.
std::string InitLogging(const LogOptions& options);

// Removes the oldest regular files of `folder` whose names begin with `prefix` (log names
// begin with their creation time) once the newer ones reach `maxTotalBytes`; the newest is
// always kept. Returns how many were removed.
int KeepNewestLogs(const std::string& folder, const std::string& prefix,
                   std::uint64_t maxTotalBytes);

// Milliseconds of the steady clock.
std::int64_t SteadyNowMs();

// One kind of line that outside input can repeat by the million: each occurrence is counted,
// and only the first and then at most one in `everyMs` is written, with the count. One owner
// thread.
class LogRate {
 public:
  explicit LogRate(std::int64_t everyMs) : everyMs_(everyMs) {}
  // Counts one occurrence; true when its line is to be written now.
  bool Pass(std::int64_t nowMs = SteadyNowMs());
  // Occurrences so far, this one included.
  std::uint64_t count() const { return count_; }

 private:
  std::int64_t everyMs_;
  std::uint64_t count_ = 0;
  bool told_ = false;
  std::int64_t toldMs_ = 0;
};

}  // namespace platform
