/*
 * Checks the path of an update from a zip to the installed program folder: the package is unpacked
 * and examined in a staging folder beside the program, swapped in, and the old folder kept as
 * ".previous". The tests work on real folders below a fresh base and compare snapshots taken
 * before and after, so a refused package must leave no trace. StageUpdate also judges the
 * announced and installed versions, while StagePackage is called without them. The later tests
 * cover full disks, missing rights, closing the running program, sweeping leftovers and a kill in
 * the middle of the swap.
 */
#include "PackageInstall.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "updatecheck/Leftovers.h"
#include "OrdinaryUser.h"
#include "Texts.h"
#include "PrivateMounts.h"
#include "ZipFixture.h"
#include "platform/process.h"
#include "platform/running_programs.h"
#include "platform/text.h"
#include "program_fixture.h"

using namespace std::chrono_literals;
using namespace program_fixture;
using zipfixture::Entry;
using zipfixture::File;
using zipfixture::Folder;

namespace {

// The small program folder with the updater beside the programs, as an installed suite has it.
std::vector<Entry> SuiteFolder(const std::string& label,
                               const std::string& version = zipfixture::kSmallProgramVersion) {
  // The updater's script carries the same version marker as the other programs, since a package
  // whose programs name different versions is refused.
  std::vector<Entry> entries = zipfixture::SmallProgramFolder(label, version);
  entries.push_back(File("PatchFetch", "#!/bin/sh\n# tavix-program-version:" + version + "\n", 0755));
  return entries;
}

// The suite folder with the program `name` holding `data` in place of its own bytes.
std::vector<Entry> SuiteFolderWith(const std::string& name, const std::string& data,
                                   const std::string& version = zipfixture::kSmallProgramVersion) {
  // Expects an entry of that name; without one the folder stays unchanged and the case would test
  // a good package.
  std::vector<Entry> entries = SuiteFolder("new", version);
  for (Entry& e : entries)
    if (e.name == name) e.data = data;
  return entries;
}

// Extra entries are appended and replace nothing. A case that wants another StudioConsole
// therefore removes the old one first, or the zip would hold the name twice.
std::vector<Entry> NewProgramWith(std::vector<Entry> extra) {
  std::vector<Entry> entries = SuiteFolder("new");
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

std::vector<Entry> NewProgramWithout(const std::string& name) {
  std::vector<Entry> entries = SuiteFolder("new");
  std::erase_if(entries, [&](const Entry& e) { return e.name == name; });
  return entries;
}

// What the tests' updates must bring: the fixture's version, over an older one.
const UpdateVersions kVersions{zipfixture::kSmallProgramVersion, "1.0.0.0"};

Entry Typed(Entry e, Entry::Type type) {
  e.type = type;
  return e;
}

// A folder `levels` deep below `folder`, made level by level: its path is longer than PATH_MAX.
void MakeDeepFolder(const std::string& folder, int levels) {
  // Each level is made and opened relative to its parent's descriptor, so no call ever sees a path
  // longer than "d". The parent is closed as soon as the child is open, which keeps at most two
  // descriptors in use at any depth.
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < levels && fd >= 0; ++i) {
    mkdirat(fd, "d", 0755);
    const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = next;
  }
  // A failed open leaves -1 and ends the loop, so this catches a failure at any level. It returns
  // from this helper only; the calling test runs on, marked as failed.
  ASSERT_GE(fd, 0);
  close(fd);
}

}  // namespace

TEST(PackageInstall, AGoodPackageIsSwappedInAndTheOldFolderKept) {
  const std::string base = NewBase("install-");
  const std::string program = MakeProgramFolder(base);
  const std::string folder = FolderOf(program);
  const auto old = Snapshot(folder);
  ASSERT_TRUE(zipfixture::WritePackage(base + "/new.zip", zipfixture::SmallProgramFolder("new")));

  // Starts with a text of its own so that the check below proves success clears the refusal
  // instead of merely not setting it.
  std::wstring refusal = L"?";
  const std::string staging = StageUpdate(base + "/new.zip", program, kVersions, {}, &refusal);
  ASSERT_FALSE(staging.empty());
  EXPECT_EQ(refusal, L"");
  EXPECT_EQ(FolderOf(staging), FolderOf(folder));  // beside it: one file system
  EXPECT_EQ(Snapshot(folder), old);                // nothing touched before the swap
  ASSERT_TRUE(SwapInStaging(staging, program));

  EXPECT_EQ(platform::ReadFile(folder + "/version.txt"), "new\n");
  EXPECT_EQ(Snapshot(folder + ".previous"), old);
  EXPECT_EQ(fs::status(folder).permissions(), fs::status(folder + ".previous").permissions());
  EXPECT_EQ(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_FALSE(fs::exists(staging));
  std::vector<std::string> names;
  // Directory order is unspecified, so the names are sorted before the comparison. The exact list
  // shows that the swap leaves nothing behind but the old folder.
  for (const auto& e : fs::directory_iterator(base)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"new.zip", "tavix", "tavix.previous"}));

  // The next update keeps one generation only.
  ASSERT_TRUE(zipfixture::WritePackage(base + "/newer.zip", zipfixture::SmallProgramFolder("newer")));
  // This package has the same program version as the one just installed; StagePackage is given no
  // versions to compare, so it still goes in. The first "new" folder becomes the previous one and
  // the original folder is gone.
  ASSERT_TRUE(SwapInStaging(StagePackage(base + "/newer.zip", program, {}), program));
  EXPECT_EQ(platform::ReadFile(folder + "/version.txt"), "newer\n");
  EXPECT_EQ(platform::ReadFile(folder + ".previous/version.txt"), "new\n");
}

TEST(PackageInstall, ABadPackageLeavesTheProgramFolderAsItWas) {
  Entry notExecutable = File("StudioConsole", "#!/bin/sh\n", 0644);
  std::string deep, longPath;
  // 3000 times "d/" makes 6000 characters, and 20 parts of 251 make 5020, both beyond Linux's
  // PATH_MAX of 4096. The first is also extremely deep; the second has few levels, and each of its
  // names stays below the usual limit of 255 bytes.
  for (int i = 0; i < 3000; ++i) deep += "d/";
  for (int i = 0; i < 20; ++i) longPath += std::string(250, 'p') + "/";
  Entry spoilt = File("resources/skin.xml", "0123456789-the-payload");
  // Stored without compression, so the payload can be found as plain text in the finished zip and
  // altered there.
  spoilt.stored = true;
  // Both player scripts are taken out but their folder is kept, so a check for the folder alone
  // would let this package pass.
  auto emptyTemplate = NewProgramWithout("Template/Basic/js/jwplayer.js");
  std::erase_if(emptyTemplate, [](const Entry& e) { return e.name == "Template/Basic/js/init.min.js"; });
  emptyTemplate.push_back(Folder("Template/Basic/js/"));
  // The console's bytes changed at the same size, its list as it was made.
  const std::vector<Entry> suite = SuiteFolder("new");
  std::string console;
  for (const Entry& e : suite)
    if (e.name == "StudioConsole") console = e.data;
  std::string changed = console;
  // Only the last byte differs and the length stays the same, so comparing sizes with the list
  // would not notice the change.
  changed.back() = ';';
  struct Case {
    const char* what;
    std::vector<Entry> entries;  // empty: not a zip at all
    bool spoil = false;          // the payload's bytes no longer match their checksum
    std::wstring message = texts::kBadPackage;
    UpdateVersions versions = kVersions;
    std::optional<std::vector<Entry>> listed = std::nullopt;  // what the list names: the entries; none: no list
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
      {"spoilt bytes", NewProgramWith({spoilt}), true},
      {"no updater", NewProgramWithout("PatchFetch")},
      {"no station", NewProgramWithout("TutorStation")},
      {"a zip bomb entry", NewProgramWith({File("lib/data.bin", std::string(16 << 20, '\0'))})},
      {"far more unpacked than downloaded", [] {
         // 30 entries of 1 MiB zeros, about 30 MiB unpacked from a small download. None of them is
         // as large as the single 16 MiB entry above, so it is the sum that has to be noticed.
         std::vector<Entry> e = NewProgramWith({});
         for (int i = 0; i < 30; ++i) e.push_back(File("pad/" + std::to_string(i), std::string(1 << 20, '\0')));
         return e;
       }()},
      {"a folder 3000 deep", NewProgramWith({File(deep + "f", "deep")})},
      {"a path longer than PATH_MAX", NewProgramWith({File(longPath + "f", "long")})},
      {"a player script missing", NewProgramWithout("Template/Basic/js/jwplayer.js")},
      {"the player's scripts missing, their folder there", emptyTemplate},
      {"no add-in", NewProgramWithout("SlideHook.so")},
      {"a program's bytes changed at the same size", SuiteFolderWith("StudioConsole", changed), false,
       texts::kBadPackage, kVersions, suite},
      {"a file its list does not name", NewProgramWith({File("lib/planted.so", "x")}), false,
       texts::kBadPackage, kVersions, suite},
      {"a file its list names missing", NewProgramWithout("version.txt"), false, texts::kBadPackage,
       kVersions, suite},
      {"no list of its files", SuiteFolder("new"), false, texts::kBadPackage, kVersions, std::vector<Entry>{}},
      {"programs that name no version", SuiteFolderWith("StudioConsole", "#!/bin/sh\n"), false, texts::kNoVersion},
      {"programs built as two versions",
       SuiteFolderWith("TutorStation", "#!/bin/sh\n# tavix-program-version:2.0.0.1\n"), false, texts::kBadPackage},
      {"a package labelled newer holding older programs", [] {
         std::vector<Entry> e = SuiteFolder("new", "1.0.0.0");
         for (Entry& entry : e)
           if (entry.name == "tavix-version.txt") entry.data = "2.0.0.0\n";
         return e;
       }(), false, texts::WrongVersion(L"1.0.0.0", L"2.0.0.0")},
      {"an older version behind a newer announcement", SuiteFolder("new", "0.9.0.0"), false,
       texts::WrongVersion(L"0.9.0.0", L"2.0.0.0")},
      {"the installed version behind a newer announcement", SuiteFolder("new", "1.0.0.0"), false,
       texts::WrongVersion(L"1.0.0.0", L"2.0.0.0")},
      {"the installed version, announced", SuiteFolder("new", "1.0.0.0"), false,
       texts::NotNewer(L"1.0.0.0", L"1.0.0.0"), {"1.0.0.0", "1.0.0.0"}},
      {"an older version, announced", SuiteFolder("new", "0.9.0.0"), false,
       texts::NotNewer(L"0.9.0.0", L"1.0.0.0"), {"0.9.0.0", "1.0.0.0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string base = NewBase("install-");
    const std::string program = MakeProgramFolder(base);
    // Written before the snapshot, so the installed updater is part of what a refusal must leave
    // unchanged.
    WriteEntries(FolderOf(program), {File("PatchFetch", "#!/bin/sh\n", 0755)});
    const auto old = Snapshot(FolderOf(program));
    const std::string package = base + "/new.zip";
    // A web server's error page saved under the package's name stands for a file that is no zip.
    if (c.entries.empty()) {
      ASSERT_TRUE(platform::WriteFileAtomic(package, "<html>502 Bad Gateway</html>"));
    } else {
      std::vector<Entry> entries = c.entries;
      // Without a separate list the entries describe themselves, so a row fails for its own fault
      // and not for a missing or mismatched list. A given list describes other entries than the
      // zip holds, and an empty one leaves the list file out.
      if (!c.listed) {
        entries.push_back(File("tavix-files.txt", zipfixture::FileList(c.entries)));
      } else if (!c.listed->empty()) {
        entries.push_back(File("tavix-files.txt", zipfixture::FileList(*c.listed)));
      }
      ASSERT_TRUE(zipfixture::WriteZip(package, entries));
    }
    if (c.spoil) {
      std::string bytes = *platform::ReadFile(package);
      // Changes one letter inside the stored payload. Length and offsets stay as they were, so the
      // zip still opens and only the checksum can tell.
      bytes[bytes.find("the-payload")] = 'T';
      ASSERT_TRUE(platform::WriteFileAtomic(package, bytes));
    }
    std::wstring refusal;
    EXPECT_TRUE(StageUpdate(package, program, c.versions, {}, &refusal).empty());
    EXPECT_EQ(refusal, c.message);
    EXPECT_EQ(Snapshot(FolderOf(program)), old);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(base)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"new.zip", "tavix"})) << "left behind";
    // Compares the content too, so a file of that name that somebody else left in /tmp does not
    // fail the test.
    EXPECT_FALSE(fs::exists("/tmp/x") && platform::ReadFile("/tmp/x") == "planted");
    // The old program must still start after the refusal. This comes after the snapshot check
    // because the start writes started.txt into the folder.
    platform::ChildProcess console = platform::ChildProcess::Start(program, {});
    EXPECT_EQ(console.Wait(10s), 0);
    EXPECT_EQ(platform::ReadFile(FolderOf(program) + "/started.txt"), "old started\n");
  }
}

// Names without the UTF-8 flag are GB18030, as the console reads its archives.
TEST(PackageInstall, UnflaggedChineseNamesAreReadAsTheConsoleReadsThem) {
  const std::string base = NewBase("install-gb-");
  const std::string program = MakeProgramFolder(base);
  // The name is stored as GB18030 bytes with the UTF-8 flag off, and must come out on disk as
  // UTF-8. The list has to use the unpacked name: with the raw bytes it would name a file that the
  // staging folder does not hold.
  Entry chinese = File(platform::ToGb18030(L"资源/说明.txt"), "readme");
  chinese.utf8Name = false;
  Entry unpacked = chinese;  // the list names it as unpacked
  unpacked.name = "资源/说明.txt";
  std::vector<Entry> entries = NewProgramWith({Folder("资源/"), chinese});
  entries.push_back(File("tavix-files.txt", zipfixture::FileList(NewProgramWith({unpacked}))));
  ASSERT_TRUE(zipfixture::WriteZip(base + "/new.zip", entries));
  const std::string staging = StagePackage(base + "/new.zip", program, {});
  ASSERT_FALSE(staging.empty());
  EXPECT_EQ(platform::ReadFile(staging + "/资源/说明.txt"), "readme");
  // Nothing swaps this staging folder in, so the test has to remove it itself.
  RemoveStaging(staging);
}

// An installed folder holding a folder 3000 levels deep (a package can no longer bring one),
// with few descriptors allowed: the next updates still move it aside and remove it.
TEST(PackageInstall, AVeryDeepFolderIsRemovedWithFewDescriptors) {
  const std::string base = NewBase("install-deep-");
  const std::string program = MakeProgramFolder(base);
  MakeDeepFolder(FolderOf(program), 3000);
  ASSERT_TRUE(zipfixture::WritePackage(base + "/good.zip", zipfixture::SmallProgramFolder("new")));

  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Only the soft limit is lowered, so it can be raised again without privileges. With 256
  // descriptors against 3000 levels, a removal that kept one open for each level would run out.
  rlimit low = saved;
  low.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  // The first swap moves the deep folder aside as the previous version, and the second has to
  // delete it to make room. The results are held until the limit is restored, so the checks and
  // the directory listing run under normal conditions.
  const bool first = SwapInStaging(StagePackage(base + "/good.zip", program, {}), program);
  const bool second = SwapInStaging(StagePackage(base + "/good.zip", program, {}), program);  // the deep one goes
  setrlimit(RLIMIT_NOFILE, &saved);

  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(base)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"good.zip", "tavix", "tavix.previous"}));
  EXPECT_FALSE(fs::exists(FolderOf(program) + ".previous/d"));
}

// The program folder on a 1 MiB file system of this test's own (a private mount namespace).
TEST(PackageInstall, APackageLargerThanTheFreeDiskIsRefusedBeforeUnpacking) {
  const std::string base = NewBase("install-full-");
  // The mount below is then visible to this process alone and does not touch the machine's other
  // mounts.
  const std::string why = EnterPrivateMountNamespace();
  ASSERT_TRUE(why.empty()) << why;
  const std::string small = base + "/small";
  fs::create_directories(small);
  // Only the program folder lies on the small file system; the package is written outside it, so
  // the space runs short for unpacking and not for the zip.
  ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
  const std::string program = MakeProgramFolder(small);
  const auto old = Snapshot(FolderOf(program));
  // 4 MiB against a disk of 1 MiB. Zeros would shrink to almost nothing and could be refused for
  // their compression ratio instead of for space.
  std::string big(4 << 20, '\0');  // bytes that do not compress, as a program's media
  std::uint32_t state = 1;
  // A linear congruential generator with a fixed seed gives the same bytes in every run. The
  // unsigned state wraps at 32 bits, and its top byte is used: from 1 it goes to 1103527590, whose
  // top byte is 65.
  for (char& c : big) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  ASSERT_TRUE(zipfixture::WritePackage(base + "/new.zip", NewProgramWith({File("big.bin", big)})));
  StageProblem problem = StageProblem::kNone;
  EXPECT_TRUE(StagePackage(base + "/new.zip", program, {}, &problem).empty());
  EXPECT_EQ(problem, StageProblem::kNoSpace);
  EXPECT_EQ(Snapshot(FolderOf(program)), old);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(small)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"tavix"}) << "left behind";
  // The detaching unmount takes the mount out of the tree even if something still has it open.
  umount2(small.c_str(), MNT_DETACH);
}

TEST(PackageInstall, AParentFolderWeMayNotWriteRefusesThePackage) {
  // As a system-wide installation: the update may not write beside the program folder.
  const std::string base = NewBase("install-ro-");
  const std::string program = MakeProgramFolder(base);
  ASSERT_TRUE(zipfixture::WritePackage(base + "/new.zip", zipfixture::SmallProgramFolder("new")));
  // Leaves the owner reading and entering the folder but not creating anything in it, so a staging
  // folder can't be made beside the program.
  fs::permissions(base, fs::perms::owner_read | fs::perms::owner_exec);
  const auto old = Snapshot(FolderOf(program));
  // Permission bits do not stop root, so under a root test run the package would be staged after
  // all. The callback returns 0 when it is refused, as expected.
  const int result = RunAsOrdinaryUser([&] {
    return StagePackage(base + "/new.zip", program, {}).empty() ? 0 : 1;
  });
  fs::permissions(base, fs::perms::owner_all);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Snapshot(FolderOf(program)), old);
  EXPECT_FALSE(fs::exists(FolderOf(program) + ".previous"));
}

TEST(PackageInstall, OnlyTheReplacedProgramIsClosedAndAStubbornOneIsKilled) {
  const std::string base = NewBase("install-close-");
  const std::string program = MakeProgramFolder(base);
  fs::create_directories(base + "/elsewhere");
  // Has the same file name in another folder, so closing by name instead of by full path would hit
  // this one too.
  const std::string other = fs::canonical(base + "/elsewhere").string() + "/StudioConsole";
  for (const std::string& path : {program, other}) {
    fs::remove(path);
    fs::copy_file(TEST_HELPER, path);
    fs::permissions(path, fs::perms::owner_all);
  }
  platform::ChildProcess stubborn = platform::ChildProcess::Start(program, {"ignore-term", base + "/ready"});
  platform::ChildProcess bystander = platform::ChildProcess::Start(other, {"sleep"});
  ASSERT_TRUE(stubborn.started() && bystander.started());
  // Waits up to 1000 times 5 ms, about 5 seconds, for the helper to report that it is ready. A
  // terminate signal that came before it ignores them would end it at once, and the kill would
  // never be tested.
  for (int i = 0; i < 1000 && !platform::ReadFile(base + "/ready"); ++i) std::this_thread::sleep_for(5ms);

  const std::vector<pid_t> running = platform::ProcessesRunning(program);
  EXPECT_EQ(running, std::vector<pid_t>{stubborn.pid()});
  // The helper ignores the polite request, so the 200 ms run out and it is killed. Its exit then
  // reads 128 + 9 = 137; a program that gave way to the terminate signal would show 143.
  EXPECT_TRUE(CloseProgram(running, program, 200ms));
  EXPECT_EQ(stubborn.Wait(5s), 128 + SIGKILL);
  EXPECT_TRUE(bystander.running());
  bystander.Terminate();
}

// What a start sweeps: this user's download and staging folders of runs that ended, nothing else.
TEST(PackageInstall, TheStartSweepsOnlyFoldersOfRunsThatEnded) {
  const std::string base = NewBase("install-sweep-");
  const std::string program = MakeProgramFolder(base);
  const std::string folder = FolderOf(program);
  // The child has been waited for, so its process id no longer belongs to a running process, while
  // the test's own id stands for a run that goes on.
  platform::ChildProcess ended = platform::ChildProcess::Start(TEST_HELPER, {"exit", "0"});
  ASSERT_EQ(ended.Wait(10s), 0);
  const std::string dead = std::to_string(ended.pid()), alive = std::to_string(getpid());
  const std::string temp = platform::SystemTempFolder();
  fs::create_directories(folder + ".previous");
  struct Case {
    std::string path;
    bool swept;
  };
  const std::vector<Case> cases = {
      {temp + "/patchfetch-" + dead + "-AbC123", true},
      {base + "/.tavix.update-" + dead + "-AbC123", true},
      {temp + "/patchfetch-" + alive + "-AbC123", false},  // a run that goes on
      {base + "/.tavix.update-" + alive + "-AbC123", false},
      {base + "/.tavix.update-AbC123", false},             // no pid in its name
      {base + "/.other.update-" + dead + "-AbC123", false},  // another folder's
      {temp + "/patchfetch-" + dead, false},
  };
  // A subfolder in each makes the sweep remove folders that are not empty.
  for (const Case& c : cases) fs::create_directories(c.path + "/lib");
  platform::WriteFileAtomic(base + "/.tavix.update-" + dead + "-file", "a file");
  // The file and the link match the staging name of an ended run, yet must stay because they are
  // not folders. The link points at the program folder, so a sweep that followed it would delete
  // the program.
  fs::create_symlink(folder, base + "/.tavix.update-" + dead + "-link");

  SweepLeftovers(folder);
  for (const Case& c : cases) EXPECT_EQ(!fs::exists(c.path), c.swept) << c.path;
  EXPECT_TRUE(fs::exists(base + "/.tavix.update-" + dead + "-file"));
  EXPECT_TRUE(fs::is_symlink(base + "/.tavix.update-" + dead + "-link"));
  EXPECT_TRUE(fs::exists(program));
  EXPECT_TRUE(fs::exists(folder + ".previous"));
  // Some of these lie in the system's temp folder, outside the test's base, so they are removed
  // one by one.
  for (const Case& c : cases) fs::remove_all(c.path);
}

// A run killed after each step of the swap (SIGKILL, as a power cut or the session would),
// then the next start's sweep: the program folder starts, whole, and the old version is kept as
// ".previous" once the new one is in place; nothing else stays beside them.
TEST(PackageInstall, AKillAtEveryStepOfTheSwapLeavesAProgramThatStartsAndTheOldVersionWhole) {
  // The exchange is the turning point: a kill before it must leave the old program in place, a
  // kill from then on the new one.
  const struct {
    SwapStep killedAfter;
    bool swapped;  // the new folder is in place
  } cases[] = {
      {SwapStep::kRecorded, false},
      {SwapStep::kPreviousMovedAside, false},
      {SwapStep::kExchanged, true},
      {SwapStep::kKeptAsPrevious, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.killedAfter));
    const std::string base = NewBase("install-kill-");
    const std::string program = MakeProgramFolder(base);
    const std::string folder = FolderOf(program);
    // An earlier version is already there, so the swap has to move it aside first and a kill can
    // fall between that and the exchange.
    WriteEntries(folder + ".previous", zipfixture::SmallProgramFolder("older"));
    const auto old = Snapshot(folder);
    const auto older = Snapshot(folder + ".previous");
    ASSERT_TRUE(zipfixture::WritePackage(base + "/new.zip", zipfixture::SmallProgramFolder("new")));
    std::wstring refusal;
    const std::string unpacked = StageUpdate(base + "/new.zip", program, kVersions, {}, &refusal);
    ASSERT_FALSE(unpacked.empty());
    // Records what the new folder looks like when whole, to compare with after the kill. This
    // staging folder is then removed: it would belong to the test's own process, which is still
    // running, and the sweep leaves folders of live runs alone.
    const auto fresh = Snapshot(unpacked);
    RemoveStaging(unpacked);

    // The run that is killed stages the package itself, as PatchFetch does.
    const pid_t run = fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
      SwapInStaging(StageUpdate(base + "/new.zip", program, kVersions, {}, &refusal), program, [&](SwapStep step) {
        // The process kills itself inside the callback, so no cleanup code runs and the later
        // steps never happen.
        if (step == c.killedAfter) kill(getpid(), SIGKILL);
      });
      // Reached only if the step was never reported. The parent then sees a normal exit and fails
      // the check for SIGKILL. _exit keeps the child from running the test program's own exit
      // handlers.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, 0), run);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    SweepLeftovers(folder);  // the next start's, PatchFetch's or the console's
    EXPECT_EQ(Snapshot(folder), c.swapped ? fresh : old);
    // After the exchange the old folder must be the kept one, even if the kill came before it got
    // that name; the sweep has to finish the step. Before the exchange the earlier version may be
    // gone, but if it is there it must be complete.
    if (c.swapped) {
      EXPECT_EQ(Snapshot(folder + ".previous"), old);
    } else if (fs::exists(folder + ".previous")) {
      EXPECT_EQ(Snapshot(folder + ".previous"), older) << "half an earlier version kept";
    }
    std::vector<std::string> names;
    // The previous folder may or may not exist at this point and was checked above, so it is left
    // out of the list.
    for (const auto& e : fs::directory_iterator(base))
      if (e.path().filename() != "tavix.previous") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"new.zip", "tavix"})) << "left behind";
    // Runs last because the program writes started.txt into its folder, which would spoil the
    // snapshot comparison.
    platform::ChildProcess console = platform::ChildProcess::Start(program, {});
    EXPECT_EQ(console.Wait(10s), 0);
    EXPECT_EQ(platform::ReadFile(folder + "/started.txt"), c.swapped ? "new started\n" : "old started\n");
  }
}
