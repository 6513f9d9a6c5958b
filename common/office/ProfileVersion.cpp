/*
 * Puts an office's own version number into a profile's settings as the version last run. The
 * number is cut out of the office's registry file by plain text search, checked, and wrapped in an
 * item line. That line either goes into a new settings file or is spliced in before the closing
 * tag of the existing one. No XML parser takes part, so the code depends on the exact spelling of
 * the tags and on items standing one to a line.
 */
#include "office/ProfileVersion.h"

#include <optional>
#include <string_view>

#include "platform/files.h"
#include "platform/folders.h"

namespace office {
namespace {

constexpr std::string_view kItemsEnd = "</oor:items>";
// Ends before oor:op and the value, so the search finds an entry of whatever version.
// LastVersionItem builds on the same text, which lets a later run find what this one wrote.
constexpr std::string_view kLastVersionPath = "<item oor:path=\"/org.openoffice.Setup/Product\">"
                                              "<prop oor:name=\"ooSetupLastVersion\"";

// "7.4": the major and minor version the office compares, from its own settings.
std::string OfficeVersion(const std::string& programFolder) {
  const std::optional<std::string> text =
      platform::ReadFile(programFolder + "/../share/registry/main.xcd");
  if (!text) return {};
  // The closing quote and bracket matter: without them ooSetupVersionAboutBox would match too.
  const std::size_t prop = text->find("<prop oor:name=\"ooSetupVersion\">");
  if (prop == std::string::npos) return {};
  const std::size_t value = text->find("<value>", prop);
  // A missing opening tag is passed on as npos, so the one check below covers both tags.
  const std::size_t end = value == std::string::npos ? value : text->find("</value>", value);
  if (end == std::string::npos) return {};
  const std::string version = text->substr(value + 7, end - value - 7);
  // The version goes into XML unescaped, so a quote or bracket must not get through; 7.4 passes,
  // 7.4"/><x becomes empty.
  const bool digitsAndDots = !version.empty() && version.size() < 16 &&
                             version.find_first_not_of("0123456789.") == std::string::npos;
  return digitsAndDots ? version : std::string();
}

std::string LastVersionItem(const std::string& version) {
  return std::string(kLastVersionPath) + " oor:op=\"fuse\"><value>" + version + "</value></prop></item>\n";
}

}  // namespace

bool RecordOfficeVersion(const std::string& profileFolder, const std::string& programFolder) {
  const std::string version = OfficeVersion(programFolder);
  if (version.empty()) return false;
  const std::string user = profileFolder + "/user";
  const std::string path = user + "/registrymodifications.xcu";
  const std::string item = LastVersionItem(version);
  std::optional<std::string> text = platform::ReadFile(path);
  if (!text) {
    return platform::MakeFolders(user, 0700) &&
           platform::WriteFileAtomic(path,
                                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                     "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                                     "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                                     "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n" +
                                         item + std::string(kItemsEnd) + "\n",
                                     0600);
  }
  if (text->find(item) != std::string::npos) return true;
  // Settings without the closing tag are incomplete and stay untouched.
  const std::size_t end = text->rfind(kItemsEnd);
  if (end == std::string::npos) return false;
  std::string updated = text->substr(0, end);
  // The office writes one item a line; an older version's goes.
  for (std::size_t old; (old = updated.find(kLastVersionPath)) != std::string::npos;) {
    // Erases through the line break, so no blank line remains; each pass removes one entry, which
    // ends the loop.
    const std::size_t lineEnd = updated.find('\n', old);
    updated.erase(old, lineEnd == std::string::npos ? std::string::npos : lineEnd + 1 - old);
  }
  // Gives the new item a line of its own when the closing tag shared one with earlier text.
  if (!updated.empty() && updated.back() != '\n') updated += '\n';
  updated += item;
  updated += text->substr(end);
  return platform::WriteFileAtomic(path, updated, 0600);
}

}  // namespace office
