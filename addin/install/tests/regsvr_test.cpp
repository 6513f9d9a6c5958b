#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <com/sun/star/deployment/ExtensionManager.hpp>

#include "AddinInstall.h"
#include "Approving.h"
#include "InstalledExtension.h"
#include "LogLines.h"
#include "OfficeFixture.h"
#include "OfficeStandIn.h"
#include "RegistrationScript.h"
#include "TestFolder.h"
#include "TestWait.h"
#include "office/OfficeProcess.h"
#include "office/UnoValues.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/key_store.h"
#include "platform/process.h"
#include "platform/running_programs.h"
#include "platform/settings.h"
#include "platform/zip.h"

namespace fs = std::filesystem;

namespace slidehook {
namespace {

// A regsvr of the test's, ended with the test whatever failed before: one left running would
// hold the registrations' lock against the tests after it.
class Regsvr {
 public:
  explicit Regsvr(const std::vector<std::string>& args)
      : child_(platform::ChildProcess::Start(platform::ProgramPath("regsvr"), args)) {
    EXPECT_TRUE(child_.started());
  }
  ~Regsvr() { child_.Terminate(); }
  Regsvr(const Regsvr&) = delete;
  Regsvr& operator=(const Regsvr&) = delete;

  bool running() const { return child_.running(); }
  // Its exit code, or -1 when it had to be ended.
  int End() {
    const std::optional<int> code = child_.Wait(std::chrono::seconds(200));
    if (!code) child_.Terminate();
    return code.value_or(-1);
  }

 private:
  platform::ChildProcess child_;
};

int RunRegsvr(const std::vector<std::string>& args) { return Regsvr(args).End(); }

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

// The teacher's profile as the registration meets it: her settings point regsvr at it, and
// an extension of her own is installed by her office.
fs::path HerProfile(const fs::path& folder, const std::string& settings = {}) {
  const fs::path profile = folder / "office-profile";
  fs::create_directories(platform::UserFolder());
  std::ofstream(platform::UserFolder() + "settings.ini")
      << "office.user_installation = " << office::FileUrlOfPath(profile) << "\n"
      << settings;
  const std::string package = (folder / "Hers.oxt").string();
  std::string error;
  EXPECT_TRUE(platform::ZipCompress(
      package,
      {{"META-INF/manifest.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<manifest:manifest xmlns:manifest=\"http://openoffice.org/2001/manifest\"/>"},
       {"description.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<description xmlns=\"http://openoffice.org/extensions/description/2006\">"
        "<identifier value=\"org.example.hers\"/><version value=\"2.0\"/></description>"}},
      &error))
      << error;
  office::OfficeOptions options;
  options.profileFolder = profile;
  office::StartError started;
  std::unique_ptr<office::OfficeProcess> hers = office::OfficeProcess::Start(options, &started);
  EXPECT_TRUE(hers) << started.text;
  if (!hers) return profile;
  EXPECT_NO_THROW(css::deployment::ExtensionManager::get(hers->context())
                      ->addExtension(office::ToOu(office::FileUrlOfPath(package)), {}, "user", {},
                                     new Approving()));
  EXPECT_TRUE(hers->Quit());
  return profile;
}

// The folder the office unpacked her extension into.
std::optional<fs::path> HerExtensionFolder(const fs::path& profile) {
  const fs::path packages = profile / "user/uno_packages/cache/uno_packages";
  if (!fs::is_directory(packages)) return std::nullopt;
  for (const auto& entry : fs::directory_iterator(packages)) {
    if (fs::is_regular_file(entry.path() / "Hers.oxt/description.xml"))
      return entry.path() / "Hers.oxt";
  }
  return std::nullopt;
}

// Her extension is still there, and her office's registry of extensions still names it.
void ExpectHersKept(const fs::path& profile) {
  EXPECT_TRUE(HerExtensionFolder(profile)) << "her extension's files are gone";
  const std::string registry =
      platform::ReadFile(profile / "user/uno_packages/cache/uno_packages.pmap").value_or("");
  EXPECT_NE(registry.find("org.example.hers"), std::string::npos) << "her extension is gone";
}

bool OursInstalled(const fs::path& profile) {
  const std::optional<std::string> ours = InstalledExtensionFolder(profile, "SlideHook.oxt");
  return ours && fs::is_regular_file(*ours + "/SlideHook.so");
}

// Our unopkg or office working on a copy of her store now, with the copy it is given.
struct Worker {
  std::string copy;
  pid_t pid;
};
std::vector<Worker> WorkersOnCopies(const fs::path& profile) {
  const std::string copies = "-env:UNO_USER_PACKAGES_CACHE=" +
                             office::FileUrlOfPath(profile / "user/uno_packages") + "/slidehook-";
  std::vector<Worker> found;
  for (const char* program : {"soffice.bin", "unopkg.bin"}) {
    const std::string path = office::OfficeProgramFolder() + "/" + program;
    for (const pid_t pid : platform::ProcessesRunning(path)) {
      for (const std::string& argument : platform::ProcessArguments(pid)) {
        if (argument.rfind(copies, 0) == 0) found.push_back({argument, pid});
      }
    }
  }
  return found;
}

TEST(Regsvr, WhatSheChangesInHerStoreDuringTheRegistrationSurvivesBesideOurs) {
  const fs::path folder = FreshTestFolder("regsvr-");
  const fs::path profile = HerProfile(folder);
  const std::string library = fs::canonical(platform::ProgramPath("SlideHook.so"));
  Regsvr registering({"/s", library});

  std::vector<Worker> working;
  ASSERT_TRUE(testwait::Until([&] { return !(working = WorkersOnCopies(profile)).empty(); },
                              std::chrono::seconds(120)))
      << "no unopkg or office of ours on a copy of her store";
  // Her extension keeps data of its own in its folder: her set of extensions is unchanged.
  const std::optional<fs::path> hers = HerExtensionFolder(profile);
  ASSERT_TRUE(hers);
  std::ofstream(*hers / "data.xml") << "HERS";
  ASSERT_TRUE(platform::ProcessExists(working.front().pid))
      << "our work on the copy had ended before her change";

  ASSERT_EQ(registering.End(), 0);
  EXPECT_TRUE(OursInstalled(profile));
  ExpectHersKept(profile);
  EXPECT_EQ(platform::ReadFile(*hers / "data.xml"), "HERS") << "her change was undone";
  ExpectNoLeftovers(profile);
}

// The unregistration waits for the registration under way: never two copies of her store at
// once, and the last to end decides whether ours is installed.
TEST(Regsvr, ARegistrationAndAnUnregistrationAtOnceRunOneAfterTheOther) {
  const fs::path folder = FreshTestFolder("regsvr-");
  const fs::path profile = HerProfile(folder);
  const std::string library = fs::canonical(platform::ProgramPath("SlideHook.so"));
  Regsvr registering({"/s", library});
  ASSERT_TRUE(testwait::Until([&] { return !WorkersOnCopies(profile).empty(); },
                              std::chrono::seconds(120)))
      << "no unopkg or office of ours on a copy of her store";
  Regsvr unregistering({"/s", "/u", library});

  std::size_t most = 0;  // copies worked on at one look
  EXPECT_TRUE(testwait::Until(
      [&] {
        std::set<std::string> copies;
        for (const Worker& worker : WorkersOnCopies(profile)) copies.insert(worker.copy);
        most = std::max(most, copies.size());
        return !registering.running() && !unregistering.running();
      },
      std::chrono::seconds(250), std::chrono::milliseconds(50)));
  EXPECT_LE(most, 1u) << "two copies of her store were changed at once";
  EXPECT_EQ(registering.End(), 0);
  EXPECT_EQ(unregistering.End(), 0);
  EXPECT_FALSE(OursInstalled(profile)) << "the unregistration ended last";
  ExpectHersKept(profile);
  ExpectNoLeftovers(profile);
}

// DeckComposer keeps an office of its own running; her profile holds the lock file of a
// crashed office of hers. Neither is her office running: the registration does not wait.
TEST(Regsvr, ALockLeftByHerCrashedOfficeBesideAnotherOfficeIsNoOfficeOfHers) {
  const fs::path folder = FreshTestFolder("regsvr-");
  const fs::path profile = folder / "office-profile";
  fs::create_directories(profile);
  std::ofstream(profile / ".lock") << "host,root,localhost,20/12/2026 09:00,file:///usr/lib";
  fs::create_directories(platform::UserFolder());
  std::ofstream(platform::UserFolder() + "settings.ini")
      << "office.user_installation = " << office::FileUrlOfPath(profile) << "\n"
      << "addin.office_wait_seconds = 5\n";
  std::unique_ptr<office::OfficeProcess> composers =
      officefixture::StartOffice(folder / "composer");
  ASSERT_TRUE(composers);

  EXPECT_EQ(RunRegsvr({"/s", fs::canonical(platform::ProgramPath("SlideHook.so"))}), 0);
  EXPECT_TRUE(OursInstalled(profile));
  EXPECT_TRUE(composers->running()) << "the other office was touched";
  composers->Quit();
}

// Our office that does the work but does not end cleanly may not have written the store whole:
// the run fails, says why, and her store stays as it was.
TEST(Regsvr, OurOfficeThatDidNotEndCleanlyFailsTheRun) {
  const struct {
    const char* what;
    const char* afterItsEnd;  // what its process does once the office itself ended
    const char* reason;
  } cases[] = {
      {"it had to be ended", "exec sleep 60", "did not end when asked"},
      {"it crashed at its end", "kill -SEGV $$", "ended with code 139"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = FreshTestFolder("regsvr-");
    const fs::path profile = folder / "office-profile";
    const fs::path program = folder / "office";
    const std::string real = office::OfficeProgramFolder();
    fs::create_directories(program);
    for (const auto& entry : fs::directory_iterator(real)) {
      const std::string name = entry.path().filename();
      if (name != "soffice.bin") fs::create_symlink(entry.path(), program / name);
    }
    std::ofstream(program / "soffice.bin")
        << "#!/bin/sh\n\"" << real << "/soffice.bin\" \"$@\"\n"
        << "code=$?\n[ \"$code\" = 81 ] && exit 81\n"
        << "touch \"$(dirname \"$0\")/office-ended\"\n" << c.afterItsEnd << "\n";
    fs::permissions(program / "soffice.bin", fs::perms::owner_all);
    fs::create_directories(profile / "user/uno_packages/cache");
    std::ofstream(profile / "user/uno_packages/cache/uno_packages.pmap") << "hers\n";
    const OfficeStandIn standIn(program);
    platform::Settings::Instance().Set("office.user_installation", office::FileUrlOfPath(profile));

    const LogLines log;
    EXPECT_FALSE(RegisterAddin(kSlideHook, fs::canonical(platform::ProgramPath("SlideHook.so")),
                               std::chrono::seconds(120), ExtensionChanger::kOfficeManager));
    EXPECT_TRUE(fs::exists(program / "office-ended")) << "our office did not do the work";
    EXPECT_EQ(log.Count(c.reason), 1u);
    EXPECT_EQ(log.Count("our office did not end cleanly"), 1u);
    EXPECT_FALSE(OursInstalled(profile));
    EXPECT_EQ(platform::ReadFile(profile / "user/uno_packages/cache/uno_packages.pmap"), "hers\n");
    ExpectNoLeftovers(profile);
  }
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
