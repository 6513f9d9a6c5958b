// The log folder keeps to its bound: at the start and while a program logs on and on. Lines that
// repeat are written at most once in their interval, with their count.
#include <glog/logging.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/logging.h"

namespace fs = std::filesystem;

namespace {

void WriteBytes(const std::string& path, std::size_t size) {
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const platform::DirEntry& e : platform::ListFolder(folder)) names.push_back(e.name);
  return names;
}

std::uint64_t LogBytes(const std::string& folder, const std::string& prefix) {
  std::uint64_t sum = 0;
  for (const platform::DirEntry& e : platform::ListFolder(folder)) {
    if (e.type == platform::EntryType::File && e.name.rfind(prefix, 0) == 0) sum += e.size;
  }
  return sum;
}

class KeepNewestLogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = platform::UserDataFolder() + "keep-test";
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  std::string folder_;
};

TEST_F(KeepNewestLogsTest, RemovesTheOldestBeyondTheBound) {
  struct Case {
    std::vector<std::pair<std::string, std::size_t>> files;
    std::uint64_t bound;
    std::vector<std::string> left;
  };
  const std::vector<Case> cases = {
      // Within the bound: nothing goes.
      {{{"log_20250101-000000.1.log", 10}, {"log_20250102-000000.2.log", 10}}, 20,
       {"log_20250101-000000.1.log", "log_20250102-000000.2.log"}},
      // The oldest go first, by the time in the name.
      {{{"log_20250103-000000.3.log", 10},
        {"log_20250101-000000.1.log", 10},
        {"log_20250102-000000.2.log", 10}},
       20,
       {"log_20250102-000000.2.log", "log_20250103-000000.3.log"}},
      // The newest stays even when it alone is over the bound.
      {{{"log_20250101-000000.1.log", 5}, {"log_20250102-000000.2.log", 50}}, 20,
       {"log_20250102-000000.2.log"}},
      // Files of other names and folders are not the program's logs.
      {{{"log_20250101-000000.1.log", 50}, {"log_20250102-000000.2.log", 50}, {"notes.txt", 500}},
       60,
       {"log_20250102-000000.2.log", "notes.txt"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SetUp();
    for (const auto& [name, size] : cases[i].files) WriteBytes(folder_ + "/" + name, size);
    platform::KeepNewestLogs(folder_, "log_", cases[i].bound);
    EXPECT_EQ(Names(folder_), cases[i].left) << "case " << i;
  }
}

// Files of earlier runs beyond the bound go at the start; the rest go while the program's own
// file grows, so one long run keeps to the bound too.
TEST(LoggingTest, AProgramThatLogsOnKeepsItsFolderWithinTheBound) {
  const std::string folder = platform::UserDataFolder() + "log/BoundLog/";
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (int day = 1; day <= 4; ++day) {
    WriteBytes(folder + "log_2025010" + std::to_string(day) + "-000000.1.log", 1 << 20);
  }
  ASSERT_EQ(platform::InitLogging({"BoundTest", "log/BoundLog", "log_", 16, 3}), folder);
  const auto names = Names(folder);
  EXPECT_EQ(std::count(names.begin(), names.end(), "log_20250101-000000.1.log"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "log_20250102-000000.1.log"), 1);

  // 3 MiB of lines in the program's own file.
  const std::string line(1000, 'y');
  std::uint64_t most = 0;
  for (int i = 0; i < 3 * 1024; ++i) {
    LOG(INFO) << line;
    if (i % 64 == 0) most = std::max(most, LogBytes(folder, "log_"));
  }
  LOG(INFO) << "the last line";
  most = std::max(most, LogBytes(folder, "log_"));
  // The bound and what is logged between two trims.
  EXPECT_LE(most, (3u << 20) + (1u << 20) + 64 * 1024);
  std::string newest;
  for (const std::string& n : Names(folder)) {
    if (n.rfind("log_2025", 0) == 0) ADD_FAILURE() << n << " outlived the bound";
    if (n.rfind("log_", 0) == 0 && n > newest) newest = n;
  }
  const auto text = platform::ReadFile(folder + newest);
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("the last line"), std::string::npos);
}

// Occurrences at these times (ms), with a line at most every 1000 ms: which are written.
TEST(LogRate, TheFirstThenAtMostOneInEachInterval) {
  struct Case {
    std::vector<std::int64_t> at;
    std::vector<bool> written;
  } cases[] = {
      {{0}, {true}},
      {{0, 1, 999, 1000, 1001, 5000}, {true, false, false, true, false, true}},
      {{-5000, -4500, -3999}, {true, false, true}},  // a clock's zero means nothing
      {{7, 7, 7, 7}, {true, false, false, false}},
  };
  for (const Case& c : cases) {
    platform::LogRate rate(1000);
    for (std::size_t i = 0; i < c.at.size(); ++i) {
      EXPECT_EQ(rate.Pass(c.at[i]), c.written[i]) << "occurrence " << i << " at " << c.at[i];
      EXPECT_EQ(rate.count(), i + 1);
    }
  }
}

}  // namespace
