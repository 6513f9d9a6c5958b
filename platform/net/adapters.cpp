/*
 * Copies the IPv4 entries of the system's interface list into strings of its own, so the result
 * outlives the list freed at the end.
 */
#include "platform/net/adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace platform {
namespace {

std::string Dotted(const sockaddr* address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  return text;
}

}  // namespace

std::vector<Ipv4Adapter> ListIpv4Adapters() {
  std::vector<Ipv4Adapter> adapters;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return adapters;
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    // An interface may have no address at all, so the null test must come before the family is
    // read. An interface with two IPv4 addresses gives two entries of the same name.
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP))
      continue;
    Ipv4Adapter adapter;
    adapter.name = a->ifa_name ? a->ifa_name : "";
    adapter.address = Dotted(a->ifa_addr);
    adapter.mask = a->ifa_netmask ? Dotted(a->ifa_netmask) : std::string();
    adapters.push_back(std::move(adapter));
  }
  freeifaddrs(list);
  return adapters;
}

}  // namespace platform
