#include "PackageInstall.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "RunAsNobody.h"
#include "ZipFixture.h"
#include "platform/process.h"
#include "platform/running_programs.h"
#include "program_fixture.h"

using namespace std::chrono_literals;
using namespace program_fixture;
using zipfixture::Entry;
using zipfixture::File;
using zipfixture::Folder;

namespace {

std::vector<Entry> NewProgramWith(std::vector<Entry> extra) {
  std::vector<Entry> entries = zipfixture::SmallProgramFolder("new");
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

std::vector<Entry> NewProgramWithout(const std::string& name) {
  std::vector<Entry> entries = zipfixture::SmallProgramFolder("new");
  std::erase_if(entries, [&](const Entry& e) { return e.name == name; });
  return entries;
}

Entry Typed(Entry e, Entry::Type type) {
  e.type = type;
  return e;
}

}  // namespace

TEST(PackageInstall, AGoodPackageIsSwappedInAndTheOldFolderKept) {
  const std::string base = NewBase("install-");
  const std::string program = MakeProgramFolder(base);
  const std::string folder = FolderOf(program);
  const auto old = Snapshot(folder);
  ASSERT_TRUE(zipfixture::WriteZip(base + "/new.zip", zipfixture::SmallProgramFolder("new")));

  const std::string staging = StagePackage(base + "/new.zip", program, {});
  ASSERT_FALSE(staging.empty());
  EXPECT_EQ(FolderOf(staging), FolderOf(folder));  // beside it: one file system
  EXPECT_EQ(Snapshot(folder), old);                // nothing touched before the swap
  ASSERT_TRUE(SwapInStaging(staging, program));

  EXPECT_EQ(platform::ReadFile(folder + "/version.txt"), "new\n");
  EXPECT_EQ(Snapshot(folder + ".previous"), old);
  EXPECT_EQ(fs::status(folder).permissions(), fs::status(folder + ".previous").permissions());
  EXPECT_EQ(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_FALSE(fs::exists(staging));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(base)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"new.zip", "tavix", "tavix.previous"}));

  // The next update keeps one generation only.
  ASSERT_TRUE(zipfixture::WriteZip(base + "/newer.zip", zipfixture::SmallProgramFolder("newer")));
  ASSERT_TRUE(SwapInStaging(StagePackage(base + "/newer.zip", program, {}), program));
  EXPECT_EQ(platform::ReadFile(folder + "/version.txt"), "newer\n");
  EXPECT_EQ(platform::ReadFile(folder + ".previous/version.txt"), "new\n");
}

TEST(PackageInstall, ABadPackageLeavesTheProgramFolderAsItWas) {
  Entry notExecutable = File("StudioConsole", "#!/bin/sh\n", 0644);
  struct Case {
    const char* what;
    std::vector<Entry> entries;  // empty: not a zip at all
  };
  const Case cases[] = {
      {"a name leaving the folder", NewProgramWith({File("../x", "planted")})},
      {"an absolute name", NewProgramWith({File("/tmp/x", "planted")})},
      {"a link", NewProgramWith({Typed(File("lib/libc.so", "/lib/x86_64-linux-gnu/libc.so.6", 0777),
                                       Entry::Type::kLink)})},
      {"a setuid mode", NewProgramWith({File("helper", "x", 04755)})},
      {"no program", NewProgramWithout("StudioConsole")},
      {"a program that is not executable", [&] {
         auto e = NewProgramWithout("StudioConsole");
         e.push_back(notExecutable);
         return e;
       }()},
      {"a folder in the program's place", [&] {
         auto e = NewProgramWithout("StudioConsole");
         e.push_back(Folder("StudioConsole/"));
         return e;
       }()},
      {"not a zip", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string base = NewBase("install-");
    const std::string program = MakeProgramFolder(base);
    const auto old = Snapshot(FolderOf(program));
    const std::string package = base + "/new.zip";
    if (c.entries.empty()) {
      ASSERT_TRUE(platform::WriteFileAtomic(package, "<html>502 Bad Gateway</html>"));
    } else {
      ASSERT_TRUE(zipfixture::WriteZip(package, c.entries));
    }
    EXPECT_TRUE(StagePackage(package, program, {}).empty());
    EXPECT_EQ(Snapshot(FolderOf(program)), old);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(base)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"new.zip", "tavix"})) << "left behind";
    EXPECT_FALSE(fs::exists("/tmp/x") && platform::ReadFile("/tmp/x") == "planted");
  }
}

TEST(PackageInstall, AParentFolderWeMayNotWriteRefusesThePackage) {
  // As a system-wide installation: the program folder and its parent are root's, and the
  // update runs as another user (ourselves when the tests do not run as root).
  const std::string base = NewBase("install-ro-");
  const std::string program = MakeProgramFolder(base);
  ASSERT_TRUE(zipfixture::WriteZip(base + "/new.zip", zipfixture::SmallProgramFolder("new")));
  const fs::perms readOnly = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(base + "/new.zip", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(base, readOnly);
  const std::string scratch = base + "/scratch";  // only to tell that the child reaches `base`
  MakeFolderForNobody(scratch);
  if (getuid() != 0) fs::permissions(base, fs::perms::owner_read | fs::perms::owner_exec);
  const auto old = Snapshot(FolderOf(program));
  const int result = RunAsNobody(scratch, [&] {
    return StagePackage(base + "/new.zip", program, {}).empty() ? 0 : 1;
  });
  fs::permissions(base, fs::perms::owner_all);
  if (result == kFolderOutOfReach) GTEST_SKIP() << "the test folder is out of reach of user 65534";
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Snapshot(FolderOf(program)), old);
  EXPECT_FALSE(fs::exists(FolderOf(program) + ".previous"));
}

TEST(PackageInstall, OnlyTheReplacedProgramIsClosedAndAStubbornOneIsKilled) {
  const std::string base = NewBase("install-close-");
  const std::string program = MakeProgramFolder(base);
  fs::create_directories(base + "/elsewhere");
  const std::string other = fs::canonical(base + "/elsewhere").string() + "/StudioConsole";
  for (const std::string& path : {program, other}) {
    fs::remove(path);
    fs::copy_file(TEST_HELPER, path);
    fs::permissions(path, fs::perms::owner_all);
  }
  platform::ChildProcess stubborn = platform::ChildProcess::Start(program, {"ignore-term", base + "/ready"});
  platform::ChildProcess bystander = platform::ChildProcess::Start(other, {"sleep"});
  ASSERT_TRUE(stubborn.started() && bystander.started());
  for (int i = 0; i < 1000 && !platform::ReadFile(base + "/ready"); ++i) std::this_thread::sleep_for(5ms);

  const std::vector<pid_t> running = platform::ProcessesRunning(program);
  EXPECT_EQ(running, std::vector<pid_t>{stubborn.pid()});
  EXPECT_TRUE(CloseProgram(running, program, 200ms));
  EXPECT_EQ(stubborn.Wait(5s), 128 + SIGKILL);
  EXPECT_TRUE(bystander.running());
  bystander.Terminate();
}
