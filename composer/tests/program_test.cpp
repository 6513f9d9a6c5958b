// DeckComposer as the console starts it: the ways out at start-up end with -1 and show the
// console again (a window registered under the console's title stands in for it).
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "ComposerFixture.h"
#include "ConsoleLink.h"
#include "TestFolder.h"
#include "Xdotool.h"
#include "platform/bus/messages.h"
#include "platform/bus/remote.h"
#include "platform/bus/single_instance.h"
#include "platform/bus/window.h"
#include "platform/process.h"
#include "platform/running_programs.h"
#include "platform/text.h"

namespace {

using namespace composer_test;
using namespace std::chrono_literals;
namespace bus = platform::bus;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_.SetHandler(bus::WM_SHOWWINDOW, [this](bus::WParam show, bus::LParam) {
      shows_.push_back(int(show));
      return bus::LResult(0);
    });
    console_.SetHandler(bus::WM_COPYDATA, [this](bus::WParam, bus::LParam lParam) {
      const auto* data = reinterpret_cast<const bus::CopyDataStruct*>(lParam);
      copies_.push_back({data->dwData, std::string(static_cast<const char*>(data->lpData), data->cbData)});
      return bus::LResult(1);
    });
    ASSERT_TRUE(console_.RegisterTitle("Vorek专业版控制端", {bus::WM_SHOWWINDOW, bus::WM_COPYDATA}));
  }
  // Runs the program with one argument; `meanwhile` runs while it has not ended.
  int Run(const std::string& argument, const std::function<void(int pid)>& meanwhile = {}) {
    const std::string program = std::string(std::getenv("TAVIX_PROGRAM_DIR")) + "/DeckComposer";
    auto child = platform::ChildProcess::Start(program, {argument});
    EXPECT_TRUE(child.started());
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents();
      if (std::optional<int> code = child.Wait(20ms)) {
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();  // the last message
        return *code;
      }
      if (meanwhile) meanwhile(child.pid());
    }
    child.Terminate(2s);
    return -1000;
  }

  int argc_ = 1;
  char* argv_[2] = {const_cast<char*>("program_test"), nullptr};
  QCoreApplication app_{argc_, argv_};
  bus::Window console_;
  std::vector<int> shows_;
  std::vector<std::pair<std::uintptr_t, std::string>> copies_;
};

TEST_F(ProgramTest, RefusedCommandLinesEndWithMinusOneAndShowTheConsole) {
  const fs::path root = FreshTestFolder("program_");
  fs::create_directories(root / "C");
  for (const std::string& line : {std::string("/t/missing###LOADMAKE"), (root / "C").string() + "###loadmake"}) {
    SCOPED_TRACE(line);
    shows_.clear();
    EXPECT_EQ(Run(line), 255);
    EXPECT_EQ(shows_, std::vector<int>{1});
  }
}

TEST_F(ProgramTest, TheHandBackIsTheFolderAndTheLecturerInUtf16WithoutATerminator) {
  // From another thread: this one answers for the console.
  auto sent = std::async(std::launch::async, [] {
    return composer::NotifyConsoleCourseDone(L"/s/单章节/数学", L"李老师");
  });
  while (sent.wait_for(10ms) != std::future_status::ready) QCoreApplication::processEvents();
  EXPECT_TRUE(sent.get());
  ASSERT_EQ(copies_.size(), 1u);
  EXPECT_EQ(copies_[0].first, 1u);
  EXPECT_EQ(copies_[0].second, platform::ToUtf16Le(L"/s/单章节/数学###李老师"));
}

TEST_F(ProgramTest, ASecondInstanceSaysSoAndEnds) {
  const fs::path root = FreshTestFolder("program_");
  platform::bus::SingleInstance first("DeckComposer");
  ASSERT_TRUE(first.first());
  bool answered = false;
  auto lastTry = std::chrono::steady_clock::now() - 1s;
  EXPECT_EQ(Run(root.string() + "###LOADMAKE",
                [&](int pid) {
                  // The box may not take keys at once: press again until the program ends.
                  if (std::chrono::steady_clock::now() - lastTry < 500ms) return;
                  lastTry = std::chrono::steady_clock::now();
                  const std::string id = xdotool::First("search --onlyvisible --pid " + std::to_string(pid) + " --name PPT");
                  if (id.empty()) return;
                  xdotool::First("windowfocus --sync " + id);
                  xdotool::First("key --clearmodifiers Return");
                  answered = true;
                }),
            255);
  EXPECT_TRUE(answered);
  EXPECT_EQ(shows_, std::vector<int>{1});
}

TEST_F(ProgramTest, TheConsolesCloseDuringTheCourseInformationEndsAtOnceKeepingAll) {
  const fs::path root = FreshTestFolder("program_");
  const fs::path save = root / "课件" / "单章节";
  Touch(save / "kept.txt");
  bool posted = false;
  EXPECT_EQ(Run(save.string() + "###LOADMAKE",
                [&](int pid) {
                  if (posted || xdotool::First("search --onlyvisible --pid " + std::to_string(pid) +
                                        " --name 新建课程").empty())
                    return;
                  bus::RemoteWindow composer = bus::FindWindow("PPT做课");
                  posted = composer && composer.PostMessage(bus::kMsgCloseTool, 0, 0);
                }),
            0);
  EXPECT_TRUE(posted);
  EXPECT_EQ(shows_, std::vector<int>{});  // the console is not shown
  std::vector<fs::path> left;
  for (const auto& entry : fs::recursive_directory_iterator(root / "课件")) left.push_back(entry.path());
  EXPECT_EQ(left, (std::vector<fs::path>{save, save / "kept.txt"}));
}

// A crash while a message box waits: the program starts again with its command line and says
// so. After a crash right after its start it says so, shows the console and ends.
TEST_F(ProgramTest, ACrashStartsTheProgramAgainWithItsCommandLine) {
  const fs::path root = FreshTestFolder("program_");
  const fs::path settings = fs::path(std::getenv("XDG_CONFIG_HOME")) / "Tavix/settings.ini";
  const fs::path reports = fs::path(std::getenv("XDG_DATA_HOME")) / "Tavix/log/DeckComposerLog";
  struct Case {
    const char* minUptime;
    bool restarted;  // the new start goes on to its work
  } cases[] = {{"0", true}, {"3600", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minUptime);
    Touch(settings, std::string("crash.min_uptime_seconds = ") + c.minUptime + "\n");
    fs::remove_all(reports);
    shows_.clear();
    int first = 0;
    int second = 0;
    const int code = Run(root.string() + "###LOADMAKE", [&](int pid) {
      // No proposal in the configuration: the course information's warning waits for an answer.
      if (first == 0 && !xdotool::First("search --onlyvisible --pid " + std::to_string(pid) + " --name PPT").empty()) {
        first = pid;
        ::kill(pid, SIGSEGV);
      }
    });
    EXPECT_NE(first, 0);
    EXPECT_EQ(code, 128 + SIGSEGV);
    // The new start, not our child: its crash message first.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::string box;
    while (box.empty() && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents();
      box = xdotool::First("search --onlyvisible --name PPT");
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(box.empty());
    second = std::stoi(xdotool::First("getwindowpid " + box));
    EXPECT_NE(second, first);
    xdotool::First("windowfocus --sync " + box);
    xdotool::First("key --clearmodifiers Return");
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents();
      ended = platform::ProcessEnded(second);
      if (c.restarted && xdotool::First("search --onlyvisible --pid " + std::to_string(second) + " --name PPT") != box) {
        break;  // the crash message is gone: the restarted program went on to its next question
      }
      std::this_thread::sleep_for(50ms);
    }
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(ended, !c.restarted);
    if (c.restarted) {
      EXPECT_TRUE(shows_.empty());
      ::kill(second, SIGTERM);
    } else {
      EXPECT_EQ(shows_, std::vector<int>{1});
    }
    bool report = false;
    for (const auto& entry : fs::directory_iterator(reports)) report |= entry.path().extension() == ".txt";
    EXPECT_TRUE(report);
  }
}

}  // namespace
