// The save's hand-back reaches a window titled as the console's, with the data folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "CourseSave.h"
#include "platform/bus/messages.h"
#include "platform/bus/window.h"
#include "platform/text.h"

using namespace platform::bus;

TEST(HandBack, TheConsoleWindowGetsTheDataFolder) {
  int argc = 1;
  char name[] = "handback_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  // No window has the console's title yet, so the hand-back has to report failure.
  EXPECT_FALSE(clipeditor::HandBackToConsole("/nobody/listens/"));

  Window console;
  ASSERT_TRUE(console.RegisterTitle(platform::ToUtf8(L"Vorek专业版控制端"), {WM_COPYDATA}));
  std::string received;
  // Starts at a value the message must not carry, so the 0 checked below can only come from the
  // handler.
  std::uintptr_t dwData = 99;
  console.SetHandler(WM_COPYDATA, [&](WParam, LParam l) {
    const auto* data = reinterpret_cast<const CopyDataStruct*>(l);
    received.assign(static_cast<const char*>(data->lpData), data->cbData);
    dwData = data->dwData;
    return 1;
  });
  const std::string folder = "/home/教师/课程/001/data/";
  // -1 means the sender is still running; success and failure both end the wait.
  std::atomic<int> sent{-1};
  // Sent from a second thread, so this one can go on processing events in qWaitFor while the
  // sender waits for its answer.
  std::thread sender([&] { sent = clipeditor::HandBackToConsole(folder) ? 1 : 0; });
  (void)QTest::qWaitFor([&] { return sent >= 0; }, 10000);
  sender.join();
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(dwData, 0u);
  EXPECT_EQ(platform::FromUtf16Le(received), platform::FromUtf8(folder));
}
