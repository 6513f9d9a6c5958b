// Ports and limits of the link: the stations' defaults, and what a site's settings change.
#include "teacherlink/LinkSettings.h"

#include <gtest/gtest.h>

#include "platform/settings.h"

namespace teacherlink {
namespace {

// Expects untouched settings, so it stands before the test that writes to the shared instance.
// Sizes are in bytes; 8ull << 30 needs its 64-bit literal because 8 GiB does not fit in 32 bits.
TEST(LinkSettings, DefaultsAreTheStationsPorts) {
  const LinkPorts ports = PortsFromSettings();
  EXPECT_EQ(ports.discovery, 36831);
  EXPECT_EQ(ports.command, 26831);
  EXPECT_EQ(ports.stream, 16831);
  EXPECT_EQ(ports.archive, 26869);
  EXPECT_EQ(MaxStreamMessage(), 4u << 20);
  EXPECT_EQ(MaxArchiveSize(), 2ull << 30);
  EXPECT_EQ(MaxStationFilesPerDay(), 8ull << 30);
}

TEST(LinkSettings, SettingsMoveThemAndBadValuesKeepTheDefaults) {
  auto& settings = platform::Settings::Instance();
  settings.Set("teacherlink.stream_port", "40000");
  settings.Set("teacherlink.archive_port", "70000");  // not a port
  settings.Set("teacherlink.command_port", "0");
  settings.Set("teacherlink.max_message_kib", "1");   // below one codec message
  settings.Set("teacherlink.max_archive_mib", "-5");
  settings.Set("teacherlink.max_day_files_mib", "0");
  const LinkPorts ports = PortsFromSettings();
  EXPECT_EQ(ports.stream, 40000);
  EXPECT_EQ(ports.archive, 26869);
  EXPECT_EQ(ports.command, 26831);
  // A limit set too low is raised to a floor: 1 KiB gives 2048 bytes, not the 4 MiB default.
  EXPECT_EQ(MaxStreamMessage(), 2048u);
  EXPECT_EQ(MaxArchiveSize(), 2ull << 30);
  EXPECT_EQ(MaxStationFilesPerDay(), 8ull << 30);
  // 4096 MiB is 2^32 bytes, which a 32-bit product would wrap to 0. The next call must see the new
  // value at once.
  settings.Set("teacherlink.max_day_files_mib", "4096");
  EXPECT_EQ(MaxStationFilesPerDay(), 4ull << 30);
}

}  // namespace
}  // namespace teacherlink
