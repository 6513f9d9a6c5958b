// What the comparing benches share: a whole program run as a child with its CPU seconds, and
// the summary of per-pair ratios. A pair runs both sides one after the other, the first side
// first in even pairs and second in odd ones, so a machine's drift weighs on both alike.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "median.h"

extern char** environ;

namespace bench {

struct ChildRun {
  int exitCode = -1;  // -1: did not start or did not exit by itself
  double cpuSeconds = 0;   // user + system of the whole process
  double wallSeconds = 0;
  long peakKib = 0;  // the largest resident size
};

inline double CpuOf(const rusage& u) {
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline pid_t SpawnChild(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

inline ChildRun WaitChild(pid_t pid, std::chrono::steady_clock::time_point started) {
  ChildRun run;
  int status = 0;
  rusage usage{};
  if (pid <= 0 || wait4(pid, &status, 0, &usage) < 0) return run;
  run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run.cpuSeconds = CpuOf(usage);
  run.peakKib = usage.ru_maxrss;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Runs a program to its end.
inline ChildRun RunChild(const std::vector<std::string>& args) {
  const auto started = std::chrono::steady_clock::now();
  return WaitChild(SpawnChild(args), started);
}

// "0.85 (0.80-0.91), n = 5": the median of the ratios, their range and count.
inline std::string RatioText(const std::vector<double>& ratios) {
  if (ratios.empty()) return "no pairs";
  const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  char text[96];
  std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f), n = %zu", Median(ratios), *low, *high, ratios.size());
  return text;
}

}  // namespace bench
