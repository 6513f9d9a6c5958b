// Which peers count as this computer's own networks, and datagrams to a dotted address.
#include "platform/net/interfaces.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/net/socket.h"

namespace platform {
namespace {

// A text that does not parse fails the test but still returns 0, so the remaining checks run.
std::uint32_t Ip(const char* text) {
  std::uint32_t v = 0;
  EXPECT_TRUE(ParseIPv4(text, &v)) << text;
  return v;
}

TEST(Interfaces, LoopbackAndOwnNetworksOnly) {
  const std::vector<Ipv4Interface> nets = {
      {"eth0", Ip("192.168.1.20"), Ip("255.255.255.0"), Ip("192.168.1.255")},
      {"eth1", Ip("10.4.0.7"), Ip("255.255.0.0"), Ip("10.4.255.255")},
      {"tun0", Ip("172.16.0.1"), 0, 0},  // no mask: not a network of ours
  };
  struct Case {
    const char* peer;
    bool allowed;
  } cases[] = {
      {"127.0.0.1", true},    {"127.8.9.10", true},  {"192.168.1.1", true},
      {"192.168.1.255", true}, {"192.168.2.1", false}, {"10.4.200.9", true},
      {"10.5.0.1", false},    {"172.16.0.2", false}, {"8.8.8.8", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsLoopbackOrLocalNetwork(Ip(c.peer), nets), c.allowed) << c.peer;
  }
  // With no interfaces given, only 127.x.x.x peers would pass.
  EXPECT_FALSE(IsLoopbackOrLocalNetwork(Ip("192.168.1.1"), {}));
  EXPECT_EQ(DottedIPv4(Ip("10.4.0.7")), "10.4.0.7");
}

TEST(Interfaces, TheLoopbackIsListedWithItsMaskButNotAsALocalNetwork) {
  bool loopback = false;
  for (const Ipv4Interface& i : IPv4Interfaces())
    if (DottedIPv4(i.address) == "127.0.0.1") loopback = i.loopback && DottedIPv4(i.netmask) == "255.0.0.0";
  EXPECT_TRUE(loopback);
  for (const Ipv4Interface& i : LocalIPv4Interfaces()) {
    EXPECT_NE(ntohl(i.address) >> 24, 127u) << i.name;
  }
}

TEST(Interfaces, DatagramToADottedAddress) {
  Socket receiver;
  ASSERT_TRUE(receiver.Open(SocketKind::Datagram));
  // Port 0 lets the system choose a free port, which LocalPort then tells the sender.
  ASSERT_TRUE(receiver.Bind(0, "127.0.0.1"));
  Socket sender;
  ASSERT_TRUE(sender.Open(SocketKind::Datagram));
  const char bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(sender.SendTo(bytes, sizeof bytes, "127.0.0.1", receiver.LocalPort()), 8);
  char in[16] = {};
  // The bound makes a lost datagram fail the test instead of hanging it.
  EXPECT_EQ(receiver.Receive(in, sizeof in, 2000), 8);
  EXPECT_EQ(in[7], 8);
  // Host names are not resolved, so this fails while parsing, before anything is sent.
  EXPECT_EQ(sender.SendTo(bytes, sizeof bytes, "localhost", receiver.LocalPort()), -1);
  EXPECT_EQ(sender.LastError(), EINVAL);
}

}  // namespace
}  // namespace platform
