#include "StationList.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

std::vector<std::wstring> g_vecStationIPs;
std::wstring g_strStationIP;

namespace recordwindow {
namespace {

struct Entry {
  std::int64_t atMs = 0;  // last heard
  std::wstring sender;    // of the datagram that listed it
  bool answered = false;  // on the command port: no announcement pushes it out
};

// The stations of g_vecStationIPs when last heard, and from whom; under StationListMutex().
std::unordered_map<std::wstring, Entry>& Entries() {
  static std::unordered_map<std::wstring, Entry> entries;
  return entries;
}

// Under the lock. The station of the open link stays: it no longer announces.
void DropSilent(std::int64_t nowMs) {
  std::erase_if(g_vecStationIPs, [nowMs](const std::wstring& address) {
    const auto entry = Entries().find(address);
    if (address == g_strStationIP || entry == Entries().end() || nowMs - entry->second.atMs < kStationSilenceMs)
      return false;
    Entries().erase(entry);
    return true;
  });
}

// Under the lock: `address` leaves the list.
void Remove(std::vector<std::wstring>::iterator address) {
  Entries().erase(*address);
  g_vecStationIPs.erase(address);
}

// Under the lock: of the entries `gives` lets go, the least recently heard one.
template <typename Gives>
std::vector<std::wstring>::iterator LeastRecentlyHeard(Gives gives) {
  auto oldest = g_vecStationIPs.end();
  for (auto it = g_vecStationIPs.begin(); it != g_vecStationIPs.end(); ++it) {
    const Entry& entry = Entries().at(*it);
    if (*it == g_strStationIP || entry.answered || !gives(entry)) continue;
    if (oldest == g_vecStationIPs.end() || entry.atMs < Entries().at(*oldest).atMs) oldest = it;
  }
  return oldest;
}

// Under the lock, in a full list: the sender that holds the most entries gives up its least
// recently heard one, when it holds more than a sender of `newcomers` entries would after an
// append. True when there is room now.
bool MakeRoom(std::size_t newcomers) {
  std::unordered_map<std::wstring, std::size_t> held;
  for (const auto& [address, entry] : Entries())
    if (!entry.answered) ++held[entry.sender];
  const auto largest = std::max_element(held.begin(), held.end(),
                                        [](const auto& a, const auto& b) { return a.second < b.second; });
  if (largest == held.end() || largest->second <= newcomers + 1) return false;
  const auto oldest = LeastRecentlyHeard([&](const Entry& entry) { return entry.sender == largest->first; });
  if (oldest == g_vecStationIPs.end()) return false;
  Remove(oldest);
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

Heard AddDiscoveredStation(const std::wstring& address, const std::wstring& sender,
                           const std::vector<LocalAdapter>& adapters, std::int64_t nowMs) {
  if (!IsInLocalNetwork(address, adapters)) return Heard::kOutside;
  std::lock_guard lock(StationListMutex());
  if (const auto entry = Entries().find(address); entry != Entries().end()) {
    entry->second.atMs = nowMs;
    return Heard::kKnown;
  }
  // Entries gone silent hold no place of their sender's.
  DropSilent(nowMs);
  const auto senders = static_cast<std::size_t>(std::count_if(Entries().begin(), Entries().end(), [&](const auto& entry) {
    return !entry.second.answered && entry.second.sender == sender;
  }));
  if (senders >= kStationsPerSender) return Heard::kRefused;
  if (g_vecStationIPs.size() >= kMaxStations && !MakeRoom(senders)) return Heard::kRefused;
  g_vecStationIPs.push_back(address);
  Entries()[address] = {nowMs, sender, false};
  return Heard::kListed;
}

void AddAnsweredStation(const std::wstring& address, std::int64_t nowMs) {
  std::lock_guard lock(StationListMutex());
  if (const auto entry = Entries().find(address); entry != Entries().end()) {
    entry->second = {nowMs, address, true};
    return;
  }
  DropSilent(nowMs);
  if (g_vecStationIPs.size() >= kMaxStations) {
    const auto oldest = LeastRecentlyHeard([](const Entry&) { return true; });
    if (oldest == g_vecStationIPs.end()) return;  // as many stations answered
    Remove(oldest);
  }
  g_vecStationIPs.push_back(address);
  Entries()[address] = {nowMs, address, true};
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
  Entries().erase(g_strStationIP);
  g_strStationIP.clear();
}

void ClearStations() {
  std::lock_guard lock(StationListMutex());
  g_vecStationIPs.clear();
  Entries().clear();
  g_strStationIP.clear();
}

}  // namespace recordwindow
