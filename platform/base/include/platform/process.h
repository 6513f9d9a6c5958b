// Starting programs: an argument vector, never a shell; the child inherits none of our
// descriptors except its standard streams.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  // A child still running is left running; a helper thread reaps it when it ends, so a child
  // we never waited for does not stay a zombie.
  ~ChildProcess();

  // Starts `program` (a path, or a name looked up in PATH) with `args` (without argv[0]).
  // `workingFolder` empty keeps ours. The child gets our environment, default signal handling
  // and only descriptors 0, 1 and 2. Returns a process that is not started() on failure.
  static ChildProcess Start(const std::string& program, const std::vector<std::string>& args,
                            const std::string& workingFolder = {});

  struct Options {
    std::string workingFolder;  // empty: ours
    // The child, and every process it starts that stays in its process group, is killed when
    // the thread that starts it ends, and so when our process dies however it dies (SIGKILL
    // included), or when the child itself ends: for a helper that must not outlive us. Start
    // it from a thread that lives as long as the child should. A keeper of ours stands between
    // us and the child: pid() is the keeper's, which hands SIGTERM, SIGINT and SIGQUIT on to
    // the group and ends with the child's exit code.
    bool endsWithThread = false;
  };
  static ChildProcess Start(const std::string& program, const std::vector<std::string>& args,
                            const Options& options);

  bool started() const { return pid_ > 0; }
  bool running() const;
  pid_t pid() const { return pid_; }

  // Waits at most `timeout` for the child to end. Its exit code (128 + signal when killed),
  // or nothing when it is still running (or was never started).
  std::optional<int> Wait(std::chrono::milliseconds timeout);

  // Ends a child we started: SIGTERM, then SIGKILL after `grace`; waits for it. The exit code,
  // or -1 when there is no child or it would not end.
  int Terminate(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
  // Ends a child we started at once (SIGKILL, as a crash or a power cut would) and waits
  // for it. The exit code, or -1.
  int Kill();

 private:
  bool Reap(int flags);  // waitpid; true once the exit code is known
  void Abandon();        // hands a running child to the reaper

  pid_t pid_ = -1;
  pid_t group_ = -1;  // a tied child's process group
  std::optional<int> exitCode_;
};

// Opens a document, folder or web address with the desktop's handler ("xdg-open", or the
// program the setting "open.command" names; one program, no arguments of its own). Does not
// wait. False when it could not start.
bool OpenWithDesktop(const std::string& target);

// Writes to a pipe or socket whose reader has gone fail with EPIPE instead of ending the
// process. For code that talks through libraries which write without MSG_NOSIGNAL.
void IgnoreBrokenPipes();

// The full path of a program in the program folder.
std::string ProgramPath(const std::string& name);

}  // namespace platform
