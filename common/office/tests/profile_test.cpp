/*
 * Checks the two functions that prepare a profile before an office starts: one records the
 * office's build for extensions, the other its version in the settings. Both tests walk a table,
 * build small program and profile folders for each case, make one call and compare the result and
 * the files byte for byte. The text constants are pieces from which whole settings files are put
 * together, before and after the call.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestFolder.h"
#include "office/FreshProfile.h"
#include "office/ProfileVersion.h"

namespace fs = std::filesystem;

namespace {

// Binary mode and a whole-buffer copy keep line ends as they are on disk. A missing file reads as
// empty text, so tests that expect no file check for its existence instead.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(PrepareFreshProfile, RecordsTheOfficesBuildOnANewProfileOnly) {
  struct Case {
    const char* name;
    const char* versionrc;  // nullptr: no version file
    bool userFolder;        // the profile has been started before
    const char* recorded;   // the build id written, nullptr: nothing written
  };
  const Case cases[] = {
      {"new profile", "[Version]\nAllLanguages=en-US\nbuildid=40(Build:2)\nProductMajor=704\n", false, "40(Build:2)"},
      {"lines ending in CR LF", "[Version]\r\nbuildid=7.4.7.2\r\n", false, "7.4.7.2"},
      {"profile started before", "buildid=40(Build:2)\n", true, nullptr},
      {"no version file", nullptr, false, nullptr},
      {"no build id", "[Version]\nProductMajor=704\n", false, nullptr},
      {"a build id the office expands", "buildid=${BUILDID}\n", false, nullptr},
  };
  const fs::path root = FreshTestFolder("office-fresh-profile-");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path program = root / ("program" + std::to_string(n));
    // Both folders of a case share a number, which goes up only after the second name is built.
    const fs::path profile = root / ("profile" + std::to_string(n++));
    fs::create_directories(program);
    fs::create_directories(profile);
    // No file is created for nullptr, which differs from a file without a buildid line; the table
    // has both.
    if (c.versionrc) std::ofstream(program / "versionrc", std::ios::binary) << c.versionrc;
    if (c.userFolder) fs::create_directories(profile / "user");
    EXPECT_EQ(c.recorded != nullptr, office::PrepareFreshProfile(profile.string(), program.string()));
    const fs::path buildid = profile / "user" / "extensions" / "buildid";
    if (c.recorded) {
      EXPECT_EQ(c.recorded, Read(buildid));  // no line end: the office compares the whole line
    } else {
      EXPECT_FALSE(fs::exists(buildid));
      // The "user" folder must be there after a refusal just when the case itself made it.
      EXPECT_EQ(c.userFolder, fs::exists(profile / "user"));  // a profile left to the office
    }
  }
}

// Must equal, byte for byte, the opening that RecordOfficeVersion writes into a new settings file;
// a change there has to be made here too.
const char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
    "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
const char kFirstRun[] =
    "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"FirstRun\" oor:op=\"fuse\">"
    "<value>false</value></prop></item>\n";
// Differs from kLast74 in the value alone, so replacing one by the other shows that the old entry
// is found whatever version it holds.
const char kLast73[] =
    "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" oor:op=\"fuse\">"
    "<value>7.3</value></prop></item>\n";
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
  // Has no closing tag, so cases can add an entry before kEnd, or leave kEnd out for settings cut
  // short.
  const std::string office = std::string(kHead) + kFirstRun;
  struct Case {
    const char* name;
    const char* version;    // the office's, nullptr: no settings of its own
    std::string settings;   // the profile's, empty: none yet
    bool recorded;
    std::string after;      // the profile's settings afterwards, empty: none
  };
  // For "older version recorded", the 7.3 line goes, FirstRun stays, and the 7.4 line lands right
  // before the end tag. For "office version unreadable", the quote and brackets fail the check for
  // digits and dots, so no settings file appears.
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
    const fs::path program = root / ("office" + std::to_string(n)) / "program";
    const fs::path profile = root / ("profile" + std::to_string(n++));
    const fs::path registry = program.parent_path() / "share" / "registry";
    // The version is read through program/../share/registry, and ".." resolves only if program
    // exists, so that folder is needed although it stays empty.
    fs::create_directories(program);
    fs::create_directories(registry);
    if (c.version) std::ofstream(registry / "main.xcd", std::ios::binary) << MainXcd(c.version);
    const fs::path settings = profile / "user" / "registrymodifications.xcu";
    // With no settings given, not even the profile folder exists, so the call has to make the
    // whole path itself.
    if (!c.settings.empty()) {
      fs::create_directories(settings.parent_path());
      std::ofstream(settings, std::ios::binary) << c.settings;
    }
    // True is also expected when the entry was there already: the result says what the profile
    // holds, not whether a write took place.
    EXPECT_EQ(c.recorded, office::RecordOfficeVersion(profile.string(), program.string()));
    if (c.after.empty()) {
      EXPECT_FALSE(fs::exists(settings));
    } else {
      // Compares the whole file, so lost settings, a doubled entry or a stray blank line would
      // show.
      EXPECT_EQ(c.after, Read(settings));
    }
  }
}

}  // namespace
