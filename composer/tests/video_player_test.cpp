// The video player control on libvlc under the test's X server, on a clip of four one-second
// colours (red, green, blue, white): its first picture paused, a paused seek, double speed, a
// damaged file, and a window closed while it plays.
#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>

#include <pugixml.hpp>

#include <gtest/gtest.h>

#include "ComposerApplication.h"

#include "ComposerFixture.h"
#include "RegisterComposerControls.h"
#include "VideoPlayer.h"
#include "composer_names.h"
#include "platform/player/vlc.h"
#include "platform/ui/application.h"
#include "platform/ui/host.h"
#include "platform/ui/layout.h"
#include "platform/ui/named_ids.h"
#include "platform/x11/xlib_threads.h"

namespace {

using namespace composer_test;
using namespace platform::ui;

class VideoPlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X server";
    ASSERT_TRUE(platform::EnableXlibThreads());
    std::string error;
    ASSERT_TRUE(platform::player::StartVlc("--no-video-title-show --aout=dummy", &error)) << error;
    core_ = platform::player::MakeVlcFilmCore().release();
    composer_test::StartComposerApplication(*core_);
    const char* base = std::getenv("TMPDIR");
    const fs::path folder = fs::path(base && *base ? base : "/tmp") / "video_player";
    fs::create_directories(folder);
    clip_ = new fs::path(folder / "colours.mp4");
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -filter_complex "
        "'color=red:s=160x120:r=25:d=1[a];color=lime:s=160x120:r=25:d=1[b];"
        "color=blue:s=160x120:r=25:d=1[c];color=white:s=160x120:r=25:d=1[d];"
        "[a][b][c][d]concat=n=4:v=1:a=0,format=yuv420p[v];sine=d=4[s]' "
        "-map '[v]' -map '[s]' -c:v libx264 -g 25 -c:a aac '" + clip_->string() + "'";
    ASSERT_EQ(0, std::system(command.c_str())) << command;
  }
  void SetUp() override {
    ASSERT_TRUE(LoadProgramResources(":/DeckComposer"));
    host_ = std::make_unique<HostWindow>(L"LAYOUT:XML_COURSEDLG");
    ASSERT_TRUE(host_->Create());
    host_->move(0, 0);
    host_->show();
    pugi::xml_document doc;
    doc.load_string(R"(<videoplayerwnd name="video_wnd"/>)");
    player_ = dynamic_cast<SVideoPlayer*>(CreateElementFromXml(doc.first_child(), host_->Root()));
    ASSERT_NE(player_, nullptr);
    player_->setGeometry(40, 40, 320, 160);
    player_->show();
    player_->raise();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host_.get()));
  }

  // The colour in the middle of the player on the screen: 'r', 'g', 'b', 'w' or '?'.
  char Colour() {
    const QPoint centre = player_->mapToGlobal(player_->rect().center());
    const QImage image =
        QGuiApplication::primaryScreen()->grabWindow(0, centre.x(), centre.y(), 1, 1).toImage();
    if (image.isNull()) return '?';
    const QColor c = image.pixelColor(0, 0);
    auto high = [](int v) { return v > 170; };
    auto low = [](int v) { return v < 90; };
    if (high(c.red()) && high(c.green()) && high(c.blue())) return 'w';
    if (high(c.red()) && low(c.green()) && low(c.blue())) return 'r';
    if (low(c.red()) && high(c.green()) && low(c.blue())) return 'g';
    if (low(c.red()) && low(c.green()) && high(c.blue())) return 'b';
    return '?';
  }
  bool Shows(char colour) {
    QElapsedTimer waited;
    waited.start();
    while (Colour() != colour) {
      if (waited.elapsed() > 8000) return false;
      QTest::qWait(10);
    }
    return true;
  }

  static platform::player::FilmCore* core_;
  static fs::path* clip_;
  std::unique_ptr<HostWindow> host_;
  SVideoPlayer* player_ = nullptr;
};

platform::player::FilmCore* VideoPlayerTest::core_ = nullptr;
fs::path* VideoPlayerTest::clip_ = nullptr;

TEST_F(VideoPlayerTest, PausedOnTheFirstPictureThenSoughtWhilePaused) {
  ASSERT_EQ(player_->Open(clip_->string()), 0);
  player_->Pause();
  player_->Seek(0);
  EXPECT_EQ(player_->GetDuration(), 4);
  EXPECT_TRUE(Shows('r')) << Colour();
  EXPECT_FALSE(player_->IsPlaying());
  QTest::qWait(1200);
  EXPECT_EQ(Colour(), 'r');  // still paused

  player_->Seek(2);
  EXPECT_EQ(player_->GetPosition(), 2);  // at once: the target until the seek lands
  EXPECT_TRUE(Shows('b')) << Colour();
  EXPECT_EQ(player_->GetPosition(), 2);
}

// The time between the first blue and the first white picture: one second of the video.
TEST_F(VideoPlayerTest, DoubleSpeedPlaysAboutTwiceAsFast) {
  ASSERT_EQ(player_->Open(clip_->string()), 0);
  player_->Pause();
  player_->Seek(0);
  ASSERT_TRUE(Shows('r'));
  player_->SetSpeed(2);
  player_->Play();
  ASSERT_TRUE(Shows('b')) << Colour();
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(Shows('w')) << Colour();
  const qint64 elapsed = clock.elapsed();
  EXPECT_GT(elapsed, 300);  // normal speed takes about 1000
  EXPECT_LT(elapsed, 800);
}

// Played after a while paused on the first picture, the red second is shown whole: the time
// spent paused is not skipped.
TEST_F(VideoPlayerTest, PlayingStartsAtThePictureShown) {
  ASSERT_EQ(player_->Open(clip_->string()), 0);
  player_->Pause();
  player_->Seek(0);
  ASSERT_TRUE(Shows('r'));
  QTest::qWait(1500);
  QElapsedTimer clock;
  player_->Play();
  clock.start();
  ASSERT_TRUE(Shows('g')) << Colour();
  EXPECT_GT(clock.elapsed(), 700);
}

TEST_F(VideoPlayerTest, ADamagedFileDoesNotOpenAndTheWindowStays) {
  const fs::path damaged = clip_->parent_path() / "damaged.mp4";
  Touch(damaged, "not a video at all");
  EXPECT_EQ(player_->Open(damaged.string()), -1);
  EXPECT_EQ(player_->GetDuration(), 0);
  EXPECT_EQ(player_->GetPosition(), 0);
  EXPECT_TRUE(host_->isVisible());
  ASSERT_EQ(player_->Open(clip_->string()), 0);  // and a good one opens after it
}

TEST_F(VideoPlayerTest, ClosingTheWindowWhilePlayingStopsThePlayerFirst) {
  ASSERT_EQ(player_->Open(clip_->string()), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Colour() == 'r' || Colour() == 'g'; }, 8000));
  host_.reset();  // the player's window goes with it
  QTest::qWait(300);
}

}  // namespace
