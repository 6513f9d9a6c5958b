// The main window's offscreen tests: the console's Qt application and resources, a course list
// to show, and a stand-in for the window the course list reports to.
#pragma once

#include "gui_fixture.h"

#include "AdapterFlexCourse.h"
#include "ListViewCourse.h"
#include "MainGlobals.h"

#include "course/CourseList.h"
#include "platform/bus/window.h"
#include "platform/ui/host.h"

#include <QApplication>
#include <QTest>
#include <QWindow>

#include <string>
#include <utility>
#include <vector>

class MainWindowGuiTest : public ConsoleGuiTest {
 protected:
  static void SetUpTestSuite() {
    ConsoleGuiTest::SetUpTestSuite();
    RegisterListViewCourse();
  }
  void SetUp() override {
    ConsoleGuiTest::SetUp();
    ResetGlobals();
  }
  void TearDown() override {
    ResetGlobals();
    ConsoleGuiTest::TearDown();
  }
  static void ResetGlobals() {
    g_vecFoundCourseList.clear();
    g_vecCourseList.clear();
    g_bSearchActive = g_bRemoteRecord = g_bRemoteMode = g_bListWheelScrolled = 0;
  }

  // Courses "课程0" … of teachers "教师0" …, with the given types (1 when not given).
  static void FillCourses(int count, std::vector<int> types = {}) {
    g_vecCourseList.clear();
    for (int i = 0; i < count; ++i) {
      auto record = std::make_unique<CourseRecord>();
      record->Name = L"课程" + std::to_wstring(i);
      record->TeacherName = L"教师" + std::to_wstring(i);
      record->Path = L"/courses/" + record->Name;
      record->CourseType = i < static_cast<int>(types.size()) ? types[i] : 1;
      g_vecCourseList.push_back(std::move(record));
    }
  }
  static std::vector<CourseRecord*> AllCourses() {
    std::vector<CourseRecord*> all;
    for (const auto& r : g_vecCourseList) all.push_back(r.get());
    return all;
  }

  static void Settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
};

// Records the item commands posted to it and the requests to hide the rename panel.
class RecordingOwner : public CourseListOwner {
 public:
  RecordingOwner() {
    window_.SetHandler(platform::bus::kMsgCourseItemCommand,
                       [this](platform::bus::WParam w, platform::bus::LParam l) {
                         commands.emplace_back(static_cast<int>(w), static_cast<int>(l));
                         return 0;
                       });
  }
  void HideRenameWindow() override { ++renameHides; }
  platform::bus::WindowId CommandWindow() const override { return window_.id(); }

  std::vector<std::pair<int, int>> commands;  // (index, command)
  int renameHides = 0;

 private:
  platform::bus::Window window_;
};

// A point of `element` in its top-level window's coordinates, for presses through the window.
inline QPoint InWindow(QWidget* element, QPoint local) {
  return element->mapTo(element->window(), local);
}
inline void PressAt(QWidget* element, QPoint local) {
  QTest::mousePress(element->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                    InWindow(element, local));
}
inline void ReleaseAt(QWidget* element, QPoint local) {
  QTest::mouseRelease(element->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      InWindow(element, local));
}
inline void ClickThroughWindow(QWidget* element, QPoint local) {
  QTest::mouseMove(element->window()->windowHandle(), InWindow(element, local));
  PressAt(element, local);
  ReleaseAt(element, local);
}
inline void ClickThroughWindow(QWidget* element) {
  ClickThroughWindow(element, element->rect().center());
}
