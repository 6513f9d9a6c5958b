// The udev monitor opens where udev's netlink is reachable and reads nothing when nothing
// changed (a test cannot plug a camera in).
#include <gtest/gtest.h>

#include "platform/devices/device_monitor.h"

TEST(DeviceMonitor, OpensAndDrainsWithoutNotices) {
  platform::devices::DeviceMonitor monitor;
  if (!monitor.IsOpen()) GTEST_SKIP() << "no udev netlink here";
  EXPECT_GE(monitor.Descriptor(), 0);
  EXPECT_FALSE(monitor.Drain());
}
