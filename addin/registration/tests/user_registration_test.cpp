// Registration of the add-in for this user: the copy into the per-user folder and regsvr's run.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "AddinRegistration.h"
#include "TestFolder.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

void Put(const fs::path& file, const std::string& text) {
  ASSERT_TRUE(platform::WriteFileAtomic(file.string(), text));
}

TEST(AddinRegistration, CopiesTheLibraryAndRegistersTheCopy) {
  const fs::path root = FreshTestFolder("addin_");
  const fs::path program = root / "prog", user = root / "user";
  fs::create_directories(user);
  // Until the add-in is built the files are missing: nothing is copied or started.
  fs::create_directories(program);
  EXPECT_FALSE(RegisterSlideHook(program.string(), user.string() + "/", "SlideHook.so"));
  EXPECT_FALSE(fs::exists(user / "SlideHook.so"));

  Put(program / "SlideHook.so", "library");
  Put(program / "regsvr", "#!/bin/sh\necho \"$@\" >\"$(dirname \"$0\")/regsvr.args\"\nexit 3\n");
  fs::permissions(program / "regsvr", fs::perms::owner_all);
  EXPECT_TRUE(RegisterSlideHook(program.string(), user.string() + "/", "SlideHook.so"));
  EXPECT_EQ(platform::ReadFile((user / "SlideHook.so").string()), "library");
  EXPECT_EQ(platform::ReadFile((program / "regsvr.args").string()),
            "/s " + (user / "SlideHook.so").string() + "\n");
}

// The program's close ends the wait for a registration under way at once.
TEST(AddinRegistration, TheCloseEndsTheWaitForARegistrationUnderWay) {
  const fs::path root = FreshTestFolder("addin_");
  const fs::path program = root / "prog", user = root / "user";
  fs::create_directories(user);
  fs::create_directories(program);
  Put(program / "SlideHook.so", "library");
  Put(program / "regsvr", "#!/bin/sh\nexec sleep 3\n");
  fs::permissions(program / "regsvr", fs::perms::owner_all);
  std::atomic<bool> stop{false};
  std::thread closing([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(RegisterSlideHook(program.string(), user.string() + "/", "SlideHook.so",
                                std::chrono::seconds(30), &stop));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  closing.join();
}

}  // namespace
