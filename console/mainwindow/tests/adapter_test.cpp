// The course list's adapter in the main window's layout: what an item shows, and the item
// commands its buttons and menu post.
#include "mainwindow_fixture.h"

#include "platform/ui/menu.h"
#include "platform/ui/theme.h"

#include <QAction>
#include <QMenu>

#include <memory>

using namespace platform::ui;

namespace {

// Puts the adapter into the main window's layout without a real main dialog: owner_ takes the
// dialog's place and collects the posted commands as pairs of item index and command number.
class AdapterTest : public MainWindowGuiTest {
 protected:
  // Fills the global course list first, then gives the adapter its courses, owner and menu chooser
  // before the list gets the adapter, so the first items already have all three.
  void Open(int courses, std::vector<int> types = {}) {
    FillCourses(courses, std::move(types));
    host_ = std::make_unique<HostWindow>(L"LAYOUT:XML_MAINWND");
    ASSERT_TRUE(host_->Create());
    host_->show();
    list_ = host_->FindChildByName2<SListViewCourse>("lv_course");
    ASSERT_NE(list_, nullptr);
    adapter_ = std::make_shared<CAdapterFlexCourse>();
    adapter_->SetCourseList(AllCourses());
    adapter_->SetMainDlg(&owner_);
    // Answers in place of a person: it notes which menu layout was asked for and returns
    // menuChoice_, so a test sets its choice before the click. 0 stands for a dismissed menu.
    adapter_->SetMenuChooser([this](std::wstring_view layout, const QPoint&, QWidget*) {
      menus_.emplace_back(layout);
      return menuChoice_;
    });
    ASSERT_TRUE(list_->SetAdapter(adapter_));
    Settle();
  }
  // Selects `index` (so its button row shows) and gives its panel.
  CourseItemPanel* Select(int index) {
    // The item at the index may have no panel, so callers check the result for null.
    list_->SetSel(index, true);
    Settle();
    return list_->GetItemPanel(index);
  }

  // Declared before host_ and adapter_ and so destroyed after them, because the adapter is given
  // its address.
  RecordingOwner owner_;
  std::unique_ptr<HostWindow> host_;
  SListViewCourse* list_ = nullptr;
  std::shared_ptr<CAdapterFlexCourse> adapter_;
  std::vector<std::wstring> menus_;
  int menuChoice_ = 0;
};

TEST_F(AdapterTest, AnItemBeingPublishedShowsItsShareAndDisabledButtons) {
  Open(3, {1, 2, 4});
  g_vecCourseList[1]->Status = 1;
  g_vecCourseList[1]->UploadProgress = 37.5f;
  g_vecCourseList[2]->Status = 3;
  // The records were changed directly in the global list, which the adapter can't notice, so it
  // has to be told before the items are looked at.
  adapter_->NotifyDataSetChanged();
  CourseItemPanel* publishing = Select(1);
  ASSERT_NE(publishing, nullptr);
  auto child = [](CourseItemPanel* p, const char* name) { return p->FindChildByName(name); };
  EXPECT_EQ(child(publishing, "txt_course_name")->GetWindowText(), "课程1");
  EXPECT_EQ(child(publishing, "btn_upload")->GetWindowText(), "取消发布");
  EXPECT_TRUE(child(publishing, "txt_upload")->isVisible());
  EXPECT_EQ(child(publishing, "txt_upload")->GetWindowText(), "37.50%");
  EXPECT_FALSE(child(publishing, "teacher_name")->isVisible());
  Element* bar = child(publishing, "upload_percent");
  EXPECT_TRUE(bar->isVisible());
  // The bar's width is the panel's share of the progress, cut down to whole pixels: 37.5 % of a
  // panel 401 wide is 150.375, so 150.
  EXPECT_EQ(bar->width(), static_cast<int>(publishing->width() * 37.5 / 100.0));
  EXPECT_EQ(bar->y(), 38);
  // btn_upload is left out here because it is the cancel button while the course is being
  // published.
  for (const char* name : {"btn_watch", "btn_cut", "btn_more"})
    EXPECT_FALSE(child(publishing, name)->isEnabled()) << name;
  EXPECT_EQ(child(publishing, "img_course_type")->GetSkin(),
            Theme::Instance().FindSkin("skin_listico_ppt3"));

  // At status 3 the teacher's name is back in view and the progress bar is gone, the reverse of
  // the item being published.
  CourseItemPanel* shared = Select(2);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(child(shared, "btn_upload")->GetWindowText(), "分享");
  EXPECT_EQ(child(shared, "btn_upload")->GetSkin(), Theme::Instance().FindSkin("skin_btn_share"));
  EXPECT_EQ(child(shared, "img_publish_course_state")->GetSkin(),
            Theme::Instance().FindSkin("skin_publish_done_ico"));
  EXPECT_TRUE(child(shared, "teacher_name")->isVisible());
  EXPECT_EQ(child(shared, "teacher_name")->GetWindowText(), "教师2");
  EXPECT_FALSE(child(shared, "upload_percent")->isVisible());
  EXPECT_TRUE(child(shared, "btn_cut")->isEnabled());
  EXPECT_EQ(shared->toolTip(), "课程2");
}

// Every publish state's button texts fit their buttons ("重新发布" is the widest).
TEST_F(AdapterTest, TheButtonTextsOfEveryPublishStateFit) {
  Open(5, {1, 1, 1, 1, 1});
  for (int status = 0; status < 5; ++status) g_vecCourseList[status]->Status = status;
  adapter_->NotifyDataSetChanged();
  for (int status = 0; status < 5; ++status) {
    SCOPED_TRACE(status);
    CourseItemPanel* item = Select(status);
    ASSERT_NE(item, nullptr);
    for (const char* name : {"btn_cut", "btn_watch", "btn_upload", "btn_more"}) {
      Element* button = item->FindChildByName(name);
      // Measured with the button's own font, so a change of font or skin size in the layout can
      // fail this as well as a longer text. A text exactly as wide as its button passes.
      EXPECT_LE(button->fontMetrics().horizontalAdvance(button->GetWindowText()), button->width())
          << name << " " << button->GetWindowText().toStdString();
    }
  }
}

TEST_F(AdapterTest, EachButtonClickPostsOneCommand) {
  Open(4, {1, 1, 1, 1});
  CourseItemPanel* item = Select(2);
  ASSERT_NE(item, nullptr);
  struct Case {
    const char* button;
    int command;
  };
  for (const Case& c : {Case{"btn_cut", 1}, Case{"btn_watch", 2}, Case{"btn_upload", 3}}) {
    SCOPED_TRACE(c.button);
    // Emptied before each click, so the comparison below proves that this click posted exactly one
    // command and no leftover is counted.
    owner_.commands.clear();
    ClickThroughWindow(list_->GetItemPanel(2)->FindChildByName(c.button));
    Settle();
    EXPECT_EQ(owner_.commands, (std::vector<std::pair<int, int>>{{2, c.command}}));
  }
  // A presentation course's cut button does nothing.
  g_vecCourseList[2]->CourseType = 2;
  // The same item was a type 1 course a moment ago and posted command 1 for this button; only its
  // type has changed.
  adapter_->NotifyDataSetChanged();
  owner_.commands.clear();
  ClickThroughWindow(list_->GetItemPanel(2)->FindChildByName("btn_cut"));
  Settle();
  EXPECT_TRUE(owner_.commands.empty());
}

// An entry's command is its number plus 4, so entry 1 posts 5 and entry 4 posts 8, whichever of
// the two menus it is in.
TEST_F(AdapterTest, MenuEntriesPostTheirCommandsAndADismissedMenuNothing) {
  Open(3, {1, 2, 4});
  struct Case {
    int index;
    int entry;
    const wchar_t* layout;
    int command;  // 0: nothing posted
  };
  // Items 0 and 2, opened as types 1 and 4, share one menu layout; item 1, opened as type 2, has
  // the presentation menu.
  const Case cases[] = {
      {0, 1, L"LAYOUT:XML_MENU_COURSE_LIST", 5},     {0, 2, L"LAYOUT:XML_MENU_COURSE_LIST", 6},
      {0, 4, L"LAYOUT:XML_MENU_COURSE_LIST", 8},     {1, 3, L"LAYOUT:XML_MENU_COURSE_LISTPPT", 7},
      {1, 1, L"LAYOUT:XML_MENU_COURSE_LISTPPT", 5},  {2, 0, L"LAYOUT:XML_MENU_COURSE_LIST", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "item " << c.index << " entry " << c.entry);
    ASSERT_NE(Select(c.index), nullptr);
    owner_.commands.clear();
    menus_.clear();
    menuChoice_ = c.entry;
    ClickThroughWindow(list_->GetItemPanel(c.index)->FindChildByName("btn_more"));
    Settle();
    // Comparing with a list of one also checks that a click opens the menu once, not twice.
    EXPECT_EQ(menus_, std::vector<std::wstring>{c.layout});
    if (c.command)
      EXPECT_EQ(owner_.commands, (std::vector<std::pair<int, int>>{{c.index, c.command}}));
    else
      EXPECT_TRUE(owner_.commands.empty());
  }
}

// Reads the layouts themselves, with no window or adapter. The ids are compared in menu order, so
// a moved entry fails too; id 3, last in the presentation menu, is the entry that posts command 7.
TEST_F(AdapterTest, TheRetimeEntryIsOnlyInThePresentationCoursesMenu) {
  for (const auto& [layout, ids] :
       {std::pair{L"LAYOUT:XML_MENU_COURSE_LIST", std::vector<int>{1, 4, 2}},
        std::pair{L"LAYOUT:XML_MENU_COURSE_LISTPPT", std::vector<int>{1, 4, 2, 3}}}) {
    PopupMenu menu;
    ASSERT_TRUE(menu.LoadMenu(layout));
    std::vector<int> found;
    for (QAction* action : menu.Menu()->actions()) found.push_back(action->data().toInt());
    EXPECT_EQ(found, ids);
  }
}

}  // namespace
