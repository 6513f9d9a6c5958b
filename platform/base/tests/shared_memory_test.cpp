/*
 * Checks who creates a named shared block, who may join it, and when its bytes start at zero
 * again. Tests open blocks in this process and, through the helper program, in a second one, which
 * reports by writing a file that the test waits for or reads after the helper's exit. Block names
 * carry the test's pid, so parallel runs do not meet. C++ scopes set the lifetimes: closing a
 * brace ends the use of a block.
 */
#include "platform/shared_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "system_test_util.h"

using namespace std::chrono_literals;
using platform::SharedMemory;
using testing_support::MakeTempFolder;
using testing_support::RunHelper;
using testing_support::StartHelper;
using testing_support::UniqueName;
using testing_support::WaitForFile;

namespace {

std::string Text(const SharedMemory& shm) {
  // The block must be valid here. strnlen stops at its size, so bytes without a closing NUL are
  // not read past the end.
  const char* bytes = static_cast<const char*>(shm.data());
  return std::string(bytes, strnlen(bytes, shm.size()));
}

}  // namespace

TEST(SharedMemory, SecondProcessSeesTheCreatorsBytes) {
  const std::string name = UniqueName("bytes");
  const std::string folder = MakeTempFolder();
  {
    // This scope must close before the helper starts below: while this user lives the block
    // exists, and the helper would report created=0.
    SharedMemory shm(name, 4096);
    ASSERT_TRUE(shm.valid());
    EXPECT_TRUE(shm.created());
    EXPECT_EQ(shm.size(), 4096u);
    std::strcpy(static_cast<char*>(shm.data()), "slide 3 of 12");
    EXPECT_EQ(RunHelper({"shm-read", name, "4096", folder + "read"}, folder + "read"),
              "valid=1 created=0 data=slide 3 of 12");
  }

  // The other way round: the helper creates, we open and read.
  platform::ChildProcess writer =
      StartHelper({"shm-hold", name, "4096", "from the writer", folder + "w"});
  ASSERT_EQ(WaitForFile(folder + "w"), "created=1");
  {
    SharedMemory shm(name, 4096);
    ASSERT_TRUE(shm.valid());
    EXPECT_FALSE(shm.created());
    EXPECT_EQ(Text(shm), "from the writer");
  }
  writer.Terminate();
  SharedMemory::Remove(name);  // a killed last user leaves the block for the next opener
}

TEST(SharedMemory, WrongSizeIsRefused) {
  const std::string name = UniqueName("size");
  const std::string folder = MakeTempFolder();
  SharedMemory shm(name, 4096);
  ASSERT_TRUE(shm.valid());
  // The size must match exactly while the block is in use: 8192 is refused against 4096, and so is
  // the smaller 100 further down.
  SharedMemory bigger(name, 8192);
  EXPECT_FALSE(bigger.valid());
  EXPECT_EQ(bigger.data(), nullptr);
  EXPECT_EQ(RunHelper({"shm-read", name, "100", folder + "r"}, folder + "r"),
            "valid=0 created=0 data=");
  EXPECT_FALSE(SharedMemory(name, 0).valid());
}

TEST(SharedMemory, AnotherUsersBlockIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a block that another user owns";
  const std::string name = UniqueName("owner");
  const std::string shmName = platform::SharedMemory::SystemName(name);
  const int fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  // The same size as asked for below, so a size mismatch cannot be what gets the block refused.
  ASSERT_EQ(ftruncate(fd, 4096), 0);
  ASSERT_EQ(fchown(fd, 65534, 65534), 0);
  // The block lives on under its name without an open descriptor, until Remove takes it away.
  close(fd);
  SharedMemory shm(name, 4096);
  EXPECT_FALSE(shm.valid());
  SharedMemory::Remove(name);
}

TEST(SharedMemory, ABlockOutlivesNoUserAndStartsZeroedAgain) {
  const std::string name = UniqueName("lifetime");
  const std::string folder = MakeTempFolder();
  {
    SharedMemory first(name, 64);
    std::strcpy(static_cast<char*>(first.data()), "old");
    SharedMemory second(name, 64);  // a second user in this process
    EXPECT_FALSE(second.created());
    EXPECT_EQ(Text(second), "old");
  }
  // Both users left at the brace, so this one creates the block anew and must not see "old".
  SharedMemory again(name, 64);
  EXPECT_TRUE(again.created());
  EXPECT_EQ(Text(again), "");
}

TEST(SharedMemory, ABlockWhoseUsersWereKilledStartsAfresh) {
  const std::string name = UniqueName("killed");
  const std::string folder = MakeTempFolder();
  platform::ChildProcess writer = StartHelper({"shm-hold", name, "256", "stale", folder + "w"});
  ASSERT_EQ(WaitForFile(folder + "w"), "created=1");
  // SIGKILL gives the helper no chance to clean up, so its block stays behind with "stale" in it.
  // Wait then makes sure that it is dead before the block is opened; against a living user the
  // size 512 would not match its 256.
  kill(writer.pid(), SIGKILL);
  writer.Wait(10s);
  SharedMemory shm(name, 512);  // another size is fine: nobody uses the old block
  ASSERT_TRUE(shm.valid());
  EXPECT_TRUE(shm.created());
  EXPECT_EQ(Text(shm), "");
}

// Its guard lock and users file lie in the runtime folder, so a block is one per runtime
// folder: processes with another one (another session, a test's own folders) never zero it.
TEST(SharedMemory, ABlockIsOnePerRuntimeFolder) {
  const std::string name = UniqueName("session");
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string first = saved ? saved : "";
  SharedMemory mine(name, 64);
  ASSERT_TRUE(mine.valid());
  std::strcpy(static_cast<char*>(mine.data()), "mine");

  const std::string other = MakeTempFolder() + "run";
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  setenv("XDG_RUNTIME_DIR", other.c_str(), 1);
  {
    // The name and size are those of the block still open above, so only the runtime folder can
    // make this one new.
    SharedMemory theirs(name, 64);
    ASSERT_TRUE(theirs.valid());
    EXPECT_TRUE(theirs.created());
    EXPECT_EQ(Text(theirs), "");
    std::strcpy(static_cast<char*>(theirs.data()), "theirs");
  }
  setenv("XDG_RUNTIME_DIR", first.c_str(), 1);
  EXPECT_EQ(Text(mine), "mine");
}
