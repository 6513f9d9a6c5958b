#include "platform/logging.h"

#include <glog/logging.h>

#include <mutex>

#include "platform/folders.h"

namespace platform {

std::string InitLogging(const LogOptions& options) {
  static std::once_flag once;
  static std::string folder;
  std::call_once(once, [&options] {
    static const std::string name = options.programName;  // glog keeps the pointer
    google::InitGoogleLogging(name.c_str());
    FLAGS_logbuflevel = -1;
    FLAGS_max_log_size = options.maxSizeMb;
    FLAGS_stop_logging_if_full_disk = true;
    const std::string data = UserDataFolder();
    if (!data.empty() && MakeFolders(data + options.folder, 0700)) {
      folder = data + options.folder;
      if (folder.back() != '/') folder += '/';
      const std::string base = folder + options.prefix;
      google::SetLogDestination(google::GLOG_INFO, base.c_str());
      google::SetLogDestination(google::GLOG_WARNING, "");
      google::SetLogDestination(google::GLOG_ERROR, "");
      google::SetLogDestination(google::GLOG_FATAL, "");
      google::SetLogFilenameExtension(".log");
    } else {
      FLAGS_logtostderr = true;
    }
  });
  return folder;
}

}  // namespace platform
