// Starting a crashed program again. CrashRestartFilter is the filter handed to
// InstallCrashHandler: after the report it writes a marker file (start time, crash time, pid,
// report) and starts the prepared program anew by vfork + execve, unless the crash came too
// soon after the start (a program that crashes while starting would loop). The next start reads
// the marker, waits for the crashed process to end and tells the user.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct CrashRestartPlan {
  std::string markerPath;   // written by the filter
  std::string programPath;  // empty: this program
  std::vector<std::string> arguments;  // argv[1..] of the new start (at most 8)
  int minUptimeSeconds = 60;
  // A crash too soon after the start starts the program all the same (the marker then says
  // restart=0), so that it can tell the user and end; otherwise nothing is started then.
  bool startAfterEarlyCrash = false;
  // When the program started: the uptime is measured from here.
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::chrono::system_clock::time_point startedWall = std::chrono::system_clock::now();
};

// Makes everything the filter needs ready (paths, argument vector, the marker's first lines).
// False when a path does not fit or the program path cannot be found.
bool PrepareCrashRestart(const CrashRestartPlan& plan);

// The filter for InstallCrashHandler. Async-signal-safe.
void CrashRestartFilter(int signalNumber);

// What the filter restarts for: not when the crash came less than `minUptimeSeconds` after the
// start.
constexpr bool CrashRestartDue(long long uptimeSeconds, int minUptimeSeconds) {
  return uptimeSeconds >= minUptimeSeconds;
}

struct CrashMarker {
  long long startTime = 0;  // seconds since 1970
  long long crashTime = 0;
  int pid = 0;              // the crashed process
  int signal = 0;
  bool restarted = false;   // the filter started the program again
  std::string report;       // the text report's path
};

// Reads the marker's "key=value" lines; nothing when a required key (crash, pid) is missing
// or not a number.
std::optional<CrashMarker> ParseCrashMarker(std::string_view text);
std::optional<CrashMarker> ReadCrashMarker(const std::string& path);

// Waits at most `limit` until process `pid` no longer runs this program (it is gone, a zombie,
// or another program took its number). True when it ended in time.
bool WaitForCrashedProcess(int pid, std::chrono::milliseconds limit);
