/*
 * Counts the previews still to answer and remembers failures, ignoring results that carry an older
 * round number.
 */
#include "PreviewRound.h"

namespace recordwindow {

int PreviewRound::Begin() {
  ++round_;
  pending_ = 0;
  failed_ = false;
  return round_;
}

bool PreviewRound::Take(int round, bool started) {
  if (round != round_) return false;
  if (pending_ > 0) --pending_;
  if (!started) failed_ = true;
  return true;
}

}  // namespace recordwindow
