// The course information dialog offscreen: the console's proposal, typing into the path edits,
// refusals that keep the dialog open, acceptance and cancel.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "ComposerApplication.h"

#include "CourseInfoCheck.h"
#include "CourseInfoDlg.h"
#include "MsgDlg.h"
#include "RegisterComposerControls.h"
#include "TestFolder.h"
#include "composer_names.h"
#include "platform/player/fake_film_core.h"
#include "platform/text.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/named_ids.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::ui;

// Each test drives the real dialog modally: Run queues timer-fired steps, and the steps fill the
// edits and click the buttons while DoModal runs its event loop. The message box hook answers
// every box with IDOK and records its text in boxes_, so a refusal can be checked without a second
// window. state_ carries the proposal in and the accepted course out. Every list of steps has to
// end with a click that closes the dialog, or the watchdog in Run fails the test.
class CourseInfoDlgTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static platform::player::FakeFilmCore core;
    composer_test::StartComposerApplication(core);
  }
  void SetUp() override {
    ASSERT_TRUE(LoadProgramResources(":/DeckComposer"));
    SetMsgDlgHook([this](const MsgDlgRequest& r) {
      boxes_.push_back(r.content);
      return IDOK;
    });
    root_ = FreshTestFolder("course_info_dlg_");
    state_.launchFolder = platform::FromUtf8(root_.string());
    state_.courseName = L"Proposed";
    state_.lecturer = L"李老师";
  }
  void TearDown() override { SetMsgDlgHook({}); }

  // Runs the dialog; each step runs once, in turn, a few milliseconds apart.
  int Run(CCourseInfoDlg& dialog, std::vector<std::function<void()>> steps) {
    // next is advanced before its step is called, so a step that ran a nested event loop could not
    // be started again by the same timer. Once the steps are used up, further ticks do nothing.
    std::size_t next = 0;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      if (next < steps.size()) steps[next++]();
    });
    timer.start();
    // The dialog is the context object of this shot, so Qt drops the shot if the dialog is
    // destroyed within the 20 seconds.
    QTimer::singleShot(20000, &dialog, [&] {
      ADD_FAILURE() << "the dialog did not end";
      dialog.EndDialog(IDCANCEL);
    });
    return dialog.DoModal();
  }
  static void Click(Element* e) {
    ASSERT_NE(e, nullptr);
    QTest::mouseClick(e, Qt::LeftButton, Qt::NoModifier, e->rect().center());
  }
  static std::wstring Text(CCourseInfoDlg& dialog, const char* name) {
    return dialog.FindChildByName(name)->GetWindowText().toStdWString();
  }
  static void Set(CCourseInfoDlg& dialog, const char* name, const std::wstring& text) {
    dialog.FindChildByName(name)->SetWindowText(QString::fromStdWString(text));
  }

  fs::path root_;
  composer::ComposerState state_;
  std::vector<std::wstring> boxes_;
};

TEST_F(CourseInfoDlgTest, TypedTitleIsFilteredCheckedAndAccepted) {
  CCourseInfoDlg dialog(state_);
  const int code = Run(dialog, {
      [&] {
        EXPECT_EQ(Text(dialog, "edit_course_title"), L"Proposed");
        EXPECT_EQ(Text(dialog, "edit_teacher"), L"李老师");
        Set(dialog, "edit_course_title", L"");
        auto* title = dynamic_cast<Edit*>(dialog.FindChildByName("edit_course_title"));
        ASSERT_NE(title, nullptr);
        // The keys go to the inner QLineEdit one at a time, so the slash alone is refused and the
        // characters after it still arrive.
        QTest::keyClicks(title->LineEdit(), "  Ma/ths");  // "/" refused as typed, with the warning
      },
      [&] {
        // The leading blanks survive typing and are trimmed on acceptance: "  Maths" in the edit
        // becomes L"Maths" in the state.
        EXPECT_EQ(Text(dialog, "edit_course_title"), L"  Maths");
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0], composer::kSpecialCharMessage);
        Click(dialog.FindChildByName("btn_ok"));
      },
  });
  EXPECT_EQ(code, IDOK);
  EXPECT_EQ(state_.courseName, L"Maths");
  EXPECT_EQ(state_.lecturer, L"李老师");
  EXPECT_EQ(state_.courseFolder, platform::FromUtf8((root_ / "Maths").string()));
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_FALSE(fs::exists(root_ / "Maths"));  // made by the material dialog, not here
}

TEST_F(CourseInfoDlgTest, RefusalsKeepTheDialogAndCancelLeavesTheCourseAlone) {
  // The existing folder is what makes "Maths" a taken name in the second step.
  fs::create_directories(root_ / "Maths/001");
  CCourseInfoDlg dialog(state_);
  const int code = Run(dialog, {
      [&] {
        Set(dialog, "edit_course_title", std::wstring(100, L'课'));
        Click(dialog.FindChildByName("btn_ok"));
      },
      [&] {
        Set(dialog, "edit_course_title", L"Maths");
        Click(dialog.FindChildByName("btn_ok"));
      },
      [&] {
        // The title is still the taken "Maths" here, yet the third box reports the empty field, so
        // that check wins over the one for an existing course.
        Set(dialog, "edit_teacher", L"   ");
        Click(dialog.FindChildByName("btn_ok"));
      },
      [&] { Click(dialog.FindChildByName("btn_cancel")); },
  });
  EXPECT_EQ(code, IDCANCEL);
  EXPECT_EQ(boxes_, (std::vector<std::wstring>{L"您输入的课程名称过长，请重新输入!",
                                               L"课程已存在,请重新输入。",
                                               L"课程标题或主讲人不能为空，请您输入。"}));
  // The refused titles and the blank lecturer were put in the edits, but none of the three
  // attempts may reach the state.
  EXPECT_TRUE(state_.courseFolder.empty());
  EXPECT_EQ(state_.courseName, L"Proposed");
  EXPECT_TRUE(fs::exists(root_ / "Maths/001"));
}

TEST_F(CourseInfoDlgTest, TheCloseButtonCancels) {
  CCourseInfoDlg dialog(state_);
  EXPECT_EQ(Run(dialog, {[&] { Click(dialog.FindChildByName("btn_close")); }}), IDCANCEL);
}

}  // namespace
