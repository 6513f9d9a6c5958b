// This computer's IPv4 network adapters, for the check that a peer is on a local network.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct Ipv4Adapter {
  std::string name;     // the interface, e.g. "lo", "eth0"
  std::string address;  // dotted
  std::string mask;     // dotted
};

// Every IPv4 address of every interface that is up, in the system's order (getifaddrs), the
// loopback included. Empty when the system cannot list them.
std::vector<Ipv4Adapter> ListIpv4Adapters();

}  // namespace platform
