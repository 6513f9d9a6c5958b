/*
 * Counts bytes taken and given back in one atomic total, without a lock.
 */
#include "ReplyBudget.h"

namespace webserver {

void ReplyBudget::Share::Shrink(std::uint64_t bytes) {
  if (!budget_ || bytes >= bytes_) return;
  budget_->held_ -= bytes_ - bytes;
  bytes_ = bytes;
  if (bytes == 0) budget_ = nullptr;
}

ReplyBudget::Share ReplyBudget::Take(std::uint64_t bytes, bool* first) {
  for (std::uint64_t held = held_.load();;) {
    // Subtracting cannot wrap, since held never passes bytes_; a failed exchange below reloads
    // held and checks again.
    if (bytes > bytes_ - held) {
      const bool wasShort = short_.exchange(true);
      if (first) *first = !wasShort;
      return {};
    }
    if (held_.compare_exchange_weak(held, held + bytes)) break;
  }
  short_ = false;
  return {this, bytes};
}

}  // namespace webserver
