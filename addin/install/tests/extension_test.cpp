/*
 * Checks the extension package without an office. One test inspects what ExtensionFiles generates
 * for each of the two add-in identities; the other builds a profile folder by hand and asks where
 * the extension is installed and whether it is up to date. The list from ExtensionFiles is both
 * the source of the files written to disk and the yardstick they are compared with.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "ExtensionPackage.h"
#include "InstalledExtension.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace slidehook {
namespace {

TEST(ExtensionFiles, NameTheBuildsOwnComponentJobAndVersion) {
  for (const AddinIdentity* addin : {&kSlideHook, &kSlideHookTutor}) {
    // The program id is cut at its first dot, so one that starts with "SlideHook.Connect" gives
    // "SlideHook.so".
    const std::string library = std::string(addin->progId).substr(0, std::string(addin->progId).find('.')) + ".so";
    const std::vector<platform::ZipSourceEntry> files = ExtensionFiles(*addin, library, "ELF");
    std::map<std::string, std::string> byName;
    for (const auto& file : files) byName[file.name] = file.data;
    const std::string base = library.substr(0, library.size() - 3);
    ASSERT_EQ(byName.size(), 5u) << library;
    // A name missing from the map reads as an empty string here, so a lost file shows as a failed
    // comparison.
    EXPECT_EQ(byName[library], "ELF");
    EXPECT_NE(byName["META-INF/manifest.xml"].find("\"" + base + ".components\""), std::string::npos);
    EXPECT_NE(byName["description.xml"].find("<version value=\"1.0.0.1\"/>"), std::string::npos);
    EXPECT_NE(byName["description.xml"].find(addin->extensionId), std::string::npos);
    const std::string& components = byName[base + ".components"];
    EXPECT_NE(components.find("uri=\"" + library + "\""), std::string::npos) << components;
    EXPECT_NE(components.find(addin->implementation), std::string::npos);
    const std::string& jobs = byName["Jobs.xcu"];
    EXPECT_NE(jobs.find("oor:name=\"OnStartApp\""), std::string::npos);
    EXPECT_NE(jobs.find(std::string("<value>") + addin->implementation + "</value>"),
              std::string::npos);
  }
}

// The bundle registry as the office writes it, with another user extension beside ours.
TEST(InstalledExtension, IsFoundByItsRegistryEntryAndComparedFileByFile) {
  const fs::path profile = FreshTestFolder("installed-");
  EXPECT_FALSE(InstalledExtensionFolder(profile, "SlideHook.oxt")) << "no registry";

  const fs::path registry = profile / "user/uno_packages/cache/registry/"
                                      "com.sun.star.comp.deployment.bundle.PackageRegistryBackend";
  fs::create_directories(registry);
  const std::string entry = "<ext:extension url=\"vnd.sun.star.expand:$UNO_USER_PACKAGES_CACHE/";
  // The second entry also ends in SlideHook.oxt but climbs out of the cache with "..", and it
  // comes before the good one: the lookup has to pass over it and go on.
  std::ofstream(registry / "backenddb.xml")
      << "<?xml version=\"1.0\"?><ext:extension-backend-db>" << entry
      << "uno_packages/lu1.tmp_/Other.oxt\"></ext:extension>" << entry
      << "uno_packages/../../x/SlideHook.oxt\"></ext:extension>" << entry
      << "uno_packages/lu2.tmp_/SlideHook.oxt\"><ext:extension-items/></ext:extension>"
      << "</ext:extension-backend-db>";
  const fs::path installed = profile / "user/uno_packages/cache/uno_packages/lu2.tmp_/SlideHook.oxt";
  // The folder does not exist yet, so this answer comes from the registry alone.
  EXPECT_EQ(InstalledExtensionFolder(profile, "SlideHook.oxt"), installed.string());
  EXPECT_FALSE(InstalledExtensionFolder(profile, "SlideHookTutor.oxt"));

  const std::vector<platform::ZipSourceEntry> files = ExtensionFiles(kSlideHook, "SlideHook.so", "ELF");
  EXPECT_FALSE(InstalledExtensionMatches(profile, "SlideHook.oxt", files)) << "files missing";
  for (const auto& file : files) {
    // Names such as META-INF/manifest.xml carry a folder of their own.
    fs::create_directories((installed / file.name).parent_path());
    std::ofstream(installed / file.name, std::ios::binary) << file.data;
  }
  EXPECT_TRUE(InstalledExtensionMatches(profile, "SlideHook.oxt", files));
  // Only the library's bytes differ here, which must be enough to call for a new install.
  EXPECT_FALSE(InstalledExtensionMatches(profile, "SlideHook.oxt",
                                         ExtensionFiles(kSlideHook, "SlideHook.so", "ELF, rebuilt")));
}

}  // namespace
}  // namespace slidehook
