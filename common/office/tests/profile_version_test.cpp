/*
 * Checks RecordOfficeVersion on its own, with small made-up office and profile folders for each
 * case in a table. Each case states the office's version, the settings before the call and the
 * settings expected after it. The files are put together from the constants below and compared
 * whole, so other settings must survive unchanged.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestFolder.h"
#include "office/ProfileVersion.h"

namespace fs = std::filesystem;

namespace {

// Returns empty text for a file that cannot be opened, so absence is tested with fs::exists and
// not through this.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The "new profile" case compares this with the header the code writes itself, so the two texts
// must stay identical, down to the blanks.
const char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
    "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
const char kFirstRun[] =
    "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"FirstRun\" oor:op=\"fuse\">"
    "<value>false</value></prop></item>\n";
const char kLast73[] =
    "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" oor:op=\"fuse\">"
    "<value>7.3</value></prop></item>\n";
// Ends in a line break like the line the code builds; the search for an entry already present
// includes that break.
const char kLast74[] =
    "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" oor:op=\"fuse\">"
    "<value>7.4</value></prop></item>\n";
const char kEnd[] = "</oor:items>\n";

// The office's own settings, as its share/registry/main.xcd holds its version.
std::string MainXcd(const char* version) {
  return std::string("<oor:data><oor:component-data oor:name=\"Setup\"><node oor:name=\"Product\">\n"
                     "<prop oor:name=\"ooSetupVersion\">\n        <value>") +
         version + "</value>\n      </prop>\n<prop oor:name=\"ooSetupVersionAboutBox\"><value>7.4.7.2</value></prop>";
}

TEST(RecordOfficeVersion, TheProfileSaysItRanThisVersionAndKeepsTheRest) {
  const std::string office = std::string(kHead) + kFirstRun;
  struct Case {
    const char* name;
    const char* version;    // the office's, nullptr: no settings of its own
    std::string settings;   // the profile's, empty: none yet
    bool recorded;
    std::string after;      // the profile's settings afterwards, empty: none
  };
  // "Settings cut short" lacks the end tag: the call has no place to insert, returns false and
  // leaves the text as it was. "No office version" fails earlier, before the profile is read.
  const Case cases[] = {
      {"new profile", "7.4", "", true, std::string(kHead) + kLast74 + kEnd},
      {"profile the office wrote", "7.4", (office + kEnd), true, office + kLast74 + kEnd},
      {"older version recorded", "7.4", (office + kLast73 + kEnd), true, office + kLast74 + kEnd},
      {"this version recorded", "7.4", (office + kLast74 + kEnd), true, office + kLast74 + kEnd},
      {"settings cut short", "7.4", office, false, office},
      {"no office version", nullptr, (office + kEnd), false, office + kEnd},
      {"office version unreadable", "7.4\"/><x", "", false, ""},
  };
  const fs::path root = FreshTestFolder("office-profile-version-");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The extra level gives each case its own share folder, since that lies beside program and not
    // inside it.
    const fs::path program = root / ("office" + std::to_string(n)) / "program";
    const fs::path profile = root / ("profile" + std::to_string(n++));
    const fs::path registry = program.parent_path() / "share" / "registry";
    fs::create_directories(program);
    fs::create_directories(registry);
    if (c.version) std::ofstream(registry / "main.xcd", std::ios::binary) << MainXcd(c.version);
    const fs::path settings = profile / "user" / "registrymodifications.xcu";
    // Empty settings stand for a file that does not exist, not for an empty file, which would be
    // refused for want of an end tag.
    if (!c.settings.empty()) {
      fs::create_directories(settings.parent_path());
      std::ofstream(settings, std::ios::binary) << c.settings;
    }
    EXPECT_EQ(c.recorded, office::RecordOfficeVersion(profile.string(), program.string()));
    // The refused case with no settings must not leave a new file behind.
    if (c.after.empty()) {
      EXPECT_FALSE(fs::exists(settings));
    } else {
      EXPECT_EQ(c.after, Read(settings));
    }
  }
}

}  // namespace
