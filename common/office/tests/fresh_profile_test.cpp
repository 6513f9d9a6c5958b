/*
 * Checks PrepareFreshProfile against real folders, one pair of program and profile for each case
 * in a table. A case plants a versionrc and perhaps a "user" folder, makes the call, and then
 * compares both the return value and what is on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestFolder.h"
#include "office/FreshProfile.h"

namespace fs = std::filesystem;

namespace {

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
  // The refusals differ in cause: a profile already in use, no file, no buildid line, and a value
  // holding a ${...} variable, which is not a finished build id.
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
    // The number advances here, after both names have used it, so cases never see each other's
    // files.
    const fs::path profile = root / ("profile" + std::to_string(n++));
    fs::create_directories(program);
    fs::create_directories(profile);
    if (c.versionrc) std::ofstream(program / "versionrc", std::ios::binary) << c.versionrc;
    if (c.userFolder) fs::create_directories(profile / "user");
    // The call must return true exactly when the case expects a build id on disk.
    EXPECT_EQ(c.recorded != nullptr, office::PrepareFreshProfile(profile.string(), program.string()));
    const fs::path buildid = profile / "user" / "extensions" / "buildid";
    if (c.recorded) {
      EXPECT_EQ(c.recorded, Read(buildid));  // no line end: the office compares the whole line
    } else {
      EXPECT_FALSE(fs::exists(buildid));
      // A refusal must not create "user" as a side effect, since its presence marks a profile as
      // already started.
      EXPECT_EQ(c.userFolder, fs::exists(profile / "user"));  // a profile left to the office
    }
  }
}

}  // namespace
