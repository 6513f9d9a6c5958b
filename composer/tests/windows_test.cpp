// The material and import dialogs offscreen on the fixture deck and lavfi clips; message boxes
// are answered through the hook.
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <functional>

#include "ComposerFixture.h"
#include "FixtureSlideExporter.h"
#include "LoadingDlg.h"
#include "MsgDlg.h"
#include "NewCourseFolder.h"
#include "SelectLoadDlg.h"
#include "TestFolder.h"
#include "composer_names.h"
#include "platform/text.h"
#include "platform/ui/application.h"
#include "platform/ui/named_ids.h"

using namespace std::chrono_literals;
using namespace composer_test;
using namespace platform::ui;

namespace {

// A child that the layout does not have is recorded as a failure and ends only this helper, so the
// calling test goes on without the click.
void Click(Element* e) {
  ASSERT_NE(e, nullptr);
  QTest::mouseClick(e, Qt::LeftButton, Qt::NoModifier, e->rect().center());
}

// Runs `dlg` modally; `step` is called every few milliseconds until it says it is done.
int RunModal(HostDialog& dlg, const std::function<bool()>& step) {
  // The timer starts before DoModal blocks. Its ticks are delivered by the dialog's own event
  // loop, which is how a step can click in a dialog that this function is still waiting for.
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    // After a step returns true nothing more is driven from here, so by then the dialog must be
    // able to end by itself or through the click just made.
    if (step()) timer.stop();
  });
  timer.start();
  // A dialog that hangs fails the test after a minute instead of blocking the run. With the dialog
  // as context object, the shot is dropped when the dialog is destroyed first, so the captured
  // reference is not used afterwards.
  QTimer::singleShot(60000, &dlg, [&] {
    ADD_FAILURE() << "the dialog did not end";
    dlg.EndDialog(IDCANCEL);
  });
  return dlg.DoModal();
}

class ComposerWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QApplication keeps references to argc and argv, so they have to live as long as the
    // application, not just as long as this function.
    static int argc = 1;
    static char name[] = "composer_windows";
    static char* argv[] = {name, nullptr};
    // A process can hold only one QApplication, so one that already exists is reused together with
    // its setup.
    if (!QApplication::instance()) {
      new QApplication(argc, argv);
      SetupApplication();
      SetNamedIds(R::kNamedIds);
    }
  }
  void SetUp() override {
    ASSERT_TRUE(LoadProgramResources(":/DeckComposer"));
    // The hook stands in for the user: it keeps each box's text for the test to compare and
    // returns answer_. It captures this fixture, so TearDown has to take it out before the fixture
    // is destroyed.
    SetMsgDlgHook([this](const MsgDlgRequest& r) {
      boxes_.push_back(platform::ToUtf8(r.content));
      return answer_;
    });
    root_ = FreshTestFolder("windows_");
    state_.programFolder = platform::FromUtf8(MakeProgramFolder(root_).string());
    fs::create_directories(root_ / "save");
    // Only the parent "save" is created. The course folder is merely named, so its existence later
    // shows whether the code under test made it.
    state_.courseFolder = platform::FromUtf8((root_ / "save/数学").string());
    deck_ = MakeDeck(root_ / "deck", 4);
    // Plain text is enough here, as the tests use this file only as a chosen path; the slides come
    // from deck_ through the fixture exporter.
    Touch(root_ / "deck.odp", "deck");
  }
  void TearDown() override { SetMsgDlgHook({}); }
  fs::path Clip(const std::string& name, const std::string& ffmpeg = kH264Aac) {
    const fs::path clip = root_ / name;
    MakeClip(clip, ffmpeg, 2);
    return clip;
  }
  std::wstring W(const fs::path& path) const { return platform::FromUtf8(path.string()); }

  fs::path root_, deck_;
  composer::ComposerState state_;
  std::vector<std::string> boxes_;
  int answer_ = IDOK;
};

TEST_F(ComposerWindowTest, TheMaterialDialogShowsWhatIsMissingAndAcceptsAPlayableVideo) {
  const fs::path mp3 = Clip("mp3.mp4", kVideo + kSound + "-c:v libx264 -pix_fmt yuv420p -c:a libmp3lame");
  const fs::path good = Clip("good.mp4");
  // One answer is taken per chooser call, so the order must match the clicks below: the deck, the
  // refused video, then the good one.
  std::vector<QString> answers = {QString::fromStdString((root_ / "deck.odp").string()),
                                  QString::fromStdString(mp3.string()),
                                  QString::fromStdString(good.string())};
  std::vector<QString> filters;
  CSelectLoadDlg dialog(state_, [&](const QString&, const QString& filter) {
    filters.push_back(filter);
    QString next = answers.front();
    answers.erase(answers.begin());
    return next;
  });
  auto text = [&dialog](const char* name) { return dialog.FindChildByName(name)->GetWindowText().toStdWString(); };
  int step = 0;
  const int code = RunModal(dialog, [&] {
    // Each tick runs one case, and a case checks what the clicks of the tick before it led to.
    switch (step++) {
      case 0: Click(dialog.FindChildByName("btn_ok")); return false;
      case 1:
        EXPECT_EQ(text("PPTtext"), L"*您未选择PPT");
        EXPECT_EQ(text("videotext"), L"*您未选择视频");
        Click(dialog.FindChildByName("btn_load_PPT"));
        return false;
      case 2:
        EXPECT_EQ(text("PPTtext"), L"");  // a choice clears its red text
        EXPECT_EQ(text("edit_ppt_path"), W(root_ / "deck.odp"));
        Click(dialog.FindChildByName("btn_load_video"));
        Click(dialog.FindChildByName("btn_ok"));
        return false;
      case 3:
        EXPECT_EQ(text("videotext"), L"*音频不是aac");
        // A refused video must not leave a half-made course behind.
        EXPECT_FALSE(fs::exists(root_ / "save/数学"));
        Click(dialog.FindChildByName("btn_load_video"));
        Click(dialog.FindChildByName("btn_ok"));
        return true;
    }
    return true;
  });
  EXPECT_EQ(code, IDOK);
  EXPECT_EQ(state_.videoPath, W(good));
  EXPECT_EQ(state_.presentationPath, W(root_ / "deck.odp"));
  EXPECT_TRUE(fs::exists(root_ / "save/数学/001/index.html"));
  // One call for the presentation and two for the videos, so every prepared answer was used.
  ASSERT_EQ(filters.size(), 3u);
  EXPECT_NE(filters[0].indexOf("*.odp"), -1);
  EXPECT_NE(filters[1].indexOf("*.MP4"), -1);
  EXPECT_TRUE(boxes_.empty());
}

// The choosers the dialog opens show each filter whole: its name, which fits the type list.
TEST_F(ComposerWindowTest, TheChoosersShowTheirFiltersWhole) {
  // No chooser function is passed, so real file dialogs open and the watch timer has to close
  // them.
  CSelectLoadDlg dialog(state_);
  std::vector<std::pair<QString, bool>> shown;  // the type list's text, and whether it fits
  QTimer watch;
  watch.setInterval(20);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    // The cast gives null while the material dialog itself is the active modal window, so those
    // ticks are skipped.
    auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!chooser || !chooser->isVisible()) return;
    for (QComboBox* types : chooser->findChildren<QComboBox*>("fileTypeCombo")) {
      const QString text = types->currentText();
      // The width of a scroll bar stands for the list's arrow, and 8 pixels for the margins: a
      // list 300 wide with an extent of 16 leaves 276 for the text.
      const int room = types->width() - types->style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 8;
      shown.emplace_back(text, types->fontMetrics().horizontalAdvance(text) <= room);
    }
    chooser->reject();
  });
  watch.start();
  int step = 0;
  EXPECT_EQ(RunModal(dialog,
                     [&] {
                       if (step == 2) {
                         Click(dialog.FindChildByName("btn_cancel"));
                         return true;
                       }
                       // Step 0 opens the presentation chooser and step 1 the video chooser; at
                       // step 2 the dialog is cancelled.
                       Click(dialog.FindChildByName(step++ == 0 ? "btn_load_PPT" : "btn_load_video"));
                       return false;
                     }),
            IDCANCEL);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].first, "PowerPoint Files(*.ppt;.pptx)");
  EXPECT_EQ(shown[1].first, "Media Files(*.mp4;.MP4)");
  for (const auto& [text, fits] : shown) EXPECT_TRUE(fits) << text.toStdString();
}

TEST_F(ComposerWindowTest, AProgramFolderWithoutItsTemplateIsToldAtTheImport) {
  // SetUp has already built the program folder, so removing the template now makes the failure
  // appear only when the course is created.
  fs::remove_all(root_ / "bin/Template/Basic");
  const fs::path good = Clip("good.mp4");
  std::vector<QString> answers = {QString::fromStdString((root_ / "deck.odp").string()),
                                  QString::fromStdString(good.string())};
  CSelectLoadDlg dialog(state_, [&](const QString&, const QString&) {
    QString next = answers.front();
    answers.erase(answers.begin());
    return next;
  });
  int step = 0;
  const int code = RunModal(dialog, [&] {
    switch (step++) {
      case 0:
        Click(dialog.FindChildByName("btn_load_PPT"));
        Click(dialog.FindChildByName("btn_load_video"));
        Click(dialog.FindChildByName("btn_ok"));
        return false;
      default:
        EXPECT_TRUE(dialog.isVisible()) << "the dialog stays for the teacher";
        Click(dialog.FindChildByName("btn_cancel"));
        return true;
    }
  });
  EXPECT_EQ(code, IDCANCEL);
  EXPECT_EQ(boxes_, std::vector<std::string>{"程序文件夹缺少课件模板“Template/Basic”，无法制作课程，请重新安装本程序。"});
  EXPECT_FALSE(fs::exists(root_ / "save/数学"));
}

TEST_F(ComposerWindowTest, TheImportDialogEndsWithTheSlidesAndTheVideoInTheCourse) {
  state_.videoPath = W(Clip("index_last.mp4"));
  state_.presentationPath = W(root_ / "deck.odp");
  // The import needs the course folder to exist first; an empty text means it was created.
  ASSERT_EQ(composer::CreateCourseFolder(state_), L"");
  composer::FixtureScript script;
  script.openFailures = 1;  // the question, "是", and the second try works
  composer::FixtureSlideExporter exporter(W(deck_), script);
  CLoadingDlg dialog(state_, exporter);
  // The step does nothing, so IDOK can only come from the dialog ending by itself.
  EXPECT_EQ(RunModal(dialog, [] { return true; }), IDOK);
  EXPECT_EQ(boxes_, std::vector<std::string>{"打开ppt错误,是否强制关闭所有打开ppt(请确保ppt已保存)"});
  ASSERT_EQ(state_.slides.size(), 4u);
  // The state now points at the video inside the course, no longer at the clip chosen.
  EXPECT_EQ(state_.videoPath, state_.courseFolder + L"/001/data/video.mp4");
  EXPECT_EQ(dialog.FindChildByName("loading")->GetWindowText(), QString("正在导入...100%"));
}

TEST_F(ComposerWindowTest, CancellingTheImportJoinsItsWorkersBeforeTheFolderGoes) {
  state_.videoPath = W(Clip("index_last.mp4"));
  state_.presentationPath = W(root_ / "deck.odp");
  ASSERT_EQ(composer::CreateCourseFolder(state_), L"");
  composer::FixtureScript script;
  // With four slides at this delay, the import is still under way when the first picture appears.
  script.slideDelay = 300ms;
  script.callbackAfterStop = true;
  composer::FixtureSlideExporter exporter(W(deck_), script);
  CLoadingDlg dialog(state_, exporter);
  // The time limit in RunModal also ends with IDCANCEL, so this flag proves that the click took
  // place.
  bool clicked = false;
  const int code = RunModal(dialog, [&] {
    if (!fs::exists(root_ / "save/数学/001/images/slide_1.jpg")) return false;
    clicked = true;
    Click(dialog.FindChildByName("btn_cancel"));
    return true;
  });
  EXPECT_TRUE(clicked);
  EXPECT_EQ(code, IDCANCEL);
  ASSERT_TRUE(composer::DeleteCourseFolderOfThisRun(state_));
  // This is longer than two slide delays, which gives a worker that outlived the dialog time to
  // write into the deleted folder or add slides before the checks.
  std::this_thread::sleep_for(700ms);
  EXPECT_FALSE(fs::exists(root_ / "save/数学"));
  EXPECT_TRUE(state_.slides.empty());
}

}  // namespace
