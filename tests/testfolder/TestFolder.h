// A fixture's folder for the running test: $TMPDIR/<prefix><test name>, emptied and made anew.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline std::filesystem::path FreshTestFolder(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  const std::filesystem::path folder =
      std::filesystem::path(base && *base ? base : "/tmp") /
      (prefix + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}
