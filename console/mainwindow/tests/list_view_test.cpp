// The course list view on the main window's layout and template, with the real adapter.
#include "mainwindow_fixture.h"

#include "platform/bus/messages.h"

#include <QKeyEvent>
#include <QScrollBar>

#include <map>
#include <memory>
#include <set>

using namespace platform::ui;
namespace bus = platform::bus;

namespace {

// The adapter, telling which panel showed which item with which view type.
class WatchedAdapter : public CAdapterFlexCourse {
 public:
  void GetView(int index, CourseItemPanel* panel, pugi::xml_node xmlTemplate) override {
    const bool fresh = panel->IsEmpty();
    CAdapterFlexCourse::GetView(index, panel, xmlTemplate);
    if (fresh) created.insert(panel);
    typeOf[panel].insert(GetItemViewType(index, panel->State()));
  }
  std::set<CourseItemPanel*> created;
  std::map<CourseItemPanel*, std::set<int>> typeOf;
};

class ListViewTest : public MainWindowGuiTest {
 protected:
  void Open(int courses) {
    FillCourses(courses);
    host_ = std::make_unique<HostWindow>(L"LAYOUT:XML_MAINWND");
    ASSERT_TRUE(host_->Create());
    host_->show();
    list_ = host_->FindChildByName2<SListViewCourse>("lv_course");
    ASSERT_NE(list_, nullptr);
    list_->SetMainDlg(&owner_);
    adapter_ = std::make_shared<WatchedAdapter>();
    adapter_->SetCourseList(AllCourses());
    adapter_->SetMainDlg(&owner_);
    ASSERT_TRUE(list_->SetAdapter(adapter_));
    host_->MessageWindow().SetHandler(bus::WM_KEYDOWN, [this](bus::WParam key, bus::LParam) {
      keysToWindow_.push_back(key);
      return 0;
    });
    Settle();
  }
  int HeightOf(int index) {
    CourseItemPanel* panel = list_->GetItemPanel(index);
    return panel ? panel->height() : -1;
  }
  QPoint ItemCentre(int index) {
    CourseItemPanel* panel = list_->GetItemPanel(index);
    return panel ? panel->geometry().topLeft() + QPoint(60, 20) : QPoint();
  }
  void Key(int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(list_, &press);
    Settle();
  }

  RecordingOwner owner_;
  std::unique_ptr<HostWindow> host_;
  SListViewCourse* list_ = nullptr;
  std::shared_ptr<WatchedAdapter> adapter_;
  std::vector<bus::WParam> keysToWindow_;
};

TEST_F(ListViewTest, PanelsOnlyForVisibleItemsAndReusedPerViewType) {
  Open(60);
  const int visible = list_->VisibleCount();
  EXPECT_GT(visible, 10);
  EXPECT_LT(visible, 20);
  ASSERT_TRUE(list_->findChild<QScrollBar*>()->isVisible());
  list_->SetSel(3, false);
  Settle();
  // A new page is built before the old one is given back: however long the list is walked,
  // two pages of panels (and a second tall one) at most.
  for (int round = 0; round < 4; ++round)
    for (int key : {Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_End, Qt::Key_Up, Qt::Key_Home,
                    Qt::Key_Down, Qt::Key_PageDown})
      Key(key);
  const int created = static_cast<int>(adapter_->created.size());
  EXPECT_LE(created, 2 * visible + 2);
  // Each panel showed one view type only, and both types were shown.
  std::set<int> typesSeen;
  for (const auto& [panel, types] : adapter_->typeOf) {
    EXPECT_EQ(types.size(), 1u);
    typesSeen.insert(*types.begin());
  }
  EXPECT_EQ(typesSeen, (std::set<int>{0, 1}));
  int panels = 0;
  for (QObject* child : list_->children()) panels += dynamic_cast<CourseItemPanel*>(child) != nullptr;
  EXPECT_EQ(panels, created);
}

TEST_F(ListViewTest, APressShowsTheSelectedHeightWithinThePressAndTheArrowFolds) {
  Open(8);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(HeightOf(i), 40);
  PressAt(list_, ItemCentre(2));
  // Before the release the pressed item is selected and tall; the others stay short.
  EXPECT_EQ(list_->GetSel(), 2);
  EXPECT_EQ(HeightOf(2), 90);
  EXPECT_EQ(HeightOf(1), 40);
  EXPECT_EQ(HeightOf(3), 40);
  EXPECT_EQ(list_->GetItemPanel(3)->y(), list_->GetItemPanel(2)->y() + 90);
  ReleaseAt(list_, ItemCentre(2));
  Settle();
  EXPECT_EQ(HeightOf(2), 90);

  Element* arrow = list_->GetItemPanel(2)->FindChildByName("btn_arr");
  ClickThroughWindow(arrow);
  Settle();
  EXPECT_EQ(list_->GetSel(), 2);
  EXPECT_EQ(adapter_->CollapsedIndex(), 2);
  EXPECT_EQ(HeightOf(2), 40);
  ClickThroughWindow(list_->GetItemPanel(2)->FindChildByName("btn_arr"));
  Settle();
  EXPECT_EQ(adapter_->CollapsedIndex(), -1);
  EXPECT_EQ(HeightOf(2), 90);
  // Folded again, a click elsewhere on the item unfolds it.
  ClickThroughWindow(list_->GetItemPanel(2)->FindChildByName("btn_arr"));
  Settle();
  ASSERT_EQ(HeightOf(2), 40);
  ClickThroughWindow(list_->GetItemPanel(2), QPoint(60, 20));
  Settle();
  EXPECT_EQ(HeightOf(2), 90);
  EXPECT_TRUE(owner_.commands.empty());  // none of this is an item command
}

TEST_F(ListViewTest, ASelectionBeyondAShrunkListIsDropped) {
  Open(8);
  list_->SetSel(6, false);
  Settle();
  g_vecCourseList.resize(3);
  adapter_->SetCourseList(AllCourses());
  adapter_->NotifyDataSetChanged();
  Settle();
  EXPECT_EQ(list_->GetSel(), -1);
  EXPECT_EQ(list_->VisibleCount(), 3);
  list_->SetSel(1, false);
  adapter_->NotifyDataSetChanged();
  EXPECT_EQ(list_->GetSel(), 1);
  EXPECT_EQ(HeightOf(1), 90);
}

TEST_F(ListViewTest, KeysMoveTheSelectionAndEscapeAndReturnGoToTheWindow) {
  Open(40);
  struct Step {
    int key;
    int selected;  // -2: the last visible item
  };
  const Step steps[] = {
      {Qt::Key_Up, -1},   {Qt::Key_Down, 0},      {Qt::Key_Down, 1},  {Qt::Key_Up, 0},
      {Qt::Key_Up, 0},    {Qt::Key_PageDown, -2}, {Qt::Key_End, 39},  {Qt::Key_Down, 39},
      {Qt::Key_Home, 0},  {Qt::Key_End, 39},      {Qt::Key_PageUp, -3},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(QKeySequence(s.key).toString().toStdString());
    Key(s.key);
    if (s.selected == -2) {
      EXPECT_EQ(list_->GetSel(), list_->FirstVisible() + list_->VisibleCount() - 1);
      EXPECT_GT(list_->GetSel(), 1);
    } else if (s.selected == -3) {
      EXPECT_EQ(list_->GetSel(), list_->FirstVisible());
      EXPECT_LT(list_->GetSel(), 39);
    } else {
      EXPECT_EQ(list_->GetSel(), s.selected);
    }
    if (list_->GetSel() >= 0) {
      EXPECT_NE(list_->GetItemPanel(list_->GetSel()), nullptr);
    }
  }
  const int before = list_->GetSel();
  Key(Qt::Key_Escape);
  Key(Qt::Key_Return);
  EXPECT_EQ(list_->GetSel(), before);
  EXPECT_EQ(keysToWindow_, (std::vector<bus::WParam>{bus::VK_ESCAPE, bus::VK_RETURN}));
}

TEST_F(ListViewTest, AnEmptyListShowsNothingAndSelectsNothing) {
  Open(0);
  EXPECT_EQ(list_->VisibleCount(), 0);
  EXPECT_FALSE(list_->findChild<QScrollBar*>()->isVisible());
  Key(Qt::Key_Down);
  Key(Qt::Key_End);
  EXPECT_EQ(list_->GetSel(), -1);
}

TEST_F(ListViewTest, TheWheelAndASelectionHideTheRenamePanel) {
  Open(40);
  EXPECT_EQ(owner_.renameHides, 0);
  const QPoint over = InWindow(list_, ItemCentre(1));
  QWheelEvent wheel(QPointF(list_->mapFromGlobal(host_->mapToGlobal(over))),
                    QPointF(host_->mapToGlobal(over)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  // A wheel turn over an item reaches the list (Qt passes only the system's own on to parents).
  QApplication::sendEvent(list_, &wheel);
  Settle();
  EXPECT_GT(list_->ScrollPos(), 0);
  EXPECT_EQ(owner_.renameHides, 1);  // at the next fill of an item
  EXPECT_EQ(g_bListWheelScrolled, 0);

  list_->SetSel(list_->FirstVisible() + 1, true);
  EXPECT_EQ(owner_.renameHides, 2);
  list_->SetSel(list_->GetSel(), true);  // no change: nothing to hide
  EXPECT_EQ(owner_.renameHides, 2);
}

}  // namespace
