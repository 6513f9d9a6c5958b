#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "InstalledExtension.h"
#include "OfficeFixture.h"
#include "RegistrationScript.h"
#include "TestFolder.h"
#include "office/OfficeProcess.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/key_store.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace slidehook {
namespace {

int RunRegsvr(const std::vector<std::string>& args) {
  platform::ChildProcess child = platform::ChildProcess::Start(platform::ProgramPath("regsvr"), args);
  EXPECT_TRUE(child.started());
  const std::optional<int> code = child.Wait(std::chrono::seconds(200));
  if (!code) child.Terminate();
  return code.value_or(-1);
}

// Whether `folder` holds, at any depth, an entry whose name begins with `name`.
bool Holds(const fs::path& folder, const std::string& name) {
  if (!fs::is_directory(folder)) return false;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(name, 0) == 0) return true;
  }
  return false;
}

// The extension as the office keeps it in the profile once installed.
bool Installed(const fs::path& profile, const std::string& packageName) {
  return Holds(profile / "user" / "uno_packages", packageName);
}

// Nothing of an install is left in the teacher's profile beside the installed extension: no
// copy of the store, no copy of the package in the office's temporary repository.
void ExpectNoLeftovers(const fs::path& profile) {
  EXPECT_FALSE(Holds(profile / "user" / "uno_packages", "slidehook-")) << "a copy of the store";
  EXPECT_FALSE(Holds(profile / "user" / "extensions", "SlideHook.oxt")) << "the manager's copies";
}

std::size_t Count(const std::string& text, const std::string& line) {
  std::size_t count = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
  return count;
}

// Starts an office on the profile and ends it again, as a user would.
void RunOfficeOnce(const fs::path& profile) {
  office::OfficeOptions options;
  options.profileFolder = profile;
  office::StartError error;
  std::unique_ptr<office::OfficeProcess> office = office::OfficeProcess::Start(options, &error);
  ASSERT_TRUE(office) << error.text;
  std::this_thread::sleep_for(std::chrono::seconds(2));  // its start-up jobs run
  office->Quit();
}

// The log lines of the add-in inside the office, all files together.
std::string AddinLog() {
  std::string text;
  const fs::path folder = platform::UserDataFolder() + "log/SlideHookLog";
  if (!fs::is_directory(folder)) return text;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path());
    text.append(std::istreambuf_iterator<char>(in), {});
  }
  return text;
}

bool WaitForLog(const std::string& line) {
  for (int i = 0; i < 300; ++i) {
    if (AddinLog().find(line) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST(Regsvr, InstallsTheAddinThatTheOfficeStartsAndRemovesIt) {
  const fs::path folder = FreshTestFolder("regsvr-");
  const fs::path profile = folder / "office-profile";
  const std::string profileUrl = office::FileUrlOfPath(profile);
  fs::create_directories(platform::UserFolder());
  std::ofstream(platform::UserFolder() + "settings.ini") << "office.user_installation = " << profileUrl << "\n";
  const std::string library = fs::canonical(platform::ProgramPath("SlideHook.so"));

  ASSERT_EQ(RunRegsvr({"/s", library}), 0);
  EXPECT_TRUE(Installed(profile, "SlideHook.oxt"));
  platform::KeyStore classes(platform::Hive::ClassesRoot);
  platform::KeyStore user(platform::Hive::CurrentUser);
  const std::string clsid = std::string("CLSID\\") + kSlideHook.classId;
  EXPECT_EQ(classes.GetString(clsid + "\\InprocServer32", ""), library);
  EXPECT_EQ(user.GetDword(std::string(kAddinsKey) + "\\SlideHook.Connect", "LoadBehavior"), 3u);

  // The office on that profile starts the add-in's job, and its end ends the add-in.
  {
    office::OfficeOptions options;
    options.profileFolder = profile;
    office::StartError error;
    std::unique_ptr<office::OfficeProcess> office = office::OfficeProcess::Start(options, &error);
    ASSERT_TRUE(office) << error.text;
    EXPECT_TRUE(WaitForLog("CConnect::OnConnection start")) << AddinLog();
    office->Quit();
    EXPECT_TRUE(WaitForLog("CConnect::OnDisconnection")) << AddinLog();
  }

  ASSERT_EQ(RunRegsvr({"/s", "/u", library}), 0);
  const std::size_t starts = Count(AddinLog(), "CConnect::OnConnection start");
  RunOfficeOnce(profile);
  EXPECT_EQ(Count(AddinLog(), "CConnect::OnConnection start"), starts) << "started again";
  EXPECT_TRUE(user.KeyExists(kAddinsKey));
  EXPECT_TRUE(classes.KeyExists("CLSID"));
  EXPECT_FALSE(classes.KeyExists(clsid));
  EXPECT_FALSE(classes.KeyExists("SlideHook.Connect"));
  EXPECT_FALSE(user.KeyExists(std::string(kAddinsKey) + "\\SlideHook.Connect"));
}

// The folder the office unpacked the installed extension into: a new one at every install.
std::string InstalledFolder(const fs::path& profile) {
  return InstalledExtensionFolder(profile, "SlideHook.oxt").value_or("<none>");
}

TEST(Regsvr, InstallsOnlyWhatChangedAndNeverBesideARunningOffice) {
  const fs::path folder = FreshTestFolder("regsvr-");
  const fs::path profile = folder / "office-profile";
  fs::create_directories(platform::UserFolder());
  std::ofstream(platform::UserFolder() + "settings.ini")
      << "office.user_installation = " << office::FileUrlOfPath(profile) << "\n"
      << "addin.office_wait_seconds = 2\n";
  const std::string library = fs::canonical(platform::ProgramPath("SlideHook.so"));
  ASSERT_EQ(RunRegsvr({"/s", library}), 0);
  const std::string first = InstalledFolder(profile);
  ASSERT_NE(first, "<none>");
  ExpectNoLeftovers(profile);

  // The same add-in again (the next start of the console): the office is not asked.
  ASSERT_EQ(RunRegsvr({"/s", library}), 0);
  EXPECT_EQ(InstalledFolder(profile), first);

  // A rebuilt add-in while the teacher's office runs on the profile: that office is left alone,
  // and the registration gives up after the wait.
  const fs::path rebuilt = folder / "SlideHook.so";
  fs::copy_file(library, rebuilt);
  std::ofstream(rebuilt, std::ios::app) << "rebuilt";
  {
    office::OfficeOptions options;
    options.profileFolder = profile;
    office::StartError error;
    std::unique_ptr<office::OfficeProcess> teachers = office::OfficeProcess::Start(options, &error);
    ASSERT_TRUE(teachers) << error.text;
    EXPECT_EQ(RunRegsvr({"/s", rebuilt}), 1);
    EXPECT_TRUE(teachers->running());
    EXPECT_NO_THROW(teachers->desktop()->getComponents()) << "it still answers";
    EXPECT_EQ(InstalledFolder(profile), first);
    teachers->Quit();
  }
  ASSERT_EQ(RunRegsvr({"/s", rebuilt}), 0);
  EXPECT_NE(InstalledFolder(profile), first) << "a changed library is installed";
  EXPECT_EQ(platform::ReadFile(InstalledFolder(profile) + "/SlideHook.so"),
            platform::ReadFile(rebuilt));
  ExpectNoLeftovers(profile);
}

TEST(Regsvr, RefusesWhatIsNoRegistrableLibrary) {
  const fs::path folder = FreshTestFolder("regsvr-");
  std::ofstream(folder / "not-a-library.so") << "text";
  EXPECT_EQ(RunRegsvr({"/s", (folder / "not-a-library.so").string()}), 3);
  EXPECT_EQ(RunRegsvr({"/s", fs::canonical(platform::ProgramPath("SlideRaster.so"))}), 4);
  EXPECT_EQ(RunRegsvr({"/s"}), 2);
}

}  // namespace
}  // namespace slidehook
