// The registration's changes to the teacher's extension store, on a store of files alone (no
// office): what she changes meanwhile survives, and what it leaves behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "AddinInstall.h"
#include "ExtensionStore.h"
#include "InstalledExtension.h"
#include "LogLines.h"
#include "OfficeStandIn.h"
#include "TestFolder.h"
#include "office/OfficeProcess.h"
#include "RegistrationScript.h"
#include "platform/files.h"
#include "platform/key_store.h"
#include "platform/named_lock.h"
#include "platform/process.h"
#include "platform/running_programs.h"
#include "platform/settings.h"

namespace fs = std::filesystem;

namespace slidehook {
namespace {

// Replaces the whole content if the file exists. The stream is a temporary, closed at the end of
// its statement, so the text can be read back as soon as this returns.
void Put(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A missing file gives "<missing>" and an empty one "", which the case with the empty pmap has to
// tell apart.
std::string Read(const fs::path& file) { return platform::ReadFile(file).value_or("<missing>"); }

// The folders right in `folder` whose names begin with `prefix`.
std::vector<std::string> Named(const fs::path& folder, const std::string& prefix) {
  std::vector<std::string> names;
  // Iterating a folder that does not exist would throw; here it simply has no matches.
  if (!fs::is_directory(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    // Searching backwards from position 0 can match only at the very start of the name.
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

// Her profile with a store as her office leaves it: her set of extensions and the registry
// databases beside it.
struct HerProfile {
  // The order of these members matters: each path is built from one declared above it.
  fs::path profile;
  fs::path store = profile / "user/uno_packages/cache";
  fs::path pmap = store / "uno_packages.pmap";
  fs::path database = store / "registry/com.sun.star.comp.deployment.bundle.PackageRegistryBackend/"
                              "backenddb.xml";
  // Writes the files at once, so a case that needs a profile without a store has to delete it
  // afterwards.
  explicit HerProfile(const fs::path& folder) : profile(folder) {
    Put(pmap, "hers.oxt\n");
    Put(database, "<db>hers</db>");
  }
};

// Her office or she changes the store while our work runs on the copy, in ways that leave her
// set of extensions (the pmap) alone: each survives our swap.
TEST(ExtensionStore, WhatSheChangesWhileWeWorkSurvivesBesideOurs) {
  // The first case keeps the size on purpose: "<db>hers</db>" and "<db>HERS</db>" both have 13
  // characters, so comparing sizes alone would miss her change.
  const struct {
    const char* what;
    // False removes the store before the run, so that her change is what creates it.
    bool storeFirst;
    std::function<void(const HerProfile&)> change;
    std::function<void(const HerProfile&)> expect;
  } cases[] = {
      {"a database rewritten, same size", true,
       [](const HerProfile& her) { Put(her.database, "<db>HERS</db>"); },
       [](const HerProfile& her) { EXPECT_EQ(Read(her.database), "<db>HERS</db>"); }},
      {"a file added", true,
       [](const HerProfile& her) { Put(her.store / "registry/new.xml", "new"); },
       [](const HerProfile& her) { EXPECT_EQ(Read(her.store / "registry/new.xml"), "new"); }},
      {"a file removed", true, [](const HerProfile& her) { fs::remove(her.database); },
       [](const HerProfile& her) { EXPECT_FALSE(fs::exists(her.database)); }},
      {"the store made by her office's first start", false,
       [](const HerProfile& her) { Put(her.pmap, ""); },
       [](const HerProfile& her) { EXPECT_EQ(Read(her.pmap), ""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HerProfile her(FreshTestFolder("store-"));
    if (!c.storeFirst) fs::remove_all(her.store);
    int works = 0;
    const bool placed = ChangeExtensionStore(her.profile, [&](const Workplace& place) {
      // She changes the store only during the first run. That copy is then out of date and is
      // dropped; the second run starts from a copy that holds her change, meets no further one and
      // is put in place, hence two works.
      if (++works == 1) c.change(her);
      // Goes into the copy, never into her store directly, so finding it there later proves the
      // swap.
      Put(fs::path(place.store) / "ours.oxt", "ours");
      return true;
    });
    EXPECT_TRUE(placed);
    EXPECT_EQ(works, 2) << "the work starts again from a fresh copy";
    EXPECT_EQ(Read(her.store / "ours.oxt"), "ours");
    c.expect(her);
    // Neither the dropped copy nor the placed one may remain beside the store.
    EXPECT_EQ(Named(her.profile / "user/uno_packages", "slidehook-"), std::vector<std::string>{});
  }
}

TEST(ExtensionStore, AStoreThatKeepsChangingOrAFailedWorkIsLeftAsSheHasIt) {
  const struct {
    const char* what;
    bool workSucceeds;
    bool sheChangesEachTime;
  } cases[] = {{"she changes it at every try", true, true}, {"our work fails", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HerProfile her(FreshTestFolder("store-"));
    int works = 0;
    const bool placed = ChangeExtensionStore(her.profile, [&](const Workplace& place) {
      ++works;
      // The number makes each content new: the third run writes "<db>3</db>", so no try finds the
      // store as it was when copied.
      if (c.sheChangesEachTime) Put(her.database, "<db>" + std::to_string(works) + "</db>");
      Put(fs::path(place.store) / "ours.oxt", "ours");
      return c.workSucceeds;
    });
    EXPECT_FALSE(placed);
    EXPECT_GE(works, 1);
    // The exact number of tries is left open; what counts is that they end.
    EXPECT_LE(works, 5) << "gives up";
    EXPECT_FALSE(fs::exists(her.store / "ours.oxt"));
    EXPECT_EQ(Read(her.pmap), "hers.oxt\n");
    // With her changes, the database must hold the number of the last run: had an earlier copy
    // been swapped in, or the last one, her latest text would be lost.
    EXPECT_EQ(Read(her.database),
              c.sheChangesEachTime ? "<db>" + std::to_string(works) + "</db>" : "<db>hers</db>");
    EXPECT_EQ(Named(her.profile / "user/uno_packages", "slidehook-"), std::vector<std::string>{});
  }
}

// Copies a crash left are removed at the next registration; what is not surely ours stays.
TEST(ExtensionStore, CopiesOfEndedRunsAreRemovedAndNothingElse) {
  const HerProfile her(FreshTestFolder("store-"));
  platform::ChildProcess ended = platform::ChildProcess::Start("true", {});
  // Waiting makes sure the process is gone, so its id names a run that has ended.
  ASSERT_EQ(ended.Wait(std::chrono::seconds(10)), 0);
  const fs::path folder = her.profile / "user/uno_packages";
  // The process id in the middle of the name tells whose copy it is: process 4321 would give
  // "slidehook-4321-a1b2c3".
  const std::string left = "slidehook-" + std::to_string(ended.pid()) + "-a1b2c3";
  // The test's own id stands for a registration still at work, as this process is surely running.
  const std::string running = "slidehook-" + std::to_string(platform::OwnProcessId()) + "-d4e5f6";
  // The third name has no process id, so nothing shows that its owner has ended, and it has to
  // stay.
  for (const std::string& name : {left, running, std::string("slidehook-g7h8i9")})
    Put(folder / name / "uno_packages.pmap", "copy");
  RemoveLeftoverCopies(her.profile);
  EXPECT_FALSE(fs::exists(folder / left));
  EXPECT_TRUE(fs::exists(folder / running)) << "a registration that still runs";
  EXPECT_TRUE(fs::exists(folder / "slidehook-g7h8i9")) << "not named by a run of ours";
  EXPECT_EQ(Read(her.pmap), "hers.oxt\n");
}

TEST(OfficeProfile, IsReadFromTheCommandLineThenTheEnvironmentThenTheDefault) {
  const struct {
    std::vector<std::string> arguments, environment;
    // Empty when the profile cannot be told: the last case names a variable that is not expanded,
    // and the answer is then none, not the default folder. In the first case the command line wins
    // over the environment and "%20" becomes a space.
    std::optional<std::string> profile;
  } cases[] = {
      {{"soffice.bin", "-env:UserInstallation=file:///tmp/a%20b", "--headless"},
       {"UserInstallation=file:///tmp/env", "HOME=/home/t"},
       "/tmp/a b"},
      {{"soffice.bin"}, {"UserInstallation=file:///tmp/env", "HOME=/home/t"}, "/tmp/env"},
      {{"soffice.bin", "--show", "deck.odp"}, {"HOME=/home/t"}, "/home/t/.config/libreoffice/4"},
      {{"soffice.bin"}, {"XDG_CONFIG_HOME=/cfg", "HOME=/home/t"}, "/cfg/libreoffice/4"},
      {{"soffice.bin", "-env:UserInstallation=$SYSUSERCONFIG/x"}, {"HOME=/home/t"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OfficeProfileOf(c.arguments, c.environment), c.profile) << c.arguments.back();
  }
}

// A unopkg that crashed, failed or had to be ended may have half-changed the copy: the run
// fails, says why, and no office goes on working on that copy.
TEST(AddinInstall, AUnopkgThatDidNotEndCleanlyFailsTheRunAndStartsNoOffice) {
  // The script lines act on the shell itself: exec replaces it with sleep, so ending the process
  // leaves no child behind, and $$ is its own process id. A crash by SIGSEGV, signal 11, is
  // reported as 128 + 11 = 139.
  const struct {
    const char* what;
    const char* unopkg;
    const char* reason;
  } cases[] = {
      {"had to be ended", "exec sleep 30", "did not end in 1 s"},
      {"ended with a code", "exit 1", "ended with 1;"},
      {"crashed", "kill -SEGV $$", "ended with 139;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = FreshTestFolder("store-");
    const HerProfile her(folder / "profile");
    const fs::path program = folder / "office";
    Put(program / "unopkg", std::string("#!/bin/sh\n") + c.unopkg + "\n");
    // Leaves a mark beside itself before failing, so even a start that comes to nothing is seen.
    Put(program / "soffice.bin",
        "#!/bin/sh\ntouch \"$(dirname \"$0\")/office-started\"\nexit 1\n");
    // Newly written files are not executable, and the scripts have to be started as programs.
    for (const char* name : {"unopkg", "soffice.bin"})
      fs::permissions(program / name, fs::perms::owner_all);
    Put(folder / "SlideHook.so", "ELF");
    const OfficeStandIn standIn(program);
    // RegisterAddin runs inside this process, so the profile is set in its settings directly, with
    // no settings.ini.
    platform::Settings::Instance().Set("office.user_installation",
                                       office::FileUrlOfPath(her.profile));
    const std::optional<std::string> before = StoreState(her.store);

    const LogLines log;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(RegisterAddin(kSlideHook, (folder / "SlideHook.so").string(),
                               std::chrono::seconds(1), ExtensionChanger::kUnopkg));
    // The limit lies below the script's 30 s sleep, so a run that waited for unopkg to finish by
    // itself would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // Exactly once: unlike a store that she changed meanwhile, a failed unopkg is not tried again.
    EXPECT_EQ(log.Count(c.reason), 1u);
    EXPECT_FALSE(fs::exists(program / "office-started")) << "an office took the copy over";
    EXPECT_EQ(StoreState(her.store), before) << "her store changed";
    EXPECT_EQ(Named(her.profile / "user/uno_packages", "slidehook-"), std::vector<std::string>{});
  }
}

// The keys are written and removed only under the registrations' lock: a registration beside
// an unregistration never ends with the extension of one and the keys of the other.
TEST(AddinInstall, TheKeysChangeOnlyUnderTheRegistrationsLock) {
  const fs::path folder = FreshTestFolder("store-");
  Put(folder / "SlideHook.so", "ELF");
  platform::Settings::Instance().Set("office.user_installation",
                                     office::FileUrlOfPath(folder / "profile"));
  const struct {
    const char* what;
    bool registeredBefore;
    std::function<bool()> run;
  } cases[] = {
      {"registering", false,
       [&] {
         return RegisterAddin(kSlideHook, (folder / "SlideHook.so").string(),
                              std::chrono::seconds(1));
       }},
      {"unregistering", true, [] { return UnregisterAddin(kSlideHook, std::chrono::seconds(1)); }},
  };
  // RegisterAddin and UnregisterAddin take no key stores, so the test looks into the hives and not
  // into files of its own.
  platform::KeyStore classes(platform::Hive::ClassesRoot);
  platform::KeyStore user(platform::Hive::CurrentUser);
  const std::string addinKey = std::string(kAddinsKey) + "\\SlideHook.Connect";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the state its run would change: no keys before registering, keys
    // before unregistering. A run that ignored the lock would therefore show.
    if (c.registeredBefore)
      ASSERT_TRUE(WriteRegistration(kSlideHook, (folder / "SlideHook.so").string(), classes, user));
    else
      ASSERT_TRUE(RemoveRegistration(kSlideHook, classes, user));
    // Has to bear the name of the registrations' own lock; under another name the run would not be
    // held up.
    platform::NamedLock another("slidehook-register");
    ASSERT_TRUE(another.Lock(std::chrono::seconds(5)));
    // Starts as true so that only a refusal returned by the run can pass the check.
    bool done = true;
    // The run asks for the lock from another thread than the one holding it. It waits 1 s while
    // the lock is held throughout, and the join makes its result ready to read.
    std::thread([&] { done = c.run(); }).join();
    EXPECT_FALSE(done) << "ran without the lock";
    EXPECT_EQ(user.KeyExists(addinKey), c.registeredBefore) << "the keys changed without the lock";
    EXPECT_EQ(classes.KeyExists("SlideHook.Connect"), c.registeredBefore);
  }
}

}  // namespace
}  // namespace slidehook
