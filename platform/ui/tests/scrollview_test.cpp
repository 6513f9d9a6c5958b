// The scroll view and its bars, offscreen.
#include "gui_app.h"
#include "platform/ui/factory.h"
#include "platform/ui/layout.h"
#include "platform/ui/scrollview.h"

#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// Fills its content red and records every origin change.
class RedView : public ScrollView {
 public:
  std::vector<std::pair<QPoint, QPoint>> changes;

 protected:
  void OnViewOriginChanged(const QPoint& old, const QPoint& now) override {
    changes.emplace_back(old, now);
  }
  void PaintContent(QPainter& painter) override { painter.fillRect(rect(), Qt::red); }
};

class ScrollViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureGuiApplication(); }
  void SetUp() override {
    view.resize(200, 100);
    view.show();
  }
  RedView view;
};

}  // namespace

TEST_F(ScrollViewTest, BarsShowOnlyWhenTheViewIsLongerThanTheClient) {
  struct Case {
    QSize viewSize;
    bool horizontal, vertical;
    QRect client;
  } cases[] = {
      {{100, 50}, false, false, {0, 0, 200, 100}},
      {{200, 100}, false, false, {0, 0, 200, 100}},
      {{300, 50}, true, false, {0, 0, 200, 92}},
      {{300, 95}, true, true, {0, 0, 192, 92}},  // the horizontal bar makes room for the other
      {{100, 150}, false, true, {0, 0, 192, 100}},
      {{195, 150}, true, true, {0, 0, 192, 92}},
  };
  for (const Case& c : cases) {
    view.SetViewSize(c.viewSize);
    SCOPED_TRACE(testing::Message() << c.viewSize.width() << "x" << c.viewSize.height());
    EXPECT_EQ(view.IsHorizontalBarShown(), c.horizontal);
    EXPECT_EQ(view.IsVerticalBarShown(), c.vertical);
    EXPECT_EQ(view.ClientRect(), c.client);
    if (c.horizontal) {
      EXPECT_EQ(view.HorizontalBar()->geometry(), QRect(0, 92, c.client.width(), 8));
      EXPECT_EQ(view.HorizontalBar()->Max(), c.viewSize.width() - c.client.width());
      EXPECT_EQ(view.HorizontalBar()->Page(), c.client.width());
    }
  }
}

TEST_F(ScrollViewTest, OriginStaysInsideTheRangeAndFollowsAShrinkingView) {
  view.SetViewSize({1000, 50});
  view.SetViewOrigin({300, 40});
  EXPECT_EQ(view.ViewOrigin(), QPoint(300, 0));  // nothing to scroll vertically
  EXPECT_EQ(view.HorizontalBar()->Value(), 300);
  view.SetViewOrigin({5000, 0});
  EXPECT_EQ(view.ViewOrigin(), QPoint(800, 0));
  view.SetViewOrigin({-5, 0});
  EXPECT_EQ(view.ViewOrigin(), QPoint(0, 0));
  view.SetViewOrigin({700, 0});
  view.changes.clear();
  view.SetViewSize({500, 50});  // zoomed out: the origin moves back with it
  EXPECT_EQ(view.ViewOrigin(), QPoint(300, 0));
  ASSERT_EQ(view.changes.size(), 1u);
  EXPECT_EQ(view.changes[0], std::make_pair(QPoint(700, 0), QPoint(300, 0)));
  view.SetViewSize({150, 50});  // the bar goes and the view is back at its start
  EXPECT_FALSE(view.IsHorizontalBarShown());
  EXPECT_EQ(view.ViewOrigin(), QPoint(0, 0));
  view.resize(100, 100);  // a narrower element needs the bar again
  EXPECT_TRUE(view.IsHorizontalBarShown());
}

TEST_F(ScrollViewTest, DraggingTheThumbMovesTheOrigin) {
  view.SetViewSize({800, 50});  // client 200 of 800: a 50 px thumb on a 200 px track
  ScrollBar* bar = view.HorizontalBar();
  EXPECT_EQ(bar->ThumbRect(), QRect(0, 0, 50, 8));
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(25, 4));
  QTest::mouseMove(bar, QPoint(100, 4));  // 75 of the 150 free pixels: half of 600
  EXPECT_EQ(view.ViewOrigin(), QPoint(300, 0));
  QTest::mouseMove(bar, QPoint(400, 4));  // beyond the end
  EXPECT_EQ(view.ViewOrigin(), QPoint(600, 0));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(400, 4));
  QTest::mouseMove(bar, QPoint(10, 4));  // released: the thumb stays
  EXPECT_EQ(view.ViewOrigin(), QPoint(600, 0));
  EXPECT_EQ(bar->ThumbRect(), QRect(150, 0, 50, 8));
}

TEST_F(ScrollViewTest, HoldingTheTrackPagesUntilTheThumbReachesTheMouse) {
  view.SetViewSize({2000, 50});  // page 200, range 0..1800
  ScrollBar* bar = view.HorizontalBar();
  bar->SetRepeatTimes(1, 1);
  const QPoint held(170, 4);
  EXPECT_EQ(bar->PartAt(held), ScrollBar::Part::kPageForward);
  QTest::mousePress(bar, Qt::LeftButton, {}, held);
  EXPECT_EQ(view.ViewOrigin(), QPoint(200, 0));  // the press pages at once
  EXPECT_TRUE(bar->IsRepeating());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !bar->IsRepeating(); }, 2000));
  EXPECT_TRUE(bar->ThumbRect().contains(held));  // stopped under the mouse, not at the end
  EXPECT_LT(view.ViewOrigin().x(), 1800);
  const int reached = view.ViewOrigin().x();
  EXPECT_EQ(reached % 200, 0);  // whole pages
  QTest::mouseRelease(bar, Qt::LeftButton, {}, held);

  // Back towards the start: held left of the thumb it pages back to 0 and stops there.
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(1, 4));
  EXPECT_EQ(view.ViewOrigin().x(), reached - 200);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !bar->IsRepeating(); }, 2000));
  EXPECT_EQ(view.ViewOrigin(), QPoint(0, 0));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(1, 4));

  // Releasing ends the repeat before it starts.
  bar->SetRepeatTimes(10000, 10000);
  QTest::mousePress(bar, Qt::LeftButton, {}, held);
  QTest::mouseRelease(bar, Qt::LeftButton, {}, held);
  EXPECT_FALSE(bar->IsRepeating());
  EXPECT_EQ(view.ViewOrigin(), QPoint(200, 0));
}

TEST_F(ScrollViewTest, ContentIsClippedToTheClientAndTheBarIsDrawnBelowIt) {
  view.SetViewSize({800, 50});
  view.SetViewOrigin({600, 0});
  const QImage grab = view.grab().toImage();
  grab.save("/tmp/kit27/scrollview.png");
  EXPECT_EQ(grab.pixelColor(100, 50), QColor(Qt::red));
  EXPECT_NE(grab.pixelColor(100, 95), QColor(Qt::red));           // the track
  EXPECT_NE(grab.pixelColor(180, 95), grab.pixelColor(100, 95));  // the thumb at the end
}

TEST_F(ScrollViewTest, FromALayoutWithItsAttributes) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(R"(<window><scrollview name="sv" pos="0,0,-0,-0" sbSize="10"
      viewSize="500,40"/></window>)"));
  std::unique_ptr<Element> root(CreateElementFromXml(doc.first_child(), nullptr));
  root->resize(300, 60);
  root->RelayoutChildren();  // not shown: no resize event
  auto* sv = root->FindChildByName2<ScrollView>("sv");
  ASSERT_NE(sv, nullptr);
  EXPECT_TRUE(sv->IsClass("window"));
  EXPECT_EQ(WindowFactory::Instance().BaseOf("scrollview"), "window");
  EXPECT_EQ(sv->BarSize(), 10);
  EXPECT_EQ(sv->ViewSize(), QSize(500, 40));
  EXPECT_TRUE(sv->IsHorizontalBarShown());
  EXPECT_EQ(sv->ClientRect(), QRect(0, 0, 300, 50));
  EXPECT_FALSE(sv->SetAttribute("viewSize", "wide"));
}
