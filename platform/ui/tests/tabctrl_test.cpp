// The tab control: pages from a layout, one shown at a time, switched by its tabs, offscreen.
#include "gui_app.h"
#include "platform/ui/layout.h"
#include "platform/ui/listctrl.h"
#include "platform/ui/tabctrl.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

class TabCtrlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureGuiApplication(); }
  // Splices `attributes` into the tabctrl's opening tag, so each test sets its own tabs over the
  // same two pages, a list and a text. The returned pointer belongs to the tree in `root_` and
  // goes with it at the next Load.
  TabCtrl* Load(const char* attributes) {
    const std::string xml =
        std::string(R"(<window><tabctrl name="wtabctrl" pos="0,0" size="280,300" )") + attributes +
        R"(>
        <page title="章节"><listctrl name="chapter_list_ctrl" pos="0,0,-0,-0" headerHeight="0"/></page>
        <page title="缩略图"><text name="thumbs" pos="0,0,-0,-0">缩略图列表</text></page>
      </tabctrl></window>)";
    // A fatal ASSERT needs a function that returns void, so a failure here is recorded and Load
    // goes on.
    EXPECT_TRUE(doc_.load_string(xml.c_str()));
    root_.reset(CreateElementFromXml(doc_.first_child(), nullptr));
    root_->resize(300, 320);
    root_->show();
    return root_->FindChildByName2<TabCtrl>("wtabctrl");
  }
  pugi::xml_document doc_;
  std::unique_ptr<Element> root_;
};

}  // namespace

TEST_F(TabCtrlTest, PagesFromTheLayoutShowOneAtATimeBelowTheTabs) {
  TabCtrl* tabs = Load(R"(tabHeight="36" tabWidth="100")");
  ASSERT_NE(tabs, nullptr);
  EXPECT_TRUE(tabs->IsClass("window"));
  ASSERT_EQ(tabs->GetPageCount(), 2);
  EXPECT_EQ(tabs->GetPage(0)->Title(), "章节");
  EXPECT_EQ(tabs->GetPage(1)->Title(), "缩略图");
  EXPECT_EQ(tabs->GetCurSel(), 0);
  EXPECT_TRUE(tabs->GetPage(0)->isVisible());
  EXPECT_TRUE(tabs->GetPage(1)->isHidden());
  // The page gets what the tabs leave of the height: 300 - 36 = 264.
  EXPECT_EQ(tabs->GetPage(1)->geometry(), QRect(0, 36, 280, 264));
  // The pages' controls are found from the window and laid out in their page.
  Element* list = root_->FindChildByName("chapter_list_ctrl");
  ASSERT_NE(dynamic_cast<ListCtrl*>(list), nullptr);
  // Geometry is relative to the parent page, so the list is at 0,0 and not at 0,36.
  EXPECT_EQ(list->geometry(), QRect(0, 0, 280, 264));
  EXPECT_EQ(root_->FindChildByName("thumbs")->size(), QSize(280, 264));  // laid out while hidden
  EXPECT_EQ(tabs->TabRect(1), QRect(100, 0, 100, 36));
  EXPECT_EQ(tabs->HitTestTab(QPoint(150, 10)), 1);
  // Two tabs of 100 px end at x 199, so 250 is beside them; in the next check y 40 is below their
  // 36 px.
  EXPECT_EQ(tabs->HitTestTab(QPoint(250, 10)), -1);
  EXPECT_EQ(tabs->HitTestTab(QPoint(50, 40)), -1);
}

TEST_F(TabCtrlTest, ClicksOnTabsAndSetCurSelSwitchPagesAndTellTheChange) {
  TabCtrl* tabs = Load(R"(tabWidth="100")");
  std::vector<int> changes;
  tabs->Subscribe(EventType::kSelChanged, [&](EventArgs& e) { changes.push_back(e.value); });
  QTest::mouseClick(tabs, Qt::LeftButton, {}, QPoint(150, 10));
  EXPECT_EQ(tabs->GetCurSel(), 1);
  EXPECT_TRUE(tabs->GetPage(0)->isHidden());
  EXPECT_TRUE(tabs->GetPage(1)->isVisible());
  QTest::mouseClick(tabs, Qt::LeftButton, {}, QPoint(150, 10));  // the current tab: no event
  QTest::mouseClick(tabs, Qt::LeftButton, {}, QPoint(250, 10));  // beside the tabs
  EXPECT_EQ(tabs->GetCurSel(), 1);
  // A switch from code sends the same event as a click, which is the 0 in `changes`. The two
  // refused calls below keep the page and send none.
  EXPECT_TRUE(tabs->SetCurSel(0));
  EXPECT_TRUE(tabs->GetPage(0)->isVisible());
  EXPECT_FALSE(tabs->SetCurSel(2));
  EXPECT_FALSE(tabs->SetCurSel(-1));
  EXPECT_EQ(tabs->GetCurSel(), 0);
  EXPECT_EQ(changes, (std::vector<int>{1, 0}));
}

TEST_F(TabCtrlTest, TheLayoutsPageShowsFirstAndTabsTakeTheirTitlesWidth) {
  TabCtrl* tabs = Load(R"(curSel="1" colorTabBkgnd="#cccccc" colorSelTabBkgnd="#51acbe")");
  EXPECT_EQ(tabs->GetCurSel(), 1);
  EXPECT_TRUE(tabs->GetPage(1)->isVisible());
  EXPECT_TRUE(tabs->GetPage(0)->isHidden());
  const QFontMetrics metrics = tabs->fontMetrics();
  const QRect first = tabs->TabRect(0), second = tabs->TabRect(1);
  EXPECT_EQ(first.width(), metrics.horizontalAdvance("章节") + 2 * TabCtrl::kTabPadding);
  // right() is the last pixel inside the tab, so + 1 means that the tabs touch without a gap.
  EXPECT_EQ(second.left(), first.right() + 1);
  EXPECT_EQ(second.width(), metrics.horizontalAdvance("缩略图") + 2 * TabCtrl::kTabPadding);
  // The tab control sits at 0,0 of the window, so its tab rectangles hold for the window's picture
  // too.
  const QImage image = root_->grab().toImage();
  image.save("/tmp/kit27/tabctrl.png");
  EXPECT_EQ(image.pixelColor(first.left() + 2, 2), QColor(0xcc, 0xcc, 0xcc));
  EXPECT_EQ(image.pixelColor(second.left() + 2, 2), QColor(0x51, 0xac, 0xbe));
  // Each title is drawn in its tab.
  for (const QRect& tab : {first, second}) {
    // value() is the largest of the three channels, 204 for #cccccc and 190 for #51acbe, so the
    // backgrounds stay out and dark title pixels count.
    int dark = 0;
    for (int x = tab.left(); x <= tab.right(); ++x)
      for (int y = tab.top(); y <= tab.bottom(); ++y) dark += image.pixelColor(x, y).value() < 90;
    EXPECT_GT(dark, 10);
  }
  EXPECT_FALSE(tabs->SetAttribute("curSel", "5"));
}
