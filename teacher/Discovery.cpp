/*
 * Sends one datagram for each planned address, so that a listener learns the station's addresses
 * without asking. Each pass builds its plan anew from the settings or the interfaces, encodes each
 * address and sends it through the one socket opened in the constructor. Nothing is kept between
 * passes, so a changed setting takes effect on the next one.
 */
#include "Discovery.h"

#include <glog/logging.h>

#include <array>
#include <cstring>
#include <sstream>

#include "platform/net/interfaces.h"
#include "platform/settings.h"
#include "teacherlink/LinkWire.h"

namespace tutorstation {
namespace {

// Blank items vanish: " a, ,b " gives "a" and "b", and commas or spaces alone give an empty list.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    const auto begin = item.find_first_not_of(' ');
    const auto end = item.find_last_not_of(' ');
    if (begin != std::string::npos) out.push_back(item.substr(begin, end - begin + 1));
  }
  return out;
}

}  // namespace

std::vector<Announcement> PlanAnnouncements() {
  auto& settings = platform::Settings::Instance();
  const std::string target = settings.Get("tutorstation.discovery_target", "");
  std::vector<Announcement> plan;
  const std::vector<std::string> given = SplitList(settings.Get("tutorstation.announce_addresses", ""));
  if (!given.empty()) {
    for (const std::string& a : given) plan.push_back({a, target.empty() ? "255.255.255.255" : target});
    return plan;
  }
  for (const platform::Ipv4Interface& i : platform::LocalIPv4Interfaces()) {
    plan.push_back({platform::DottedIPv4(i.address),
                    target.empty() ? platform::DottedIPv4(i.broadcast) : target});
  }
  return plan;
}

Discovery::Discovery(std::uint16_t port) : port_(port) {
  // Without this option the system refuses datagrams to a broadcast address.
  if (!socket_.Open(platform::SocketKind::Datagram) || !socket_.Set(platform::SocketOption::Broadcast)) {
    LOG(WARNING) << "error! error code is " << socket_.LastError();
  }
}

int Discovery::Broadcast() {
  int sent = 0;
  for (const Announcement& a : PlanAnnouncements()) {
    std::uint32_t address = 0;
    if (!platform::ParseIPv4(a.address, &address)) {
      LOG(WARNING) << "announced address " << a.address << " is not dotted IPv4";
      // A malformed address costs only its own record, while a failed send ends the pass.
      continue;
    }
    std::array<std::uint8_t, 4> bytes;
    std::memcpy(bytes.data(), &address, 4);  // network order: first octet first
    const auto record = teacherlink::EncodeDiscovery(bytes);
    if (socket_.SendTo(record.data(), record.size(), a.target, port_) != static_cast<int>(record.size())) {
      LOG(WARNING) << "sendto() error!, error code is " << socket_.LastError();
      break;
    }
    ++sent;
  }
  return sent;
}

}  // namespace tutorstation
