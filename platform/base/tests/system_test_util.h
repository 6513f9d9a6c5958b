// Small helpers of the lock, shared-memory, process and key-store tests.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestWait.h"
#include "platform/files.h"
#include "platform/process.h"

namespace testing_support {

// Names of locks and blocks are per user, and tests run in parallel: add our pid.
inline std::string UniqueName(const std::string& tag) {
  return "test-" + std::to_string(getpid()) + "-" + tag;
}

// A new private folder below TMPDIR, with a trailing "/".
inline std::string MakeTempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/systest-XXXXXX";
  return mkdtemp(pattern.data()) ? pattern + "/" : std::string();
}

// The file's content once it exists, waiting at most `timeout`.
inline std::optional<std::string> WaitForFile(
    const std::string& path, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  std::optional<std::string> text;
  testwait::Until([&] { return (text = platform::ReadFile(path)).has_value(); }, timeout,
                  std::chrono::milliseconds(5));
  return text;
}

inline platform::ChildProcess StartHelper(const std::vector<std::string>& args) {
  return platform::ChildProcess::Start(TEST_HELPER, args);
}

// Runs the helper to its end and returns what it wrote to `file`.
inline std::string RunHelper(std::vector<std::string> args, const std::string& file) {
  platform::ChildProcess child = StartHelper(args);
  child.Wait(std::chrono::seconds(10));
  return platform::ReadFile(file).value_or("<no report>");
}

}  // namespace testing_support
