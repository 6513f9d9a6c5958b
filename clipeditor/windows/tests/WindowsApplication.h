// The one application of the editor's window tests: the kit set up, ReelCutter's resources
// loaded and the controls of its windows registered.
#pragma once

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

#include "RegisterWindowsControls.h"
#include "platform/ui/application.h"

class EditorWindowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "clipeditor_windows_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) {
      new QApplication(argc, argv);
      platform::ui::SetupApplication();
      RegisterWindowsControls();
    }
  }
  void SetUp() override { ASSERT_TRUE(platform::ui::LoadProgramResources(":/ReelCutter")); }
};

// Runs `action` as soon as the event loop that is about to start (a modal run) turns.
inline void WhenModal(std::function<void()> action) { QTimer::singleShot(0, std::move(action)); }
