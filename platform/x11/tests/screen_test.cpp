/*
 * Checks the screen size against the running X server, then against a display name that cannot be
 * opened.
 */
#include "platform/x11/screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/x11/xlib_threads.h"

namespace {

TEST(ScreenTest, GivesTheSizeOfTheDisplay) {
  ASSERT_TRUE(platform::EnableXlibThreads());
  int width = 0, height = 0;
  ASSERT_TRUE(platform::ScreenSize(&width, &height));
  EXPECT_GT(width, 0);
  EXPECT_GT(height, 0);
}

TEST(ScreenTest, NoDisplayIsAFailure) {
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display ? display : "";
  setenv("DISPLAY", ":nothing-here", 1);
  int width = 7, height = 7;
  EXPECT_FALSE(platform::ScreenSize(&width, &height));
  // The 7 put in beforehand shows that a failed call leaves the caller's width alone.
  EXPECT_EQ(7, width);
  setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
