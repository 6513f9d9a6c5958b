#include "StationList.h"

#include <algorithm>

std::vector<std::wstring> g_vecStationIPs;
std::wstring g_strStationIP;

namespace recordwindow {

std::mutex& StationListMutex() {
  static std::mutex mutex;
  return mutex;
}

bool AddDiscoveredStation(const std::wstring& address, const std::vector<LocalAdapter>& adapters) {
  if (!IsInLocalNetwork(address, adapters)) return false;
  std::lock_guard lock(StationListMutex());
  if (std::find(g_vecStationIPs.begin(), g_vecStationIPs.end(), address) != g_vecStationIPs.end())
    return false;
  g_vecStationIPs.push_back(address);
  return true;
}

std::vector<std::wstring> DiscoveredStations() {
  std::lock_guard lock(StationListMutex());
  return g_vecStationIPs;
}

std::wstring StationIP() {
  std::lock_guard lock(StationListMutex());
  return g_strStationIP;
}

void SetStationIP(const std::wstring& address) {
  std::lock_guard lock(StationListMutex());
  g_strStationIP = address;
}

void ForgetStationIP() {
  std::lock_guard lock(StationListMutex());
  std::erase(g_vecStationIPs, g_strStationIP);
  g_strStationIP.clear();
}

void ClearStations() {
  std::lock_guard lock(StationListMutex());
  g_vecStationIPs.clear();
  g_strStationIP.clear();
}

}  // namespace recordwindow
