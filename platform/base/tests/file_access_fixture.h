#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace platform {

// A fresh folder below TMPDIR for the running test, with a trailing "/".
inline std::string TestFolder() {
  namespace fs = std::filesystem;
  const std::string dir = (fs::temp_directory_path() / ("file-access-" + std::string(
      ::testing::UnitTest::GetInstance()->current_test_info()->name()))).string();
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir + "/";
}

}  // namespace platform
