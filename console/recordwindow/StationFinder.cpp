/*
 * Joins the discovery, the list and the probe. The probe starts first and stops last, because the
 * discovery's worker queues refused addresses on it; the probe's worker then lists those that
 * answer.
 */
#include "StationFinder.h"

#include <glog/logging.h>

#include "platform/text.h"

namespace recordwindow {

bool StationFinder::Start(std::uint16_t discoveryPort, std::uint16_t commandPort, Adapters adapters) {
  Stop();
  probe_.Start(commandPort, [](const std::string& address) {
    LOG(INFO) << "station " << address << " answered on its command port";
    AddAnsweredStation(platform::FromUtf8(address));
  });
  // Runs on the discovery's worker, so `adapters` is called on that thread too.
  const bool started = discovery_.Start(discoveryPort, [this, adapters](const std::string& address, const std::string& sender) {
    switch (AddDiscoveredStation(platform::FromUtf8(address), platform::FromUtf8(sender), adapters())) {
      case Heard::kListed: LOG(INFO) << "Recv: " << address << " from " << sender; break;
      case Heard::kRefused: probe_.Probe(address, sender); break;
      case Heard::kKnown:
      case Heard::kOutside: break;
    }
  });
  if (!started) probe_.Stop();
  return started;
}

void StationFinder::Stop() {
  discovery_.Stop();
  probe_.Stop();
}

}  // namespace recordwindow
