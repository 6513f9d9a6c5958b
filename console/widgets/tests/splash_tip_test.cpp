/*
 * Tests the turning splash and the short-lived tip window. The angle rule is stepped by hand, tick
 * by tick, while the windows run their real loops: the splash for as long as a piece of work takes
 * on another thread, the tip until its own ticks run out.
 */
#include "gui_fixture.h"
#include "splash_tip_wnd.h"

#include "platform/ui/skin.h"
#include "platform/ui/theme.h"

#include <QElapsedTimer>

#include <thread>

using namespace platform::ui;

TEST(SplashTurn, AngleStepsAndWrapsToZero) {
  SplashSpin spin;
  std::vector<int> angles;
  for (int i = 0; i < 25; ++i) {
    spin.Tick();
    angles.push_back(spin.Angle());
  }
  EXPECT_EQ(angles[0], 15);
  EXPECT_EQ(angles[1], 30);
  // 23 ticks of 15 degrees give 345; the 24th would reach 360 and becomes 0.
  EXPECT_EQ(angles[22], 345);
  EXPECT_EQ(angles[23], 0);  // 360 is set to 0, not reduced
  EXPECT_EQ(angles[24], 15);
  for (int i = 25; i < 50; ++i) spin.Tick();
  EXPECT_EQ(spin.Acceleration(), 5);  // one second of ticks
  int before = spin.Angle();
  spin.Tick();
  // The step is now the basic 15 plus the acceleration of 5. A sum of 360 or more becomes 0, so
  // the remainder is lost.
  EXPECT_EQ(spin.Angle(), before + 20 >= 360 ? 0 : before + 20);
  for (int i = 0; i < 50 * 10; ++i) spin.Tick();
  EXPECT_EQ(spin.Acceleration(), 20);  // grows to 20 and stays
}

using SplashTipTest = ConsoleGuiTest;

TEST_F(SplashTipTest, SplashTurnsOnTheGuiThreadWhileWorkRunsAndCloses) {
  // The program folder of the tests has no splash picture: the splash is empty but still ends.
  std::thread::id workThread;
  RunSplashWhile([&] {
    workThread = std::this_thread::get_id();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  });
  EXPECT_NE(workThread, std::this_thread::get_id());
}

TEST_F(SplashTipTest, TipPicturesByTypeAndItEndsAfterFiveTicks) {
  EXPECT_EQ(CTipsWnd::SkinForType(0), "skin_pause_pic");
  EXPECT_EQ(CTipsWnd::SkinForType(1), "skin_continue_pic");
  EXPECT_EQ(CTipsWnd::SkinForType(2), "skin_mark_pic");
  EXPECT_EQ(CTipsWnd::SkinForType(3), "");
  CTipsWnd tip;
  tip.SetTipType(3);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(tip.DoModal(), 2);
  // The bound is four tick lengths for five ticks, which leaves one tick of slack for timer
  // precision.
  EXPECT_GE(clock.elapsed(), 4 * TipTicker::kTickMs);
  // Type 3 has no picture of its own, so the element still holds the pause picture.
  EXPECT_EQ(tip.FindChildByName("img_pause")->GetSkin(),
            Theme::Instance().FindSkin("skin_pause_pic"));
  EXPECT_TRUE(tip.testAttribute(Qt::WA_ShowWithoutActivating));
}
