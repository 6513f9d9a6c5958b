/*
 * Builds the extension's files for both add-in identities and checks that they fit together: the
 * manifest names the components file, the components file names the library and implementation,
 * and the job configuration starts that same implementation.
 */
#include <gtest/gtest.h>

#include "ExtensionPackage.h"

namespace slidehook {
namespace {

TEST(ExtensionFiles, NameTheBuildsOwnComponentJobAndVersion) {
  for (const AddinIdentity* addin : {&kSlideHook, &kSlideHookTutor}) {
    // The part of progId before its first dot names the library, so SlideHook.Connect gives
    // SlideHook.so.
    const std::string library = std::string(addin->progId).substr(0, std::string(addin->progId).find('.')) + ".so";
    const std::vector<platform::ZipSourceEntry> files = ExtensionFiles(*addin, library, "ELF");
    std::map<std::string, std::string> byName;
    for (const auto& file : files) byName[file.name] = file.data;
    const std::string base = library.substr(0, library.size() - 3);
    // The map merges equal names, so this demands five distinct ones. Looking up an absent name
    // below would add an empty entry.
    ASSERT_EQ(byName.size(), 5u) << library;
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

}  // namespace
}  // namespace slidehook
