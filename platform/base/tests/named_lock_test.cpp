/*
 * Checks a lock known by name, between threads of one process and between processes. Threads of
 * the test each make their own NamedLock on a shared name, while a helper program plays the other
 * process and reports through files in a temporary folder. The tests wait for such a file before
 * they judge the lock, so that the helper has reached the state in question. The last test looks
 * at the files that the names turn into.
 */
#include "platform/named_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <future>

#include "platform/files.h"
#include "platform/folders.h"
#include "system_test_util.h"

using namespace std::chrono_literals;
using platform::NamedLock;
using testing_support::MakeTempFolder;
using testing_support::RunHelper;
using testing_support::StartHelper;
using testing_support::UniqueName;
using testing_support::WaitForFile;

TEST(NamedLock, SameThreadTakesAgainOtherThreadsWaitBounded) {
  const std::string name = UniqueName("recursive");
  NamedLock lock(name);
  ASSERT_TRUE(lock.valid());
  EXPECT_FALSE(lock.alreadyExists());
  ASSERT_TRUE(lock.TryLock());
  ASSERT_TRUE(lock.TryLock());  // recursive

  // Tries the lock from a new thread through a NamedLock of its own. `timeout` is captured by
  // value because this lambda returns, and its parameter dies, while the thread may still be
  // running.
  auto other = [&](std::chrono::milliseconds timeout) {
    return std::async(std::launch::async, [&, timeout] {
      NamedLock mine(name);
      const auto start = std::chrono::steady_clock::now();
      const bool took = mine.Lock(timeout);
      const auto waited = std::chrono::steady_clock::now() - start;
      // Unlocked on the thread that took it, since an unlock from another thread has no effect.
      if (took) mine.Unlock();
      return std::make_tuple(mine.alreadyExists(), took, waited);
    });
  };
  auto [exists, took, waited] = other(100ms).get();
  EXPECT_TRUE(exists);
  EXPECT_FALSE(took);
  EXPECT_GE(waited, 100ms);
  // Far above 100 ms, so that a busy machine doesn't fail the test, yet it still catches a wait
  // without end.
  EXPECT_LT(waited, 5s);

  lock.Unlock();
  EXPECT_FALSE(std::get<1>(other(0ms).get())) << "still held once";
  lock.Unlock();
  EXPECT_TRUE(std::get<1>(other(1s).get()));
}

TEST(NamedLock, AWaitingThreadGetsTheLockWhenItIsReleased) {
  const std::string name = UniqueName("handover");
  NamedLock lock(name);
  ASSERT_TRUE(lock.Lock(1s));
  auto waiter = std::async(std::launch::async, [&] {
    NamedLock mine(name);
    const bool took = mine.Lock(10s);
    if (took) mine.Unlock();
    return took;
  });
  // Gives the waiter time to block. If it starts later than this it finds the lock free, so the
  // test can't fail for being slow.
  std::this_thread::sleep_for(50ms);
  lock.Unlock();
  EXPECT_TRUE(waiter.get());
}

TEST(NamedLock, UnlockByAnotherThreadIsIgnored) {
  NamedLock lock(UniqueName("foreign-unlock"));
  ASSERT_TRUE(lock.TryLock());
  // get() waits for the thread, so the foreign unlock has happened before the check below.
  std::async(std::launch::async, [&] { lock.Unlock(); }).get();
  EXPECT_TRUE(platform::IsNamedLockHeld(UniqueName("foreign-unlock")));
  lock.Unlock();
  EXPECT_FALSE(platform::IsNamedLockHeld(UniqueName("foreign-unlock")));
}

TEST(NamedLock, SecondProcessSeesAlreadyExistsAndCannotTakeIt) {
  const std::string name = UniqueName("two-process");
  const std::string folder = MakeTempFolder();
  {
    NamedLock lock(name);
    ASSERT_TRUE(lock.TryLock());
    EXPECT_EQ(RunHelper({"probe", name, folder + "held"}, folder + "held"), "exists=1 took=0");
  }
  // The lock went out of scope without an Unlock, so its destructor has to release it and leave
  // nothing for the helper to find.
  EXPECT_EQ(RunHelper({"probe", name, folder + "free"}, folder + "free"), "exists=0 took=1");
}

TEST(NamedLock, HolderKilledReleasesTheLock) {
  const std::string name = UniqueName("killed");
  const std::string folder = MakeTempFolder();
  platform::ChildProcess holder = StartHelper({"lock", name, folder + "ready"});
  ASSERT_EQ(WaitForFile(folder + "ready"), "locked");

  NamedLock lock(name);
  EXPECT_TRUE(lock.alreadyExists());
  EXPECT_TRUE(platform::IsNamedLockHeld(name));
  EXPECT_FALSE(lock.Lock(50ms));

  kill(holder.pid(), SIGKILL);
  // kill only sends the signal. Waiting for the exit code, 128 + 9 = 137, makes sure that the
  // holder is gone before the lock is checked.
  EXPECT_EQ(holder.Wait(10s), 128 + SIGKILL);
  EXPECT_FALSE(platform::IsNamedLockHeld(name));
  EXPECT_TRUE(lock.Lock(1s));
  lock.Unlock();
}

TEST(NamedLock, ClosingTheDescriptorReleasesItWhileTheHolderLives) {
  const std::string name = UniqueName("crash-release");
  const std::string folder = MakeTempFolder();
  platform::ChildProcess holder = StartHelper({"lock-then-close", name, folder + "ready"});
  ASSERT_EQ(WaitForFile(folder + "ready"), "locked");
  NamedLock lock(name);
  EXPECT_TRUE(lock.TryLock());
  // Shows that the lock came free through the closed descriptor and not because the holder died.
  EXPECT_TRUE(holder.running());
  holder.Terminate();
}

// `a%2Fb` is what `a/b` would become if only the slash were escaped, so the two could clash. The
// 300-byte names exceed the 255 bytes Linux allows for a file name and differ in their last
// character alone, so plain cutting would merge them.
TEST(NamedLock, AnyNameBecomesOneFileInTheRuntimeFolder) {
  // The runtime folder is this test binary's own, so raw names cannot meet another test's.
  const std::vector<std::string> names = {
      "a/b", "..", ".", "", "课程 名", "a%2Fb", "../x",  // one file each, none outside
      std::string(300, 'x'), std::string(299, 'x') + "y"};  // long names stay distinct
  // Keeps all the locks held together while the folder is listed.
  std::vector<std::unique_ptr<NamedLock>> locks;
  for (const std::string& name : names) {
    locks.push_back(std::make_unique<NamedLock>(name));
    ASSERT_TRUE(locks.back()->TryLock()) << name;  // distinct names never share a file
  }
  const std::string runtime = platform::RuntimeFolder();
  for (const platform::DirEntry& e : platform::ListFolder(runtime)) {
    EXPECT_TRUE(e.type == platform::EntryType::File || e.name == "tmp") << e.name;
    EXPECT_LE(e.name.size(), 255u);
  }
  // Where the name `../x` would land if it were used as it stands.
  EXPECT_NE(access((runtime + "../x.lock").c_str(), F_OK), 0);
}
