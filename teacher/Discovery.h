// The station's announcement while no console is connected: one 8-byte record per address of
// this computer, each to its interface's broadcast address on the discovery port. The settings
// "tutorstation.announce_addresses" (comma-separated) and "tutorstation.discovery_target" stand
// in for the interfaces and their broadcast addresses (tests: 127.0.0.1).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/socket.h"

namespace tutorstation {

struct Announcement {
  std::string address;  // announced in the record
  std::string target;   // where the record goes
};

// What one pass sends, from the interfaces and the settings.
std::vector<Announcement> PlanAnnouncements();

class Discovery {
 public:
  explicit Discovery(std::uint16_t port);
  // One pass; stops at the first failed send (logged). The records sent.
  int Broadcast();

 private:
  std::uint16_t port_;
  platform::Socket socket_;
};

}  // namespace tutorstation
