/*
 * Starts real child processes and checks how they are found by program path, read through /proc,
 * ended, and told apart from ones that are gone. Where timing matters, a test first waits until
 * the child has reached the state in question, since it runs at its own pace. Copies of the helper
 * under one file name in separate folders show that the full path decides. The folder-swap test
 * stands apart: it starts no process and works on files alone.
 */
#include "platform/running_programs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/files.h"
#include "platform/folders.h"
#include "system_test_util.h"

using namespace std::chrono_literals;
using platform::ChildProcess;
using platform::EndProcess;
using platform::ProcessesRunning;
using testing_support::MakeTempFolder;
using testing_support::WaitForFile;

namespace {

// A private folder with its links resolved, as /proc names the programs in it.
std::string RealTempFolder() {
  char buffer[PATH_MAX];
  const std::string folder = MakeTempFolder();
  // realpath drops the trailing slash that MakeTempFolder puts on, so it goes back on for callers
  // that append a file name directly. An empty path from a failed MakeTempFolder stays empty.
  return realpath(folder.c_str(), buffer) ? std::string(buffer) + "/" : std::string();
}

// The helper program copied to `folder` + "StudioConsole": one program name in many folders.
std::string CopyHelperAsStudioConsole(const std::string& folder) {
  const std::string path = folder + "StudioConsole";
  std::filesystem::copy_file(TEST_HELPER, path);
  chmod(path.c_str(), 0755);
  return path;
}

bool Lists(const std::vector<pid_t>& pids, pid_t pid) {
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

}  // namespace

TEST(RunningPrograms, OnlyTheProgramOfThatPathIsFoundAndEnded) {
  const std::string mine = CopyHelperAsStudioConsole(RealTempFolder());
  const std::string elsewhere = CopyHelperAsStudioConsole(RealTempFolder());
  ChildProcess a = ChildProcess::Start(mine, {"sleep"});
  ChildProcess b = ChildProcess::Start(elsewhere, {"sleep"});
  ASSERT_TRUE(a.started() && b.started());

  const std::vector<pid_t> found = ProcessesRunning(mine);
  EXPECT_TRUE(Lists(found, a.pid()));
  EXPECT_FALSE(Lists(found, b.pid()));
  EXPECT_FALSE(Lists(found, getpid()));

  // The other folder's program is not ours to end under this path.
  EXPECT_FALSE(EndProcess(b.pid(), mine, 100ms));
  EXPECT_TRUE(b.running());

  EXPECT_TRUE(EndProcess(a.pid(), mine, 5s));
  // A child ended by a signal reports 128 plus its number: 128 + 15 = 143 shows that SIGTERM was
  // enough and no SIGKILL was needed.
  EXPECT_EQ(a.Wait(5s), 128 + SIGTERM);
  EXPECT_TRUE(b.running());
  EXPECT_FALSE(Lists(ProcessesRunning(mine), a.pid()));
  b.Terminate();
}

// What the registration tells an office's profile by: its arguments, then its environment.
TEST(RunningPrograms, TheArgumentsAndEnvironmentOfAProgramAreReadAsItStarted) {
  ASSERT_EQ(setenv("TAVIX_RUNNING_TEST", "a b=c", 1), 0);
  // An empty last argument shows only as one more NUL at the end of /proc's argument list, so a
  // reader that drops empty pieces would return three entries, not four.
  ChildProcess child = ChildProcess::Start(TEST_HELPER, {"sleep", "two words", ""});
  unsetenv("TAVIX_RUNNING_TEST");
  ASSERT_TRUE(child.started());
  // Until the helper has replaced the forked copy of us, /proc shows our own.
  std::vector<std::string> arguments;
  for (int i = 0; i < 500 && (arguments = platform::ProcessArguments(child.pid())).size() != 4; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(arguments, (std::vector<std::string>{TEST_HELPER, "sleep", "two words", ""}));
  const std::vector<std::string> environment = platform::ProcessEnvironment(child.pid());
  EXPECT_NE(std::find(environment.begin(), environment.end(), "TAVIX_RUNNING_TEST=a b=c"),
            environment.end());
  child.Terminate();
  EXPECT_EQ(platform::ProcessArguments(child.pid()), std::vector<std::string>{}) << "gone";
}

TEST(RunningPrograms, OneThatIgnoresTheRequestIsKilledAfterTheWait) {
  const std::string folder = RealTempFolder();
  const std::string program = CopyHelperAsStudioConsole(folder);
  ChildProcess stubborn = ChildProcess::Start(program, {"ignore-term", folder + "ready"});
  // The helper writes this file only after it has set SIGTERM to ignored. Without the wait the
  // signal could arrive first and end it with 143, where the test expects 128 + 9 = 137.
  ASSERT_EQ(WaitForFile(folder + "ready"), "ready");
  EXPECT_TRUE(EndProcess(stubborn.pid(), program, 200ms));
  EXPECT_EQ(stubborn.Wait(5s), 128 + SIGKILL);
}

TEST(RunningPrograms, AProgramWhoseFileWasDeletedStillCounts) {
  const std::string program = CopyHelperAsStudioConsole(RealTempFolder());
  ChildProcess child = ChildProcess::Start(program, {"sleep"});
  ASSERT_TRUE(child.started());
  // Linux adds " (deleted)" to the /proc link of a running program once its file is unlinked, so a
  // plain comparison of that link with the path would miss the child.
  ASSERT_EQ(unlink(program.c_str()), 0);
  EXPECT_TRUE(Lists(ProcessesRunning(program), child.pid()));
  EXPECT_TRUE(EndProcess(child.pid(), program, 5s));
  EXPECT_EQ(child.Wait(5s), 128 + SIGTERM);
}

TEST(RunningPrograms, AProcessThatIsGoneCountsAsEnded) {
  ChildProcess done = ChildProcess::Start(TEST_HELPER, {"exit", "0"});
  const pid_t pid = done.pid();
  ASSERT_EQ(done.Wait(5s), 0);  // reaped: the pid names nothing now
  // Nothing is left to end, which counts as success; a live process of another program gives false
  // instead, as the first test shows.
  EXPECT_TRUE(EndProcess(pid, TEST_HELPER, 100ms));
}

TEST(ExchangeFolders, SwapsTwoFoldersAndRefusesWhatIsNoFolder) {
  const std::string base = MakeTempFolder();
  const std::string a = base + "a", b = base + "b";
  ASSERT_TRUE(platform::MakeFolders(a) && platform::MakeFolders(b));
  ASSERT_TRUE(platform::WriteFileAtomic(a + "/which", "old"));
  ASSERT_TRUE(platform::WriteFileAtomic(b + "/which", "new"));

  ASSERT_TRUE(platform::ExchangeFolders(a, b));
  EXPECT_EQ(platform::ReadFile(a + "/which"), "new");
  EXPECT_EQ(platform::ReadFile(b + "/which"), "old");

  // The link points to a real folder, so its refusal below shows that links are not followed.
  ASSERT_EQ(symlink(b.c_str(), (base + "link").c_str()), 0);
  ASSERT_TRUE(platform::WriteFileAtomic(base + "file", "x"));
  for (const std::string& other : {base + "missing", base + "link", base + "file"}) {
    EXPECT_FALSE(platform::ExchangeFolders(a, other)) << other;
    EXPECT_FALSE(platform::ExchangeFolders(other, a)) << other;
    EXPECT_EQ(platform::ReadFile(a + "/which"), "new") << other;
  }
  EXPECT_EQ(platform::ReadFile(base + "file"), "x");
}

TEST(RunningPrograms, AProcessHasEndedOnlyWhenItsLastThreadHas) {
  int word[2];
  ASSERT_EQ(pipe(word), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The first thread ends at once; a second one waits for the test's word, then ends all.
    std::thread([in = word[0]] {
      char c;
      (void)!read(in, &c, 1);
      // _exit ends the whole child, not just this thread, and skips the exit handlers it inherited
      // from the test program.
      _exit(0);
    }).detach();
    syscall(SYS_exit, 0);  // this thread alone, with no unwinding through the test's frames
  }
  const auto stateIs = [pid](char state) {
    for (int i = 0; i < 500; ++i) {
      const std::optional<platform::ProcessStat> stat = platform::ReadProcessStat(pid);
      if (stat && stat->state == state) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  // Linux shows a process as 'Z' once its first thread has ended, even while others run, so that
  // letter alone does not prove the end.
  ASSERT_TRUE(stateIs('Z')) << "the first thread did not end";
  EXPECT_FALSE(platform::ProcessEnded(pid)) << "its second thread still runs";
  EXPECT_EQ(platform::ReadProcessStat(pid)->parent, getpid());
  ASSERT_EQ(write(word[1], "x", 1), 1);
  for (int i = 0; i < 500 && !platform::ProcessEnded(pid); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(platform::ProcessEnded(pid));
  // A zombie keeps its /proc entry until waitpid collects it, so the process is both ended and
  // still readable here; after the waitpid below it is only ended.
  EXPECT_TRUE(platform::ReadProcessStat(pid)) << "not reaped yet";
  ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
  EXPECT_FALSE(platform::ReadProcessStat(pid));
  EXPECT_TRUE(platform::ProcessEnded(pid));
  close(word[0]);
  close(word[1]);
}

TEST(RunningPrograms, TheParentIsReadPastANameWithSpacesAndParentheses) {
  // /proc puts the name in parentheses in the stat line: "(a) (b c) S parent". Splitting at the
  // first ")" would take "(b" for the state and "c)" for the parent, so the fields must be counted
  // from the last one.
  const std::string program = RealTempFolder() + "a) (b c";
  std::filesystem::copy_file(TEST_HELPER, program);
  chmod(program.c_str(), 0755);
  ChildProcess child = ChildProcess::Start(program, {"sleep"});
  ASSERT_TRUE(child.started());
  const pid_t pid = child.pid();
  EXPECT_EQ(platform::ParentOf(pid), getpid());
  child.Terminate();
  EXPECT_EQ(platform::ParentOf(pid), 0);  // reaped
}
