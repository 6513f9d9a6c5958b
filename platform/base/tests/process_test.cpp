/*
 * Checks starting, waiting for and ending child processes, and handing a target to the desktop's
 * opener. Most children are a helper program whose first argument selects what it does; it reports
 * through a file in a temporary folder, which the tests read once the child has ended or wait for
 * while it runs. A child ended by a signal is expected to give 128 plus the signal number. The
 * largest test follows a process that the child itself started and requires it to end as well,
 * whichever way the child or its starter goes.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/folders.h"
#include "platform/running_programs.h"
#include "platform/settings.h"
#include "system_test_util.h"

using namespace std::chrono_literals;
using platform::ChildProcess;
using testing_support::MakeTempFolder;
using testing_support::RunHelper;
using testing_support::StartHelper;
using testing_support::WaitForFile;

namespace {

// Takes each part up to its zero byte, so empty parts are kept and text after the last zero byte
// is dropped. `a\0\0b\0` gives `a`, an empty part and `b`.
std::vector<std::string> SplitNul(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t nul; (nul = text.find('\0', start)) != std::string::npos; start = nul + 1) {
    parts.push_back(text.substr(start, nul - start));
  }
  return parts;
}

}  // namespace

// The arguments hold blanks, quotes, a line break, an empty string and shell characters. Any shell
// or joined command line on the way would split, expand or drop some of them.
TEST(ChildProcess, ArgumentsArriveUnchanged) {
  const std::string folder = MakeTempFolder();
  const std::vector<std::string> args = {
      "with space", "\"double quoted\"", "'single'",    "",   "$HOME", "a;b|c&&d > e", "*",
      "课件 目录",  "back\\slash",       "line\nbreak", "-x", "`id`"};
  // The first two are for the helper: what to do and where to write. Just the rest is expected
  // back.
  std::vector<std::string> command = {"args", folder + "out"};
  command.insert(command.end(), args.begin(), args.end());
  EXPECT_EQ(SplitNul(RunHelper(command, folder + "out")), args);
}

TEST(ChildProcess, TheChildGetsOnlyTheStandardStreams) {
  const std::string folder = MakeTempFolder();
  // Descriptors without close-on-exec, one of them opened by another thread.
  const int plain = open("/dev/null", O_RDONLY);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  int fromThread = -1;
  std::thread([&] { fromThread = open("/dev/null", O_WRONLY); }).join();
  ASSERT_GE(plain, 0);
  ASSERT_GE(fromThread, 0);

  // Descriptors opened this way survive exec by default, so the start itself has to keep them out
  // of the child.
  EXPECT_EQ(RunHelper({"fds", folder + "fds"}, folder + "fds"), "0 1 2");
  for (int fd : {plain, pipeFds[0], pipeFds[1], fromThread}) close(fd);
}

TEST(ChildProcess, WaitIsBoundedAndGivesTheExitCode) {
  ChildProcess done = StartHelper({"exit", "7"});
  ASSERT_TRUE(done.started());
  EXPECT_EQ(done.Wait(10s), 7);
  // The system hands out an exit status once, so the object has to remember it for later calls.
  EXPECT_EQ(done.Wait(0ms), 7);  // known once reaped
  EXPECT_FALSE(done.running());

  ChildProcess sleeper = StartHelper({"sleep"});
  EXPECT_TRUE(sleeper.running());
  const auto start = std::chrono::steady_clock::now();
  // Running out of time gives no value, which keeps a live child apart from one that ended with
  // some code. The child goes on running.
  EXPECT_EQ(sleeper.Wait(100ms), std::nullopt);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 100ms);
  EXPECT_LT(waited, 5s);
  EXPECT_TRUE(sleeper.running());
  EXPECT_EQ(sleeper.Terminate(), 128 + SIGTERM);
  EXPECT_FALSE(sleeper.running());
}

TEST(ChildProcess, TerminateKillsAChildThatIgnoresTheRequest) {
  const std::string folder = MakeTempFolder();
  ChildProcess stubborn = StartHelper({"ignore-term", folder + "ready"});
  // The helper must already be ignoring SIGTERM; ended any earlier, it would die of the request
  // and give 143 instead of 137.
  ASSERT_EQ(WaitForFile(folder + "ready"), "ready");
  EXPECT_EQ(stubborn.Terminate(100ms), 128 + SIGKILL);
}

TEST(ChildProcess, KillEndsAChildAtOnceWithoutAskingIt) {
  const std::string folder = MakeTempFolder();
  ChildProcess stubborn = StartHelper({"ignore-term", folder + "ready"});
  ASSERT_EQ(WaitForFile(folder + "ready"), "ready");
  EXPECT_EQ(stubborn.Kill(), 128 + SIGKILL);
  EXPECT_FALSE(stubborn.running());
  EXPECT_EQ(stubborn.Kill(), 128 + SIGKILL);  // ended: the same code, nothing sent
  EXPECT_EQ(ChildProcess().Kill(), -1);
}

// The three programs are a missing path, a name that is looked up in PATH and an empty name. The
// object stays usable after a failed start: Wait returns at once with nothing, and Terminate gives
// -1.
TEST(ChildProcess, AProgramThatCannotStartGivesNoProcess) {
  for (const std::string& program :
       {std::string("/no/such/program"), std::string("no-such-program-anywhere"), std::string()}) {
    ChildProcess child = ChildProcess::Start(program, {});
    EXPECT_FALSE(child.started()) << program;
    EXPECT_FALSE(child.running());
    EXPECT_EQ(child.Wait(10ms), std::nullopt);
    EXPECT_EQ(child.Terminate(), -1);
  }
}

TEST(ChildProcess, StartsInTheWorkingFolderAndFindsProgramsInPath) {
  const std::string folder = MakeTempFolder();
  ChildProcess child = ChildProcess::Start(TEST_HELPER, {"pwd", folder + "pwd"}, folder);
  EXPECT_EQ(child.Wait(10s), 0);
  // The temporary folder's name ends in a slash and the reported working folder doesn't, so the
  // last character is cut.
  EXPECT_EQ(platform::ReadFile(folder + "pwd"), folder.substr(0, folder.size() - 1));

  // A relative program path is ours, not the working folder's.
  const std::string relative = std::filesystem::relative(TEST_HELPER).string();
  // With a slash in it the path isn't searched for in PATH, and without a leading one it depends
  // on a current folder. Both must hold for the next start to prove anything.
  ASSERT_NE(relative.find('/'), std::string::npos);
  ASSERT_NE(relative[0], '/');
  ChildProcess fromRelative = ChildProcess::Start(relative, {"exit", "5"}, folder);
  EXPECT_EQ(fromRelative.Wait(10s), 5);

  ChildProcess fromPath = ChildProcess::Start("true", {});
  EXPECT_EQ(fromPath.Wait(10s), 0);
}

TEST(ChildProcess, AChildTiedToItsThreadEndsWithTheThread) {
  const ChildProcess::Options tied{.workingFolder = {}, .endsWithThread = true};
  ChildProcess sleeper;
  // The thread ends right after the start, and join makes sure of it before the child is checked.
  // The object outlives the thread, so the child's end is not the destructor's doing.
  std::thread([&] { sleeper = ChildProcess::Start(TEST_HELPER, {"sleep"}, tied); }).join();
  ASSERT_TRUE(sleeper.started());
  EXPECT_EQ(sleeper.Wait(10s), 128 + SIGKILL);

  // Otherwise it starts as any child does.
  const std::string folder = MakeTempFolder();
  const int plain = open("/dev/null", O_RDONLY);
  // Started from the test's own thread, which lives on, so the tie doesn't cut this child short.
  ChildProcess fds = ChildProcess::Start(TEST_HELPER, {"fds", folder + "fds"}, tied);
  EXPECT_EQ(fds.Wait(10s), 0);
  EXPECT_EQ(platform::ReadFile(folder + "fds"), "0 1 2");
  close(plain);
  ChildProcess pwd = ChildProcess::Start(TEST_HELPER, {"pwd", folder + "pwd"},
                                         ChildProcess::Options{folder, true});
  EXPECT_EQ(pwd.Wait(10s), 0);
  EXPECT_EQ(platform::ReadFile(folder + "pwd"), folder.substr(0, folder.size() - 1));
  EXPECT_EQ(ChildProcess::Start("true", {}, tied).Wait(10s), 0);
  for (const std::string program : {"/no/such/program", "no-such-program-anywhere"})
    EXPECT_FALSE(ChildProcess::Start(program, {}, tied).started()) << program;
}

// A process that ended is gone or a zombie no one reaped (its parent gone too).
bool Ended(pid_t pid) {
  const std::optional<platform::ProcessStat> stat = platform::ReadProcessStat(pid);
  return !stat || stat->state == 'Z' || stat->state == 'X';
}

// A tied child's own children (an office's) end with it, however it or its starter ends, and
// its exit code is the child's own.
TEST(ChildProcess, WhatATiedChildStartedEndsWithItHoweverItEnds) {
  const ChildProcess::Options tied{.workingFolder = {}, .endsWithThread = true};
  // The child starts a sleeper of its own, says which, then does `then`.
  auto script = [](const std::string& folder, const std::string& then) {
    // `$!` is the sleeper's process number. It goes to a temporary name that is then moved into
    // place, so whoever waits for `grandchild` can't read it half written.
    return std::vector<std::string>{
        "-c", "sleep 300 & echo $! >'" + folder + "grandchild.tmp' && mv '" + folder +
                  "grandchild.tmp' '" + folder + "grandchild'; " + then};
  };
  // The helper with `starter` ("tied" ... "/bin/sh") starts the script below it, then is killed.
  auto KillStarter = [&](std::vector<std::string> starter,
                         const std::string& folder) -> std::optional<int> {
    // The script ends in `wait`, which keeps the shell alive until something ends it from outside.
    for (const std::string& arg : script(folder, "wait")) starter.push_back(arg);
    ChildProcess helper = StartHelper(starter);
    EXPECT_TRUE(WaitForFile(folder + "ready"));
    // Both processes have to exist before the kill; otherwise there might be no grandchild whose
    // end could be checked.
    EXPECT_TRUE(WaitForFile(folder + "grandchild"));
    helper.Kill();
    // The process that could have seen the shell's exit code is the one just killed.
    return std::nullopt;
  };
  const struct {
    const char* what;
    // Ends the child or its starter; the code its starter then sees, or nothing.
    std::function<std::optional<int>(const std::string& folder)> end;
    std::optional<int> code;
  } cases[] = {
      {"its starting process is killed",
       [&](const std::string& folder) {
         return KillStarter({"tied", folder + "ready", "/bin/sh"}, folder);
       },
       std::nullopt},
      // As the console's regsvr and regsvr's office: the outer keeper ends regsvr's group,
      // and the inner keeper must still end the office's.
      {"its starting process, itself a tied child, is killed with its own starter",
       [&](const std::string& folder) {
         // The outer helper starts a second helper as its tied child, and that one starts the
         // shell. Only the outermost is killed, so the end has to pass through two levels to reach
         // the sleeper.
         return KillStarter(
             {"tied", folder + "outer", TEST_HELPER, "tied", folder + "ready", "/bin/sh"}, folder);
       },
       std::nullopt},
      {"its thread ends",
       [&](const std::string& folder) {
         ChildProcess child;
         std::thread([&] {
           child = ChildProcess::Start("/bin/sh", script(folder, "wait"), tied);
           // Waits inside the thread, because the thread's end kills the shell, perhaps before it
           // has started the sleeper.
           EXPECT_TRUE(WaitForFile(folder + "grandchild"));
         }).join();
         return child.Wait(10s);
       },
       128 + SIGKILL},
      {"it ends on its own",
       [&](const std::string& folder) {
         // Clearing up the sleeper must not hide the shell's own code: 7 is expected, not 137.
         return ChildProcess::Start("/bin/sh", script(folder, "exit 7"), tied).Wait(10s);
       },
       7},
      {"it crashes",
       [&](const std::string& folder) {
         // `$$` is the shell itself, so the sleeper isn't hit by this signal and has to be ended
         // by the tie.
         return ChildProcess::Start("/bin/sh", script(folder, "kill -SEGV $$"), tied).Wait(10s);
       },
       128 + SIGSEGV},
      {"it is terminated",
       [&](const std::string& folder) {
         ChildProcess child = ChildProcess::Start("/bin/sh", script(folder, "wait"), tied);
         EXPECT_TRUE(WaitForFile(folder + "grandchild"));
         return std::optional<int>(child.Terminate());
       },
       128 + SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = MakeTempFolder();
    EXPECT_EQ(c.end(folder), c.code);
    const std::optional<std::string> grandchild = WaitForFile(folder + "grandchild");
    ASSERT_TRUE(grandchild);
    const pid_t pid = std::atoi(grandchild->c_str());
    ASSERT_GT(pid, 0);
    // The sleeper may end slightly later than the child, so it is polled. It would sleep for 300
    // seconds if left alone, so ending within ten can't be its own doing.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!Ended(pid) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(Ended(pid)) << "what the child started still runs";
    // Keeps a failed case from leaving the sleeper behind.
    if (!Ended(pid)) kill(pid, SIGKILL);
  }
}

TEST(ChildProcess, AChildNobodyWaitsForIsReaped) {
  pid_t pid;
  {
    // The object is destroyed while the child still sleeps, so the child has to be reaped later,
    // with no one calling Wait.
    ChildProcess child = StartHelper({"sleep-ms", "100"});
    pid = child.pid();
  }  // left running
  // A zombie still answers kill(pid, 0); a reaped child does not.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_NE(kill(pid, 0), 0);
}

TEST(ChildProcess, MovedProcessKeepsTheChild) {
  ChildProcess a = StartHelper({"exit", "3"});
  ChildProcess b = std::move(a);
  // The object moved from must let go of the child, or two owners would wait for the same process.
  EXPECT_FALSE(a.started());
  EXPECT_EQ(b.Wait(10s), 3);
}

TEST(OpenWithDesktop, HandsTheTargetAsOneArgumentToTheConfiguredCommand) {
  const std::string folder = MakeTempFolder();
  platform::Settings::Instance().Set("open.command", TEST_HELPER);
  // Set before the opener starts, since a child gets its environment from its parent at the start.
  // The variable tells the helper where to write its arguments.
  setenv("TAVIX_HELPER_ARGS_FILE", (folder + "args").c_str(), 1);
  struct Case {
    std::string target, arrives;
  };
  // `--help` has to arrive as `./--help`, so that the opener takes it for a file and not for an
  // option.
  for (const Case& c :
       {Case{"/home/t/课程 1/index.html", "/home/t/课程 1/index.html"},
        Case{"https://example.com/a?b=1&c=\"2\"", "https://example.com/a?b=1&c=\"2\""},
        Case{"--help", "./--help"}}) {
    // Removes the answer of the case before, which WaitForFile would otherwise return at once.
    unlink((folder + "args").c_str());
    ASSERT_TRUE(platform::OpenWithDesktop(c.target));
    // Exactly one argument with its closing zero byte; a target split at a blank would contain
    // more of them.
    EXPECT_EQ(WaitForFile(folder + "args"), c.arrives + '\0') << c.target;
  }
  EXPECT_FALSE(platform::OpenWithDesktop(""));
  unsetenv("TAVIX_HELPER_ARGS_FILE");
  platform::Settings::Instance().Set("open.command", "/no/such/opener");
  // A command that can't be started has to show up in the result.
  EXPECT_FALSE(platform::OpenWithDesktop("/tmp"));
}

TEST(ProgramPath, IsInTheProgramFolder) {
  // ProgramFolder comes without a trailing slash, unlike the temporary folders used above.
  EXPECT_EQ(platform::ProgramPath("ListMigrator"), platform::ProgramFolder() + "/ListMigrator");
}
