// The console's start and exit through the process-wide reporter (its own test binary: the
// reporter is made once per process).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "CLogCollect.h"
#include "FakeService.h"
#include "platform/folders.h"
#include "platform/settings.h"

namespace {

TEST(ConsoleStartAndExit, StartAndEndAreKeptForTheNextStart) {
  const std::string eventFile = platform::UserDataFolder() + "logcol";
  std::remove(eventFile.c_str());  // left by an earlier run of this test
  fakeservice::FakeService service;
  service.PlayStatistics();
  auto& settings = platform::Settings::Instance();
  settings.Set("statistics.endpoint", service.baseUrl());
  settings.Set("iplookup.address", service.baseUrl());

  CLogCollect::OnAppStart(1920, 1080);
  CLogCollect::GetInstance()->AddEvent(usage::kHotKey, L"F9");
  CLogCollect::OnAppExit();  // long before the first five-minute pass

  EXPECT_TRUE(service.Requests().empty()) << "nothing is sent during start-up or exit";
  std::ifstream in(eventFile);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("\"eventCode\":\"appStart\",\"eventDesc\":\"start\""), std::string::npos);
  EXPECT_NE(lines[1].find("\"eventCode\":\"hotKey\",\"eventDesc\":\"快捷键\""), std::string::npos);
  EXPECT_NE(lines[1].find("\"courseName\":\"F9\""), std::string::npos);
  EXPECT_NE(lines[2].find("\"eventCode\":\"appEnd\",\"eventDesc\":\"end\""), std::string::npos);
}

}  // namespace
