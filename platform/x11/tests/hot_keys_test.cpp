// Global hot keys under the test's X server, pressed with xdotool (the server's own input
// path, where grabs apply).
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/x11/hot_keys.h"

namespace {

// Waits (bounded) for events on the connection and gathers the presses they hold.
std::vector<int> PressesAfter(platform::x11::GlobalHotKeys& keys, const std::string& xdotool) {
  EXPECT_EQ(std::system(("xdotool " + xdotool).c_str()), 0) << xdotool;
  std::vector<int> ids;
  pollfd p{keys.Descriptor(), POLLIN, 0};
  for (int round = 0; round < 5 && poll(&p, 1, 200) >= 0; ++round) {
    keys.Dispatch([&](int id) { ids.push_back(id); });
  }
  return ids;
}

}  // namespace

TEST(GlobalHotKeys, GrabbedKeysArriveOnceEvenWithLocksOn) {
  if (!std::getenv("DISPLAY")) GTEST_FAIL() << "no display";
  // Keys reach a root grab only while the focus is on the root (or below it), as on a desktop.
  if (Display* d = XOpenDisplay(nullptr)) {
    XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
    XCloseDisplay(d);
  }
  platform::x11::GlobalHotKeys keys;
  ASSERT_TRUE(keys.Register({{0x2002, XK_F10}, {0x2003, XK_F9}, {0x2004, XK_F6}}));
  EXPECT_EQ(keys.GrabbedIds(), (std::vector<int>{0x2002, 0x2003, 0x2004}));
  struct Case {
    const char* keys;
    std::vector<int> ids;
  } cases[] = {
      {"key F9", {0x2003}},
      {"key F10 key F6", {0x2002, 0x2004}},
      {"keydown F9 keydown F9 keydown F9 keyup F9", {0x2003}},  // a held key repeats
      {"key F5", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(PressesAfter(keys, c.keys), c.ids) << c.keys;
  // With Num Lock on the grab still holds.
  ASSERT_EQ(std::system("xdotool key Num_Lock"), 0);
  EXPECT_EQ(PressesAfter(keys, "key F6"), (std::vector<int>{0x2004}));
  ASSERT_EQ(std::system("xdotool key Num_Lock"), 0);

  // A second client cannot take keys already grabbed; that is logged, not fatal.
  platform::x11::GlobalHotKeys other;
  ASSERT_TRUE(other.Register({{1, XK_F9}}));
  EXPECT_TRUE(other.GrabbedIds().empty());

  keys.Unregister();
  EXPECT_TRUE(PressesAfter(keys, "key F9").empty()) << "nothing after Unregister";
}
