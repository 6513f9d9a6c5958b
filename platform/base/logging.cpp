/*
 * Sends glog's output to files in one folder and bounds the folder's total size. InitLogging sets
 * this up once per process: it trims old files, points glog at the folder and registers a sink
 * that trims again as messages add up. Without a usable folder, messages go to stderr. LogRate is
 * separate and lets a caller thin out repeated messages.
 */
#include "platform/logging.h"

#include <glog/logging.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"

namespace platform {

namespace {

// The folder may pass its bound by this much between two trims.
constexpr std::uint64_t kTrimEveryBytes = 1 << 20;

// Counts what is logged and trims the folder after each stretch of it, so one long run or a
// flood keeps to the bound too, not only the next start.
class LogFolderKeeper : public google::LogSink {
 public:
  LogFolderKeeper(std::string folder, std::string prefix, std::uint64_t maxTotal)
      : folder_(std::move(folder)), prefix_(std::move(prefix)), maxTotal_(maxTotal) {}

  void send(google::LogSeverity, const char*, const char*, int, const google::LogMessageTime&,
            const char*, size_t messageLen) override {
    // glog's line prefix is about 40 bytes; counting more keeps the bound on the safe side.
    const std::uint64_t sum = logged_.fetch_add(messageLen + 64) + messageLen + 64;
    // A message of 136 bytes counts as 200, so such messages cause a trim about every 5243 lines.
    if (sum < kTrimEveryBytes) return;
    logged_ = 0;
    KeepNewestLogs(folder_, prefix_, maxTotal_);
  }

 private:
  const std::string folder_;
  const std::string prefix_;
  const std::uint64_t maxTotal_;
  std::atomic<std::uint64_t> logged_{0};
};

}  // namespace

int KeepNewestLogs(const std::string& folder, const std::string& prefix,
                   std::uint64_t maxTotalBytes) {
  std::vector<DirEntry> logs;
  for (DirEntry& e : ListFolder(folder)) {
    if (e.type == EntryType::File && e.name.compare(0, prefix.size(), prefix) == 0) {
      logs.push_back(std::move(e));
    }
  }
  // glog puts the start date and time into the name, so descending names run from newest to
  // oldest.
  std::sort(logs.begin(), logs.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name > b.name; });
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + '/';
  std::uint64_t kept = 0;
  int removed = 0;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    kept += logs[i].size;
    // Removed files stay in the sum, so everything older than the first file over the bound goes
    // too. Sizes 5, 4, 3 with a bound of 8 add up to 5, 9, 12: only the first stays. The newest is
    // kept whatever its size.
    if (i == 0 || kept <= maxTotalBytes) continue;
    if (unlink((base + logs[i].name).c_str()) == 0) ++removed;
  }
  return removed;
}

// Unaffected by changes to the system time; only differences between two results mean anything.
std::int64_t SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Counts suppressed calls too. The time moves only on a pass, so a steady flood still gets one
// through per interval: with 1000 ms, calls at 0, 400 and 1000 give true, false, true.
bool LogRate::Pass(std::int64_t nowMs) {
  ++count_;
  if (told_ && nowMs - toldMs_ < everyMs_) return false;
  told_ = true;
  toldMs_ = nowMs;
  return true;
}

// Only the first call's options take effect; later calls return the same folder, empty when
// logging goes to stderr.
std::string InitLogging(const LogOptions& options) {
  static std::once_flag once;
  static std::string folder;
  std::call_once(once, [&options] {
    static const std::string name = options.programName;  // glog keeps the pointer
    google::InitGoogleLogging(name.c_str());
    // Flushes every message at once, so the last lines before a crash reach the file.
    FLAGS_logbuflevel = -1;
    FLAGS_max_log_size = options.maxSizeMb;
    FLAGS_stop_logging_if_full_disk = true;
    const std::string data = UserDataFolder();
    if (!data.empty() && MakeFolders(data + options.folder, 0700)) {
      folder = data + options.folder;
      if (folder.back() != '/') folder += '/';
      // Widened before the shift, since 2048 MB in bytes would overflow an int.
      const std::uint64_t maxTotal = std::uint64_t(std::max(options.maxTotalMb, 1)) << 20;
      KeepNewestLogs(folder, options.prefix, maxTotal);
      const std::string base = folder + options.prefix;
      google::SetLogDestination(google::GLOG_INFO, base.c_str());
      // glog also writes higher severities to the INFO file, so separate files would only repeat
      // them.
      google::SetLogDestination(google::GLOG_WARNING, "");
      google::SetLogDestination(google::GLOG_ERROR, "");
      google::SetLogDestination(google::GLOG_FATAL, "");
      google::SetLogFilenameExtension(".log");
      // glog keeps the pointer, so the sink must outlive this call.
      static LogFolderKeeper keeper(folder, options.prefix, maxTotal);
      google::AddLogSink(&keeper);
    } else {
      FLAGS_logtostderr = true;
    }
  });
  return folder;
}

}  // namespace platform
