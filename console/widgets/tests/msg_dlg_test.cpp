/*
 * Checks the message box from its button plan up to a call from another thread. The first two
 * tests cover the tables it rests on, the buttons for each type and the named element identities.
 * The next ones create a box without running it and measure its layout, and the last ones run the
 * modal loop. DoModal blocks, so those tests queue the click or key beforehand with WhenModal or a
 * timer.
 */
#include "gui_fixture.h"
#include "msg_dlg.h"

#include "console_names.h"

#include "platform/ui/controls.h"
#include "platform/ui/named_ids.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <atomic>
#include <cstring>
#include <thread>

using namespace platform::ui;

TEST(MsgBoxPlan, ButtonsTextsAndPlacesByType) {
  const QRect client(0, 0, 400, 205);
  const QSize button(90, 30);
  // In numbers, the right button sits at (300, 165) and the left at (200, 165), each 10 pixels
  // clear of its neighbour or the edge.
  const QRect right(400 - 90 - 10, 205 - 30 - 10, 90, 30);
  const QRect left(400 - 180 - 20, 205 - 30 - 10, 90, 30);
  struct Case {
    int type;
    std::vector<std::pair<QString, QString>> buttons;  // name, text
  } cases[] = {
      {0, {{"btn_mid", "确定"}}},
      {1, {{"btn_left", "继续录制"}, {"btn_right", "停止录制"}}},
      {4, {{"btn_left", "是"}, {"btn_right", "否"}}},
      {2, {}},
      {-1, {}},
  };
  for (const Case& c : cases) {
    // The two custom texts are passed for each type, but only type 1 uses them; types 0 and 4 have
    // fixed texts. A type with no plan yields an empty list, not an error.
    auto plan = PlanMsgBoxButtons(c.type, "继续录制", "停止录制", button, client);
    ASSERT_EQ(plan.size(), c.buttons.size()) << c.type;
    for (size_t i = 0; i < plan.size(); ++i) {
      EXPECT_EQ(plan[i].name, c.buttons[i].first);
      EXPECT_EQ(plan[i].text, c.buttons[i].second);
      // A lone btn_mid takes the right-hand place, not the middle.
      EXPECT_EQ(plan[i].rect, plan[i].name == "btn_left" ? left : right) << c.type;
    }
  }
}

TEST(NamedElements, SortedTableWithIdentitiesFrom65536AndZeroForOwnIds) {
  ASSERT_FALSE(R::kNamedIds.empty());
  platform::ui::SetNamedIds(R::kNamedIds);  // as RegisterConsoleControls does
  int next = 65536;
  for (size_t i = 0; i < R::kNamedIds.size(); ++i) {
    const auto& entry = R::kNamedIds[i];
    if (i > 0) {
      // Strictly less, so a duplicate name fails as well as a wrong order.
      EXPECT_LT(strcmp(R::kNamedIds[i - 1].name, entry.name), 0) << entry.name;
    }
    if (entry.id != 0) {
      // `next` moves only on entries that have a table identity, so these run without gaps across
      // the zero entries between them.
      EXPECT_EQ(entry.id, next++) << entry.name;
    }
  }
  struct Case {
    const char* name;
    bool ownId;
  } cases[] = {{"btn_close", true}, {"btn_left", true},  {"btn_right", true},
               {"content", false},  {"splashimg", false}, {"edit_save_path", false}};
  for (const Case& c : cases) EXPECT_EQ(platform::ui::NamedIdOf(c.name) == 0, c.ownId) << c.name;
  // An unknown name gives 0 too, so 0 alone does not tell an element with its own id from one that
  // is not in the table.
  EXPECT_EQ(platform::ui::NamedIdOf("no_such_element"), 0);
  EXPECT_STREQ(R::name::splashimg, "splashimg");
}

using MsgDlgTest = ConsoleGuiTest;

TEST_F(MsgDlgTest, NamedElementsAreFoundByTheirTableIdentity) {
  CMsgDlg dlg(L"内容", L"提示", 0, L"", L"", L"");
  ASSERT_TRUE(dlg.Create());
  EXPECT_EQ(dlg.FindChildById(R::id::content), dlg.FindChildByName(R::name::content));
  // Needed beside the comparison above, which would also hold if both lookups returned null.
  EXPECT_NE(dlg.FindChildById(R::id::content), nullptr);
  EXPECT_EQ(dlg.FindChildByName(R::name::btn_close)->Id(), IDCANCEL);  // its own id stays
}

TEST_F(MsgDlgTest, InitShowsTheTypeButtonsTextIconAndCentresOnThePrimaryScreen) {
  CMsgDlg box(L"要删除这门课程吗？", L"提示", 4, L"删除", L"取消", L"skin_popup_warning");
  ASSERT_TRUE(box.Create());
  // The box is created but never shown, so isVisible() would be false for everything;
  // isVisibleTo() tells what would appear once it is.
  EXPECT_FALSE(box.FindChildByName("btn_mid")->isVisibleTo(&box));
  Element* yes = box.FindChildByName("btn_left");
  Element* no = box.FindChildByName("btn_right");
  EXPECT_TRUE(yes->isVisibleTo(&box));
  // Type 4 ignores the texts 删除 and 取消 given to the constructor.
  EXPECT_EQ(yes->GetWindowText(), "是");
  EXPECT_EQ(no->GetWindowText(), "否");
  EXPECT_EQ(no->geometry(), QRect(400 - 100, 205 - 40, 90, 30));
  EXPECT_EQ(yes->geometry(), QRect(400 - 200, 205 - 40, 90, 30));
  EXPECT_EQ(box.FindChildByName("content")->GetWindowText(), "要删除这门课程吗？");
  EXPECT_EQ(box.FindChildByName("caption")->GetWindowText(), "提示");
  EXPECT_NE(box.FindChildByName("icon")->GetSkin(), nullptr);
  EXPECT_TRUE(box.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(box.windowTitle(), "Vorek专业版控制端");
  EXPECT_EQ(box.ResizeEdgesAt(QPoint(2, 100)), Qt::LeftEdge);  // resizable by a 5-pixel border
  // The point is 2 pixels from both the right and the bottom edge of the 400x205 box, so the
  // corner reports two edges at once.
  EXPECT_EQ(box.ResizeEdgesAt(QPoint(398, 203)), Qt::RightEdge | Qt::BottomEdge);
  EXPECT_EQ(box.ResizeEdgesAt(QPoint(200, 100)), Qt::Edges());
  QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(box.pos(), QPoint((screen.width() - 400) / 2, (screen.height() - 205) / 2));
}

TEST_F(MsgDlgTest, EmptyIconLeavesTheIconBlankAndLongTextWrapsInABoxGrownToIt) {
  // Far too long for one line of the 300-pixel content, so the box must grow, and it may do so
  // only in height.
  std::wstring longText(120, L'长');
  CMsgDlg box(longText, L"提示", 0, L"", L"", L"");
  ASSERT_TRUE(box.Create());
  EXPECT_EQ(box.FindChildByName("icon")->GetSkin(), nullptr);
  Element* content = box.FindChildByName("content");
  EXPECT_EQ(content->geometry().left(), 80);
  EXPECT_EQ(content->width(), 300);
  EXPECT_TRUE(content->TextFlags() & Qt::TextWordWrap);
  EXPECT_EQ(box.width(), 400);
  EXPECT_GT(box.height(), 205);
  // Both are centred on the whole box: the icon's top at the middle minus 15, the text at
  // full height.
  const int h = box.height();
  // The size is supplied here, so the comparison below checks the icon's place only. mapTo gives
  // the place in the box's coordinates whatever the icon's parent is.
  const QRect icon(box.FindChildByName("icon")->mapTo(&box, QPoint(0, 0)), QSize(30, 30));
  EXPECT_EQ(icon, QRect(30, h / 2 - 15, 30, 30));
  EXPECT_EQ(content->mapTo(&box, QPoint(0, 0)).y(), 0);
  EXPECT_EQ(content->height(), h);
  // The full-height text lies under the caption bar: the close button still takes the click.
  Element* close = box.FindChildByName("btn_close");
  // childAt returns the topmost child at a point, so this fails if the text element covers the
  // close button.
  EXPECT_EQ(box.childAt(close->mapTo(&box, close->rect().center())), close);
  Element* ok = box.FindChildByName("btn_mid");
  EXPECT_TRUE(ok->isVisibleTo(&box));
  EXPECT_EQ(ok->GetWindowText(), "确定");
  // The button keeps its distance from the bottom of the grown box: h - 40 in place of 165.
  EXPECT_EQ(ok->geometry(), QRect(400 - 100, h - 40, 90, 30));
}

// The course list's problem names the kept copy, a path with no blank: every line of it shows
// between the caption bar and the button, none cut at a side.
TEST_F(MsgDlgTest, ALongPathShowsWholeBetweenTheCaptionAndTheButtons) {
  const std::wstring path = L"/home/teacher/.config/tavix/school/room/vorekprocourses.xml";
  CMsgDlg box(L"课程列表文件 " + path + L" 无法读取，课程列表暂时为空。原文件已另存为 " + path +
                  L".broken-20261219-214455-2。",
              L"提示", 0, L"", L"", L"");
  ASSERT_TRUE(box.Create());
  box.show();
  QApplication::processEvents();
  Element* content = box.FindChildByName("content");
  const QRect room = content->rect().marginsRemoved(content->Inset());
  // Lays the text out again with the element's own font, flags and inner area. A path that could
  // not be broken would make the result wider than `room`.
  const QRect drawn = content->fontMetrics().boundingRect(room, content->TextFlags(),
                                                          content->GetWindowText());
  EXPECT_LE(drawn.width(), room.width());
  // Moves the text's rectangle from the element's coordinates into the box's, where the caption
  // and the button are measured.
  const QRect text(content->mapTo(&box, drawn.topLeft()), drawn.size());
  EXPECT_GE(text.top(), box.FindChildByName("caption")->height());
  EXPECT_LE(text.bottom(), box.FindChildByName("btn_mid")->geometry().top());
}

// The left and middle buttons and Enter give 1; the right button, the close button and Escape give
// 2. Type 9 shows that the two keys end the box whatever its type.
TEST_F(MsgDlgTest, ResultsByAction) {
  enum Action { kLeft, kMid, kRight, kClose, kEsc, kEnter };
  struct Case {
    int type;
    Action action;
    int result;
  } cases[] = {
      {1, kLeft, 1},  {1, kRight, 2}, {0, kMid, 1},   {4, kLeft, 1}, {4, kRight, 2},
      {4, kClose, 2}, {4, kEsc, 2},   {4, kEnter, 1}, {9, kEsc, 2},  {9, kEnter, 1},
  };
  for (const Case& c : cases) {
    CMsgDlg box(L"内容", L"提示", c.type, L"继续录制", L"停止录制", L"skin_popup_warning");
    // Queued before DoModal, which would otherwise never return. The references it captures stay
    // valid because the action runs inside that call.
    WhenModal([&] {
      switch (c.action) {
        case kLeft:
          ClickElement(box.FindChildByName("btn_left"));
          break;
        case kMid:
          ClickElement(box.FindChildByName("btn_mid"));
          break;
        case kRight:
          ClickElement(box.FindChildByName("btn_right"));
          break;
        case kClose:
          ClickElement(box.FindChildByName("btn_close"));
          break;
        case kEsc:
          QTest::keyClick(&box, Qt::Key_Escape);
          break;
        case kEnter:
          QTest::keyClick(&box, Qt::Key_Return);
          break;
      }
    });
    EXPECT_EQ(box.DoModal(nullptr), c.result) << "type " << c.type << " action " << c.action;
  }
}

TEST_F(MsgDlgTest, AKeyReleaseWithoutItsPressDoesNothing) {
  CMsgDlg box(L"内容", L"提示", 0, L"", L"", L"");
  bool stillRunning = false;
  WhenModal([&] {
    QTest::keyRelease(&box, Qt::Key_Escape);
    QTest::keyRelease(&box, Qt::Key_Return);
    QApplication::processEvents();
    // Read before the click, because the result cannot tell: Enter and the middle button both give
    // 1.
    stillRunning = box.IsRunning();
    ClickElement(box.FindChildByName("btn_mid"));
  });
  EXPECT_EQ(box.DoModal(nullptr), 1);
  EXPECT_TRUE(stillRunning);
}

TEST_F(MsgDlgTest, ShowMessageBoxFromAWorkerRunsOnTheGuiThreadAndWaits) {
  // 0 means no answer yet; the box itself returns 1 or 2.
  std::atomic<int> result{0};
  // Answers "否" once the box is up; the timer fires inside the box's modal loop.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // ShowMessageBox creates the box itself and hands out no pointer, so it is looked up among the
    // top-level widgets. IsRunning() holds the click back until the modal loop is up.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = dynamic_cast<CMsgDlg*>(w); box && box->IsRunning()) {
        poll.stop();
        ClickElement(box->FindChildByName("btn_right"));
        return;
      }
  });
  poll.start(20);
  std::thread worker([&] { result = ShowMessageBox(nullptr, L"从线程提问", L"提示", 4); });
  // Waiting here keeps the GUI thread's events turning, which the box needs to open and be
  // answered. Joining the worker first would leave each thread waiting for the other.
  EXPECT_TRUE(QTest::qWaitFor([&] { return result != 0; }, 5000));
  worker.join();
  EXPECT_EQ(result, 2);
}
