// Finding teacher stations for the list: the discovery's announcements go to the list, and a
// station the list refused (its sender's share taken, perhaps by datagrams forged in its name)
// is probed on its command port and listed when it answers.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "StationAddress.h"
#include "StationDiscovery.h"
#include "StationProbe.h"

namespace recordwindow {

class StationFinder {
 public:
  using Adapters = std::function<std::vector<LocalAdapter>()>;  // asked for each announcement

  // False (logged) when the discovery port cannot be had: typed addresses still work then.
  bool Start(std::uint16_t discoveryPort, std::uint16_t commandPort, Adapters adapters = LoadLocalAdapters);
  void Stop();
  std::uint16_t DiscoveryPort() const { return discovery_.Port(); }

 private:
  StationProbe probe_;  // the discovery's worker uses it: it goes last
  StationDiscovery discovery_;
};

}  // namespace recordwindow
