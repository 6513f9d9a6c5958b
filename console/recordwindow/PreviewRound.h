// The previews' start after the window opened or its devices changed: each round is numbered,
// so a result posted by an earlier round (before a restart) is dropped instead of counting
// for the new one and enabling btn_start before the new previews run.
#pragma once

#include <cstdint>

namespace recordwindow {

class PreviewRound {
 public:
  // A new round: the results of earlier ones no longer count. Returns its number.
  int Begin();
  // One more preview of this round is starting; its result is to come.
  void Expect() { ++pending_; }
  // A result of round `round`: false (and nothing changes) when it is an earlier round's.
  bool Take(int round, bool started);
  // Every preview of the round answered (started or not).
  bool Answered() const { return pending_ == 0; }
  // Every preview of the round started.
  bool Ready() const { return Answered() && !failed_; }
  // A preview of this round that cannot start (no device), or a station's microphone that
  // went (true) or came back (false).
  void SetFailed(bool failed) { failed_ = failed; }
  bool Failed() const { return failed_; }

  // The posted result's wParam carries the round and the pane (0 camera, 1 screen).
  static std::uintptr_t Pack(int round, int which) {
    return (static_cast<std::uintptr_t>(static_cast<unsigned>(round)) << 1) | (which & 1);
  }
  static int RoundOf(std::uintptr_t packed) { return static_cast<int>(packed >> 1); }
  static int WhichOf(std::uintptr_t packed) { return static_cast<int>(packed & 1); }

 private:
  int round_ = 0;
  int pending_ = 0;
  bool failed_ = false;
};

}  // namespace recordwindow
