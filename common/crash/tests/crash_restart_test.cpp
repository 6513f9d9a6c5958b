// A forked child installs the handler with the restart filter and crashes; the program it starts
// again is a small script that tells what it was started with.
#include "crash/CrashReport.h"
#include "crash/CrashRestart.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

int* volatile g_nullTarget = nullptr;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct CrashRun {
  fs::path folder;
  std::string marker;
  std::string restartedWith;  // what the started script wrote, empty when it never ran
  int status = 0;
  int childPid = 0;
};

// The script prints its argument count, whether descriptor 50 (left open, not close-on-exec,
// by the crashed child) reached it, and its blocked signals.
fs::path WriteScript(const fs::path& folder) {
  const fs::path script = folder / "started-again.sh";
  // Builtins only before the mask is read: a forking shell may block signals for a moment.
  std::ofstream(script) << "#!/bin/sh\n"
                           "out=\"$CRASH_RESTART_OUT\"\n"
                           "{ echo \"args=$#\"; [ $# -gt 0 ] && echo \"argv=$*\";\n"
                           "  [ -e /proc/$$/fd/50 ] && echo fd50=open;\n"
                           "  while read -r key value; do\n"
                           "    [ \"$key\" = SigBlk: ] && echo \"$key $value\"; done\n"
                           "} < /proc/$$/status > \"$out.tmp\"\n"
                           "mv \"$out.tmp\" \"$out\"\n";
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

CrashRun CrashWith(int minUptimeSeconds, const std::string& name,
                   const std::function<void(CrashRestartPlan&)>& adjust = {}) {
  CrashRun run;
  run.folder = fs::path(std::getenv("TMPDIR")) / ("restart_" + name);
  fs::remove_all(run.folder);
  fs::create_directories(run.folder);
  const fs::path script = WriteScript(run.folder);
  const fs::path out = run.folder / "restarted.txt";
  const fs::path marker = run.folder / "StudioConsole.crashed";
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("CRASH_RESTART_OUT", out.c_str(), 1);
    dup2(open("/dev/null", O_RDONLY), 50);
    CrashRestartPlan plan;
    plan.markerPath = marker.string();
    plan.programPath = script.string();
    plan.minUptimeSeconds = minUptimeSeconds;
    if (adjust) adjust(plan);
    if (!PrepareCrashRestart(plan)) _exit(3);
    InstallCrashHandler((run.folder / "log").string(), CrashRestartFilter);
    *g_nullTarget = 1;
    _exit(0);
  }
  run.childPid = pid;
  EXPECT_EQ(waitpid(pid, &run.status, 0), pid);
  run.marker = Slurp(marker);
  if (run.marker.find("restart=1") != std::string::npos || adjust) {
    // The script was started before the child died; give it time to write.
    for (int i = 0; i < 200 && !fs::exists(out); ++i) std::this_thread::sleep_for(50ms);
  }
  if (fs::exists(out)) run.restartedWith = Slurp(out);
  return run;
}

TEST(CrashRestart, ACrashAfterTheMinimumUptimeStartsTheProgramAgain) {
  const CrashRun run = CrashWith(0, "due");
  ASSERT_TRUE(WIFSIGNALED(run.status));
  EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
  const auto marker = ParseCrashMarker(run.marker);
  ASSERT_TRUE(marker) << run.marker;
  EXPECT_EQ(marker->pid, run.childPid);
  EXPECT_EQ(marker->signal, SIGSEGV);
  EXPECT_TRUE(marker->restarted);
  EXPECT_GE(marker->crashTime, marker->startTime);
  EXPECT_EQ(fs::path(marker->report).parent_path(), run.folder / "log");
  EXPECT_TRUE(fs::is_regular_file(marker->report)) << marker->report;
  // No arguments, none of the crashed process's descriptors, nothing blocked.
  EXPECT_EQ(run.restartedWith, "args=0\nSigBlk: 0000000000000000\n");
}

TEST(CrashRestart, ACrashRightAfterTheStartIsNotRestartedButStillMarked) {
  const CrashRun run = CrashWith(3600, "early");
  ASSERT_TRUE(WIFSIGNALED(run.status));
  const auto marker = ParseCrashMarker(run.marker);
  ASSERT_TRUE(marker) << run.marker;
  EXPECT_FALSE(marker->restarted);
  EXPECT_EQ(marker->pid, run.childPid);
  EXPECT_EQ(run.restartedWith, "");
}

TEST(CrashRestart, TheNewStartGetsTheArgumentsAndMayFollowAnEarlyCrash) {
  const CrashRun due = CrashWith(0, "arguments", [](CrashRestartPlan& plan) {
    plan.arguments = {"/s/单章节###LOADMAKE", "two words"};
  });
  EXPECT_EQ(due.restartedWith, "args=2\nargv=/s/单章节###LOADMAKE two words\nSigBlk: 0000000000000000\n");
  const CrashRun early = CrashWith(3600, "early_start", [](CrashRestartPlan& plan) {
    plan.arguments = {"x"};
    plan.startAfterEarlyCrash = true;
  });
  const auto marker = ParseCrashMarker(early.marker);
  ASSERT_TRUE(marker) << early.marker;
  EXPECT_FALSE(marker->restarted);  // the new start is told it came after an early crash
  EXPECT_EQ(early.restartedWith, "args=1\nargv=x\nSigBlk: 0000000000000000\n");
}

TEST(CrashRestart, TooManyArgumentsAreRefused) {
  CrashRestartPlan plan;
  plan.markerPath = "/tmp/unused.crashed";
  plan.arguments.assign(9, "a");
  EXPECT_FALSE(PrepareCrashRestart(plan));
}

TEST(CrashRestart, RestartIsDueFromTheMinimumUptimeOn) {
  EXPECT_FALSE(CrashRestartDue(59, 60));
  EXPECT_TRUE(CrashRestartDue(60, 60));
  EXPECT_TRUE(CrashRestartDue(0, 0));
}

TEST(CrashRestart, MarkerNeedsANumericPidAndCrashTime) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"start=10\npid=42\ncrash=20\nsignal=11\nrestart=1\nreport=/r/a b.txt\n", true},
      {"pid=42\ncrash=20", true},  // no final line break, no optional keys
      {"start=10\ncrash=20\n", false},
      {"start=10\npid=42\n", false},
      {"pid=4x\ncrash=20\n", false},
      {"pid=0\ncrash=20\n", false},
      {"pid=-3\ncrash=20\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseCrashMarker(c.text).has_value(), c.valid);
  }
  const auto full = ParseCrashMarker(cases[0].text);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->startTime, 10);
  EXPECT_EQ(full->pid, 42);
  EXPECT_EQ(full->crashTime, 20);
  EXPECT_EQ(full->signal, 11);
  EXPECT_TRUE(full->restarted);
  EXPECT_EQ(full->report, "/r/a b.txt");
}

TEST(CrashRestart, WaitEndsWhenTheCrashedProgramIsGoneOrIsAnotherProgram) {
  // A copy of this program that runs until killed.
  const pid_t same = fork();
  if (same == 0) {
    pause();
    _exit(0);
  }
  EXPECT_FALSE(WaitForCrashedProcess(same, 100ms));
  kill(same, SIGKILL);
  EXPECT_TRUE(WaitForCrashedProcess(same, 10s));  // a zombie now: not reaped yet
  waitpid(same, nullptr, 0);

  // The same number running another program is not waited for (posix_spawn returns once the
  // child runs the new program).
  pid_t other = 0;
  char sleepName[] = "sleep", seconds[] = "30";
  char* args[] = {sleepName, seconds, nullptr};
  ASSERT_EQ(posix_spawn(&other, "/bin/sleep", nullptr, nullptr, args, environ), 0);
  EXPECT_TRUE(WaitForCrashedProcess(other, 0ms));
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  EXPECT_TRUE(WaitForCrashedProcess(0, 0ms));
}

}  // namespace
