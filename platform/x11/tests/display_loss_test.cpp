// The X server going away, on a server of the test's own: a preview pane's connection fails
// quietly on its thread and the process goes on; the thread that took the loss (the GUI
// thread) ends the process with the code of its `lost`.
#include "platform/x11/display_loss.h"

#include <gtest/gtest.h>  // before Xlib's macros
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "../surviving_display.h"
#include "platform/x11/image_pane.h"
#include "platform/x11/xlib_threads.h"

namespace {

using namespace std::chrono_literals;

// An Xvfb of the test's own, on a free display; it ends with the test.
class OwnServer {
 public:
  OwnServer() {
    FILE* out = popen("Xvfb -displayfd 1 -screen 0 320x240x24 -nolisten tcp -noreset 2>/dev/null & echo $!", "r");
    if (!out) return;
    char line[32];
    if (std::fgets(line, sizeof line, out)) pid_ = std::atoi(line);
    if (std::fgets(line, sizeof line, out)) display_ = ":" + std::to_string(std::atoi(line));
    pclose(out);
  }
  ~OwnServer() { Kill(); }
  bool ready() const { return pid_ > 0 && !display_.empty(); }
  const std::string& display() const { return display_; }
  // Ends the server and waits (at most 5 s) until it has gone.
  bool Kill() {
    if (pid_ <= 0) return true;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 500; ++i) {
      if (::kill(pid_, 0) != 0) {
        pid_ = -1;
        return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A 64 × 48 window on the server, made on a connection that survives it.
struct PaneWindow {
  explicit PaneWindow(const std::string& display) : d(XOpenDisplay(display.c_str())) {
    if (!d) return;
    platform::x11::SurviveLoss(d, &lost);
    window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 64, 48, 0, 0, 0);
    XMapWindow(d, window);
    XSync(d, False);
  }
  ~PaneWindow() {
    if (!d) return;
    XCloseDisplay(d);
    platform::x11::ForgetSurvivor(d);
  }
  Display* d;
  Window window = 0;
  std::atomic<bool> lost{false};
};

TEST(DisplayLoss, APaneDrawsNothingOnceItsServerHasGoneAndItsThreadGoesOn) {
  ASSERT_TRUE(platform::EnableXlibThreads());
  OwnServer server;
  ASSERT_TRUE(server.ready()) << "no X server of the test's own";
  const char* before = std::getenv("DISPLAY");
  const std::string saved = before ? before : "";
  setenv("DISPLAY", server.display().c_str(), 1);  // the pane opens $DISPLAY
  platform::x11::OnDisplayLost([] { return 3; });  // this thread never meets the loss
  bool opened = false, drewBefore = false, quietAfter = false;
  std::chrono::steady_clock::duration after{};
  std::thread([&] {
    PaneWindow window(server.display());
    if (!window.d) return;
    {
      platform::x11::ImagePane pane;
      opened = pane.Open(window.window, 0, 0) == platform::x11::ImagePane::OpenResult::kOk;
      if (!opened) return;
      int stride = 0;
      drewBefore = pane.Pixels(&stride) != nullptr;
      pane.Show();
      if (!server.Kill()) return;
      const auto start = std::chrono::steady_clock::now();
      quietAfter = true;
      for (int i = 0; i < 5; ++i) {
        quietAfter = !pane.Seen() && pane.Pixels(&stride) == nullptr && quietAfter;
        pane.Show();
      }
      after = std::chrono::steady_clock::now() - start;
    }  // the pane closes its dead connection
  }).join();
  setenv("DISPLAY", saved.c_str(), 1);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(drewBefore);
  EXPECT_TRUE(quietAfter) << "the pane still said it was seen or gave pixels";
  EXPECT_LT(after, 2s) << "a call waited for the server that had gone";
}

TEST(DisplayLoss, TheGuiThreadThatMeetsTheLossEndsTheProcessWithTheCodeOfLost) {
  OwnServer server;
  ASSERT_TRUE(server.ready()) << "no X server of the test's own";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    platform::x11::OnDisplayLost([] { return 7; });
    Display* d = XOpenDisplay(server.display().c_str());
    if (!d) _exit(20);
    [[maybe_unused]] ssize_t n = write(ready[1], "r", 1);
    for (int i = 0; i < 1000; ++i) {  // a round trip every 10 ms until the server has gone
      XSync(d, False);
      usleep(10'000);
    }
    _exit(21);  // the loss never came
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the child did not connect";
  close(ready[0]);
  ASSERT_TRUE(server.Kill());
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 500 && ended == 0; ++i) {
    ended = waitpid(child, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(10ms);
  }
  if (ended == 0) {
    ::kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the child did not end when its server went";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7) << "Xlib's or Qt's own end gives 1";
}

}  // namespace
