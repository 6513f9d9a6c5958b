// Starting programs: an argument vector, never a shell; the child inherits none of our
// descriptors except its standard streams.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace platform {

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();  // a child still running is left running, but reaped later is not our job

  // Starts `program` (a path, or a name looked up in PATH) with `args` (without argv[0]).
  // `workingFolder` empty keeps ours. Returns a process that is not running() on failure.
  static ChildProcess Start(const std::string& program, const std::vector<std::string>& args,
                            const std::string& workingFolder = {});

  bool running() const;
  pid_t pid() const { return pid_; }

  // Waits at most `timeout` for the child to end. Its exit code (128 + signal when killed),
  // or nothing when it is still running.
  std::optional<int> Wait(std::chrono::milliseconds timeout);

  // Ends a child we started: SIGTERM, then SIGKILL after `grace`; waits for it.
  int Terminate(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

 private:
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
};

// Opens a document, folder or web address with the desktop's handler ("xdg-open", or the
// program the setting "open.command" names). Does not wait. False when it could not start.
bool OpenWithDesktop(const std::string& target);

// The full path of a program in the program folder.
std::string ProgramPath(const std::string& name);

}  // namespace platform
