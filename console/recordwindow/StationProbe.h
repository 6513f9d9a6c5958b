// Probes of stations the list refused: a connect to the command port, closed at once. A station
// answers it; a peer that forges datagrams in its name cannot. One worker "station-probe", a
// few addresses waiting (a station's announcement of its own address goes before any other's),
// each address probed at most once per silence, and no more than one probe per kProbeGapMs:
// a flood of forged datagrams makes no flood of connects.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "StationList.h"

namespace recordwindow {

inline constexpr std::size_t kProbesWaiting = 8;
inline constexpr int kProbeTimeoutMs = 500;  // a station on the network answers in far less
inline constexpr int kProbeGapMs = 50;

class StationProbe {
 public:
  using Answered = std::function<void(const std::string& address)>;  // on the worker

  StationProbe() = default;
  ~StationProbe() { Stop(); }
  StationProbe(const StationProbe&) = delete;
  StationProbe& operator=(const StationProbe&) = delete;

  void Start(std::uint16_t commandPort, Answered answered);
  void Stop();  // waits for a probe under way
  // `address`, announced from `sender`, is probed unless it waits already or was probed within
  // the silence. In a full queue an announcement of the sender's own address takes the place of
  // the last of another; others are dropped.
  void Probe(const std::string& address, const std::string& sender, std::int64_t nowMs = StationClockMs());

 private:
  struct Waiting {
    std::string address;
    bool own;  // announced from itself
  };
  void Run();

  std::uint16_t port_ = 0;
  Answered answered_;
  std::mutex mutex_;  // guards the rest
  std::condition_variable wake_;
  std::deque<Waiting> waiting_;  // own announcements first
  std::unordered_map<std::string, std::int64_t> probedMs_;  // when each address waited last
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace recordwindow
