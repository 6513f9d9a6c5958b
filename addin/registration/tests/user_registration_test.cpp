// Registration of the add-in for this user: the copy into the per-user folder and regsvr's run.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "AddinRegistration.h"
#include "TestFolder.h"
#include "platform/files.h"
#include "platform/running_programs.h"

namespace fs = std::filesystem;

namespace {

// A failed ASSERT here leaves only this helper; the calling test goes on.
void Put(const fs::path& file, const std::string& text) {
  ASSERT_TRUE(platform::WriteFileAtomic(file.string(), text));
}

TEST(AddinRegistration, CopiesTheLibraryAndRegistersTheCopy) {
  const fs::path root = FreshTestFolder("addin_");
  const fs::path program = root / "prog", user = root / "user";
  fs::create_directories(user);
  // Until the add-in is built the files are missing: nothing is copied or started.
  fs::create_directories(program);
  // The user folder is passed with its closing slash because the library's name is appended to it
  // directly; the program folder gets its slash inside the call.
  EXPECT_FALSE(RegisterSlideHook(program.string(), user.string() + "/", "SlideHook.so"));
  EXPECT_FALSE(fs::exists(user / "SlideHook.so"));

  Put(program / "SlideHook.so", "library");
  // This regsvr writes its arguments beside itself and exits with 3. The call still gives true,
  // since the exit code is logged and not judged.
  Put(program / "regsvr", "#!/bin/sh\necho \"$@\" >\"$(dirname \"$0\")/regsvr.args\"\nexit 3\n");
  fs::permissions(program / "regsvr", fs::perms::owner_all);
  EXPECT_TRUE(RegisterSlideHook(program.string(), user.string() + "/", "SlideHook.so"));
  EXPECT_EQ(platform::ReadFile((user / "SlideHook.so").string()), "library");
  EXPECT_EQ(platform::ReadFile((program / "regsvr.args").string()),
            "/s " + (user / "SlideHook.so").string() + "\n");
}

// The program's close ends a registration under way, and regsvr with it.
TEST(AddinRegistration, TheCloseEndsARegistrationUnderWay) {
  const fs::path root = FreshTestFolder("addin_");
  const fs::path program = root / "prog", user = root / "user";
  fs::create_directories(user);
  fs::create_directories(program);
  Put(program / "SlideHook.so", "library");
  // exec keeps the shell's process id, so the number written is that of the sleep itself, the
  // process the close must end.
  Put(program / "regsvr", "#!/bin/sh\necho $$ >\"$(dirname \"$0\")/regsvr.pid\"\nexec sleep 30\n");
  fs::permissions(program / "regsvr", fs::perms::owner_all);
  std::atomic<bool> stop{false};
  std::thread closing([&] {
    // Gives the script time to write its id. The stop flag is looked at every 100 ms, so the call
    // returns soon after these 300 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(RegisterSlideHook(program.string(), user.string() + "/", "SlideHook.so", &stop));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // Joined before the ASSERT below: its early return would destroy a thread still joinable, which
  // ends the whole test program.
  closing.join();
  const std::optional<std::string> pid = platform::ReadFile((program / "regsvr.pid").string());
  ASSERT_TRUE(pid) << "regsvr did not start";
  EXPECT_FALSE(platform::ProcessExists(std::stoi(*pid))) << "regsvr outlives the close";
}

}  // namespace
