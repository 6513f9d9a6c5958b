// The stations the discovery has heard and the station of the open command link. Both values
// sit under StationListMutex(): the discovery worker appends while the selection dialog reads.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "StationAddress.h"

extern std::vector<std::wstring> g_vecStationIPs;  // in the order heard
extern std::wstring g_strStationIP;                // empty when no command link is open

namespace recordwindow {

std::mutex& StationListMutex();

// Appends `address` once when it passes IsInLocalNetwork; true when it was appended.
bool AddDiscoveredStation(const std::wstring& address, const std::vector<LocalAdapter>& adapters);
std::vector<std::wstring> DiscoveredStations();
std::wstring StationIP();
void SetStationIP(const std::wstring& address);
// The station went away: it leaves the list and is no longer the link's station.
void ForgetStationIP();
// The window closes: both are emptied.
void ClearStations();

}  // namespace recordwindow
