/*
 * Locates the folder the office unpacked an extension into by searching the text of the profile's
 * bundle registry, and compares that folder's files with the ones a caller wants installed. The
 * comparison depends on the lookup, so an unlisted package counts as not matching. A separate
 * check tells whether an office is running on the profile.
 */
#include "InstalledExtension.h"

#include <glog/logging.h>

#include "office/OfficeProcess.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/running_programs.h"

namespace slidehook {
namespace {

constexpr char kBundleRegistry[] =
    "/user/uno_packages/cache/registry/com.sun.star.comp.deployment.bundle.PackageRegistryBackend/"
    "backenddb.xml";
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
    const std::size_t begin = at + sizeof kPackagesUrl - 1;
    const std::size_t quote = registry->find('"', begin);
    if (quote == std::string::npos) break;
    const std::string relative = registry->substr(begin, quote - begin);
    // The tail ends on the closing quote: for SlideHook.oxt it is 15 characters, so with the quote
    // at 100 the comparison covers 86 to 100. Its leading slash keeps a longer name with the same
    // ending from matching.
    if (registry->compare(quote - tail.size() + 1, tail.size(), tail) != 0) continue;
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
    // A file that can't be read yields an empty optional, which is unequal to any data, so it
    // counts as different.
    if (platform::ReadFile(*folder + "/" + file.name) != file.data) {
      LOG(INFO) << "the installed extension differs in " << file.name;
      return false;
    }
  }
  return true;
}

// A crashed office can leave its lock file behind, and a running soffice.bin may serve another
// profile, so both signs are required.
bool OfficeRunsOn(const std::string& profile) {
  return platform::IsFile(profile + "/.lock") &&
         !platform::ProcessesRunning(office::OfficeProgramFolder() + "/soffice.bin").empty();
}

}  // namespace slidehook
