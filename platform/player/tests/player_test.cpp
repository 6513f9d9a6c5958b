// Playback on libvlc into an X11 window, checked by the pictures on the screen: a clip of four
// one-second colours (red, green, blue, white) at 25 frames a second.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "TestFolder.h"
#include "TestWait.h"
#include "platform/player/film_core.h"
#include "platform/player/media_player.h"
#include "platform/player/playback.h"
#include "platform/player/vlc.h"
#include "platform/x11/xlib_threads.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace platform::player;

namespace {

constexpr int kWidth = 320, kHeight = 240;

// Atomic because the handler runs on whichever thread happens to be reading the connection.
std::atomic<int> g_xErrors{0};
// Xlib's default handler ends the process on a protocol error; this one counts it instead, and
// TearDown fails the test.
int CountXError(Display*, XErrorEvent*) {
  ++g_xErrors;
  return 0;
}

// Shares one display connection and one encoded clip among the tests, while windows belong to a
// single test. Colour checks read pixels back from the screen, so they cover the whole way from
// decoder to display.
class PlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Xlib wants its thread support switched on before any other Xlib call, hence ahead of
    // XOpenDisplay.
    ASSERT_TRUE(platform::EnableXlibThreads());
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "no X server";
    XSetErrorHandler(CountXError);
    std::string error;
    ASSERT_TRUE(StartVlc("--no-video-title-show --aout=dummy", &error)) << error;
    const char* base = std::getenv("TMPDIR");
    folder_ = new fs::path(fs::path(base && *base ? base : "/tmp") / "player_clips");
    fs::create_directories(*folder_);
    const std::string clip = Clip();
    // A key frame at least every 25 frames puts one at the start of each colour: 0, 1000, 2000 and
    // 3000 ms. The green is lime, 00ff00, because ffmpeg's "green" is only half bright and
    // ColourAt would answer '?'.
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -filter_complex "
        "'color=red:s=160x120:r=25:d=1[a];color=lime:s=160x120:r=25:d=1[b];"
        "color=blue:s=160x120:r=25:d=1[c];color=white:s=160x120:r=25:d=1[d];"
        "[a][b][c][d]concat=n=4:v=1:a=0,format=yuv420p[v];sine=d=4[s]' "
        "-map '[v]' -map '[s]' -c:v libx264 -g 25 -c:a aac '" + clip + "'";
    ASSERT_EQ(0, std::system(command.c_str())) << command;
  }
  static void TearDownTestSuite() {
    StopVlc();
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
  }
  void TearDown() override {
    // A test's players are locals, gone before this runs, so no player still draws into a window
    // being destroyed.
    for (Window w : windows_) XDestroyWindow(display_, w);
    // Errors arrive asynchronously; the sync waits until the server has handled the requests sent
    // so far, so late ones are in the count.
    XSync(display_, False);
    EXPECT_EQ(0, g_xErrors.load());
  }

  static std::string Clip() { return (*folder_ / "colours.mp4").string(); }

  // A window at (x, 0) of the root, shown.
  unsigned long MakeWindow(int x = 0) {
    const Window w = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, 0, kWidth, kHeight, 0, 0,
                                         BlackPixel(display_, DefaultScreen(display_)));
    // Raised, since ColourAt reads the screen and would see whatever covers the window.
    XMapRaised(display_, w);
    // The server must know the window before its id goes to libvlc, which talks to it over a
    // connection of its own.
    XSync(display_, False);
    windows_.push_back(w);
    return w;
  }

  // The colour in the middle of the window at (x, 0): 'r', 'g', 'b', 'w', or '?'.
  static char ColourAt(int x = 0) {
    // Reads one pixel of the root, so x = 400 samples (560, 120). A point off the screen gives
    // null and also counts as an X error.
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x + kWidth / 2, kHeight / 2, 1, 1,
                              AllPlanes, ZPixmap);
    if (!image) return '?';
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // Expects eight bits a channel with red on top: 0xff0000 splits into 255, 0, 0.
    const int r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
    // Encoding shifts the colours a little, so the bounds are loose; values from 90 to 170 are
    // neither high nor low and end as '?', as does the black of an empty window.
    auto high = [](int v) { return v > 170; };
    auto low = [](int v) { return v < 90; };
    if (high(r) && high(g) && high(b)) return 'w';
    if (high(r) && low(g) && low(b)) return 'r';
    if (low(r) && high(g) && low(b)) return 'g';
    if (low(r) && low(g) && high(b)) return 'b';
    return '?';
  }
  static bool Shows(char colour, int x = 0) { return ColourAt(x) == colour; }

  static Display* display_;
  static fs::path* folder_;
  std::vector<Window> windows_;
};

Display* PlayerTest::display_ = nullptr;
fs::path* PlayerTest::folder_ = nullptr;

TEST_F(PlayerTest, AClipOpensPausedOnItsFirstPictureAndSeeksWhilePaused) {
  std::unique_ptr<Playback> p = Playback::Open(Clip(), MakeWindow());
  ASSERT_NE(p, nullptr);
  EXPECT_NEAR(4000, p->DurationMs(), 50);
  EXPECT_TRUE(testwait::Until([] { return Shows('r'); }, 8s)) << ColourAt();
  EXPECT_TRUE(testwait::Until([&] { return p->State() == kStatePaused; }, 8s)) << p->State();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ('r', ColourAt());  // still paused
  // Red lasts a full second, so the colour alone would not reveal a clip running through the 500
  // ms; a time within one frame does.
  EXPECT_LE(p->TimeMs(), 40);

  // Forward and backward jumps. Three targets are key frames; 3040 is one frame past the key frame
  // at 3000.
  const struct {
    std::int64_t ms;
    char colour;
  } seeks[] = {{2000, 'b'}, {3040, 'w'}, {1000, 'g'}, {0, 'r'}};
  for (const auto& s : seeks) {
    SCOPED_TRACE(s.ms);
    p->Seek(s.ms);
    EXPECT_EQ(s.ms, p->TimeMs());  // the target until the seek has landed
    EXPECT_TRUE(testwait::Until([&] { return Shows(s.colour); }, 8s)) << ColourAt();
    EXPECT_TRUE(testwait::Until([&] { return std::llabs(p->TimeMs() - s.ms) <= 40; }, 8s)) << p->TimeMs();
    EXPECT_EQ(kStatePaused, p->State());
  }
}

// Not yet: libvlc drops the pictures it decodes on the way from the key frame before the target
// and, paused, shows none after them; the picture stays that of the second before.
TEST_F(PlayerTest, DISABLED_ASeekWhilePausedBetweenKeyFramesShowsItsPicture) {
  std::unique_ptr<Playback> p = Playback::Open(Clip(), MakeWindow());
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(testwait::Until([] { return Shows('r'); }, 8s));
  p->Seek(1200);
  EXPECT_TRUE(testwait::Until([] { return Shows('g'); }, 8s)) << ColourAt();
}

TEST_F(PlayerTest, DoubleSpeedPlaysAboutTwiceAsFast) {
  std::unique_ptr<Playback> p = Playback::Open(Clip(), MakeWindow());
  ASSERT_NE(p, nullptr);
  // Media seconds a wall-clock second from the first second on to the end (the end is exact),
  // so a slow start on a busy machine does not count.
  auto playThrough = [&p](double rate) {
    // Open and the Seek(0) below both settle in the paused state, and the rate is set only then.
    EXPECT_TRUE(testwait::Until([&] { return p->State() == kStatePaused; }, 8s)) << p->State();
    p->SetRate(rate);
    p->Play();
    EXPECT_TRUE(testwait::Until([&] { return p->TimeMs() >= 1000; }, 8s)) << p->TimeMs();
    const std::int64_t from = p->TimeMs();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(testwait::Until([&] { return p->State() == kStateEnded; }, 8s));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // From 1000 ms, 3 s of media in 3 s of wall time gives 1.0, in 1.5 s gives 2.0.
    return double(p->DurationMs() - from) / 1000 / wall;
  };
  const double normal = playThrough(1.0);
  p->Seek(0);
  const double twice = playThrough(2.0);
  // Comparing two measured runs evens out delays common to both; 1.65 to 2.35 passes.
  EXPECT_NEAR(2.0, twice / normal, 0.35) << normal << " against " << twice << " media seconds a second";
}

TEST_F(PlayerTest, ADamagedFileFailsToOpenCleanly) {
  const fs::path folder = FreshTestFolder("player_");
  std::ofstream(folder / "garbage.mp4") << "this is no video at all";
  std::ofstream(folder / "empty.mp4");
  {
    std::ifstream in(Clip(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // ffmpeg writes an mp4's index at the end by default, so the first third has a valid start but
    // no index.
    std::ofstream(folder / "cut.mp4", std::ios::binary) << bytes.substr(0, bytes.size() / 3);
  }
  std::unique_ptr<FilmCore> core = MakeVlcFilmCore();
  const unsigned long window = MakeWindow();
  // The last name is never written. Each file goes through all three entry points, which report
  // failure differently: null, handle 0, and duration 0 with time -1.
  for (const char* name : {"garbage.mp4", "empty.mp4", "cut.mp4", "missing.mp4"}) {
    SCOPED_TRACE(name);
    const std::string path = (folder / name).string();
    EXPECT_EQ(nullptr, Playback::Open(path, window));
    EXPECT_EQ(0u, core->player_open(path.c_str(), window, 0, 0, 1, "dxva2"));
    PlayerRecord record;
    EXPECT_EQ(0, record.Open(path, window));
    EXPECT_EQ(-1, record.GetTime());
    record.Play();  // without media: nothing
  }
}

TEST_F(PlayerTest, ClosingWhilePlayingAndTwoPlayersAtOnce) {
  std::unique_ptr<Playback> left = Playback::Open(Clip(), MakeWindow(0));
  std::unique_ptr<Playback> right = Playback::Open(Clip(), MakeWindow(400));
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  EXPECT_TRUE(testwait::Until([] { return Shows('r', 0) && Shows('r', 400); }, 8s)) << ColourAt(0) << ColourAt(400);
  left->Play();
  right->Play();
  EXPECT_TRUE(testwait::Until([&] { return left->TimeMs() > 300 && right->TimeMs() > 300; }, 8s))
      << left->TimeMs() << " " << right->TimeMs();
  EXPECT_EQ(kStatePlaying, left->State());
  EXPECT_EQ(kStatePlaying, right->State());
  left.reset();  // while it plays
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(kStatePlaying, right->State());
  // Green follows red, so the remaining player is still drawing, not merely reporting that it
  // plays.
  EXPECT_TRUE(testwait::Until([] { return Shows('g', 400); }, 8s)) << ColourAt(400);
  right.reset();
}

TEST_F(PlayerTest, TheEndIsPostedAndASeekAfterItOpensTheMediaThere) {
  // Declared before the record so that it outlives it; atomic because the event may come from
  // another thread.
  std::atomic<int> ended{0};
  PlayerRecord record([&ended](PlaybackEvent e) {
    if (e == PlaybackEvent::Ended) ++ended;
  });
  EXPECT_EQ(-1, record.GetTime());
  EXPECT_EQ(0, record.State());
  EXPECT_NEAR(4000, record.Open(Clip(), MakeWindow()), 50);
  ASSERT_TRUE(testwait::Until([&] { return record.State() == kStatePaused; }, 8s));
  record.SetTime(3500);
  record.Play();
  // The event and the state change need not be seen together, so both are awaited.
  EXPECT_TRUE(testwait::Until([&] { return ended.load() == 1 && record.State() == kStateEnded; }, 8s)) << record.State();
  record.SetTime(0);  // rewound: the first picture, paused
  EXPECT_TRUE(testwait::Until([] { return Shows('r'); }, 8s)) << ColourAt();
  EXPECT_TRUE(testwait::Until([&] { return record.State() == kStatePaused; }, 8s)) << record.State();
  EXPECT_LE(record.GetTime(), 40);
  record.Play();
  EXPECT_TRUE(testwait::Until([&] { return record.GetTime() > 200; }, 8s)) << record.GetTime();
  record.Close();
  EXPECT_EQ(-1, record.GetTime());
}

TEST_F(PlayerTest, TheFilmCoreCallsAnswerAsTheControlExpects) {
  std::unique_ptr<FilmCore> core = MakeVlcFilmCore();
  const FilmHandle h = core->player_open(Clip().c_str(), MakeWindow(), 0, 0, 1, "dxva2");
  ASSERT_NE(0u, h);
  std::int64_t value = 1;
  EXPECT_EQ(0, core->player_getparam(h, kParamDuration, &value));
  EXPECT_NEAR(4000, value, 50);
  std::int32_t zero = 0, speed = 150, info = 7;
  EXPECT_EQ(0, core->player_setparam(h, kParamUnused, &zero));
  EXPECT_EQ(0, core->player_setparam(h, kParamRepaint, nullptr));
  EXPECT_EQ(0, core->player_setparam(h, kParamSpeed, &speed));
  // Six parameters that just have to be answered with 0; the values are not checked.
  for (int param = 0x100a; param <= 0x100f; ++param) EXPECT_EQ(0, core->player_getparam(h, param, &info));
  EXPECT_EQ(0, core->player_setrect(h, 0, 0, 0, kWidth, kHeight));
  EXPECT_EQ(0, core->player_seek(h, 2000));
  EXPECT_EQ(0, core->player_getparam(h, kParamPosition, &value));
  EXPECT_EQ(2000, value);
  EXPECT_TRUE(testwait::Until([] { return Shows('b'); }, 8s)) << ColourAt();
  EXPECT_EQ(0, core->player_play(h));
  EXPECT_EQ(0, core->player_pause(h));

  // Unknown handles and parameters leave the value as it was.
  value = 1;
  EXPECT_EQ(-1, core->player_getparam(h, 0x2000, &value));
  EXPECT_EQ(-1, core->player_getparam(h + 1, kParamDuration, &value));
  EXPECT_EQ(-1, core->player_setparam(h + 1, kParamSpeed, &speed));
  EXPECT_EQ(-1, core->player_play(h + 1));
  // One check covers both failed reads above, as value is still the 1 set before them.
  EXPECT_EQ(1, value);
  core->player_close(h);
  // Closing makes the handle unknown, like h + 1.
  EXPECT_EQ(-1, core->player_getparam(h, kParamDuration, &value));
}

}  // namespace
