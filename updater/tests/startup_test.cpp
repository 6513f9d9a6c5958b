// PatchFetch's start before any window: without a readable hand-off naming a program of its
// own folder it ends at once with exit code 0 and says why on one line of standard error.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"

// Starts PatchFetch as a child process with six different command lines and compares its exit code
// and the number of lines on its standard error. HandOff builds the argument, RunPatchFetch sends
// standard error to a file and waits within a bound, and the test reads both results from Ended.
// An empty exit code stands for a run that did not exit by itself.
extern char** environ;

namespace {

struct Ended {
  std::optional<int> code;  // nothing: it was still running after the bound and was killed
  std::string errors;
};

Ended RunPatchFetch(const std::vector<std::string>& args) {
  const std::string errors = platform::SystemTempFolder() + "/patchfetch-stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv{const_cast<char*>(PATCHFETCH)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  Ended ended;
  const int spawned = posix_spawn(&pid, PATCHFETCH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Ended still has no code here, so a failed start fails the test's comparison with 0.
  if (spawned != 0) return ended;
  int status = 0;
  for (int i = 0; i < 1000 && waitpid(pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // A child reaped in the loop makes this call return -1, not 0, and leaves status as the loop
  // filled it, so the exit code is still read below. A return of 0 means the child outlived about
  // 10 s (1000 waits of 10 ms).
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  } else if (WIFEXITED(status)) {
    ended.code = WEXITSTATUS(status);
  }
  ended.errors = platform::ReadFile(errors).value_or("");
  return ended;
}

// Inserts both values unescaped, so a case can break the markup: "a < b" leaves a bare < in desc.
// The outer quotes are part of the argument.
std::string HandOff(const std::string& exepath, const std::string& desc = "修复") {
  return "\"<upd_info><title>Vorek专业版</title><version>2.1.0</version><desc>" + desc +
         "</desc><url>https://127.0.0.1:1/a.zip</url><exepath>" + exepath + "</exepath></upd_info>\"";
}

}  // namespace

TEST(PatchFetchStart, EndsSilentlyOrWithOneLineBeforeAnyWindow) {
  const std::string ours = platform::ProgramFolder();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int lines;  // of standard error
  };
  const Case cases[] = {
      {"no argument", {}, 0},
      {"two quotes only", {"\"\""}, 1},
      {"an unescaped <", {HandOff(ours + "/StudioConsole", "a < b")}, 1},
      {"a program of another folder", {HandOff("/usr/bin/StudioConsole")}, 1},
      {"another program of our folder", {HandOff(ours + "/ListMigrator")}, 1},
      {"no program at all", {HandOff("")}, 1},
  };
  for (const Case& c : cases) {
    const Ended ended = RunPatchFetch(c.args);
    EXPECT_EQ(ended.code, 0) << c.what;
    EXPECT_EQ(std::count(ended.errors.begin(), ended.errors.end(), '\n'), c.lines)
        << c.what << ": " << ended.errors;
  }
}
