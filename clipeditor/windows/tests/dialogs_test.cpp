// The editor's message box, busy tip, guide and tips offscreen.
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "AnimationTipDlg.h"
#include "GuideDlg.h"
#include "LayedTooltip.h"
#include "MsgDlg.h"
#include "TestFolder.h"
#include "ToolTip.h"
#include "WindowsApplication.h"
#include "platform/player/fake_media_player.h"
#include "platform/ui/controls.h"

using namespace std::chrono_literals;
using namespace platform::ui;

namespace {

using DialogsTest = EditorWindowsTest;

// Mode 0 shows btn_mid alone, mode 1 shows btn_left and btn_right instead. In both modes Return
// gives 1 and Escape gives 2.
TEST_F(DialogsTest, MessageBoxKeysAndButtonsByMode) {
  struct Case {
    int mode;
    Qt::Key key;
    int result;
  };
  // Escape cancels even the notice, whose only button is "确定".
  for (const Case& c : {Case{0, Qt::Key_Escape, 2}, Case{0, Qt::Key_Return, 1}, Case{1, Qt::Key_Return, 1},
                        Case{1, Qt::Key_Escape, 2}}) {
    SCOPED_TRACE(c.mode * 100 + c.key);
    CMsgDlg box(L"skin_popup_question", L"您有未保存操作，是否继续关闭?", L"关闭提醒", c.mode);
    // Queued before DoModal because that call blocks until the box ends; the zero timer fires
    // inside its loop.
    WhenModal([&] { QTest::keyClick(&box, c.key); });
    EXPECT_EQ(box.DoModal(), c.result);
    // The box has ended by now, so isVisible would be false for every child. isVisibleTo leaves
    // the box's own state out and tells which buttons the mode chose.
    EXPECT_EQ(box.FindChildByName("btn_mid")->isVisibleTo(&box), c.mode == 0);
    EXPECT_EQ(box.FindChildByName("btn_left")->isVisibleTo(&box), c.mode == 1);
    EXPECT_EQ(box.FindChildByName("btn_right")->isVisibleTo(&box), c.mode == 1);
    EXPECT_EQ(box.FindChildByName("caption")->GetWindowText(), "关闭提醒");
  }
}

// btn_left answers as Return does; btn_right and the caption's btn_close both answer as Escape
// does.
TEST_F(DialogsTest, MessageBoxButtons) {
  for (auto [name, result] : {std::pair{"btn_left", 1}, std::pair{"btn_right", 2}, std::pair{"btn_close", 2}}) {
    CMsgDlg box(L"skin_popup_warning", L"缺少终点或起点，无法执行裁剪。", L"提示", 1);
    WhenModal([&] {
      Element* button = box.FindChildByName(name);
      QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    });
    EXPECT_EQ(box.DoModal(), result) << name;
  }
  CMsgDlg notice(L"skin_popup_successed", L"保存完成！", L"提示", 0);
  WhenModal([&] {
    Element* button = notice.FindChildByName("btn_mid");
    EXPECT_EQ(button->GetWindowText(), "确定");
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
  });
  EXPECT_EQ(notice.DoModal(), 1);
}

// The hook answers in place of a box, so no modal loop runs here and its 2 comes back as
// ShowMessage's result.
TEST_F(DialogsTest, ShowMessageGoesThroughTheHook) {
  std::vector<MessageRequest> asked;
  SetMessageHook([&](const MessageRequest& r) {
    asked.push_back(r);
    return 2;
  });
  EXPECT_EQ(ShowMessage(nullptr, L"skin_popup_question", L"课程将还原到原始状态，确定要执行该操作吗?", L"还原提醒", 1), 2);
  // Removed before the first ASSERT, which may leave the test early: the hook refers to the local
  // vector and must not outlive it.
  SetMessageHook({});
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].caption, L"还原提醒");
  EXPECT_EQ(asked[0].mode, 1);
  EXPECT_EQ(asked[0].iconSkin, L"skin_popup_question");
}

// Runs once with work that outlasts the first turn of the modal loop and once with work that may
// be over before that turn.
TEST_F(DialogsTest, BusyTipEndsWhenItsWorkIsDoneAndNotBefore) {
  for (auto work : {200ms, 0ms}) {
    SCOPED_TRACE(work.count());
    CAnimationTipDlg tip;
    tip.SetAnimationName(L"clipgif");
    tip.SetCaption(L"剪切中...");
    std::atomic<bool> done{false};
    std::thread::id worker;
    tip.SetCallback([&] {
      worker = std::this_thread::get_id();
      std::this_thread::sleep_for(work);
      // Set last, so that whoever sees done as true also sees the worker's id written above it on
      // the other thread.
      done = true;
    });
    // Starts as true because the 0 ms case cannot be probed: its work may end before the action
    // runs. Only the 200 ms case overwrites it.
    bool stillRunning = true;
    WhenModal([&] {
      // Neither the keys nor a close request end it while the work runs.
      QTest::keyClick(&tip, Qt::Key_Escape);
      QTest::keyClick(&tip, Qt::Key_Return);
      tip.close();
      // Handles whatever the keys and the close request have queued, so a delayed end would show
      // before IsRunning is asked.
      QApplication::processEvents();
      if (work > 0ms) stillRunning = tip.IsRunning() && !done;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(tip.DoModal(), IDCANCEL);
    EXPECT_TRUE(done);
    EXPECT_TRUE(stillRunning);
    // With 200 ms of work, DoModal may not return sooner than 200 ms after it was called.
    EXPECT_GE(std::chrono::steady_clock::now() - start, work);
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_EQ(tip.FindChildByName("captionText")->GetWindowText(), "剪切中...");
  }
}

// No callback is set, so DoModal returns without any input. The dialog is as wide as the picture
// and 40 pixels taller, with the picture placed below that strip; the other animation stays
// hidden.
TEST_F(DialogsTest, BusyTipTakesTheSizeOfItsAnimation) {
  for (const wchar_t* name : {L"clipgif", L"restorgif"}) {
    CAnimationTipDlg tip;
    tip.SetAnimationName(name);
    EXPECT_EQ(tip.DoModal(), IDCANCEL);
    auto* picture = tip.FindChildByName2<AnimateImg>(QString::fromWCharArray(name));
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->isVisibleTo(&tip));
    EXPECT_EQ(tip.size(), QSize(picture->width(), picture->height() + 40));
    EXPECT_EQ(picture->y(), 40);
    const char* other = std::wstring(name) == L"clipgif" ? "restorgif" : "clipgif";
    EXPECT_FALSE(tip.FindChildByName(other)->isVisibleTo(&tip));
  }
}

TEST_F(DialogsTest, TextTipOpensLeftOfItsAnchorNearTheRightEdgeAndAboveNearTheBottom) {
  QWidget parent;
  parent.resize(400, 300);
  // The parent deletes the tip, so the test does not.
  auto* tip = new CToolTip;
  tip->setParent(&parent);
  struct Case {
    QPoint anchor;
    bool left, above;
  };
  // The parent is 400 by 300. An anchor at x 395 leaves 5 pixels to its right and one at y 295
  // leaves 5 below, less than the tip's padding alone, so the tip has to flip whatever the font.
  for (const Case& c : {Case{{20, 20}, false, false}, Case{{395, 20}, true, false}, Case{{20, 295}, false, true},
                        Case{{395, 295}, true, true}}) {
    SCOPED_TRACE(c.anchor.x() * 1000 + c.anchor.y());
    tip->SetAnchor(c.anchor);
    tip->SetTipText(QStringLiteral("第二章 牛顿定律"));
    EXPECT_TRUE(tip->isVisibleTo(&parent));
    EXPECT_EQ(tip->RightAligned(), c.left);
    // QRect's right and bottom name the last pixel inside, so adding 1 gives the edge that touches
    // the anchor.
    EXPECT_EQ(c.left ? tip->geometry().right() + 1 : tip->x(), c.anchor.x());
    EXPECT_EQ(c.above ? tip->geometry().bottom() + 1 : tip->y(), c.anchor.y());
  }
  tip->SetTipText(QString());
  EXPECT_FALSE(tip->isVisibleTo(&parent));
}

TEST_F(DialogsTest, PictureTipStandsAboveItsAnchor) {
  const std::filesystem::path folder = FreshTestFolder("tip_picture_");
  const QString picture = QString::fromStdString((folder / "slide_1.jpg").string());
  // Only the size matters, so the pixels are left unset.
  QImage(160, 120, QImage::Format_RGB32).save(picture);
  QWidget parent;
  parent.resize(400, 300);
  auto* tip = new CToolTip;
  tip->setParent(&parent);
  // The picture's bottom edge lies on the anchor, so its top is 200 - 120 = 80; opening to the
  // left puts its x at 300 - 160 = 140.
  tip->SetAnchor({300, 200});
  tip->SetTipPicture(picture);
  EXPECT_TRUE(tip->isVisibleTo(&parent));
  EXPECT_EQ(tip->geometry(), QRect(140, 80, 160, 120));  // left of the anchor: 300 + 160 > 400
  // A missing file loads as a null image, which must hide the tip that the previous picture left
  // showing.
  tip->SetTipPicture(QString::fromStdString((folder / "missing.jpg").string()));
  EXPECT_FALSE(tip->isVisibleTo(&parent));
}

// A text of 8 characters, as hh:mm:ss, takes the first background and label; one of 11, with a
// frame number, takes the second pair. Showing one pair has to hide the other.
TEST_F(DialogsTest, RulerTipTakesTheBackgroundOfItsTextsLength) {
  QWidget owner;
  SLayedTooltip tip;
  ASSERT_TRUE(tip.Create(&owner));
  auto shown = [&](const char* name) { return tip.FindChildByName(name)->isVisibleTo(&tip); };
  tip.Show(true, L"00:01:02", 100, 200);
  EXPECT_TRUE(tip.isVisible());
  EXPECT_TRUE(shown("bk1") && shown("tooltiptext1"));
  EXPECT_FALSE(shown("bk2") || shown("tooltiptext2"));
  EXPECT_EQ(tip.FindChildByName("tooltiptext1")->GetWindowText(), "00:01:02");
  EXPECT_EQ(tip.pos(), QPoint(100, 200));

  tip.Show(true, L"00:01:02:13", 120, 200);
  EXPECT_TRUE(shown("bk2") && shown("tooltiptext2"));
  EXPECT_FALSE(shown("bk1") || shown("tooltiptext1"));
  EXPECT_EQ(tip.FindChildByName("tooltiptext2")->GetWindowText(), "00:01:02:13");

  // Another length keeps text and background; the tip still moves.
  tip.Show(true, L"1:02", 140, 210);
  EXPECT_TRUE(shown("bk2"));
  EXPECT_EQ(tip.FindChildByName("tooltiptext2")->GetWindowText(), "00:01:02:13");
  EXPECT_EQ(tip.pos(), QPoint(140, 210));
  tip.Show(false);
  EXPECT_FALSE(tip.isVisible());
}

TEST_F(DialogsTest, GuidePlaysTheInstalledVideoAndItsCloseButtonEndsShadeAndGuide) {
  const std::filesystem::path program = FreshTestFolder("guide_program_");
  const std::string saved = std::getenv("TAVIX_PROGRAM_DIR") ? std::getenv("TAVIX_PROGRAM_DIR") : "";
  // Points the program folder at an empty test folder. The first answer is false and the one after
  // the file is written is true, so the lookup must not keep an earlier result.
  setenv("TAVIX_PROGRAM_DIR", program.c_str(), 1);
  EXPECT_FALSE(IsGuideInstalled());
  std::filesystem::create_directories(program / "uires/image");
  std::ofstream(program / "uires/image/guide.mp4") << "video";
  EXPECT_TRUE(IsGuideInstalled());

  // A plain view of the player that the factory below hands over; it owns nothing and is null
  // until the factory has run.
  platform::player::FakeMediaPlayer* player = nullptr;
  QWidget owner;
  owner.setGeometry(50, 60, 900, 600);
  SShadowDlg shade([&] {
    auto fake = std::make_unique<platform::player::FakeMediaPlayer>();
    fake->lengthMs = 5000;
    player = fake.get();
    return fake;
  });
  std::vector<std::string> calls;
  QTimer poll;
  // The guide appears some time after the shade's own loop has started, so a repeating timer waits
  // for it where a single queued action could come too early.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!shade.Guide() || !shade.Guide()->IsRunning()) return;
    // Stopped first, so that no later tick clicks the button again.
    poll.stop();
    EXPECT_EQ(shade.geometry(), owner.geometry());
    // Copied while the guide still runs, because the player may be gone once DoModal has returned.
    calls = player->calls;
    Element* close = shade.Guide()->FindChildByName("btn_guide_close");
    QTest::mouseClick(close, Qt::LeftButton, Qt::NoModifier, close->rect().center());
  });
  poll.start(5);
  EXPECT_EQ(shade.DoModal(&owner), IDCANCEL);
  EXPECT_EQ(shade.Guide(), nullptr);
  ASSERT_GE(calls.size(), 2u);
  // rfind from position 0 is a starts-with test: the first call has to open the file and the last
  // one to play it.
  EXPECT_EQ(calls[0].rfind("open ", 0), 0u);
  EXPECT_NE(calls[0].find("uires/image/guide.mp4"), std::string::npos);
  EXPECT_EQ(calls.back(), "play");
  setenv("TAVIX_PROGRAM_DIR", saved.c_str(), 1);
}

}  // namespace
