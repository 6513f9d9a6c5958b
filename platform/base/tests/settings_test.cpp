/*
 * Writes a small settings file with good and malformed lines and checks which values are read from
 * it and where the caller's default is returned instead.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/files.h"

namespace platform {
namespace {

TEST(Settings, FileValuesOverrideDefaults) {
  const std::string path = std::string(std::getenv("TMPDIR")) + "/settings.ini";
  ASSERT_TRUE(WriteFileAtomic(path,
                              "# ports\n"
                              "link.port = 36000\r\n"
                              "stats.url=https://example.test/s?a=b\n"
                              "broken line\n"
                              "flag = yes\n"
                              "bad.number = 12x\n"));
  Settings s(path);
  EXPECT_EQ(s.GetInt("link.port", 1), 36000);
  // Only the first "=" separates key and value, so the one inside the address stays.
  EXPECT_EQ(s.Get("stats.url", ""), "https://example.test/s?a=b");
  EXPECT_EQ(s.Get("missing", "default"), "default");
  EXPECT_TRUE(s.GetBool("flag", false));
  // A number must fill the whole value: "12x" gives the default 7, not 12.
  EXPECT_EQ(s.GetInt("bad.number", 7), 7);
  s.Set("missing", "set");
  EXPECT_EQ(s.Get("missing", "default"), "set");
}

TEST(Settings, MissingFileGivesDefaults) {
  Settings s("/nonexistent/settings.ini");
  EXPECT_EQ(s.GetInt("x", 5), 5);
  EXPECT_EQ(&Settings::Instance(), &Settings::Instance());
}

}  // namespace
}  // namespace platform
