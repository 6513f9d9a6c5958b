// The Qt application and the console's resources for the widget tests, and small helpers to
// click elements and to act once a modal loop runs.
#pragma once

#include "controls/link_open.h"
#include "msg_dlg.h"
#include "register_controls.h"

#include "platform/ui/application.h"
#include "platform/ui/element.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

class ConsoleGuiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "console_widgets_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) {
      new QApplication(argc, argv);
      platform::ui::SetupApplication();
      RegisterConsoleControls();
    }
  }
  void SetUp() override { ASSERT_TRUE(platform::ui::LoadProgramResources(":/StudioConsole")); }
  void TearDown() override {
    SetMessageBoxHook({});
    SetLinkOpener({});
  }

  // Records the message boxes asked for and answers them with `answer`.
  std::vector<MessageBoxRequest>& RecordMessageBoxes(int answer = 1) {
    SetMessageBoxHook([this, answer](const MessageBoxRequest& r) {
      boxes_.push_back(r);
      return answer;
    });
    return boxes_;
  }
  // Records the links asked to open instead of opening them.
  std::vector<std::string>& RecordOpenedLinks() {
    SetLinkOpener([this](const std::string& url) {
      links_.push_back(url);
      return true;
    });
    return links_;
  }
  std::vector<MessageBoxRequest> boxes_;
  std::vector<std::string> links_;
};

inline void ClickElement(platform::ui::Element* e, QPoint at = QPoint(-1, -1)) {
  ASSERT_NE(e, nullptr);
  QTest::mouseClick(e, Qt::LeftButton, Qt::NoModifier, at.x() < 0 ? e->rect().center() : at);
}

// Runs `action` as soon as the event loop that is about to start (a modal run) turns.
inline void WhenModal(std::function<void()> action) { QTimer::singleShot(0, std::move(action)); }
