// This computer's IPv4 networks, as the LAN links see them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct Ipv4Interface {
  std::string name;
  std::uint32_t address = 0;    // network order
  std::uint32_t netmask = 0;    // network order
  std::uint32_t broadcast = 0;  // network order; address | ~netmask when the system gives none
  bool loopback = false;
};

// Every IPv4 address of every interface that is up, the loopback included, in the system's
// order (getifaddrs). Empty when the system cannot list them.
std::vector<Ipv4Interface> IPv4Interfaces();
// The same without the loopback: the networks that reach other computers.
std::vector<Ipv4Interface> LocalIPv4Interfaces();

// Whether `peer` (network order) is loopback or lies in the network of one of `interfaces`.
bool IsLoopbackOrLocalNetwork(std::uint32_t peer, const std::vector<Ipv4Interface>& interfaces);

// "a.b.c.d" of an address in network order.
std::string DottedIPv4(std::uint32_t networkOrder);

}  // namespace platform
