#include "office/FreshProfile.h"

#include <optional>
#include <sstream>

#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace office {
namespace {

// "buildid" of the office's version file, as the office reads it; empty when it is missing or
// would need the office's own macro expansion.
std::string BuildId(const std::string& programFolder) {
  const std::optional<std::string> text = platform::ReadFile(programFolder + "/versionrc");
  if (!text) return {};
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("buildid=", 0) != 0) continue;
    const std::string id = line.substr(8);
    return id.find_first_of("${}") == std::string::npos ? id : std::string();
  }
  return {};
}

}  // namespace

bool PrepareFreshProfile(const std::string& profileFolder, const std::string& programFolder) {
  const std::string user = profileFolder + "/user";
  if (platform::StatPath(user, false)) return false;
  const std::string id = BuildId(programFolder);
  if (id.empty()) return false;
  const std::string extensions = user + "/extensions";
  return platform::MakeFolders(extensions, 0700) && platform::WriteFileAtomic(extensions + "/buildid", id);
}

}  // namespace office
