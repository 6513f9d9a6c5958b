// The announcement as a console on this computer hears it, with the addresses given by setting.
#include "Discovery.h"

#include <gtest/gtest.h>

#include "platform/settings.h"
#include "teacherlink/LinkWire.h"

namespace tutorstation {
namespace {

TEST(Discovery, OneRecordPerAddressToTheTarget) {
  platform::Socket console;
  ASSERT_TRUE(console.Open(platform::SocketKind::Datagram));
  // Port 0 lets the system pick a free port, read back with LocalPort() below, so a console
  // already running here can't clash with the test.
  ASSERT_TRUE(console.Bind(0, "127.0.0.1"));
  auto& settings = platform::Settings::Instance();
  // The blank before the second entry is tolerated and the third, which is no address, yields no
  // record, hence the 2 expected from Broadcast().
  settings.Set("tutorstation.announce_addresses", "127.0.0.1, 10.1.2.3,not-an-address");
  settings.Set("tutorstation.discovery_target", "127.0.0.1");

  Discovery discovery(console.LocalPort());
  EXPECT_EQ(discovery.Broadcast(), 2);
  for (const char* want : {"127.0.0.1", "10.1.2.3"}) {
    std::uint8_t datagram[16];
    // A timeout or error is passed on as length 0, so the decode check fails instead of reading
    // stale bytes.
    const int n = console.Receive(datagram, sizeof datagram, 2000);
    EXPECT_EQ(teacherlink::DecodeDiscovery(datagram, n > 0 ? n : 0), want);
    EXPECT_EQ(datagram[4], 1);
  }
  // The settings are one shared instance, so they are emptied for later tests.
  settings.Set("tutorstation.announce_addresses", "");
  settings.Set("tutorstation.discovery_target", "");
}

TEST(Discovery, InterfacesGoToTheirBroadcastAddresses) {
  for (const Announcement& a : PlanAnnouncements()) {
    EXPECT_NE(a.address.rfind("127.", 0), 0u) << a.address;
    EXPECT_FALSE(a.target.empty()) << a.address;
  }
}

}  // namespace
}  // namespace tutorstation
