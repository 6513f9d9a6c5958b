#include "StationList.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

std::vector<std::wstring> g_vecStationIPs;
std::wstring g_strStationIP;

namespace recordwindow {
namespace {

// When each station of g_vecStationIPs was last heard; under StationListMutex().
std::unordered_map<std::wstring, std::int64_t>& LastHeard() {
  static std::unordered_map<std::wstring, std::int64_t> heard;
  return heard;
}

// Under the lock. The station of the open link stays: it no longer announces.
void DropSilent(std::int64_t nowMs) {
  std::erase_if(g_vecStationIPs, [nowMs](const std::wstring& address) {
    const auto heard = LastHeard().find(address);
    if (address == g_strStationIP || heard == LastHeard().end() || nowMs - heard->second < kStationSilenceMs)
      return false;
    LastHeard().erase(heard);
    return true;
  });
}

}  // namespace

std::mutex& StationListMutex() {
  static std::mutex mutex;
  return mutex;
}

std::int64_t StationClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool AddDiscoveredStation(const std::wstring& address, const std::vector<LocalAdapter>& adapters,
                          std::int64_t nowMs) {
  if (!IsInLocalNetwork(address, adapters)) return false;
  std::lock_guard lock(StationListMutex());
  if (const auto heard = LastHeard().find(address); heard != LastHeard().end()) {
    heard->second = nowMs;
    return false;
  }
  if (g_vecStationIPs.size() >= kMaxStations) DropSilent(nowMs);
  if (g_vecStationIPs.size() >= kMaxStations) return false;
  g_vecStationIPs.push_back(address);
  LastHeard()[address] = nowMs;
  return true;
}

std::vector<std::wstring> DiscoveredStations(std::int64_t nowMs) {
  std::lock_guard lock(StationListMutex());
  DropSilent(nowMs);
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
  LastHeard().erase(g_strStationIP);
  g_strStationIP.clear();
}

void ClearStations() {
  std::lock_guard lock(StationListMutex());
  g_vecStationIPs.clear();
  LastHeard().clear();
  g_strStationIP.clear();
}

}  // namespace recordwindow
