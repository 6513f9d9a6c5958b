/*
 * Answers two questions from files and the process list: whether the installed extension equals
 * the one to be installed, and whether an office is using a given profile. For the first, the
 * bundle registry leads to the unpacked folder, whose files are compared with the new ones. For
 * the second, each running office's profile is worked out from its arguments and environment and
 * compared with the one asked about. Where the answer cannot be found, the result leans towards
 * installing again or towards waiting.
 */
#include "InstalledExtension.h"

#include <glog/logging.h>

#include <filesystem>

#include "office/OfficeProcess.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/running_programs.h"

namespace slidehook {
namespace {

constexpr char kBundleRegistry[] =
    "/user/uno_packages/cache/registry/com.sun.star.comp.deployment.bundle.PackageRegistryBackend/"
    "backenddb.xml";
// Literal text in the registry: the variable stands unexpanded there, and InstalledExtensionFolder
// puts the profile's cache folder in its place.
constexpr char kPackagesUrl[] = "vnd.sun.star.expand:$UNO_USER_PACKAGES_CACHE/";

}  // namespace

std::optional<std::string> InstalledExtensionFolder(const std::string& profile,
                                                    const std::string& packageName) {
  const std::optional<std::string> registry = platform::ReadFile(profile + kBundleRegistry);
  if (!registry) return std::nullopt;
  // Entries read <ext:extension url="vnd.sun.star.expand:$UNO_USER_PACKAGES_CACHE/uno_packages/
  // <folder>/<package>">.
  const std::string tail = "/" + packageName + "\"";
  for (std::size_t at = registry->find(kPackagesUrl); at != std::string::npos;
       at = registry->find(kPackagesUrl, at + 1)) {
    // sizeof counts the terminating null, so one is taken off to land on the first character after
    // the prefix.
    const std::size_t begin = at + sizeof kPackagesUrl - 1;
    const std::size_t quote = registry->find('"', begin);
    if (quote == std::string::npos) break;
    const std::string relative = registry->substr(begin, quote - begin);
    // The compared piece ends on the quote itself: with a tail of 12 characters and the quote at
    // 200, it covers 189 to 200.
    if (registry->compare(quote - tail.size() + 1, tail.size(), tail) != 0) continue;
    // Entries with ".." are passed over, so the returned folder stays below the profile's cache.
    if (relative.find("..") != std::string::npos) continue;
    return profile + "/user/uno_packages/cache/" + relative;
  }
  return std::nullopt;
}

bool InstalledExtensionMatches(const std::string& profile, const std::string& packageName,
                               const std::vector<platform::ZipSourceEntry>& files) {
  const std::optional<std::string> folder = InstalledExtensionFolder(profile, packageName);
  if (!folder) return false;
  for (const platform::ZipSourceEntry& file : files) {
    // A file that cannot be read gives no value and so counts as different. Extra files in the
    // installed folder are not looked at.
    if (platform::ReadFile(*folder + "/" + file.name) != file.data) {
      LOG(INFO) << "the installed extension differs in " << file.name;
      return false;
    }
  }
  return true;
}

std::string DefaultOfficeProfile(const std::string& configHome, const std::string& home) {
  // With no config home and the home "/home/u" this gives "/home/u/.config/libreoffice/4".
  return (configHome.empty() ? home + "/.config" : configHome) + "/libreoffice/4";
}

std::optional<std::string> OfficeProfileOf(const std::vector<std::string>& arguments,
                                           const std::vector<std::string>& environment) {
  const auto valueOf = [](const std::vector<std::string>& strings,
                          const std::string& prefix) -> std::optional<std::string> {
    for (const std::string& string : strings) {
      if (string.starts_with(prefix)) return string.substr(prefix.size());
    }
    return std::nullopt;
  };
  // The command line wins over the environment, and within each list the first match counts. The
  // environment read is that of the office process, not ours.
  std::optional<std::string> url = valueOf(arguments, "-env:UserInstallation=");
  if (!url) url = valueOf(environment, "UserInstallation=");
  if (!url) {
    return DefaultOfficeProfile(valueOf(environment, "XDG_CONFIG_HOME=").value_or(""),
                                valueOf(environment, "HOME=").value_or(""));
  }
  // A file URL; anything else (a bootstrap variable in it) cannot be told.
  const std::string path = url->starts_with("file:") ? office::PathOfFileUrl(*url) : "";
  if (path.empty()) return std::nullopt;
  return path;
}

bool OfficeRunsOn(const std::string& profile) {
  // This cheap test comes first, so without a lock file no processes are searched.
  if (!platform::IsFile(profile + "/.lock")) return false;
  const auto same = [](const std::string& a, const std::string& b) {
    std::error_code ignored;
    // Links are resolved and missing parts allowed, so two spellings of one folder compare equal.
    return std::filesystem::weakly_canonical(a, ignored).lexically_normal() ==
           std::filesystem::weakly_canonical(b, ignored).lexically_normal();
  };
  const std::string program = office::OfficeProgramFolder() + "/soffice.bin";
  for (const pid_t pid : platform::ProcessesRunning(program)) {
    const std::vector<std::string> arguments = platform::ProcessArguments(pid);
    if (arguments.empty()) continue;  // it has ended
    const std::optional<std::string> runsOn =
        OfficeProfileOf(arguments, platform::ProcessEnvironment(pid));
    // An office whose profile cannot be told counts as running on this one: waiting needlessly is
    // better than swapping the store under it.
    if (!runsOn || same(*runsOn, profile)) return true;
  }
  return false;
}

}  // namespace slidehook
