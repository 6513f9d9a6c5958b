// The stations the discovery has heard and the station of the open command link. Both values
// sit under StationListMutex(): the discovery worker appends while the selection dialog reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "StationAddress.h"

extern std::vector<std::wstring> g_vecStationIPs;  // in the order heard
extern std::wstring g_strStationIP;                // empty when no command link is open

namespace recordwindow {

std::mutex& StationListMutex();

// Stations announce every second while free; one silent this long is gone (or taken by a
// console). The list holds no more than kMaxStations, and the datagrams of one sender no more
// than kStationsPerSender of them (a station announces each of its few addresses), so a peer
// that announces thousands of addresses cannot bury the real ones. Anyone can forge a sender,
// the station's own included: a station that answers on its command port is listed whatever
// the announcements say.
inline constexpr std::int64_t kStationSilenceMs = 10000;
inline constexpr std::size_t kMaxStations = 256;
inline constexpr std::size_t kStationsPerSender = 4;

std::int64_t StationClockMs();  // monotonic

enum class Heard {
  kListed,   // appended
  kKnown,    // listed already: kept for another silence
  kOutside,  // fails IsInLocalNetwork
  kRefused,  // its sender's share or the list is full: only an answer of the station lists it
};

// Appends `address`, announced by a datagram from `sender`, when it passes IsInLocalNetwork and
// its sender has fewer than kStationsPerSender entries heard within the silence. In a full
// list, silent stations make room first, then the sender holding the most entries gives up its
// least recently heard one, as long as it holds more than the newcomer's sender would.
Heard AddDiscoveredStation(const std::wstring& address, const std::wstring& sender,
                           const std::vector<LocalAdapter>& adapters,
                           std::int64_t nowMs = StationClockMs());
// `address` answered on the command port: it is listed, outside every sender's share and never
// made to give way to an announcement (in a full list, the least recently heard station that
// has not answered gives way to it). It ages out when silent like any other.
void AddAnsweredStation(const std::wstring& address, std::int64_t nowMs = StationClockMs());
// The stations heard within the silence, in the order heard.
std::vector<std::wstring> DiscoveredStations(std::int64_t nowMs = StationClockMs());
std::wstring StationIP();
void SetStationIP(const std::wstring& address);
// The station went away: it leaves the list and is no longer the link's station.
void ForgetStationIP();
// The window closes: both are emptied.
void ClearStations();

}  // namespace recordwindow
