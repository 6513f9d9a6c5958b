// The list control: rows, columns, hit tests, scrolling and its drawing, offscreen.
#include "gui_app.h"
#include "platform/ui/controls.h"
#include "platform/ui/layout.h"
#include "platform/ui/listctrl.h"
#include "platform/ui/scrollbar.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// The chapter list's look: three columns under a hidden header, a hidden edit inside.
constexpr char kChapterList[] = R"(<window><listctrl name="list" pos="0,0" size="280,130"
    itemHeight="40" headerHeight="0" hotTrack="1" colorItemBkgnd="#f5f5f5"
    colorSelItemBkgnd="#51acbe" colorHotItemBkgnd="#51acbe" colorText="#000000"
    colorSelText="#ffffff">
  <header><item width="30">ID</item><item width="155">节点内容</item><item width="85">时间</item></header>
  <edit name="ChaperEditList" pos="30,10" size="160,20" visible="0"/>
</listctrl></window>)";

// gtest makes a new fixture object for each test, so each one gets a freshly built tree, which
// `root_` owns and `list` points into. A failed ASSERT in SetUp keeps the test body from running,
// so the tests use `list` unchecked.
class ListCtrlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureGuiApplication(); }
  void SetUp() override {
    ASSERT_TRUE(doc_.load_string(kChapterList));
    root_.reset(CreateElementFromXml(doc_.first_child(), nullptr));
    root_->resize(300, 200);
    root_->show();
    list = root_->FindChildByName2<ListCtrl>("list");
    ASSERT_NE(list, nullptr);
  }
  // Each row goes in at index i, the end of a list that starts empty, and column 0 stays blank.
  // Row 2 gets "第3章" and "00:00:20": i + 1, and i * 10 padded to two digits.
  void Fill(int rows) {
    for (int i = 0; i < rows; ++i) {
      int row = list->InsertItem(i, QString());
      list->SetSubItemText(row, 1, QString("第%1章").arg(i + 1));
      list->SetSubItemText(row, 2, QString("00:00:%1").arg(i * 10, 2, 10, QChar('0')));
    }
  }
  pugi::xml_document doc_;
  std::unique_ptr<Element> root_;
  ListCtrl* list = nullptr;
};

// Pixels of a rectangle of `image` that are near `color`.
int CountNear(const QImage& image, const QRect& r, const QColor& color, int tolerance = 40) {
  int n = 0;
  // QRect's bottom() and right() are the last pixels inside it, hence `<=`: a 4 by 40 rectangle
  // gives 160 pixels.
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      // The distance is the sum of the three channel differences. #f5f5f5 is 30 from white and so
      // counts as white at the default tolerance, while #51acbe is 174 + 83 + 65 = 322 away.
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
              std::abs(c.blue() - color.blue()) <=
          tolerance)
        ++n;
    }
  return n;
}

}  // namespace

TEST_F(ListCtrlTest, ColumnsAndChildrenFromTheLayout) {
  EXPECT_TRUE(list->IsClass("window"));
  ASSERT_EQ(list->GetColumnCount(), 3);
  EXPECT_EQ(list->GetColumn(1).text, "节点内容");
  EXPECT_EQ(list->GetColumn(2).width, 85);
  EXPECT_EQ(list->ItemHeight(), 40);
  EXPECT_EQ(list->HeaderHeight(), 0);
  ASSERT_NE(list->FindChildByName2<Edit>("ChaperEditList"), nullptr);  // not taken for a column
  EXPECT_TRUE(list->FindChildByName("ChaperEditList")->isHidden());
  EXPECT_EQ(list->ListRect(), QRect(0, 0, 280, 130));  // the hidden header takes no room
}

TEST_F(ListCtrlTest, RowsHoldOneTextPerColumnAndTheSelectionStaysOnItsRow) {
  Fill(3);
  EXPECT_EQ(list->GetItemCount(), 3);
  EXPECT_EQ(list->GetSubItemText(1, 1), "第2章");
  EXPECT_EQ(list->GetSubItemText(2, 2), "00:00:20");
  EXPECT_EQ(list->GetSubItemText(0, 0), "");
  EXPECT_EQ(list->GetSubItemText(3, 1), "");  // no such row
  EXPECT_EQ(list->GetSubItemText(0, 7), "");  // no such column
  EXPECT_FALSE(list->SetSubItemText(5, 1, "x"));
  EXPECT_FALSE(list->SetSubItemText(0, 3, "x"));
  list->SetSelectedItem(1);
  EXPECT_EQ(list->InsertItem(0, "新"), 0);  // above the selection: it moves down with its row
  EXPECT_EQ(list->GetSelectedItem(), 2);
  EXPECT_EQ(list->GetSubItemText(2, 1), "第2章");
  EXPECT_EQ(list->InsertItem(99, "末"), 4);  // out of range: appended
  list->SetSelectedItem(9);
  EXPECT_EQ(list->GetSelectedItem(), -1);
  list->SetSelectedItem(4);
  list->DeleteAllItems();
  EXPECT_EQ(list->GetItemCount(), 0);
  EXPECT_EQ(list->GetSelectedItem(), -1);

  // Columns made after the rows: texts keep their columns.
  ListCtrl bare;
  // The row exists before any column; its text must turn up in column 0 once that column is made.
  bare.InsertItem(0, "甲");
  bare.InsertColumn(0, "名", 50);
  bare.InsertColumn(1, "时", 50);
  EXPECT_EQ(bare.GetSubItemText(0, 0), "甲");
  EXPECT_TRUE(bare.SetSubItemText(0, 1, "乙"));
  // A column put in front moves the existing texts along with their columns: 甲 goes from 0 to 1, 乙
  // from 1 to 2.
  bare.InsertColumn(0, "前", 20);
  EXPECT_EQ(bare.GetSubItemText(0, 1), "甲");
  EXPECT_EQ(bare.GetSubItemText(0, 2), "乙");
}

TEST_F(ListCtrlTest, HitTestItemRectsAndEnsureVisibleFollowTheScrollPosition) {
  Fill(10);  // 400 px of rows in a 130 px list
  ScrollBar* bar = list->VerticalBar();
  EXPECT_FALSE(bar->isHidden());
  // The bar takes 8 px of the width, 280 - 8 = 272, and the scroll range is what does not fit in
  // the height, 400 - 130 = 270.
  EXPECT_EQ(list->ListRect(), QRect(0, 0, 272, 130));
  EXPECT_EQ(bar->Max(), 270);
  struct Hit {
    int scroll;
    QPoint point;
    int row;
  } hits[] = {
      {0, {5, 5}, 0},   {0, {5, 39}, 0},    {0, {5, 40}, 1},    {0, {275, 5}, -1},  // on the bar
      {0, {5, -1}, -1}, {0, {5, 130}, -1},  {50, {5, 0}, 1},    {50, {5, 29}, 1},
      {50, {5, 30}, 2}, {270, {5, 129}, 9}, {999, {5, 129}, 9},  // limited to 270
  };
  // The expected row is (scroll + y) / 40, rounded down: at scroll 50, y 29 is content pixel 79 in
  // row 1 and y 30 is pixel 80, the first of row 2. At the end, 270 + 129 = 399 is the last pixel
  // of row 9.
  for (const Hit& h : hits) {
    list->SetScrollPos(h.scroll);
    EXPECT_EQ(list->HitTest(h.point), h.row) << h.scroll << " " << h.point.y();
  }
  list->SetScrollPos(50);
  EXPECT_EQ(list->ItemRect(2), QRect(0, 30, 272, 40));
  struct Ensure {
    int from, row, to;
  } ensures[] = {
      {0, 2, 0},                     // 80..120 is visible
      {0, 3, 30},                    // 120..160: its bottom comes to the list's bottom
      {0, 9, 270},   {270, 6, 240},  // 240..280 is partly visible from 270
      {270, 7, 270}, {100, -1, 100}, {100, 10, 100},  // no such row: nothing
  };
  // The list scrolls no further than needed: a row below the view comes to the bottom edge, row 3
  // at 160 - 130 = 30, and a row cut off above comes to the top edge, row 6 at 6 * 40 = 240.
  for (const Ensure& e : ensures) {
    list->SetScrollPos(e.from);
    list->EnsureVisible(e.row);
    EXPECT_EQ(list->ScrollPos(), e.to) << e.from << " " << e.row;
  }
  list->DeleteAllItems();
  EXPECT_TRUE(bar->isHidden());
  EXPECT_EQ(list->ScrollPos(), 0);
}

TEST_F(ListCtrlTest, APressSelectsTheRowUnderItAndTheEmptyPartClearsIt) {
  // Two rows cover y 0 to 79, so y 110 is inside the list but on no row.
  Fill(2);
  std::vector<int> changes;
  list->Subscribe(EventType::kSelChanged, [&](EventArgs& e) { changes.push_back(e.value); });
  QTest::mousePress(list, Qt::LeftButton, {}, QPoint(100, 50));
  EXPECT_EQ(list->GetSelectedItem(), 1);
  QTest::mouseRelease(list, Qt::LeftButton, {}, QPoint(100, 50));
  QTest::mousePress(list, Qt::LeftButton, {}, QPoint(100, 60));  // the same row: no event
  QTest::mouseRelease(list, Qt::LeftButton, {}, QPoint(100, 60));
  QTest::mousePress(list, Qt::RightButton, {}, QPoint(100, 10));  // right presses do not select
  EXPECT_EQ(list->GetSelectedItem(), 1);
  QTest::mousePress(list, Qt::LeftButton, {}, QPoint(100, 110));  // below the rows
  EXPECT_EQ(list->GetSelectedItem(), -1);
  // Four presses give two events; `value` carries the new row, or -1 when the selection is
  // cleared.
  EXPECT_EQ(changes, (std::vector<int>{1, -1}));
}

TEST_F(ListCtrlTest, RowsAreDrawnForTheirStateWithEachTextInItsColumn) {
  Fill(3);
  list->SetSubItemText(2, 0, "一段放不进三十像素的文字");
  // Hot and selected rows share one colour, so row 1 can prove the hot state only while another
  // row is selected.
  list->SetSelectedItem(0);
  QTest::mouseMove(list, QPoint(100, 50));  // row 1 is hot
  EXPECT_EQ(list->GetHotItem(), 1);
  const QImage image = list->grab().toImage();
  image.save("/tmp/kit27/listctrl.png");
  const QColor selected(0x51, 0xac, 0xbe), normal(0xf5, 0xf5, 0xf5);
  EXPECT_EQ(image.pixelColor(2, 2), selected);
  EXPECT_EQ(image.pixelColor(2, 42), selected);  // hot
  EXPECT_EQ(image.pixelColor(2, 82), normal);
  const QRect titleOfRow0(30, 0, 155, 40), titleOfRow2(30, 80, 155, 40);
  EXPECT_GT(CountNear(image, titleOfRow0, Qt::white), 10);  // white text on the selection
  // The wide tolerance also counts the blended edges of the glyphs; the background is 3 * 245 =
  // 735 from black and stays out.
  EXPECT_GT(CountNear(image, titleOfRow2, Qt::black, 150), 10);
  EXPECT_GT(CountNear(image, QRect(0, 80, 30, 40), Qt::black, 150), 10);
  // The long first-column text stops inside its column, before the title's text begins.
  EXPECT_EQ(CountNear(image, QRect(28, 80, 4, 40), normal, 0), 4 * 40);
  // Leaving ends the hot state.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(list, &leave);
  EXPECT_EQ(list->GetHotItem(), -1);
  EXPECT_EQ(list->grab().toImage().pixelColor(2, 42), normal);
}

TEST_F(ListCtrlTest, AShownHeaderNamesTheColumnsAboveTheRows) {
  list->SetAttribute("headerHeight", "24");
  list->SetAttribute("colorHeaderBkgnd", "#dddddd");
  Fill(1);
  // 130 - 24 = 106 px remain for the rows; one 40 px row fits, so no bar narrows the 280.
  EXPECT_EQ(list->ListRect(), QRect(0, 24, 280, 106));
  EXPECT_EQ(list->HitTest(QPoint(5, 10)), -1);
  EXPECT_EQ(list->HitTest(QPoint(5, 30)), 0);
  EXPECT_EQ(list->ItemRect(0).top(), 24);
  const QImage image = list->grab().toImage();
  image.save("/tmp/kit27/listctrl_header.png");
  EXPECT_EQ(image.pixelColor(200, 2), QColor(0xdd, 0xdd, 0xdd));
  EXPECT_GT(CountNear(image, QRect(30, 0, 155, 24), Qt::black, 150), 10);  // "节点内容"
  EXPECT_EQ(image.pixelColor(2, 30), QColor(0xf5, 0xf5, 0xf5));
  EXPECT_FALSE(list->SetAttribute("itemHeight", "0"));
}
