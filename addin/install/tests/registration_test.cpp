/*
 * Writes, repeats and removes the add-in's registration in two key stores and reads the keys back
 * through the same store objects. The class keys go to one store and the office's add-in entry to
 * the other, both passed in by the test. Both are backed by files in a fresh test folder, so no
 * test depends on keys that another one wrote.
 */
#include <gtest/gtest.h>

#include "RegistrationScript.h"
#include "TestFolder.h"

namespace slidehook {
namespace {

using platform::KeyStore;

class Registration : public ::testing::Test {
 protected:
  // Has to stay the first member: members are initialised in the order of declaration, and both
  // stores build their paths from it.
  std::filesystem::path folder_ = FreshTestFolder("registration-");
  KeyStore classes_{(folder_ / "HKEY_CLASSES_ROOT.xml").string(), "test-hkcr"};
  KeyStore user_{(folder_ / "HKEY_CURRENT_USER.xml").string(), "test-hkcu"};
};

TEST_F(Registration, WritesTheScriptsKeysWithTheModulesPath) {
  ASSERT_TRUE(WriteRegistration(kSlideHook, "/opt/tavix/SlideHook.so", classes_, user_));
  // Written out instead of taken from kSlideHook, so a changed class id fails here.
  const std::string clsid = "CLSID\\{F95AF35B-D335-4C6A-9AD6-D8F3F359D8B7}";
  // An empty name means the key's default value, as in the Windows registry.
  const struct {
    std::string key, name, value;
  } strings[] = {
      {"SlideHook.Connect.1", "", "Connect Class"},
      {"SlideHook.Connect.1\\CLSID", "", "{F95AF35B-D335-4C6A-9AD6-D8F3F359D8B7}"},
      {"SlideHook.Connect", "", "Connect Class"},
      {"SlideHook.Connect\\CLSID", "", "{F95AF35B-D335-4C6A-9AD6-D8F3F359D8B7}"},
      {"SlideHook.Connect\\CurVer", "", "SlideHook.Connect.1"},
      {clsid, "", "Connect Class"},
      {clsid + "\\ProgID", "", "SlideHook.Connect.1"},
      {clsid + "\\VersionIndependentProgID", "", "SlideHook.Connect"},
      {clsid + "\\InprocServer32", "", "/opt/tavix/SlideHook.so"},
      {clsid + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {clsid + "\\TypeLib", "", "{13F45525-ECD3-4918-956B-F1CC693C785E}"},
  };
  for (const auto& s : strings) {
    // A missing value turns into "<missing>", which equals none of the expected strings.
    EXPECT_EQ(classes_.GetString(s.key, s.name).value_or("<missing>"), s.value) << s.key;
  }
  EXPECT_TRUE(classes_.KeyExists(clsid + "\\Programmable"));
  const std::string addin = std::string(kAddinsKey) + "\\SlideHook.Connect";
  EXPECT_EQ(user_.GetString(addin, "Description"), "Tavix PPT Addin");
  EXPECT_EQ(user_.GetString(addin, "FriendlyName"), "Tavix PPT Addin");
  EXPECT_EQ(user_.GetDword(addin, "LoadBehavior"), 3u);
  EXPECT_FALSE(user_.GetString(addin, "LoadBehavior")) << "a DWORD, not a string";
}

TEST_F(Registration, AgainReplacesTheClassKeyWhole) {
  ASSERT_TRUE(WriteRegistration(kSlideHook, "/old/SlideHook.so", classes_, user_));
  const std::string clsid = "CLSID\\{F95AF35B-D335-4C6A-9AD6-D8F3F359D8B7}";
  // Planted between two registrations: it can only vanish if the second one deletes the class key
  // with its subkeys before writing.
  classes_.SetString(clsid + "\\Stale", "", "left by an older build");
  ASSERT_TRUE(WriteRegistration(kSlideHook, "/new/SlideHook.so", classes_, user_));
  EXPECT_FALSE(classes_.KeyExists(clsid + "\\Stale"));
  EXPECT_EQ(classes_.GetString(clsid + "\\InprocServer32", ""), "/new/SlideHook.so");
}

TEST_F(Registration, RemovalKeepsTheSharedParentsAndTheOtherBuild) {
  // A stranger's class under the shared CLSID key, to show a removal that takes the parent along.
  classes_.SetString("CLSID\\{00000000-0000-0000-0000-000000000001}", "", "someone else");
  ASSERT_TRUE(WriteRegistration(kSlideHook, "/a/SlideHook.so", classes_, user_));
  ASSERT_TRUE(WriteRegistration(kSlideHookTutor, "/a/SlideHookTutor.so", classes_, user_));
  ASSERT_TRUE(RemoveRegistration(kSlideHook, classes_, user_));

  EXPECT_TRUE(user_.KeyExists(kAddinsKey));
  EXPECT_TRUE(classes_.KeyExists("CLSID"));
  EXPECT_TRUE(classes_.KeyExists("CLSID\\{00000000-0000-0000-0000-000000000001}"));
  // Every class key the first test reads lies at or below one of these three.
  for (const char* gone : {"SlideHook.Connect.1", "SlideHook.Connect",
                           "CLSID\\{F95AF35B-D335-4C6A-9AD6-D8F3F359D8B7}"}) {
    EXPECT_FALSE(classes_.KeyExists(gone)) << gone;
  }
  EXPECT_FALSE(user_.KeyExists(std::string(kAddinsKey) + "\\SlideHook.Connect"));
  EXPECT_TRUE(user_.KeyExists(std::string(kAddinsKey) + "\\SlideHookTutor.Connect"));
  EXPECT_TRUE(classes_.KeyExists(std::string("CLSID\\") + kSlideHookTutor.classId));
  // Removal succeeds on absent keys too; the lock test in store_test.cpp relies on that to clear
  // the keys before a case.
  EXPECT_TRUE(RemoveRegistration(kSlideHook, classes_, user_)) << "removing twice is fine";
}

}  // namespace
}  // namespace slidehook
