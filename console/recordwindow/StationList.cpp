#include "StationList.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

std::vector<std::wstring> g_vecStationIPs;
std::wstring g_strStationIP;

namespace recordwindow {
namespace {

struct Heard {
  std::int64_t atMs = 0;  // last heard
  std::wstring sender;    // of the datagram that listed it
};

// The stations of g_vecStationIPs when last heard, and from whom; under StationListMutex().
std::unordered_map<std::wstring, Heard>& LastHeard() {
  static std::unordered_map<std::wstring, Heard> heard;
  return heard;
}

// Under the lock. The station of the open link stays: it no longer announces.
void DropSilent(std::int64_t nowMs) {
  std::erase_if(g_vecStationIPs, [nowMs](const std::wstring& address) {
    const auto heard = LastHeard().find(address);
    if (address == g_strStationIP || heard == LastHeard().end() || nowMs - heard->second.atMs < kStationSilenceMs)
      return false;
    LastHeard().erase(heard);
    return true;
  });
}

// Under the lock, in a full list: the sender that holds the most entries gives up its least
// recently heard one, when it holds more than a sender of `newcomers` entries would after an
// append. True when there is room now.
bool MakeRoom(std::size_t newcomers) {
  std::unordered_map<std::wstring, std::size_t> held;
  for (const auto& [address, heard] : LastHeard()) ++held[heard.sender];
  const auto largest = std::max_element(held.begin(), held.end(),
                                        [](const auto& a, const auto& b) { return a.second < b.second; });
  if (largest == held.end() || largest->second <= newcomers + 1) return false;
  auto oldest = g_vecStationIPs.end();
  for (auto it = g_vecStationIPs.begin(); it != g_vecStationIPs.end(); ++it) {
    const Heard& heard = LastHeard().at(*it);
    if (*it == g_strStationIP || heard.sender != largest->first) continue;
    if (oldest == g_vecStationIPs.end() || heard.atMs < LastHeard().at(*oldest).atMs) oldest = it;
  }
  if (oldest == g_vecStationIPs.end()) return false;
  LastHeard().erase(*oldest);
  g_vecStationIPs.erase(oldest);
  return true;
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

bool AddDiscoveredStation(const std::wstring& address, const std::wstring& sender,
                          const std::vector<LocalAdapter>& adapters, std::int64_t nowMs) {
  if (!IsInLocalNetwork(address, adapters)) return false;
  std::lock_guard lock(StationListMutex());
  if (const auto heard = LastHeard().find(address); heard != LastHeard().end()) {
    heard->second.atMs = nowMs;
    return false;
  }
  const auto senders = static_cast<std::size_t>(std::count_if(
      LastHeard().begin(), LastHeard().end(), [&](const auto& entry) { return entry.second.sender == sender; }));
  if (senders >= kStationsPerSender) return false;
  if (g_vecStationIPs.size() >= kMaxStations) DropSilent(nowMs);
  if (g_vecStationIPs.size() >= kMaxStations && !MakeRoom(senders)) return false;
  g_vecStationIPs.push_back(address);
  LastHeard()[address] = {nowMs, sender};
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
