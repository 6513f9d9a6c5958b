/*
 * Checks the picture controls at two levels: the fitting and sliding arithmetic on plain values,
 * then the controls that use it. The first two tests need no application. The others run in the
 * ConsoleGuiTest fixture, with pictures written to a temporary folder or built in memory, and the
 * slider test lets the event loop turn until a slide ends.
 */
#include "gui_fixture.h"
#include "controls/image_controls.h"

#include "platform/ui/host.h"

#include <QMouseEvent>
#include <QTemporaryDir>

using namespace platform::ui;

// With stretch, the tighter side sets the scale and fractions are dropped: 1280x720 in 687x687
// gives 687 * 720 / 1280 = 386.4, so 386. For 50x200 in 300x100 the height is tighter, giving 50 *
// 100 / 200 = 25. Without stretch the picture keeps its own size.
TEST(PictureFit, StretchKeepsProportionsAndCentres) {
  struct Case {
    QSize control, picture;
    bool stretch;
    QSize drawn;
  } cases[] = {
      {{687, 687}, {1280, 720}, true, {687, 386}}, {{687, 687}, {100, 50}, true, {687, 343}},
      {{687, 687}, {100, 50}, false, {100, 50}},   {{300, 100}, {100, 100}, true, {100, 100}},
      {{300, 100}, {50, 200}, true, {25, 100}},
  };
  for (const Case& c : cases) EXPECT_EQ(FitPicture(c.control, c.picture, c.stretch), c.drawn);
  // A picture that fits is left alone and one that is too wide is scaled by its width: 1600x496
  // halves to 800x248.
  EXPECT_EQ(ShrinkToFit({800, 496}, {400, 300}), QSize(400, 300));
  EXPECT_EQ(ShrinkToFit({800, 496}, {1600, 496}), QSize(800, 248));
}

// Doubling the duration halves the step, 48 to 24. The step is not purely proportional to the
// width: 300 pixels would give 18 by that rule, and 20 is expected. A zero or negative duration
// starts no slide and leaves the step at 0.
TEST(SlideSteps, StepPerTickFromWidthAndDuration) {
  struct Case {
    int width;
    double duration;
    bool slides;
    int step;
  } cases[] = {
      {800, 0.5, true, 48}, {300, 0.5, true, 20}, {800, 1.0, true, 24},
      {800, 0, false, 0},   {800, -1, false, 0},
  };
  for (const Case& c : cases) {
    SlideMotion motion;
    EXPECT_EQ(motion.Start(c.width, c.duration), c.slides) << c.width << " " << c.duration;
    EXPECT_EQ(motion.Step(), c.step);
  }
  SlideMotion motion;
  motion.Start(800, 0.5);
  // Counts only the calls that return true. 16 * 48 = 768 leaves 32 of the 800 pixels, less than a
  // step, so the seventeenth call uses them up and returns false.
  int ticks = 0;
  while (motion.Tick()) ++ticks;
  EXPECT_EQ(ticks, 16);  // 16 steps of 48, then the rest at once
  EXPECT_EQ(motion.Remaining(), 0);
}

using ImageControlsTest = ConsoleGuiTest;

TEST_F(ImageControlsTest, ImageWndExLoadsAPathOnceAndCentresThePicture) {
  QTemporaryDir dir;
  const QString path = dir.filePath("a.png");
  QImage(1280, 720, QImage::Format_RGB32).save(path);
  SImageWndEx img;
  img.resize(687, 687);
  img.SetImageFile(path, true);
  EXPECT_EQ(img.PictureRect(), QRect(0, (687 - 386) / 2, 687, 386));
  // The file now holds a 10x10 picture, so a second read would show in the size checked below.
  QImage(10, 10, QImage::Format_RGB32).save(path);
  img.SetImageFile(path, false);  // same path: only the flag changes
  EXPECT_EQ(img.Picture().size(), QSize(1280, 720));
  // Without stretch the rectangle has the picture's full size, even though that is larger than the
  // control.
  EXPECT_EQ(img.PictureRect().size(), QSize(1280, 720));
  const QString other = dir.filePath("b.png");
  QImage(100, 50, QImage::Format_RGB32).save(other);
  img.SetImageFile(other, true);
  EXPECT_EQ(img.PictureRect(), QRect(0, (687 - 343) / 2, 687, 343));
  // The attribute changes the same setting as the second argument of SetImageFile, here without a
  // reload.
  EXPECT_TRUE(img.SetAttribute("stretch", "0x0"));
  EXPECT_EQ(img.PictureRect().size(), QSize(100, 50));
}

TEST_F(ImageControlsTest, SliderCopiesRowsByStrideAndIgnoresSwitchesWhileSliding) {
  SImageSlider slider;
  slider.resize(800, 496);
  // Three RGB888 pixels a row: rows are padded to 12 bytes, not 9.
  QImage odd(3, 2, QImage::Format_RGB888);
  // Only the two pixels set here are compared later. Pixel (2, 1) starts at byte 12 + 6 = 18; a
  // copy that took rows as 9 bytes would look at byte 15.
  odd.setPixel(0, 0, qRgb(255, 0, 0));
  odd.setPixel(2, 1, qRgb(0, 0, 255));
  ASSERT_TRUE(slider.AddImage(odd));
  // A null image is refused and takes no page, so the count below is 3.
  EXPECT_FALSE(slider.AddImage(QImage()));
  ASSERT_TRUE(slider.AddImage(QImage(800, 496, QImage::Format_ARGB32)));
  ASSERT_TRUE(slider.AddImage(QImage(200, 100, QImage::Format_ARGB32)));
  EXPECT_EQ(slider.GetPageCount(), 3);
  EXPECT_EQ(slider.PageImage(0).pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(slider.PageImage(0).pixel(2, 1), qRgb(0, 0, 255));

  slider.SwitchTo(3, 0);  // beyond the pages
  EXPECT_FALSE(slider.IsSliding());
  slider.SwitchTo(2, 0);
  EXPECT_TRUE(slider.IsSliding());
  EXPECT_EQ(slider.Motion().Step(), 48);
  // The request is dropped, not queued: the slide ends on page 2 and stays there.
  slider.SwitchTo(1, 0);  // ignored while sliding
  EXPECT_EQ(slider.TargetPage(), 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !slider.IsSliding(); }, 3000));
  EXPECT_EQ(slider.GetCurrentPage(), 2);

  ASSERT_TRUE(slider.SetAttribute("duration", "0"));
  slider.SwitchTo(0, 0);  // no duration: at once
  EXPECT_FALSE(slider.IsSliding());
  EXPECT_EQ(slider.GetCurrentPage(), 0);
}

TEST_F(ImageControlsTest, SubButtonHitsAndAttributeOrder) {
  HostWindow host(L"LAYOUT:XML_MSGDLG");
  ASSERT_TRUE(host.Create());
  auto* button = new SImageSubButton;
  button->setParent(host.Root());
  // An ignored position still returns true, so the result does not tell whether it took effect.
  // The sub-button's 64x24 size comes from its skin, which is why the skin has to be set first.
  EXPECT_TRUE(button->SetAttribute("local_pos", "10,10"));  // before its skin: ignored
  EXPECT_TRUE(button->Tracker().local.isEmpty());
  EXPECT_TRUE(button->SetAttribute("local_btn_skin", "skin_sub_local"));
  EXPECT_TRUE(button->SetAttribute("local_pos", "10,10"));
  EXPECT_TRUE(button->SetAttribute("remote_btn_skin", "skin_sub_remote"));
  EXPECT_TRUE(button->SetAttribute("remote_pos", "10,50"));
  EXPECT_FALSE(button->SetAttribute("remote_pos", "10;x"));
  EXPECT_EQ(button->Tracker().local, QRect(10, 10, 64, 24));
  button->SetName("btn_local_record");
  button->Move(QRect(20, 20, 200, 100));
  button->show();
  int commands = 0;
  // Both sub-buttons raise the same command; a handler tells them apart by GetHitSub(), 1 for
  // local and 2 for remote.
  host.OnCommand("btn_local_record", [&] { ++commands; });

  ClickElement(button, QPoint(150, 90));  // outside both sub-buttons
  EXPECT_EQ(commands, 0);
  EXPECT_EQ(button->GetHitSub(), 0);
  ClickElement(button, QPoint(20, 20));
  EXPECT_EQ(commands, 1);
  EXPECT_EQ(button->GetHitSub(), 1);
  ClickElement(button, QPoint(20, 60));
  EXPECT_EQ(commands, 2);
  EXPECT_EQ(button->GetHitSub(), 2);

  QMouseEvent move(QEvent::MouseMove, QPointF(20, 20), button->mapToGlobal(QPointF(20, 20)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(button, &move);
  EXPECT_EQ(button->Tracker().State(),
            SubButtonTracker::kOverButton | SubButtonTracker::kOverLocal);
  SubButtonTracker edge;
  edge.local = QRect(0, 0, 10, 10);
  // QRect(0, 0, 10, 10) contains (0, 5), so the miss comes from the tracker's own rule for x = 0.
  // The point still counts as over the button.
  edge.Move(QPoint(0, 5));  // a coordinate that is not positive hits nothing
  EXPECT_EQ(edge.HitAtLastPoint(), 0);
  EXPECT_EQ(edge.State(), SubButtonTracker::kOverButton);
}
