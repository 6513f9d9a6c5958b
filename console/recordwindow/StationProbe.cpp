/*
 * Takes addresses on the caller's thread and connects to them on its own worker. Probe filters and
 * orders the queue under the lock; Run takes the front and reports a successful connect through
 * `answered_`. The time in `probedMs_` is set at queueing, so one entry covers both an address
 * still waiting and one probed lately.
 */
#include "StationProbe.h"

#include <algorithm>
#include <chrono>

#include "crash/CrashReport.h"
#include "platform/net/socket.h"

namespace recordwindow {

void StationProbe::Start(std::uint16_t commandPort, Answered answered) {
  Stop();
  port_ = commandPort;
  answered_ = std::move(answered);
  stopping_ = false;
  worker_ = StartCrashGuardedThread("station-probe", [this] { Run(); });
}

void StationProbe::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting_.clear();
    probedMs_.clear();
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void StationProbe::Probe(const std::string& address, const std::string& sender, std::int64_t nowMs) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  if (const auto probed = probedMs_.find(address); probed != probedMs_.end() && nowMs - probed->second < kStationSilenceMs)
    return;
  const bool own = address == sender;
  if (waiting_.size() >= kProbesWaiting) {
    // Own announcements stand first, so an own one at the back means the whole queue is own.
    if (!own || waiting_.back().own) return;
    waiting_.pop_back();
  }
  const auto at = own ? std::find_if(waiting_.begin(), waiting_.end(), [](const Waiting& w) { return !w.own; })
                      : waiting_.end();
  waiting_.insert(at, {address, own});
  // Addresses waited on once a silence ago may wait again: the map holds what a silence queues.
  std::erase_if(probedMs_, [nowMs](const auto& probed) { return nowMs - probed.second >= kStationSilenceMs; });
  probedMs_[address] = nowMs;
  wake_.notify_one();
}

void StationProbe::Run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (stopping_) return;
    const std::string address = waiting_.front().address;
    waiting_.pop_front();
    // The connect may last 500 ms, and Probe must not block its caller that long.
    lock.unlock();
    platform::Socket socket;
    const bool answered = socket.Connect(address, port_, kProbeTimeoutMs);
    socket.Close();
    if (answered) answered_(address);
    lock.lock();
    // Waits for `stopping_` alone: a new address does not shorten the gap, while Stop ends it at
    // once.
    if (wake_.wait_for(lock, std::chrono::milliseconds(kProbeGapMs), [this] { return stopping_; })) return;
  }
}

}  // namespace recordwindow
