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
// console), and the list holds no more than this many, so a peer that announces thousands of
// addresses cannot bury the real ones.
inline constexpr std::int64_t kStationSilenceMs = 10000;
inline constexpr std::size_t kMaxStations = 256;

std::int64_t StationClockMs();  // monotonic

// Appends `address` once when it passes IsInLocalNetwork and there is room (silent stations
// make room first); a station heard again is kept for another silence. True when appended.
bool AddDiscoveredStation(const std::wstring& address, const std::vector<LocalAdapter>& adapters,
                          std::int64_t nowMs = StationClockMs());
// The stations heard within the silence, in the order heard.
std::vector<std::wstring> DiscoveredStations(std::int64_t nowMs = StationClockMs());
std::wstring StationIP();
void SetStationIP(const std::wstring& address);
// The station went away: it leaves the list and is no longer the link's station.
void ForgetStationIP();
// The window closes: both are emptied.
void ClearStations();

}  // namespace recordwindow
