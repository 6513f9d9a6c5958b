// The chapter list and a thumbnail list as the main window's layout makes them, driven by the
// mouse and keys under an X server: the model and the history after a rename, a typed time
// and a right click.
#include <QLineEdit>
#include <QTest>

#include "CourseLists.h"
#include "MenuChoice.h"
#include "MyListCtrl.h"
#include "MyListView.h"
#include "WindowsApplication.h"
#include "platform/ui/layout.h"

using namespace clipeditor;
using namespace platform::ui;

namespace {

// Reports success without making a preview, so the edit context can be built with no media.
struct NoPreview : ICutPreview {
  bool Make(const CutMemOpera&) override { return true; }
  void DeletePreviews() override {}
};

// The course and the main window's side of the lists.
class Host : public IChapterListHost, public IThumbListHost {
 public:
  // Model and frame map share one length of 100 s, which the tests use as the limit for typed
  // times. The first chapter and the first thumbnail both stand at 5 s, so adding a chapter from
  // that thumbnail meets an existing one, while the thumbnail at 20 s is free for it.
  Host() {
    model.SetDuration(100);
    frameMap.Init(100);
    presentation.Chapters() = {{L"1", L"引言", L"00:00:05"}, {L"2", L"实验", L"00:00:40"}};
    presentation.Thumbs() = {{L"1", L"s1", L"00:00:05", 1}, {L"2", L"s2", L"00:00:20", 2}, {L"3", L"s3", L"00:00:30", 3}};
  }
  CourseLists& Lists() override { return lists; }
  void PauseIfPlaying() override { ++pauses; }
  void ShowNotice(const std::wstring&, const std::wstring& text) override { messages.push_back(text); }
  void OnChapterItemSelected(int row) override { picked.push_back(row); }
  void OnThumbItemSelected(SMyListView&, int row) override { picked.push_back(row); }
  void EnsureChapterPanel() override {}

  // Declaration order is construction order: both COperaXML objects need the scale, the context
  // needs everything above it, and the lists need the context and the history. Reordering these
  // members would bind references to objects not yet built.
  CScaleShowInfo scale;
  TimeLineModel model;
  COperaXML presentation{scale};
  COperaXML marks{scale};
  CutMemOpera frameMap;
  NoPreview preview;
  EditContext context{model, presentation, marks, frameMap, preview, scale};
  CommandManager history;
  CourseLists lists{context, history};
  int pauses = 0;
  std::vector<int> picked;
  std::vector<std::wstring> messages;
};

class ListsTest : public EditorWindowsTest {
 protected:
  // The base SetUp comes first because it loads the resources from which the layout is read. The
  // window is then shown and activated, since keys and focus changes reach the edits reliably only
  // in an active window.
  void SetUp() override {
    EditorWindowsTest::SetUp();
    window_.resize(320, 700);
    root_ = new Element(&window_);
    root_->setGeometry(window_.rect());
    // The lists as the main window's layout declares them.
    ASSERT_TRUE(LoadLayoutDocument(L"LAYOUT:XML_MAINWND", layout_));
    chapters_ = Make<SMyListCtrl>("chapter_list_ctrl");
    thumbs_ = Make<SMyListView>("thumb_list_ctrl");
    ASSERT_TRUE(chapters_ && thumbs_);
    chapters_->setGeometry(0, 0, 320, 200);
    thumbs_->setGeometry(0, 200, 320, 500);
    chapters_->SetHost(&host_);
    thumbs_->SetHost(&host_);
    chapters_->SetRows(host_.lists.ChapterRows());
    thumbs_->SetRows(host_.lists.ThumbRows("/no/thumbs/", ""));
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  }
  // The hook set by ChooseInMenus captures this fixture, so it has to go before the fixture does.
  void TearDown() override { SetMenuHook({}); }
  template <class T>
  T* Make(const char* name) {
    // Finds the first node with this name at any depth, so the list gets the attributes it has in
    // the real layout.
    const std::string path = std::string("//*[@name='") + name + "']";
    pugi::xml_node node = layout_.select_node(path.c_str()).node();
    // The cast gives null when the factory made another class, for instance if the control was not
    // registered; SetUp asserts on that.
    auto* list = dynamic_cast<T*>(CreateElementFromXml(node, root_));
    if (list) list->show();
    return list;
  }
  // The menu hook chooses `id` and notes the menu asked for.
  void ChooseInMenus(int id) {
    // Returns the id in place of a popup, so the list's menu code runs on at once as if the user
    // had chosen that entry.
    SetMenuHook([this, id](const std::wstring& layout, PopupMenu&) {
      menus_.push_back(layout);
      return id;
    });
  }
  // Replaces the whole text and then sends one key, which decides what follows: Return and Escape
  // end the edit, while End only moves the cursor and leaves the new text uncommitted.
  void Type(QWidget* edit, const QString& text, Qt::Key key) {
    auto* line = edit->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    line->selectAll();
    line->insert(text);  // as an input method would: the test's key clicks are ASCII only
    QTest::keyClick(line, key);
  }
  QPoint ChapterRowPoint(int row) const { return chapters_->ItemRect(row).center(); }
  QPoint ThumbItemPoint(int row) const { return thumbs_->GetItemPanel(row)->geometry().center(); }

  Host host_;
  QWidget window_;
  Element* root_ = nullptr;
  pugi::xml_document layout_;
  SMyListCtrl* chapters_ = nullptr;
  SMyListView* thumbs_ = nullptr;
  std::vector<std::wstring> menus_;
};

TEST_F(ListsTest, ChapterRowsShowTitleAndTimeAndAPressPicksTheRow) {
  ASSERT_EQ(chapters_->GetItemCount(), 2);
  EXPECT_EQ(chapters_->GetSubItemText(1, 1), "实验");
  EXPECT_EQ(chapters_->GetSubItemText(1, 2), "00:00:40");
  EXPECT_EQ(chapters_->ItemHeight(), 40);
  EXPECT_EQ(chapters_->HeaderHeight(), 0);
  QTest::mouseClick(chapters_, Qt::LeftButton, Qt::NoModifier, ChapterRowPoint(1));
  EXPECT_EQ(chapters_->GetSelectedItem(), 1);
  // The empty part below the rows picks nothing.
  QTest::mouseClick(chapters_, Qt::LeftButton, Qt::NoModifier, QPoint(100, 190));
  // Two rows of 40 pixels without a header end at y 80, so the press at y 190 met no row and the
  // list of picks still holds only the first click.
  EXPECT_EQ(host_.picked, std::vector<int>{1});
  // A difference of 0.00001 s still counts as the chapter at 5 s. A whole second off matches
  // nothing and clears the selection to -1.
  chapters_->SelectChapterAt(5.00001);
  EXPECT_EQ(chapters_->GetSelectedItem(), 0);
  chapters_->SelectChapterAt(6);
  EXPECT_EQ(chapters_->GetSelectedItem(), -1);
}

TEST_F(ListsTest, RenameInTheChapterListEnterAndClickAwayCommitEscapeKeeps) {
  enum class End { kEnter, kEscape, kClickAway };
  struct Case {
    End end;
    std::wstring title;
    size_t commands;
  };
  for (const Case& c : {Case{End::kEnter, L"实验一", 1}, Case{End::kEscape, L"实验", 0},
                        Case{End::kClickAway, L"实验一", 1}}) {
    SCOPED_TRACE(static_cast<int>(c.end));
    // Each case gets its own host, so titles, picks and command counts start afresh and one case's
    // rename cannot show in the next.
    Host host;
    chapters_->SetHost(&host);
    chapters_->SetRows(host.lists.ChapterRows());
    // In the chapter menu 5 starts the title edit and 6 deletes the row.
    ChooseInMenus(5);
    // The right press picks the row, as a click would, before the menu opens.
    QTest::mousePress(chapters_, Qt::RightButton, Qt::NoModifier, ChapterRowPoint(1));
    QTest::mouseRelease(chapters_, Qt::RightButton, Qt::NoModifier, ChapterRowPoint(1));
    EXPECT_EQ(menus_.back(), L"LAYOUT:XML_MENU_CHARPER");
    EXPECT_EQ(host.picked, std::vector<int>{1});
    EXPECT_EQ(host.pauses, 1);
    EXPECT_EQ(chapters_->GetSelectedItem(), 1);
    CEditEx* edit = chapters_->TitleEdit();
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(chapters_->IsEditing());
    EXPECT_EQ(edit->GetWindowText(), "实验");
    EXPECT_EQ(edit->geometry().topLeft(), QPoint(30, chapters_->ItemRect(1).top() + 10));
    switch (c.end) {
      case End::kEnter: Type(edit, "实验一", Qt::Key_Return); break;
      case End::kEscape: Type(edit, "实验一", Qt::Key_Escape); break;
      case End::kClickAway:
        // End leaves the edit open with the new title in it, so the commit can only come from the
        // press that follows.
        Type(edit, "实验一", Qt::Key_End);
        // OnHostMouseDown takes window coordinates. The thumbnail list starts at y 200, so this
        // point is (10, 210), well outside the title edit.
        chapters_->OnHostMouseDown(thumbs_->mapTo(&window_, QPoint(10, 10)));
        break;
    }
    EXPECT_FALSE(chapters_->IsEditing());
    EXPECT_FALSE(edit->isVisible());
    EXPECT_EQ(host.presentation.Chapters()[1].title, c.title);
    EXPECT_EQ(host.presentation.Chapters()[0].title, L"引言");
    EXPECT_EQ(host.history.Size(), c.commands);
  }
  // The hosts of the loop are gone; the list must not keep a pointer to the last one.
  chapters_->SetHost(&host_);
}

// The counterpart of the click away: the edit's centre, mapped to the window, lies inside the
// edit, so editing goes on and the history stays empty.
TEST_F(ListsTest, PressInsideTheTitleEditDoesNotCommit) {
  ChooseInMenus(5);
  chapters_->RunContextMenu(0, ChapterRowPoint(0));
  CEditEx* edit = chapters_->TitleEdit();
  ASSERT_TRUE(chapters_->IsEditing());
  chapters_->OnHostMouseDown(edit->mapTo(&window_, edit->rect().center()));
  EXPECT_TRUE(chapters_->IsEditing());
  EXPECT_EQ(host_.history.Size(), 0u);
}

// The right press alone opens the menu and runs the choice; no release is sent. With the first
// chapter deleted, the second one moves to index 0.
TEST_F(ListsTest, DeleteFromTheChapterMenu) {
  ChooseInMenus(6);
  QTest::mousePress(chapters_, Qt::RightButton, Qt::NoModifier, ChapterRowPoint(0));
  ASSERT_EQ(host_.presentation.Chapters().size(), 1u);
  EXPECT_EQ(host_.presentation.Chapters()[0].title, L"实验");
  EXPECT_EQ(host_.history.Size(), 1u);
}

TEST_F(ListsTest, TimeEditInAThumbnailList) {
  struct Case {
    QString typed;
    std::wstring message;
    std::wstring timeOfSecond;  // the second thumbnail's time afterwards
    size_t commands;
  };
  // The cases in turn: 62 s and a frame number lies within the 100 s and is taken; an hour of one
  // digit breaks the format; the unchanged time ends the edit with neither notice nor command; 30
  // s belongs to the third thumbnail; 00:05:00 is 300 s, past the end. Each refusal leaves the old
  // time and an empty history.
  for (const Case& c : {Case{"00:01:02:03", L"", L"00:01:02:03", 1},
                        Case{"1:02:03", L"时间格式错误（仅支持00:00:00）！", L"00:00:20", 0},
                        Case{"00:00:20", L"", L"00:00:20", 0},
                        Case{"00:00:30", L"该时间点已有缩略图！", L"00:00:20", 0},
                        Case{"00:05:00", L"时间超过视频长度！", L"00:00:20", 0}}) {
    SCOPED_TRACE(c.typed.toStdString());
    Host host;
    thumbs_->SetHost(&host);
    thumbs_->SetRows(host.lists.ThumbRows("/no/thumbs/", ""));
    // In the thumbnail menu 7 starts the time edit, 4 adds a chapter and 8 deletes the item.
    ChooseInMenus(7);
    QTest::mousePress(thumbs_->GetItemPanel(1), Qt::RightButton, Qt::NoModifier,
                      thumbs_->GetItemPanel(1)->rect().center());
    EXPECT_EQ(menus_.back(), L"LAYOUT:XML_MENU_THUMB");
    EXPECT_EQ(host.picked, std::vector<int>{1});
    EXPECT_EQ(thumbs_->GetSel(), 1);
    ASSERT_TRUE(thumbs_->IsEditing());
    CEditEx* edit = thumbs_->ShownEdit();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->parentWidget(), thumbs_->GetItemPanel(1));  // in the edited item only
    EXPECT_EQ(edit->GetWindowText(), "00:00:20");
    Type(edit, c.typed, Qt::Key_Return);
    EXPECT_FALSE(thumbs_->IsEditing());
    EXPECT_EQ(thumbs_->ShownEdit(), nullptr);
    EXPECT_EQ(host.messages, c.message.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{c.message});
    const auto& list = host.presentation.Thumbs();
    // Searched by title, so the check holds wherever the item now stands: 00:01:02 is later than
    // the third thumbnail's 00:00:30. Only the first 8 characters are compared, which leaves the
    // frame number out.
    EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](const ThumbNode& t) {
      return t.title == L"s2" && t.timeText.rfind(c.timeOfSecond.substr(0, 8), 0) == 0;
    }));
    EXPECT_EQ(host.history.Size(), c.commands);
  }
  thumbs_->SetHost(&host_);
}

// Losing the focus drops the typed time, whereas a press outside the edit commits it through
// OnHostMouseDown.
TEST_F(ListsTest, FocusLossEndsTheTimeEditWithoutACommand) {
  ChooseInMenus(7);
  thumbs_->RunContextMenu(0, ThumbItemPoint(0));
  CEditEx* edit = thumbs_->ShownEdit();
  ASSERT_NE(edit, nullptr);
  Type(edit, "00:00:09", Qt::Key_End);
  chapters_->setFocus();
  // Ending the edit may need turns of the event loop, so this waits in steps of 10 ms, for about 1
  // s at most.
  for (int i = 0; i < 100 && thumbs_->IsEditing(); ++i) QTest::qWait(10);
  EXPECT_FALSE(thumbs_->IsEditing());
  EXPECT_EQ(host_.history.Size(), 0u);
  EXPECT_EQ(host_.presentation.Thumbs()[0].timeText, L"00:00:05");
}

TEST_F(ListsTest, RightClickPicksTheThumbnailAndItsMenuDeletesOrAddsAChapter) {
  // 0 stands for a menu closed without a choice: the item is still selected and reported to the
  // host, but no command is made.
  ChooseInMenus(0);
  QTest::mousePress(thumbs_->GetItemPanel(2), Qt::RightButton, Qt::NoModifier, QPoint(120, 100));
  EXPECT_EQ(thumbs_->GetSel(), 2);
  EXPECT_EQ(host_.picked, std::vector<int>{2});
  EXPECT_EQ(host_.history.Size(), 0u);

  ChooseInMenus(4);  // a chapter at 00:00:05 is there already
  thumbs_->RunContextMenu(0, ThumbItemPoint(0));
  EXPECT_EQ(host_.messages, std::vector<std::wstring>{L"该章节已存在，无法再次添加。"});
  // The second thumbnail's 20 s has no chapter yet, so this adds the third chapter as the first
  // command; the refused attempt before it left no trace in the history.
  thumbs_->RunContextMenu(1, ThumbItemPoint(1));
  ASSERT_EQ(host_.presentation.Chapters().size(), 3u);
  EXPECT_EQ(host_.history.Size(), 1u);

  ChooseInMenus(8);
  thumbs_->RunContextMenu(2, ThumbItemPoint(2));
  EXPECT_EQ(host_.presentation.Thumbs().size(), 2u);
  EXPECT_EQ(host_.history.Size(), 2u);
}

// Here a child of the item lies under the pointer, unlike in the right-click tests, which send the
// press to the panel itself. The press still has to select the item and reach the host exactly
// once.
TEST_F(ListsTest, ALeftPressOnThePicturePicksTheItem) {
  QWidget* panel = thumbs_->GetItemPanel(1);
  Element* picture = static_cast<Element*>(panel)->FindChildByName("thumb_btn");
  ASSERT_NE(picture, nullptr);
  // Through the window, so the press lands where the pointer is.
  QTest::mouseClick(window_.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                    picture->mapTo(&window_, picture->rect().center()));
  EXPECT_EQ(thumbs_->GetSel(), 1);
  EXPECT_EQ(host_.picked, std::vector<int>{1});
}

}  // namespace
