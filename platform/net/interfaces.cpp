/*
 * Lists the machine's IPv4 interfaces that are up and decides whether a peer lies on one of their
 * networks. IPv4Interfaces copies the system's list into plain entries, LocalIPv4Interfaces drops
 * the loopback ones, and a caller hands such a list to IsLoopbackOrLocalNetwork. Addresses and
 * masks stay in network order throughout, so they can be masked and compared without conversion.
 */
#include "platform/net/interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace platform {

std::vector<Ipv4Interface> IPv4Interfaces() {
  std::vector<Ipv4Interface> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    if (!(i->ifa_flags & IFF_UP)) continue;
    Ipv4Interface entry;
    entry.name = i->ifa_name ? i->ifa_name : "";
    entry.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
    entry.address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
    if (i->ifa_netmask != nullptr) {
      entry.netmask = reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr;
    }
    if ((i->ifa_flags & IFF_BROADCAST) && i->ifa_broadaddr != nullptr) {
      entry.broadcast = reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr;
    } else {
      entry.broadcast = entry.address | ~entry.netmask;
    }
    out.push_back(entry);
  }
  freeifaddrs(list);
  return out;
}

std::vector<Ipv4Interface> LocalIPv4Interfaces() {
  std::vector<Ipv4Interface> local;
  for (const Ipv4Interface& i : IPv4Interfaces())
    if (!i.loopback) local.push_back(i);
  return local;
}

bool IsLoopbackOrLocalNetwork(std::uint32_t peer, const std::vector<Ipv4Interface>& interfaces) {
  if ((ntohl(peer) >> 24) == 127) return true;
  for (const Ipv4Interface& i : interfaces) {
    // A zero mask would make both sides 0 and let every peer match, so such an entry is passed
    // over.
    if (i.netmask != 0 && (peer & i.netmask) == (i.address & i.netmask)) return true;
  }
  return false;
}

std::string DottedIPv4(std::uint32_t networkOrder) {
  in_addr address{};
  address.s_addr = networkOrder;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

}  // namespace platform
